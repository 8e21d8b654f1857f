// Live key events reach the keyboard port in order, one new state per frame.
#include "platform/key_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/show_hooks.h"
#include "platform/testing.h"

namespace {

using intro::platform::KeyQueue;

TEST(KeyQueue, EventsComeOutInOrderOnePerRead) {
  KeyQueue keys;
  EXPECT_EQ(keys.Next(), -1);
  for (const uint8_t code : {0x01, 0x81, 0x39, 0xB9}) keys.Push(code);
  for (const int code : {0x01, 0x81, 0x39, 0xB9, -1}) EXPECT_EQ(keys.Next(), code);
}

TEST(KeyQueue, FullQueueDropsTheOldest) {
  KeyQueue keys;
  for (size_t i = 0; i < KeyQueue::kCapacity + 3; ++i) keys.Push(static_cast<uint8_t>(i));
  EXPECT_EQ(keys.size(), KeyQueue::kCapacity);
  EXPECT_EQ(keys.Next(), 3);
}

// A host whose window delivered its key events in one batch.
class BatchHost final : public intro::platform::Host {
 public:
  bool live() const override { return false; }
  void Present(const intro::platform::Refresh&) override {}
  int KeyboardAt(double) override { return keys.Next(); }
  KeyQueue keys;
};

class KeyBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    intro::platform::SetHost(&host_);
    intro::platform::ResetMachine();
  }
  void TearDown() override { intro::platform::SetHost(nullptr); }
  // The port as one frame of the show sees it: read after the frame's copy, and
  // again after the clock read that shows it.
  int Frame() {
    intro::FrameFinished();
    const int first = intro::In8(0x60);
    intro::SyncMachineTime();
    EXPECT_EQ(intro::In8(0x60), first);
    return first;
  }
  BatchHost host_;
};

TEST_F(KeyBatchTest, AQuickTapIsSeenPressFirstThenReleased) {
  host_.keys.Push(0x01);
  host_.keys.Push(0x81);
  EXPECT_EQ(Frame(), 0x01);
  EXPECT_EQ(Frame(), 0x01);
  EXPECT_EQ(Frame(), 0x81);
  EXPECT_EQ(Frame(), 0x81);  // the controller keeps the last code
}

TEST_F(KeyBatchTest, EveryEventOfABatchReachesThePortInOrder) {
  for (const uint8_t code : {0x01, 0x81, 0x39, 0xB9}) host_.keys.Push(code);
  std::vector<int> seen;
  for (int i = 0; i < 9; ++i) {
    const int code = Frame();
    if (seen.empty() || seen.back() != code) seen.push_back(code);
  }
  EXPECT_EQ(seen, (std::vector<int>{0x01, 0x81, 0x39, 0xB9}));
  EXPECT_EQ(host_.keys.size(), 0u);
}

}  // namespace
