// --from and --to: the frames and the sound of a trimmed run are the whole run's over
// that span, whatever falls between refreshes or samples, and the trims that ask for
// nothing say so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/files/png_encoder.h"
#include "host/files/wav_sink.h"
#include "host/virtual_host.h"
#include "host/virtual_pass.h"
#include "run_command.h"

namespace intro::host {
namespace {

namespace fs = std::filesystem;

using testing_support::ReadFile;

struct Result {
  int code = -1;
  std::string out;
};

// Runs the program with `args` (test-controlled text), stdout and stderr on one pipe.
Result RunIntro(const std::string& args) {
  const testing_support::CommandResult r =
      testing_support::RunCommand(std::string(INTRO_BINARY) + " " + args);
  return {r.code, r.output};
}

struct Shown {
  uint64_t index;
  double ms;
  std::string scene;
  std::string csv_row;  // as frames.csv has it
};

// Every refresh of a run: when it was shown and in which scene; and when each scene
// started.
class RefreshLog final : public Sink {
 public:
  bool wants_pixels() const override { return false; }
  void Scene(const char* name, double ms) override { started[name] = ms; }
  void Frame(const machine::Refresh& r) override {
    char row[160];
    std::snprintf(row, sizeof row, "%" PRIu64 ",%.3f,%s,%s\n", r.index, r.ms,
                  r.layout == machine::Layout::kLines400 ? "400" : "13h", r.scene);
    shown.push_back({r.index, r.ms, r.scene, row});
  }
  std::vector<Shown> shown;
  std::map<std::string, double> started;
};

// The PNG of each refresh asked for.
class Encoded final : public Sink {
 public:
  explicit Encoded(std::set<uint64_t> indices) : indices_(std::move(indices)) {}
  void Frame(const machine::Refresh& r) override {
    if (indices_.count(r.index) == 0) return;
    std::vector<uint8_t> bytes;
    encoder_.Encode(r.width, r.height, r.pixels, r.dac, &bytes);
    png[r.index].assign(bytes.begin(), bytes.end());
  }
  std::map<uint64_t, std::string> png;

 private:
  std::set<uint64_t> indices_;
  IndexedPngEncoder encoder_;
};

PassResult RunWith(const std::vector<Sink*>& sinks) {
  PassOptions pass;
  pass.sinks = sinks;
  pass.answer = 'y';
  pass.silent = true;
  return RunVirtualPass(pass);
}

// A time as the options give it, in machine milliseconds of this run: seconds, or
// seconds after the first refresh of the scene named.
double At(const std::vector<Shown>& shown, const std::string& text) {
  const size_t plus = text.find('+');
  const std::string scene = text.substr(0, plus);
  if (scene.find_first_not_of("0123456789.") == std::string::npos) return std::stod(text) * 1000;
  const double offset = plus == std::string::npos ? 0 : std::stod(text.substr(plus + 1)) * 1000;
  for (const Shown& s : shown) {
    if (s.scene == scene) return s.ms + offset;
  }
  ADD_FAILURE() << "no scene " << scene;
  return 0;
}

struct Span {
  const char* from;    // "" for the start
  const char* to;      // "" for the end
  bool scene = false;  // `from` is --scene's: the sound begins as the scene starts
};

// The refreshes on the screen from `from_ms` until `to_ms`: the one shown at or
// before the start (none before the first), then each shown after it and before the
// end.
std::vector<const Shown*> OnScreen(const std::vector<Shown>& shown, double from_ms, double to_ms) {
  std::vector<const Shown*> out;
  for (size_t i = 0; i < shown.size(); ++i) {
    const bool at_start =
        shown[i].ms <= from_ms && (i + 1 == shown.size() || shown[i + 1].ms > from_ms);
    if ((at_start || shown[i].ms > from_ms) && shown[i].ms < to_ms) out.push_back(&shown[i]);
  }
  return out;
}

class TrimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("intro-trim-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(TrimTest, FramesAndSoundAreTheWholeRunsOverTheSpan) {
  const Span spans[] = {
      {"10.005", "10.05"},                   // both ends between refreshes and samples
      {"credits", "credits+1"},              // a scene's first picture, a second of it
      {"second-object+3.3", "swinging"},     // into one scene, up to the next one's start
      {"", "2.5"},                           // from the start
      {"166.3", ""},                         // to the end, where the converter's tail is
      {"necessity", "necessity+0.5", true},  // --scene with an end
  };
  // The whole run: every refresh's time and the sound, then the pictures the spans
  // hold.
  RefreshLog log;
  WavSink whole((dir_ / "whole.wav").string(), 48000);
  ASSERT_EQ(OpenSinks({&whole}), "");
  ASSERT_EQ(RunWith({&log, &whole}).code, 0);
  ASSERT_EQ(CloseSinks({&whole}), "");
  const std::string whole_sound = ReadFile(dir_ / "whole.wav").substr(44);
  std::set<uint64_t> wanted;
  std::vector<std::vector<const Shown*>> expected;
  std::vector<std::pair<double, double>> times;  // of the sound
  for (const Span& span : spans) {
    const double from = *span.from ? At(log.shown, span.from) : 0;
    const double to = *span.to ? At(log.shown, span.to) : INFINITY;
    times.emplace_back(span.scene ? log.started.at(span.from) : from, to);
    expected.push_back(OnScreen(log.shown, from, to));
    for (const Shown* s : expected.back()) wanted.insert(s->index);
  }
  Encoded pictures(wanted);
  ASSERT_EQ(RunWith({&pictures}).code, 0);

  for (size_t c = 0; c < std::size(spans); ++c) {
    const Span& span = spans[c];
    SCOPED_TRACE(std::string(span.from) + " to " + span.to);
    const fs::path frames = dir_ / ("frames" + std::to_string(c));
    const fs::path wav = dir_ / ("part" + std::to_string(c) + ".wav");
    std::string args = "--answer y --frames " + frames.string() + " --wav " + wav.string();
    if (*span.from) args += std::string(span.scene ? " --scene " : " --from ") + span.from;
    if (*span.to) args += std::string(" --to ") + span.to;
    const Result r = RunIntro(args);
    ASSERT_EQ(r.code, 0) << r.out;

    std::string csv = "index,ms,layout,scene\n";
    for (const Shown* s : expected[c]) {
      csv += s->csv_row;
      char name[32];
      std::snprintf(name, sizeof name, "%06" PRIu64 ".png", s->index);
      EXPECT_EQ(ReadFile(frames / name), pictures.png.at(s->index)) << name;
    }
    EXPECT_EQ(ReadFile(frames / "frames.csv"), csv);
    EXPECT_EQ(static_cast<size_t>(
                  std::distance(fs::directory_iterator(frames), fs::directory_iterator())),
              expected[c].size() + 1);

    // Sample n sounds at n / rate: the file holds the whole run's samples from the one
    // nearest the start up to the one nearest the end.
    const size_t first = static_cast<size_t>(std::llround(times[c].first * 48));
    const size_t last = std::isinf(times[c].second)
                            ? whole_sound.size() / 4
                            : static_cast<size_t>(std::llround(times[c].second * 48));
    const std::string part = ReadFile(wav).substr(44);
    ASSERT_EQ(part.size(), (last - first) * 4);
    EXPECT_TRUE(part == whole_sound.substr(first * 4, part.size()));
  }
}

// Trims that select nothing the run can know of only as it goes: said in one line,
// with no output left.
TEST_F(TrimTest, ASpanTheShowNeverReachesIsALineAndNoOutput) {
  const struct {
    const char* args;
    int code;
    const char* line;
  } cases[] = {
      {"--from 166.386", 2, "intro: --from 166.386 is past the show's end at 166.385 s\n"},
      {"--from 200", 2, "intro: --from 200 is past the show's end at 166.385 s\n"},
      {"--from credits+100", 2, "intro: --from credits+100 is past the show's end at 166.385 s\n"},
      {"--from 100 --to credits", 2, "intro: --to credits comes before --from 100\n"},
      {"--scene necessity --to 50", 2, "intro: --to 50 comes before the scene necessity\n"},
      {"--from credits --scancodes 20000:01", 1,
       "intro: the show ended before the scene credits\n"},
      {"--from 100 --scancodes 50000:01", 1,
       "intro: the show ended at 50.028 s, before --from 100\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const fs::path frames = dir_ / "f";
    const fs::path wav = dir_ / "a.wav";
    const Result r = RunIntro("--answer y --frames " + frames.string() + " --wav " + wav.string() +
                              " " + c.args);
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(frames));
    EXPECT_FALSE(fs::exists(wav));
  }
}

}  // namespace
}  // namespace intro::host
