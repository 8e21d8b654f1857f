// Esc pressed and held inside each of the seven scenes, in whole runs of the show in
// virtual time: the scene takes its own Esc path, no later scene starts, the run ends
// with exit code 0 and the machine is restored. Each case runs twice: the built program
// with --frames and --scancodes (checked through frames.csv and the frames' palettes),
// and the driver in-process (checked through the machine audit).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/pages.h"
#include "host/dac.h"
#include "host/fixed_console.h"
#include "host/session.h"
#include "host/virtual_host.h"
#include "machine/control.h"
#include "machine/machine.h"
#include "scenes/necessity_internal.h"
#include "scenes/palettes.h"

namespace intro {
namespace {

namespace fs = std::filesystem;

// Refreshes per second of every run here: few enough to keep the runs short, many
// enough to see single frames of the Esc paths.
constexpr int kFps = 20;
constexpr double kFrameMs = 1000.0 / kFps;

const char* const kSceneOrder[] = {"opening", "first-object", "second-object",    "swinging",
                                   "credits", "necessity",    "connecting-people"};

int SceneRank(const std::string& scene) {
  const auto* it = std::find(std::begin(kSceneOrder), std::end(kSceneOrder), scene);
  return it == std::end(kSceneOrder) ? -1 : static_cast<int>(it - std::begin(kSceneOrder));
}

struct FrameRow {
  uint64_t index;
  double ms;
  std::string layout, scene;
};

std::vector<FrameRow> ReadFrames(const fs::path& dir) {
  std::vector<FrameRow> rows;
  std::ifstream csv(dir / "frames.csv");
  std::string line;
  std::getline(csv, line);  // index,ms,layout,scene
  while (std::getline(csv, line)) {
    std::istringstream fields(line);
    FrameRow row;
    std::string index, ms;
    std::getline(fields, index, ',');
    std::getline(fields, ms, ',');
    std::getline(fields, row.layout, ',');
    std::getline(fields, row.scene);
    row.index = std::stoull(index);
    row.ms = std::stod(ms);
    rows.push_back(row);
  }
  return rows;
}

// The 256 eight-bit colours of an indexed PNG, read from its PLTE chunk.
std::vector<uint8_t> PngPalette(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 8;  // signature
  while (at + 8 <= bytes.size()) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    const uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    if (bytes.compare(at + 4, 4, "PLTE") == 0 && at + 8 + length <= bytes.size()) {
      return std::vector<uint8_t>(bytes.begin() + at + 8, bytes.begin() + at + 8 + length);
    }
    at += 12 + length;
  }
  return {};
}

fs::path FramePath(const fs::path& dir, uint64_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(index));
  return dir / name;
}

fs::path MakeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "intro_escape_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Runs the built program in virtual time; returns its exit status.
int RunIntro(const fs::path& dir, char answer, const std::string& scancodes) {
  std::string command = std::string(INTRO_BINARY) + " --frames " + (dir / "frames").string() +
                        " --fps " + std::to_string(kFps) + " --answer " + answer;
  if (!scancodes.empty()) command += " --scancodes " + scancodes;
  command += " </dev/null >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

enum class Ending {
  kAny,
  kFlash,            // "necessity": the stone colours at full strength, then one flash
  kCaptionsOnBlack,  // "connecting people": all black but the caption colour
};

struct EscCase {
  const char* scene;   // the scene Esc goes down in
  double after_start;  // ms after the scene's first frame
  char answer;
  const char* path;  // what the scene does with it
  // Last frame shown, in ms after the Esc.
  double min_tail, max_tail;
  Ending ending;
  int extra_scenes_started;  // scenes started after this one (only the first object's set-up)
};

const EscCase kCases[] = {
    {"opening", 2000, 'y', "ends at its next poll; the first object's set-up shows nothing", 0,
     2 * kFrameMs, Ending::kAny, 1},
    {"first-object", 2000, 'n', "Esc in the fade-in ends the scene before the pause", 0,
     2 * kFrameMs, Ending::kAny, 0},
    {"first-object", 6500, 'n', "Esc in the flight ends it after the frame", 0, 2 * kFrameMs,
     Ending::kAny, 0},
    {"second-object", 2000, 'n', "phase 1 ends, phase 2 draws one frame", kFrameMs, 3 * kFrameMs,
     Ending::kAny, 0},
    {"swinging", 2000, 'n', "phase 1 does not look; phase 2 sees it, phase 3 draws one frame",
     6000 - 2000 - kFrameMs, 6000 - 2000 + 4 * kFrameMs, Ending::kAny, 0},
    {"swinging", 8000, 'y', "phase 2 ends, phase 3 draws one frame", kFrameMs, 3 * kFrameMs,
     Ending::kAny, 0},
    {"credits", 2000, 'n', "the main loop ends, the closing part draws one frame", kFrameMs,
     4 * kFrameMs, Ending::kAny, 0},
    {"necessity", 2000, 'n', "the fade-in does not look; the object loop sees it",
     4800 - 2000 - kFrameMs, 4800 - 2000 + 6 * kFrameMs, Ending::kFlash, 0},
    {"necessity", 7000, 'n', "second half: its set-up, one zoom-in and one flash frame",
     2 * kFrameMs, 5 * kFrameMs, Ending::kFlash, 0},
    {"connecting-people", 2000, 'y', "the end steps: black palette, half a second", 500,
     500 + 4 * kFrameMs, Ending::kCaptionsOnBlack, 0},
};

class ShowEscapeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    full_dir_ = MakeTempDir();
    ASSERT_FALSE(full_dir_.empty());
    ASSERT_EQ(RunIntro(full_dir_, 'n', ""), 0);
    for (const FrameRow& row : ReadFrames(full_dir_ / "frames")) {
      if (!row.scene.empty() && !scene_start_.count(row.scene)) scene_start_[row.scene] = row.ms;
    }
    // Every scene shows frames, in show order.
    ASSERT_EQ(scene_start_.size(), std::size(kSceneOrder));
    for (size_t i = 1; i < std::size(kSceneOrder); ++i) {
      ASSERT_LT(scene_start_.at(kSceneOrder[i - 1]), scene_start_.at(kSceneOrder[i]));
    }
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    if (!full_dir_.empty()) fs::remove_all(full_dir_, ignored);
  }

  static double EscMs(const EscCase& c) { return scene_start_.at(c.scene) + c.after_start; }
  static std::string Scancodes(const EscCase& c) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f:01", EscMs(c));
    return text;
  }

  static fs::path full_dir_;
  static std::map<std::string, double> scene_start_;
};

fs::path ShowEscapeTest::full_dir_;
std::map<std::string, double> ShowEscapeTest::scene_start_;

// What the palette of a shown frame must be at the end of an Esc path.
void ExpectEnding(Ending ending, const std::vector<std::vector<uint8_t>>& last_palettes) {
  using host::Expand6;
  const auto entry = [](const std::vector<uint8_t>& palette, int i) {
    return PaletteColour{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
  };
  const auto expanded = [](const PaletteColour& c) {
    return PaletteColour{Expand6(c.red), Expand6(c.green), Expand6(c.blue)};
  };
  const auto same = [](const PaletteColour& a, const PaletteColour& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
  };
  ASSERT_GE(last_palettes.size(), 3u);
  for (const auto& palette : last_palettes) ASSERT_EQ(palette.size(), 768u);
  const std::vector<uint8_t>& last = last_palettes[0];
  switch (ending) {
    case Ending::kAny:
      break;
    case Ending::kFlash: {
      // The last frame in the dark flash colours, the two before it (object and
      // zoom-in) in the stone colours at full strength.
      int flash_wrong = 0, stone_wrong = 0;
      for (int c = 1; c <= 83; ++c) {
        flash_wrong += !same(entry(last, c), expanded(necessity::FlashColour(c)));
        stone_wrong += !same(entry(last_palettes[1], c), expanded(PlatePalette[c]));
        stone_wrong += !same(entry(last_palettes[2], c), expanded(PlatePalette[c]));
      }
      EXPECT_EQ(flash_wrong, 0);
      EXPECT_EQ(stone_wrong, 0);
      EXPECT_TRUE(same(entry(last, 90), expanded({5, 5, 15})));
      EXPECT_TRUE(same(entry(last, 255), expanded({60, 60, 60})));
      break;
    }
    case Ending::kCaptionsOnBlack: {
      int lit = 0;
      for (int c = 0; c <= 254; ++c) lit += !same(entry(last, c), {0, 0, 0});
      EXPECT_EQ(lit, 0);
      EXPECT_TRUE(same(entry(last, 255), {255, 255, 255}));
      break;
    }
  }
}

TEST_F(ShowEscapeTest, TheProgramTakesEachScenesEscPath) {
  ASSERT_EQ(scene_start_.size(), std::size(kSceneOrder));
  struct Run {
    fs::path dir;
    std::future<int> exit_code;
    ~Run() {
      if (exit_code.valid()) exit_code.wait();
      std::error_code ignored;
      if (!dir.empty()) fs::remove_all(dir, ignored);
    }
  };
  std::vector<Run> runs(std::size(kCases));
  for (size_t k = 0; k < std::size(kCases); ++k) {
    const EscCase& c = kCases[k];
    Run& run = runs[k];
    run.dir = MakeTempDir();
    ASSERT_FALSE(run.dir.empty());
    run.exit_code = std::async(std::launch::async, RunIntro, run.dir, c.answer, Scancodes(c));
  }
  for (size_t k = 0; k < std::size(kCases); ++k) {
    const EscCase& c = kCases[k];
    SCOPED_TRACE(testing::Message() << c.scene << " +" << c.after_start << " ms: " << c.path);
    EXPECT_EQ(runs[k].exit_code.get(), 0);
    const fs::path frames_dir = runs[k].dir / "frames";
    const std::vector<FrameRow> rows = ReadFrames(frames_dir);
    ASSERT_GE(rows.size(), 3u);
    // Up to the Esc the run is the full run; after it no later scene shows a frame.
    int later = 0, out_of_order = 0, last_rank = -1;
    for (const FrameRow& row : rows) {
      const int rank = SceneRank(row.scene);
      later += rank > SceneRank(c.scene);
      out_of_order += rank < last_rank;
      last_rank = std::max(last_rank, rank);
    }
    EXPECT_EQ(later, 0);
    EXPECT_EQ(out_of_order, 0);
    EXPECT_EQ(rows.back().scene, c.scene);
    const double tail = rows.back().ms - EscMs(c);
    EXPECT_GE(tail, c.min_tail - 1);
    EXPECT_LE(tail, c.max_tail + 1);
    std::vector<std::vector<uint8_t>> last_palettes;
    for (size_t i = 0; i < 3; ++i) {
      last_palettes.push_back(PngPalette(FramePath(frames_dir, rows[rows.size() - 1 - i].index)));
    }
    ExpectEnding(c.ending, last_palettes);
  }
}

// In-process runs: the fixed console answers the question; a host that counts.

class SceneLog final : public host::Sink {
 public:
  void Frame(const machine::Refresh& refresh) override {
    last_ms = refresh.ms;
    last_scene = refresh.scene;
  }
  void Scene(const char* name, double) override { started.push_back(name); }

  std::vector<std::string> started;
  double last_ms = 0;
  std::string last_scene;
};

TEST_F(ShowEscapeTest, TheDriverEndsInOrderAndRestoresTheMachine) {
  ASSERT_EQ(scene_start_.size(), std::size(kSceneOrder));
  for (const EscCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.scene << " +" << c.after_start << " ms: " << c.path);
    SceneLog log;
    host::VirtualHost::Options options;
    options.scancodes = {{EscMs(c), kEscMake}};
    options.sinks = {&log};
    host::VirtualHost host(options);
    host::FixedConsole console(c.answer);
    machine::MachineConfig config;
    config.fps = kFps;
    host::Session session(host, console, config);
    const bool watch_ports = c.extra_scenes_started > 0;
    if (watch_ports) machine::StartPortLog();

    EXPECT_EQ(session.Run(), 0);
    const std::vector<machine::PortEvent> ports =
        watch_ports ? machine::TakePortLog() : std::vector<machine::PortEvent>();
    machine::StopPortLog();
    EXPECT_EQ(AbortFlag, 1);
    EXPECT_EQ(BiosGetVideoMode(), 3);
    const std::vector<std::string> audit = machine::AuditMachine();
    EXPECT_TRUE(audit.empty()) << audit.front();

    // The scenes started: those up to this one, and the first object's set-up after
    // Esc in the opening.
    const int rank = SceneRank(c.scene);
    const std::vector<std::string> expected(
        std::begin(kSceneOrder), std::begin(kSceneOrder) + rank + 1 + c.extra_scenes_started);
    EXPECT_EQ(log.started, expected);
    EXPECT_EQ(log.last_scene, c.scene);
    EXPECT_GE(log.last_ms - EscMs(c), c.min_tail - 1);
    EXPECT_LE(log.last_ms - EscMs(c), c.max_tail + 1);
    if (watch_ports) {
      // The 400-line switch ran after the Esc: chain-4 off in the memory mode register.
      bool switched = false;
      for (size_t i = 1; i < ports.size(); ++i) {
        switched |= ports[i - 1].kind == machine::PortEvent::kOut8 &&
                    ports[i - 1].port == kSequencerIndex && ports[i - 1].value == 0x04 &&
                    ports[i].kind == machine::PortEvent::kIn8 && i + 1 < ports.size() &&
                    ports[i + 1].kind == machine::PortEvent::kOut8 && ports[i + 1].port == 0x3C5 &&
                    (ports[i + 1].value & 0x08) == 0;
      }
      EXPECT_TRUE(switched);
    }
  }
}

// What each refresh of an in-process run showed: a hash of its pixels and palette, and
// the scene it belongs to; where each scene started, and AbortFlag at the end.
class RefreshHashes final : public host::Sink {
 public:
  explicit RefreshHashes(bool pixels = true) : pixels_(pixels) {}
  bool wants_pixels() const override { return pixels_; }
  void Frame(const machine::Refresh& refresh) override {
    last_ms = refresh.ms;
    scenes.push_back(refresh.scene);
    if (!pixels_) return;
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](const uint8_t* bytes, size_t n) {
      for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    };
    mix(refresh.pixels, static_cast<size_t>(refresh.width) * refresh.height);
    mix(refresh.dac, 768);
    shown.push_back(h);
    last_pixels.assign(refresh.pixels, refresh.pixels + refresh.width * refresh.height);
  }
  void Scene(const char* name, double ms) override { start_ms[name] = ms; }

  std::vector<uint64_t> shown;  // empty without pixels
  std::vector<std::string> scenes;
  std::vector<uint8_t> last_pixels;
  std::map<std::string, double> start_ms;
  double last_ms = 0;
  int abort_flag = -1;

 private:
  bool pixels_;
};

// `pixels` false: only the scenes and times (quicker).
RefreshHashes RunScripted(double fps, std::vector<host::ScancodeEvent> scancodes,
                          bool pixels = true) {
  RefreshHashes hashes(pixels);
  host::VirtualHost::Options options;
  options.scancodes = std::move(scancodes);
  options.sinks = {&hashes};
  host::VirtualHost host(options);
  host::FixedConsole console('n');
  machine::MachineConfig config;
  config.fps = fps;
  host::Session session(host, console, config);
  EXPECT_EQ(session.Run(), 0);
  hashes.abort_flag = AbortFlag;
  return hashes;
}

// A tap shorter than two frames, in every case: the port holds the press until a poll
// reads it (in a phase that does not look, the next phase's first), so the run is the
// run of the held key.
TEST_F(ShowEscapeTest, ATapActsAsAPressOfTheSameStart) {
  for (const EscCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.scene << " +" << c.after_start << " ms: " << c.path);
    const double down = EscMs(c);
    const RefreshHashes held = RunScripted(kFps, {{down, kEscMake}});
    const RefreshHashes tap = RunScripted(kFps, {{down, kEscMake}, {down + 1.2 * kFrameMs, 0x81}});
    EXPECT_TRUE(tap.shown == held.shown);
  }
}

// Esc in the swinging wall's second phase: the one frame of the closing bars is copied
// to video memory just before the show sets the text mode, and it is shown.
TEST_F(ShowEscapeTest, TheFrameBeforeTheModeSetIsShown) {
  const RefreshHashes run = RunScripted(kFps, {{scene_start_.at("swinging") + 8000, kEscMake}});
  ASSERT_EQ(run.last_pixels.size(), 320u * 200u);
  EXPECT_EQ(run.scenes.back(), "swinging");
  // The bars have blacked out rows 20 and 180 from edge to edge; the caption is on top.
  const auto row_is_black = [&run](int y) {
    return std::all_of(run.last_pixels.begin() + 320 * y, run.last_pixels.begin() + 320 * (y + 1),
                       [](uint8_t p) { return p == 0; });
  };
  EXPECT_TRUE(row_is_black(20));
  EXPECT_TRUE(row_is_black(180));
  EXPECT_FALSE(row_is_black(100));
  EXPECT_GT(std::count(run.last_pixels.begin(), run.last_pixels.end(), 255), 100);
}

// The credits at 70 refreshes a second with Esc down at 79,995 ms: released after 15 ms
// (between the main loop's poll and its direct read) or after 45 ms, the credits end
// as with the key held, at the same refresh, and "necessity" never starts.
TEST_F(ShowEscapeTest, ACreditsTapEndsTheCreditsAsTheHeldKeyDoes) {
  const RefreshHashes held = RunScripted(70, {{79995, kEscMake}});
  ASSERT_FALSE(held.scenes.empty());
  EXPECT_EQ(held.scenes.back(), "credits");
  for (double release : {80010.0, 80040.0}) {
    SCOPED_TRACE(release);
    const RefreshHashes tap = RunScripted(70, {{79995, kEscMake}, {release, 0x81}});
    EXPECT_TRUE(tap.shown == held.shown);
    EXPECT_EQ(std::count(tap.scenes.begin(), tap.scenes.end(), "necessity"), 0);
  }
}

// Taps in every phase of the show, as the code the port holds implies: the press waits
// in the keyboard until a read takes it, holds for the next frame's reads too, and is
// then replaced by the release however long the next read comes after.
enum class TapOutcome {
  kAsHeld,      // a poll sees it: the run of the key held from the press
  kRunsOn,      // only a closing part sees it: that scene ends as with the key held, and
                // the show runs on to its end with no key
  kNextAborts,  // a closing part sees it, and the next scene's first poll in the next
                // frame too; that scene's closing part reads the release and runs its time
  kUnseen,      // nothing reads the port any more: the run of no key
};

struct TapCase {
  const char* name;
  const char* scene;  // the scene the press falls in ("" the black wait, which the
                      // opening's first poll ends)
  double ms;          // the press in the run at 70 refreshes a second; at other rates as
                      // far into the scene
  double length;      // press to release
  TapOutcome outcome;
  const char* last_scene;
  double last_scene_ms;  // kNextAborts: the last scene lasts at least this long
};

const TapCase kTapCases[] = {
    {"BlackWait", "", 1500, 30, TapOutcome::kAsHeld, "opening", 0},
    {"Opening3ms", "opening", 8003, 3, TapOutcome::kAsHeld, "opening", 0},
    {"FirstObjectPause", "first-object", 18500, 30, TapOutcome::kAsHeld, "first-object", 0},
    {"SecondObjectRush", "second-object", 52800, 30, TapOutcome::kRunsOn, "connecting-people", 0},
    {"SwingingReveal", "swinging", 56000, 30, TapOutcome::kAsHeld, "swinging", 0},
    // Credits' closing part: TickCount from 15000 to beyond 16800.
    {"SwingingBars", "swinging", 75000, 30, TapOutcome::kNextAborts, "credits", 1800},
    {"CreditsHandOver", "credits", 79995, 15, TapOutcome::kAsHeld, "credits", 0},
    {"CreditsClose", "credits", 92800, 30, TapOutcome::kRunsOn, "connecting-people", 0},
    {"NecessityFadeIn", "necessity", 96000, 30, TapOutcome::kAsHeld, "necessity", 0},
    {"FinalWait", "connecting-people", 166100, 30, TapOutcome::kUnseen, "connecting-people", 0},
};

void PrintTo(const TapCase& c, std::ostream* os) { *os << c.name; }

class KeyTapTest : public ::testing::TestWithParam<std::tuple<int, TapCase>> {};

// The index of the last refresh of `scene` (-1: none).
int LastRefreshOf(const RefreshHashes& run, const std::string& scene) {
  for (size_t i = run.scenes.size(); i-- > 0;) {
    if (run.scenes[i] == scene) return static_cast<int>(i);
  }
  return -1;
}

TEST_P(KeyTapTest, EndsAsTheHeldCodeImplies) {
  const auto& [fps, c] = GetParam();
  const double frame_ms = 1000.0 / fps;
  const RefreshHashes untouched = RunScripted(fps, {}, false);
  const auto start = [](const RefreshHashes& run, const std::string& scene) {
    return scene.empty() ? 0.0 : run.start_ms.at(scene);
  };
  double down = c.ms;
  if (fps != 70) down += start(untouched, c.scene) - start(RunScripted(70, {}, false), c.scene);
  const RefreshHashes held = RunScripted(fps, {{down, kEscMake}});
  const RefreshHashes tap = RunScripted(fps, {{down, kEscMake}, {down + c.length, 0x81}});
  ASSERT_FALSE(tap.scenes.empty());
  EXPECT_EQ(tap.scenes.back(), c.last_scene);
  EXPECT_EQ(tap.abort_flag,
            c.outcome == TapOutcome::kAsHeld || c.outcome == TapOutcome::kNextAborts);

  // Where a read has seen the press, the run is the held key's at least through the end
  // of the scene that saw it, which ends at the same refresh.
  if (c.outcome != TapOutcome::kUnseen) {
    const int seen_to = LastRefreshOf(held, *c.scene == 0 ? "opening" : c.scene);
    ASSERT_GE(seen_to, 0);
    ASSERT_GT(tap.shown.size(), static_cast<size_t>(seen_to));
    EXPECT_TRUE(
        std::equal(held.shown.begin(), held.shown.begin() + seen_to + 1, tap.shown.begin()));
    EXPECT_EQ(LastRefreshOf(tap, tap.scenes[seen_to]), seen_to);
  }
  switch (c.outcome) {
    case TapOutcome::kAsHeld:
      EXPECT_TRUE(tap.shown == held.shown);
      break;
    case TapOutcome::kRunsOn: {
      // Every later scene runs its full time: the show from the next scene's start to
      // its last refresh lasts as long as without a key (each timed phase ends on a
      // frame, so within a few frames).
      const int next = SceneRank(c.scene) + 1;
      int later = 0;
      for (int rank = next; rank < static_cast<int>(std::size(kSceneOrder)); ++rank) {
        later += tap.start_ms.count(kSceneOrder[rank]);
      }
      EXPECT_EQ(later, static_cast<int>(std::size(kSceneOrder)) - next);
      const double rest = tap.last_ms - tap.start_ms.at(kSceneOrder[next]);
      const double full_rest = untouched.last_ms - untouched.start_ms.at(kSceneOrder[next]);
      EXPECT_NEAR(rest, full_rest, 8 * frame_ms);
      break;
    }
    case TapOutcome::kNextAborts:
      ASSERT_LT(held.shown.size(), tap.shown.size());
      EXPECT_TRUE(std::equal(held.shown.begin(), held.shown.end(), tap.shown.begin()));
      EXPECT_GE(tap.last_ms - tap.start_ms.at(c.last_scene), c.last_scene_ms);
      break;
    case TapOutcome::kUnseen:
      EXPECT_EQ(tap.scenes, untouched.scenes);
      EXPECT_EQ(tap.last_ms, untouched.last_ms);
      break;
  }
  // Two of the taps at 70 refreshes a second, to the refresh.
  if (fps == 70 && std::string(c.name) == "Opening3ms") {
    EXPECT_EQ(tap.scenes.size(), 561u);  // the last is refresh 560, at 8,014.285 ms
    EXPECT_NEAR(tap.last_ms, 8014.285, 0.001);
  }
  if (fps == 70 && std::string(c.name) == "CreditsHandOver") {
    EXPECT_NEAR(tap.last_ms, 80028.572, 0.001);
  }
}

INSTANTIATE_TEST_SUITE_P(Taps, KeyTapTest,
                         ::testing::Combine(::testing::Values(70, 17),
                                            ::testing::ValuesIn(kTapCases)),
                         [](const auto& info) {
                           return std::string(std::get<1>(info.param).name) + "At" +
                                  std::to_string(std::get<0>(info.param));
                         });

}  // namespace
}  // namespace intro
