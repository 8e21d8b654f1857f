// Runs the benchmarks, then prints one table of figures that are ratios measured in
// the same run, so that they hold on a noisy machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

struct Figure {
  double ns_per_iteration = 0;
  std::map<std::string, double> counters;
};

class CollectingReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      Figure& f = figures[run.benchmark_name()];
      f.ns_per_iteration = run.GetAdjustedRealTime() *
                           benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                           benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& [name, counter] : run.counters) f.counters[name] = counter.value;
    }
  }
  std::map<std::string, Figure> figures;
};

const Figure* Find(const std::map<std::string, Figure>& figures, const std::string& prefix) {
  for (const auto& [name, figure] : figures) {
    if (name.rfind(prefix, 0) == 0) return &figure;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& f = reporter.figures;
  std::printf("\n| measure | figure | target |\n|---|---|---|\n");
  const Figure* copy = Find(f, "BM_PlainCopy64000");
  if (copy != nullptr) {
    std::printf("| plain 64,000-byte copy | %.2f us | reference |\n",
                copy->ns_per_iteration / 1000);
  }
  if (const Figure* show = Find(f, "BM_ShowVirtualTime"); show != nullptr) {
    for (const auto& [name, value] : show->counters) {
      if (name.rfind("frame_ns:", 0) != 0 || copy == nullptr) continue;
      std::printf("| %s: average frame | %.1f copies | <= 30 |\n", name.substr(9).c_str(),
                  value / copy->ns_per_iteration);
    }
    std::printf("| whole show, virtual time, no output | %.0fx real time | >= 100x |\n",
                show->counters.at("x_realtime"));
  }
  const Figure* card = Find(f, "BM_CardPlaysSong");
  const Figure* openmpt = Find(f, "BM_OpenmptPlaysSong");
  if (card != nullptr) {
    std::printf("| card playing the built-in song, 16 voices | %.0fx real time | >= 1000x |\n",
                card->counters.at("x_realtime"));
  }
  if (openmpt != nullptr) {
    std::printf("| libopenmpt, same song, same rate | %.0fx real time | |\n",
                openmpt->counters.at("x_realtime"));
  }
  if (card != nullptr && openmpt != nullptr) {
    std::printf("| card / libopenmpt | %.2f | >= 1 |\n",
                card->counters.at("x_realtime") / openmpt->counters.at("x_realtime"));
  }
  if (const Figure* convert = Find(f, "BM_ConvertOneSecondTo48k"); convert != nullptr) {
    std::printf("| card output to 48 kHz (libsoxr, 256-frame puts) | %.0fx real time | >= 100x |\n",
                convert->counters.at("x_realtime"));
  }
  if (const Figure* rss = Find(f, "BM_FramesRunPeakMemory"); rss != nullptr) {
    std::printf("| peak resident memory, full --frames run | %.1f MiB | < 64 MiB |\n",
                rss->counters.at("peak_rss_mib"));
  }
  if (copy != nullptr) {
    for (const auto& [name, figure] : f) {
      if (name.rfind("BM_Rotozoom", 0) == 0) {
        std::printf("| %s | %.1f copies | |\n", name.c_str(),
                    figure.ns_per_iteration / copy->ns_per_iteration);
      }
    }
  }
  // What the fast paths buy over the plain rules they are held to.
  const struct {
    const char* label;
    const char* fast;
    const char* plain;
  } kFastPaths[] = {
      {"rotozoomer ScreenA", "BM_Rotozoom/ScreenA", "BM_PlainRuleRotozoomScreenA"},
      {"object frame Mesh1Narrow", "BM_Engine3dPose/Mesh1Narrow",
       "BM_Engine3dPlainRule/Mesh1Narrow"},
      {"object frame Mesh2Textured", "BM_Engine3dPose/Mesh2Textured",
       "BM_Engine3dPlainRule/Mesh2Textured"},
  };
  for (const auto& row : kFastPaths) {
    const auto fast = f.find(row.fast), plain = f.find(row.plain);
    if (fast == f.end() || plain == f.end()) continue;
    std::printf("| %s: plain rule / fast path | %.1fx | |\n", row.label,
                plain->second.ns_per_iteration / fast->second.ns_per_iteration);
  }
  return 0;
}
