// Starting at a scene in virtual time (refreshes and sound on the full run's time
// axis), the progress line on a terminal and not on a pipe, the final line, the
// recording formats, and the text helpers of the watching keys.
#include "host/watch.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/fixed_console.h"
#include "host/live/live_host.h"
#include "host/progress.h"
#include "host/record/containers.h"
#include "host/session.h"
#include "host/virtual_host.h"
#include "machine/control.h"
#include "show/driver.h"
#include "support/indexed_png.h"

namespace intro::host {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Result {
  int code = -1;
  std::string out;
};

// Runs the program with `args` (test-controlled text), stdout and stderr on one pipe.
Result RunIntro(const std::string& args) {
  Result result;
  FILE* pipe = popen((std::string(INTRO_BINARY) + " " + args + " 2>&1 </dev/null").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The same on a pseudo-terminal: everything the program writes to it.
Result RunIntroOnTerminal(const std::vector<std::string>& args) {
  Result result;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) return result;
  if (child == 0) {
    std::vector<char*> argv;
    std::string binary = INTRO_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) result.out.append(buffer, n);
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("intro-watch-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// The full run in-process: the first refreshes of every scene, as --frames writes them.
class SceneStarts final : public Sink {
 public:
  static constexpr int kKept = 12;
  struct Kept {
    uint64_t index;
    std::string csv_row;
    std::string png;
  };
  explicit SceneStarts(fs::path dir) : dir_(std::move(dir)) {}
  void Frame(const machine::Refresh& r) override {
    if (left_ == 0) return;
    --left_;
    char row[96];
    std::snprintf(row, sizeof row, "%llu,%.3f,%s,%s\n", static_cast<unsigned long long>(r.index),
                  r.ms, r.layout == machine::Layout::kLines400 ? "400" : "13h", r.scene);
    const fs::path png = dir_ / ("ref-" + std::to_string(r.index) + ".png");
    std::string error;
    ASSERT_TRUE(
        WriteIndexedPng(png.string(), r.width, r.height, r.pixels, r.dac, png.string(), &error))
        << error;
    kept[scene_].push_back({r.index, row, ReadFile(png)});
  }
  void Scene(const char* name, double) override {
    scene_ = name;
    left_ = kKept;
  }
  std::map<std::string, std::vector<Kept>> kept;

 private:
  fs::path dir_;
  std::string scene_;
  int left_ = 0;
};

TEST_F(WatchTest, SceneFramesAreTheFullRunsFromThatSceneOn) {
  SceneStarts reference(dir_);
  {
    VirtualHost::Options options;
    options.sinks = {&reference};
    VirtualHost host(options);
    FixedConsole console('y');
    Session session(host, console, HostMachineConfig(70));
    ASSERT_EQ(session.Run(), 0);
  }
  ASSERT_EQ(reference.kept.size(), static_cast<size_t>(kSceneCount));
  for (const char* scene : kSceneNames) {
    const std::vector<SceneStarts::Kept>& kept = reference.kept[scene];
    ASSERT_EQ(kept.size(), static_cast<size_t>(SceneStarts::kKept)) << scene;
    const fs::path out = dir_ / scene;
    // A range that opens before the scene: both apply, so output starts at the scene.
    const uint64_t first = kept.front().index;
    const uint64_t last = kept.back().index;
    const Result r =
        RunIntro("--answer y --scene " + std::string(scene) + " --frames " + out.string() +
                 " --range " + std::to_string(first - 5) + ":" + std::to_string(last));
    ASSERT_EQ(r.code, 0) << scene << ": " << r.out;
    std::string expected_csv = "index,ms,layout,scene\n";
    for (const SceneStarts::Kept& k : kept) {
      expected_csv += k.csv_row;
      char name[32];
      std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(k.index));
      EXPECT_EQ(ReadFile(out / name), k.png) << scene << " " << name;
    }
    EXPECT_EQ(ReadFile(out / "frames.csv"), expected_csv) << scene;
  }
}

std::vector<int16_t> WavSamples(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  std::vector<int16_t> samples((bytes.size() - 44) / 2);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}

TEST_F(WatchTest, SceneSoundLinesUpWithTheFullRunFromThatScenesStart) {
  ASSERT_EQ(RunIntro("--wav " + (dir_ / "full.wav").string()).code, 0);
  const Result r = RunIntro("--scene necessity --wav " + (dir_ / "scene.wav").string());
  ASSERT_EQ(r.code, 0) << r.out;
  const std::vector<int16_t> full = WavSamples(dir_ / "full.wav");
  const std::vector<int16_t> scene = WavSamples(dir_ / "scene.wav");
  // The scene starts on refresh boundary 6,558 of 70 per second (its first refresh is
  // shown at the next one): 93.686 s, output sample 4,496,914.
  const size_t start = 2 * 4496914;
  ASSERT_GT(full.size(), start);
  const size_t tail = full.size() - start;
  ASSERT_NEAR(static_cast<double>(scene.size()), static_cast<double>(tail), 2 * 480.0);
  // After the converter's first 10 ms, sample for sample.
  const size_t settle = 2 * 480;
  size_t differing = 0;
  const size_t n = std::min(scene.size(), tail) - 2 * 480;
  for (size_t i = settle; i < n; ++i) differing += scene[i] != full[start + i];
  EXPECT_EQ(differing, 0u);
  // Music is playing there: the comparison is not one of silences.
  int peak = 0;
  for (size_t i = settle; i < settle + 2 * 48000; ++i) peak = std::max(peak, std::abs(scene[i]));
  EXPECT_GT(peak, 1000);
}

TEST_F(WatchTest, SceneThatNeverStartsIsOneLineAndExitCode1) {
  const Result r =
      RunIntro("--answer n --scene credits --scancodes 20000:01 --frames " + (dir_ / "f").string());
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("intro: the show ended before the scene credits"), std::string::npos)
      << r.out;
}

TEST_F(WatchTest, ProgressAndFinalLinesOnATerminalOnly) {
  const std::string frames = (dir_ / "f").string();
  const std::string wav = (dir_ / "a.wav").string();
  const Result tty =
      RunIntroOnTerminal({"--answer", "y", "--frames", frames, "--range", "0:0", "--wav", wav});
  ASSERT_EQ(tty.code, 0) << tty.out;
  // Redrawn in place: carriage return, erase to the end of the line, the figures.
  EXPECT_NE(tty.out.find("\r\x1b[Kintro: "), std::string::npos) << tty.out;
  EXPECT_NE(tty.out.find("% "), std::string::npos) << tty.out;
  EXPECT_NE(tty.out.find(" elapsed"), std::string::npos) << tty.out;
  // The line is gone before the final ones.
  EXPECT_NE(tty.out.find("\r\x1b[Kintro: wrote 1 refresh to " + frames + " ("), std::string::npos)
      << tty.out;
  EXPECT_NE(tty.out.find("intro: wrote " + wav + " (2:46, "), std::string::npos) << tty.out;

  const Result piped = RunIntro("--answer y --frames " + frames + " --range 0:0 --wav " + wav);
  ASSERT_EQ(piped.code, 0) << piped.out;
  EXPECT_EQ(piped.out.find('\r'), std::string::npos) << piped.out;
  EXPECT_EQ(piped.out.find("intro: "), std::string::npos) << piped.out;
}

TEST_F(WatchTest, RecordingShowsTheEncodersPaceAndWhatItWrote) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
  const std::string video = (dir_ / "v.mp4").string();
  // From the credits (76.8 s) to an Esc at 80 s.
  const Result tty = RunIntroOnTerminal({"--record", video, "--scene", "credits", "--size",
                                         "320x240", "--fps", "30", "--scancodes", "80000:01"});
  ASSERT_EQ(tty.code, 0) << tty.out;
  EXPECT_NE(tty.out.find("intro: sound "), std::string::npos) << tty.out;
  EXPECT_NE(tty.out.find("intro: video "), std::string::npos) << tty.out;
  EXPECT_NE(tty.out.find("intro: wrote " + video + " (0:03, 320x240 at 30 fps, "),
            std::string::npos)
      << tty.out;
}

TEST(WatchText, ScenesTitlesAndProgress) {
  EXPECT_EQ(SceneIndex("opening"), 0);
  EXPECT_EQ(SceneIndex("connecting-people"), 6);
  EXPECT_EQ(SceneIndex("Opening"), -1);
  EXPECT_EQ(SceneIndex(""), -1);
  EXPECT_EQ(WindowTitle("swinging", 58249, false), "intro - swinging 58.2 s");
  EXPECT_EQ(WindowTitle("swinging", 58249, true), "intro - swinging 58.2 s - paused");
  EXPECT_EQ(WindowTitle("", 1500, false), "intro - 1.5 s");
  const struct {
    double seconds;
    const char* text;
  } clocks[] = {{0, "0:00"}, {59.4, "0:59"}, {59.6, "1:00"}, {166.3, "2:46"}, {3725, "1:02:05"}};
  for (const auto& c : clocks) EXPECT_EQ(FormatClock(c.seconds), c.text) << c.seconds;
  EXPECT_EQ(FormatSize(800), "800 B");
  EXPECT_EQ(FormatSize(31922416), "30.4 MiB");
  ProgressFigures f;
  f.fraction = 0.425;
  f.scene = "swinging";
  f.elapsed_s = 12;
  EXPECT_EQ(FormatProgress(f), "42% swinging, 0:12 elapsed");
  f.phase = "video";
  f.remaining_s = 16.2;
  f.pace = 3.14;
  EXPECT_EQ(FormatProgress(f),
            "video 42% swinging, 0:12 elapsed, 0:16 left, encoder 3.1x real time");
}

// The README's list of scenes is the show's own, in show order.
TEST(WatchText, TheReadmeNamesTheShowsScenesInOrder) {
  const std::string readme = ReadFile(fs::path(INTRO_SOURCE_DIR) / "README.md");
  const std::string lead = "`--scene NAME` starts at a scene: ";
  const size_t from = readme.find(lead);
  ASSERT_NE(from, std::string::npos);
  const std::string list = readme.substr(from + lead.size(), readme.find('.', from) - from);
  std::vector<std::string> named;
  for (size_t at = 0; (at = list.find('`', at)) != std::string::npos;) {
    const size_t end = list.find('`', at + 1);
    named.push_back(list.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  EXPECT_EQ(named, std::vector<std::string>(std::begin(kSceneNames), std::end(kSceneNames)));
}

TEST(RecordFormats, ContainerFromTheExtension) {
  const struct {
    const char* path;
    const char* quality;
    const char* muxer;  // null: refused
    const char* video;
    const char* crf;
    const char* x264_params;  // "": none
  } cases[] = {
      {"show.mp4", "high", "mp4", "libx264", "18", "me=dia:subme=1"},
      {"dir.x/show.MP4", "small", "mp4", "libx264", "30", ""},
      {"show.mkv", "medium", "matroska", "libx264", "24", ""},
      {"show.mkv", "high", "matroska", "libx264", "18", "me=dia:subme=1"},
      {"show.webm", "high", "webm", "libvpx-vp9", "24", ""},
      {"show.avi", "high", nullptr, nullptr, nullptr, nullptr},
      {"show", "high", nullptr, nullptr, nullptr, nullptr},
      {"dir.mp4/show", "high", nullptr, nullptr, nullptr, nullptr},
      {"show.mp4", "best", nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    RecordFormat format;
    std::string error;
    const bool ok = RecordFormatFor(c.path, c.quality, 48000, &format, &error);
    ASSERT_EQ(ok, c.muxer != nullptr) << c.path << " " << c.quality;
    if (!ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    auto after = [&](const std::string& flag) {
      for (size_t i = 0; i + 1 < format.args.size(); ++i) {
        if (format.args[i] == flag) return format.args[i + 1];
      }
      return std::string();
    };
    EXPECT_EQ(after("-f"), c.muxer) << c.path;
    EXPECT_EQ(after("-c:v"), c.video) << c.path;
    EXPECT_EQ(after("-crf"), c.crf) << c.path;
    EXPECT_EQ(after("-x264-params"), c.x264_params) << c.path;
    EXPECT_EQ(after("-movflags"), std::string(c.muxer) == "mp4" ? "+faststart" : "") << c.path;
  }
}

}  // namespace
}  // namespace intro::host
