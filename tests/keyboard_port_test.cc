// The keyboard controller's data port as the show polls it: scripted key events queue,
// and the port takes at most one code per frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "host/virtual_host.h"
#include "machine/control.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/show_hooks.h"

namespace intro {
namespace {

constexpr double kRefreshMs = 1000.0 / 70;

class KeyboardPortTest : public ::testing::Test {
 protected:
  void Start(std::vector<host::ScancodeEvent> scancodes) {
    host::VirtualHost::Options options;
    options.scancodes = std::move(scancodes);
    host_ = std::make_unique<host::VirtualHost>(options);
    machine::SetHost(host_.get());
    machine::ResetMachine();
  }
  void TearDown() override { machine::SetHost(nullptr); }

  // A frame copied to video memory, the port read, the clock read (which shows the frame
  // and moves machine time to the next refresh) and the port read again.
  std::pair<int, int> Frame() {
    FrameFinished();
    const int before = In8(kKeyboardData);
    SyncMachineTime();
    return {before, In8(kKeyboardData)};
  }

  std::unique_ptr<host::VirtualHost> host_;
};

TEST_F(KeyboardPortTest, ATapBetweenTwoReadsOfAFrameIsSeenByBothAndByTheNextFrame) {
  // Esc down at 20 ms and up at 27 ms, before the refresh at 28.6 ms.
  Start({{20, 0x01}, {27, 0x81}});
  machine::AdvanceMachineTime(25);
  EXPECT_EQ(Frame(), std::make_pair(0x01, 0x01));
  EXPECT_NEAR(machine::MachineMilliseconds(), 2 * kRefreshMs, 0.01);
  EXPECT_EQ(Frame(), std::make_pair(0x01, 0x01));
  EXPECT_EQ(Frame(), std::make_pair(0x81, 0x81));
  EXPECT_EQ(Frame(), std::make_pair(0x81, 0x81));
}

TEST_F(KeyboardPortTest, AHeldKeyIsSeenFromTheFirstFrameAtOrAfterItsPress) {
  Start({{30, 0x01}});
  EXPECT_EQ(Frame(), std::make_pair(0x00, 0x00));  // 0 ms
  EXPECT_EQ(Frame(), std::make_pair(0x00, 0x00));  // 14.3 ms
  EXPECT_EQ(Frame(), std::make_pair(0x00, 0x00));  // 28.6 ms
  EXPECT_EQ(Frame(), std::make_pair(0x01, 0x01));  // 42.9 ms
  EXPECT_EQ(Frame(), std::make_pair(0x01, 0x01));
}

TEST_F(KeyboardPortTest, ATapBetweenTwoFramesWaitsForTheNextRead) {
  Start({{16, 0x01}, {18, 0x81}});
  EXPECT_EQ(Frame(), std::make_pair(0x00, 0x00));
  EXPECT_EQ(Frame(), std::make_pair(0x00, 0x00));  // reads at 14.3 ms
  EXPECT_EQ(Frame(), std::make_pair(0x01, 0x01));  // reads at 28.6 ms: the press first
  EXPECT_EQ(Frame(), std::make_pair(0x01, 0x01));
  EXPECT_EQ(Frame(), std::make_pair(0x81, 0x81));
  EXPECT_EQ(Frame(), std::make_pair(0x81, 0x81));  // the controller keeps the last code
}

// A code taken holds for the next frame's reads only: after frames that read nothing
// (a wait, a phase that does not poll) the next queued code replaces it at once, and
// codes queued meanwhile come out one per frame, oldest first, each held a frame.
TEST_F(KeyboardPortTest, AfterFramesWithoutReadsTheNextQueuedCodeReplacesTheHeldOne) {
  struct Case {
    int silent_frames;
    std::vector<int> seen;  // by the frames that read from then on
  };
  const Case kCases[] = {
      {0, {0x01, 0x81, 0x81, 0x39, 0x39, 0xB9, 0xB9}},
      {1, {0x81, 0x81, 0x39, 0x39, 0xB9, 0xB9, 0xB9}},
      {40, {0x81, 0x81, 0x39, 0x39, 0xB9, 0xB9, 0xB9}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.silent_frames);
    Start({{5, 0x01}, {10, 0x81}, {20, 0x39}, {30, 0xB9}});
    machine::AdvanceMachineTime(40);
    EXPECT_EQ(Frame(), std::make_pair(0x01, 0x01));  // at 28.6 ms
    for (int i = 0; i < c.silent_frames; ++i) {
      FrameFinished();
      SyncMachineTime();
    }
    std::vector<int> seen;
    for (size_t i = 0; i < c.seen.size(); ++i) seen.push_back(Frame().first);
    EXPECT_EQ(seen, c.seen);
  }
}

TEST_F(KeyboardPortTest, HeldEscapeWinsOverTheQueueAtTheNextFrame) {
  Start({{5, 0x01}, {6, 0x81}});
  machine::AdvanceMachineTime(20);
  EXPECT_EQ(Frame(), std::make_pair(0x01, 0x01));
  machine::HoldEscape();
  EXPECT_EQ(Frame(), std::make_pair(0x01, 0x01));
  EXPECT_EQ(Frame(), std::make_pair(0x01, 0x01));  // not the queued release
}

TEST_F(KeyboardPortTest, ARetraceThatShowsNoNewFrameStartsANewKeyState) {
  Start({{10, 0x01}});
  EXPECT_EQ(In8(kKeyboardData), 0x00);
  In8(kInputStatus);  // the retrace at 0 ms: no wait
  In8(kInputStatus);  // waits for the refresh at 14.3 ms
  EXPECT_EQ(In8(kKeyboardData), 0x01);
}

}  // namespace
}  // namespace intro
