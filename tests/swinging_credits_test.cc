// The "swinging" and credits scenes: their tables and per-frame values, and whole runs
// in which the test sets TickCount at every refresh, so that frames fall on exact times.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/pages.h"
#include "core/random.h"
#include "effects/rotozoom.h"
#include "effects/text.h"
#include "machine/control.h"
#include "machine/machine.h"
#include "scenes/credits_internal.h"
#include "scenes/scenes.h"

namespace intro {
namespace {

using machine::PortEvent;

constexpr int kRow = 320;

// One frame row of a Page (row 200 is the first row past the frame, inside the Page).
std::vector<uint8_t> Row(const uint8_t* page, int y) {
  return std::vector<uint8_t>(page + y * kRow, page + (y + 1) * kRow);
}

// floor((3 * t + s) / 4), byte by byte: what BlendPage with shift 2 makes of a row.
std::vector<uint8_t> Blended(const std::vector<uint8_t>& target, const uint8_t* source, int y) {
  std::vector<uint8_t> out(kRow);
  for (int x = 0; x < kRow; ++x) {
    out[x] = static_cast<uint8_t>((3 * target[x] + source[y * kRow + x]) / 4);
  }
  return out;
}

bool AllZero(const std::vector<uint8_t>& row) {
  for (uint8_t v : row) {
    if (v != 0) return false;
  }
  return true;
}

// Offsets of the caption colour (255) in the first 64,000 bytes.
std::vector<int> CaptionPixels(const uint8_t* page) {
  std::vector<int> out;
  for (int i = 0; i < kFrameBytes; ++i) {
    if (page[i] == 255) out.push_back(i);
  }
  return out;
}

// The DAC entries written through the ports, as (index, red, green, blue).
std::vector<std::array<int, 4>> DacWrites(const std::vector<PortEvent>& log) {
  std::vector<std::array<int, 4>> entries;
  int component = 4;
  for (const PortEvent& event : log) {
    if (event.kind != PortEvent::kOut8) continue;
    if (event.port == kDacWriteIndex) {
      entries.push_back({event.value, -1, -1, -1});
      component = 1;
    } else if (event.port == kDacData && component < 4 && !entries.empty()) {
      entries.back()[component++] = event.value;
    }
  }
  return entries;
}

// A host in virtual time whose refreshes hand control to the test. The millisecond
// clock is not started, so TickCount moves only when the scene or the test sets it:
// within a frame every read gives the same value, and at every refresh (between two
// frames) the test picks the value that the following reads give.
class SteeredHost final : public machine::Host {
 public:
  bool live() const override { return false; }
  bool wants_pixels() const override { return false; }
  void Present(const machine::Refresh&) override {
    if (on_refresh) on_refresh();
  }
  std::function<void()> on_refresh;
};

// One refresh of a scripted run.
struct Step {
  uint16_t shown;    // TickCount as the frame just shown left it
  uint16_t next;     // TickCount for the reads that follow
  bool esc = false;  // Esc goes down before those reads
};

class SteeredSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.on_refresh = [this] { Refresh(); };
    machine::SetHost(&host_);
    machine::ResetMachine();
    for (Page* page : {&PageA, &PageB, &PageC, &PageD, &scratch_}) {
      ASSERT_TRUE(AllocatePage(page));
    }
    BuildRotozoomTables();
    BiosSetVideoMode(0x13);
    // What earlier scenes left in the Pages.
    for (uint32_t i = 0; i < 0x10000; ++i) {
      PageBytes(PageA)[i] = static_cast<uint8_t>(i * 7);
      PageBytes(PageB)[i] = 0x77;
      PageBytes(PageC)[i] = static_cast<uint8_t>(i);
      PageBytes(PageD)[i] = static_cast<uint8_t>(i >> 3);
    }
    ResetRandom();
    AbortFlag = 0;
    SetTickCount(0);
  }
  void TearDown() override {
    machine::StopPortLog();
    for (Page page : {PageA, PageB, PageC, PageD, scratch_}) FreePage(page);
    machine::SetHost(nullptr);
  }

  // Runs `scene` with TickCount set from `steps` at each refresh; `observe` sees each
  // refresh first, with the frame just shown still in the Pages.
  void RunSteered(void (*scene)(), std::vector<Step> steps,
                  std::function<void(size_t refresh)> observe = nullptr) {
    steps_ = std::move(steps);
    observe_ = std::move(observe);
    refreshes_ = 0;
    scene();
    EXPECT_EQ(refreshes_, steps_.size()) << "refreshes";
  }

  // The caption pixels of `text` drawn on a blank Page.
  std::vector<int> TextPixels(int16_t x, int16_t y, const char* text) {
    std::memset(PageBytes(scratch_), 0, 0x10000);
    DrawText(scratch_, x, y, 2, text, true);
    return CaptionPixels(PageBytes(scratch_));
  }

  SteeredHost host_;
  Page scratch_ = 0;

 private:
  void Refresh() {
    const uint16_t shown = TickCount();
    const size_t i = refreshes_++;
    if (observe_) observe_(i);
    if (i >= steps_.size()) {
      // Past the script: time runs on (and at last Esc goes down) so that every loop
      // ends and the failure is reported rather than hanging.
      ADD_FAILURE() << "refresh " << i << " past the script, TickCount " << shown;
      if (i > steps_.size() + 200) machine::SetKeyboardScancode(kEscMake);
      SetTickCount(static_cast<uint16_t>(shown + 500));
      return;
    }
    EXPECT_EQ(shown, steps_[i].shown) << "refresh " << i;
    if (steps_[i].esc) machine::SetKeyboardScancode(kEscMake);
    SetTickCount(steps_[i].next);
  }

  std::vector<Step> steps_;
  std::function<void(size_t)> observe_;
  size_t refreshes_ = 0;
};

// --- Credits: the red factors, the caption windows, the fade-in, the pulse ---

TEST(CreditsRedFactors, FallToTheMiddleAndRiseAgain) {
  credits::ComputeRedFactors();
  EXPECT_EQ(credits::RedFactor[0], Extended(0));
  EXPECT_EQ(credits::RedFactor[1], Extended(45) / 4000);
  EXPECT_EQ(credits::RedFactor[2], Extended(45) / 4000);
  EXPECT_EQ(credits::RedFactor[3], Extended(44) / 4000);
  EXPECT_EQ(credits::RedFactor[126], Extended(3) / 4000);
  EXPECT_EQ(credits::RedFactor[127], Extended(3) / 4000);
  EXPECT_EQ(credits::RedFactor[128], Extended(4) / 4000);
  EXPECT_EQ(credits::RedFactor[129], Extended(5) / 4000);
  EXPECT_EQ(credits::RedFactor[254], Extended(46) / 4000);
  EXPECT_EQ(credits::RedFactor[255], Extended(47) / 4000);
}

TEST(CreditsPulse, RestartsBelowOneHundredOrOnEsc) {
  EXPECT_FALSE(credits::PulseRestarts(200, 0));
  EXPECT_FALSE(credits::PulseRestarts(100, 0));  // TickCount 302
  EXPECT_TRUE(credits::PulseRestarts(99, 0));    // TickCount 303
  EXPECT_TRUE(credits::PulseRestarts(200, 1));
  // A zoom that wrapped below 0 is a large unsigned number: no restart.
  EXPECT_FALSE(credits::PulseRestarts(static_cast<uint16_t>(200 - 700 / 3), 0));
}

TEST_F(SteeredSceneTest, CreditsCaptionWindowsAreOpenOnBothEnds) {
  struct Case {
    uint16_t t;
    bool code, tessil, music, brimnoke;
  };
  const Case kCases[] = {
      {2000, false, false, false, false}, {2001, true, false, false, false},
      {3001, true, true, false, false},   {5001, true, true, true, true},
      {10999, true, true, true, true},    {11000, false, true, true, true},
      {13999, false, false, false, true}, {14000, false, false, false, false},
  };
  const std::vector<int> code = TextPixels(50, 60, "code");
  const std::vector<int> tessil = TextPixels(170, 60, "tessil");
  const std::vector<int> music = TextPixels(50, 80, "music");
  const std::vector<int> brimnoke = TextPixels(170, 80, "brimnoke");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.t);
    std::memset(PageBytes(PageA), 0, 0x10000);
    credits::DrawCaptions(c.t);
    std::vector<int> expected;
    for (const auto* caption : {c.code ? &code : nullptr, c.tessil ? &tessil : nullptr,
                                c.music ? &music : nullptr, c.brimnoke ? &brimnoke : nullptr}) {
      if (caption != nullptr) expected.insert(expected.end(), caption->begin(), caption->end());
    }
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(CaptionPixels(PageBytes(PageA)), expected);
  }
}

TEST_F(SteeredSceneTest, CreditsFadeInWritesBelow3900Only) {
  credits::ComputeRedFactors();
  machine::StartPortLog();
  credits::FadeInPalette(3899);
  const auto written = DacWrites(machine::TakePortLog());
  ASSERT_EQ(written.size(), 255u);
  for (int c = 0; c <= 254; ++c) {
    EXPECT_EQ(written[c][0], c);
    EXPECT_EQ(written[c][2], 0);
    EXPECT_EQ(written[c][3], 0);
  }
  // round(F * 3899): 45 * 0.97475 = 43.86, 3 * 0.97475 = 2.92, 4 * 0.97475 = 3.899,
  // 46 * 0.97475 = 44.84.
  EXPECT_EQ(written[0][1], 0);
  EXPECT_EQ(written[1][1], 44);
  EXPECT_EQ(written[127][1], 3);
  EXPECT_EQ(written[128][1], 4);
  EXPECT_EQ(written[254][1], 45);
  credits::FadeInPalette(3900);
  credits::FadeInPalette(3901);
  EXPECT_TRUE(DacWrites(machine::TakePortLog()).empty());
}

// Scene time T = TickCount + O; O collects the TickCount read at each restart. The
// steps set TickCount at each refresh so that frames fall on the edges.
TEST_F(SteeredSceneTest, CreditsFramesAtTheEdgesOfCaptionsFadeAndPulse) {
  const std::vector<int> code = TextPixels(50, 60, "code");
  std::vector<std::vector<PortEvent>> logs;
  std::vector<std::vector<int>> captions;
  machine::StartPortLog();
  RunSteered(CreditsScene,
             {
                 {0, 303},      // frame T = 0; the next one (at 303) restarts the pulse
                 {303, 2000},   // the restart's read: O = 2000
                 {0, 1},        // frame T = 2000: no caption yet
                 {1, 302},      // frame T = 2001: "code"
                 {302, 100},    // the frame at TickCount 302 keeps the pulse running...
                 {100, 303},    // ... so the next one reads 100; the one at 303 restarts
                 {303, 1899},   // the restart's read: O = 3899
                 {0, 1},        // frame T = 3899: palette written
                 {1, 2},        // frame T = 3900: not written
                 {2, 303},      // frame T = 3901: not written; the restart at T = 4202 goes on
                 {303, 11000},  // O = 14899
                 {0, 303},      // frame T = 14899 goes on; the restart at T = 15202 ends
                 {303, 10},     // its read; the closing part starts at 15000
                 {15000, 16801},
             },
             [&](size_t) {
               logs.push_back(machine::TakePortLog());
               captions.push_back(CaptionPixels(PageBytes(PageA)));
             });
  EXPECT_EQ(AbortFlag, 0);
  ASSERT_EQ(captions.size(), 14u);

  EXPECT_TRUE(captions[2].empty());  // T = 2000
  EXPECT_EQ(captions[3], code);      // T = 2001
  // T = 3899: entries 0..254 in order, entry 0 black; 255 keeps the caption colour.
  const auto at3899 = DacWrites(logs[7]);
  ASSERT_EQ(at3899.size(), 255u);
  for (int c = 0; c <= 254; ++c) {
    ASSERT_EQ(at3899[c][0], c);
    EXPECT_EQ(at3899[c][1], static_cast<int>((credits::RedFactor[c] * 3899).RoundToInteger())) << c;
    EXPECT_EQ(at3899[c][2], 0);
    EXPECT_EQ(at3899[c][3], 0);
  }
  EXPECT_EQ(at3899[0][1], 0);
  EXPECT_EQ(at3899[1][1], 44);
  EXPECT_EQ(at3899[254][1], 45);
  const machine::DacColour caption = machine::DacEntry(255);
  EXPECT_EQ(caption.red, 50);
  EXPECT_EQ(caption.green, 50);
  EXPECT_EQ(caption.blue, 40);
  for (size_t i = 8; i < logs.size(); ++i) EXPECT_TRUE(DacWrites(logs[i]).empty()) << i;
  EXPECT_EQ(std::memcmp(PageBytes(PageA), PageBytes(VideoMemory), kFrameBytes), 0);
}

TEST_F(SteeredSceneTest, CreditsEscEndsTheMainLoopInItsFrameAndTheClosingDrawsOne) {
  RunSteered(CreditsScene, {
                               {0, 100, true},  // Esc goes down; the frame at 100 sees it
                               {100, 50},       // its restart read; the port reads 1: the end
                               {15000, 15100},  // the one closing frame; the port ends it
                           });
  EXPECT_EQ(AbortFlag, 1);
  EXPECT_EQ(std::memcmp(PageBytes(PageA), PageBytes(VideoMemory), kFrameBytes), 0);
}

TEST_F(SteeredSceneTest, CreditsEscInTheClosingPartLeavesAbortFlagClear) {
  RunSteered(CreditsScene, {
                               {0, 600},      // zoom 0: a restart
                               {600, 15001},  // its read: O = 15001
                               {0, 303},      // frame T = 15001 (zoom 200) goes on
                               {303, 1},      // frame T = 15304 restarts and ends the loop
                               {15000, 15020},
                               {15020, 15040, true},  // the frame at 15020 sees Esc at its end
                           });
  EXPECT_EQ(AbortFlag, 0);
}

// --- "swinging" ---

// round(x * 0.14) with every product just above its exact value, so that each half
// (x = 25, 75, ..., 275) rounds up: 75 * 0.14 gives 11.
int ColumnShade(int x) { return (7 * x + 25) / 50; }
// round(y * 0.2): y * 0.2 never falls on a half.
int RowShade(int y) { return (y + 2) / 5; }

TEST_F(SteeredSceneTest, SwingingRevealCurtainAndBarsAtTheirEdges) {
  std::vector<std::vector<uint8_t>> frames;   // PageC, rows 0..200
  std::vector<std::vector<uint8_t>> sources;  // PageD as the frame blended it
  RunSteered(SwingingScene,
             {
                 {0, 2000},      // phase 1 at 0: nothing revealed
                 {2000, 4000},   // rows 1..100
                 {4000, 3999},   // no reveal drawn; PageC keeps what it had
                 {3999, 6001},   // rows 1..199; 6001 ends phase 1
                 {0, 6999},      // phase 2 at 0: the curtain covers everything
                 {6999, 7000},   // the curtain has n = 1
                 {7000, 14001},  // no curtain; 14001 ends phase 2
                 {0, 40},        // phase 3 at 0: bars on rows 20 and 180
                 {40, 3201},     // bars on rows 20..21 and 179..180; 3201 ends the scene
             },
             [&](size_t) {
               frames.emplace_back(PageBytes(PageC), PageBytes(PageC) + 201 * kRow);
               sources.emplace_back(PageBytes(PageD), PageBytes(PageD) + kFrameBytes);
             });
  EXPECT_EQ(AbortFlag, 0);
  ASSERT_EQ(frames.size(), 9u);

  // The gradient in PageA: one draw per pixel, rows outer, columns inner.
  const uint8_t* gradient = PageBytes(PageA);
  ResetRandom();
  int gradient_wrong = 0, column75_wrong = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < kRow; ++x) {
      const int noise = static_cast<int>(Random(4));
      const int value = gradient[y * kRow + x];
      gradient_wrong += value != noise + RowShade(y) + ColumnShade(x);
      if (x == 75) column75_wrong += value - noise - RowShade(y) != 11;
    }
  }
  EXPECT_EQ(gradient_wrong, 0);
  EXPECT_EQ(column75_wrong, 0);
  // The texture: from offset 51,264 on PageB keeps what was there.
  int kept_wrong = 0;
  for (uint32_t i = 51264; i < 0x10000; ++i) kept_wrong += PageBytes(PageB)[i] != 0x77;
  EXPECT_EQ(kept_wrong, 0);

  const auto page_row = [&](size_t frame, int y) {
    return std::vector<uint8_t>(frames[frame].begin() + y * kRow,
                                frames[frame].begin() + (y + 1) * kRow);
  };
  const auto gradient_row = [&](int y) { return Row(gradient, y); };
  const auto blended_row = [&](size_t frame, int y) {
    return Blended(page_row(frame - 1, y), sources[frame].data(), y);
  };

  // Phase 1; row 0 is never revealed.
  for (int y = 0; y < 200; ++y) EXPECT_TRUE(AllZero(page_row(0, y))) << y;
  for (int y = 1; y <= 100; ++y) EXPECT_EQ(page_row(1, y), gradient_row(y)) << y;
  for (int y = 101; y < 200; ++y) EXPECT_TRUE(AllZero(page_row(1, y))) << y;
  EXPECT_TRUE(AllZero(page_row(1, 0)));
  EXPECT_EQ(frames[2], frames[1]);
  for (int y = 1; y < 200; ++y) EXPECT_EQ(page_row(3, y), gradient_row(y)) << y;
  EXPECT_TRUE(AllZero(page_row(3, 0)));

  // Phase 2 at 0: upper curtain rows 0..100 from rows 0..100, lower rows 100..200 from
  // rows 100..200 (row 200 lies past the frame).
  for (int y = 0; y <= 200; ++y) EXPECT_EQ(page_row(4, y), gradient_row(y)) << y;
  // At 6999, n = 1: rows 0..1 from rows 99..100 (6999 div 70 = 99), rows 200 and 199
  // from rows 107 and 106 (6999 div 75 = 93); rows 2 and 198 follow the blend.
  EXPECT_EQ(page_row(5, 0), gradient_row(99));
  EXPECT_EQ(page_row(5, 1), gradient_row(100));
  EXPECT_EQ(page_row(5, 199), gradient_row(106));
  EXPECT_EQ(page_row(5, 200), gradient_row(107));
  EXPECT_EQ(page_row(5, 2), blended_row(5, 2));
  EXPECT_EQ(page_row(5, 198), blended_row(5, 198));
  // At 7000 the curtain is gone: those rows follow the blend only, and row 200 (past
  // the blend) keeps its bytes.
  for (int y : {0, 1, 2, 198, 199}) EXPECT_EQ(page_row(6, y), blended_row(6, y)) << y;
  EXPECT_EQ(page_row(6, 200), page_row(5, 200));
  const machine::DacColour caption = machine::DacEntry(255);
  EXPECT_EQ(caption.red, 60);
  EXPECT_EQ(caption.green, 60);
  EXPECT_EQ(caption.blue, 60);

  // Phase 3 at 0: rows 20 and 180 only.
  EXPECT_TRUE(AllZero(page_row(7, 20)));
  EXPECT_TRUE(AllZero(page_row(7, 180)));
  for (int y : {19, 21, 179, 181}) EXPECT_EQ(page_row(7, y), blended_row(7, y)) << y;
  EXPECT_FALSE(AllZero(page_row(7, 21)));
  EXPECT_FALSE(AllZero(page_row(7, 179)));
  // At 40: rows 20..21 and 179..180.
  for (int y : {20, 21, 179, 180}) EXPECT_TRUE(AllZero(page_row(8, y))) << y;
  for (int y : {19, 22, 178, 181}) EXPECT_EQ(page_row(8, y), blended_row(8, y)) << y;
  EXPECT_FALSE(AllZero(page_row(8, 22)));
  // The last frame is on screen; PageD rows 0..19 and 180..199 stayed 0.
  EXPECT_EQ(std::memcmp(PageBytes(PageC), PageBytes(VideoMemory), kFrameBytes), 0);
  for (int y : {0, 19, 180, 199}) EXPECT_TRUE(AllZero(Row(PageBytes(PageD), y))) << y;
}

TEST_F(SteeredSceneTest, SwingingEscInPhaseTwoGivesOnePhaseThreeFrame) {
  RunSteered(SwingingScene, {
                                {0, 6001},  // phase 1 ends
                                // Phase 2 at 0 went on; Esc goes down, the frame at 1000
                                // sees it and ends phase 2.
                                {0, 1000, true},
                                // Phase 3's first read (after its reset) shows that frame.
                                {0, 0},
                                // The phase 3 frame at 0 ends the scene without a read.
                            });
  EXPECT_EQ(AbortFlag, 1);
  // The one phase 3 frame, at TickCount 0: the caption and bars on rows 20 and 180.
  const uint8_t* frame = PageBytes(VideoMemory);
  EXPECT_EQ(std::memcmp(frame, PageBytes(PageC), kFrameBytes), 0);
  EXPECT_TRUE(AllZero(Row(frame, 20)));
  EXPECT_TRUE(AllZero(Row(frame, 180)));
  EXPECT_FALSE(AllZero(Row(frame, 21)));
  int caption_missing = 0;
  for (int offset : TextPixels(20, 160, "swinging")) caption_missing += frame[offset] != 255;
  EXPECT_EQ(caption_missing, 0);
}

TEST_F(SteeredSceneTest, SwingingEscOnlyInPhaseThreeLeavesAbortFlagClear) {
  RunSteered(SwingingScene, {
                                {0, 6001},   // phase 1 ends
                                {0, 14001},  // phase 2 ends after its frame at 0
                                // Phase 3 at 0 went on; the frame at 100 sees Esc at its end.
                                {0, 100, true},
                            });
  EXPECT_EQ(AbortFlag, 0);
}

}  // namespace
}  // namespace intro
