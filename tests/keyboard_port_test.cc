// The keyboard controller's data port as the show polls it: one key state per frame.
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

TEST_F(KeyboardPortTest, ATapBetweenTwoFramesIsNotSeen) {
  Start({{16, 0x01}, {18, 0x81}});
  EXPECT_EQ(Frame(), std::make_pair(0x00, 0x00));
  EXPECT_EQ(Frame(), std::make_pair(0x00, 0x00));
  EXPECT_EQ(Frame(), std::make_pair(0x81, 0x81));  // the controller holds the last code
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
