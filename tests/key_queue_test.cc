// Live key events reach the keyboard port in order, one new state per frame.
#include "host/live/key_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/keyboard.h"

namespace {

using intro::host::KeyQueue;

TEST(KeyQueue, EventsComeOutInOrderOneAtATime) {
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

// The live window's queue behind the keyboard controller, as the live host wires them.
KeyQueue window_keys;
int NextWindowKey() { return window_keys.Next(); }

class KeyBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    while (window_keys.Next() >= 0) {
    }
  }
  // The port as one frame of the show sees it: two reads that agree.
  int Frame() {
    port_.NewFrame();
    const int first = port_.In8(0x60);
    EXPECT_EQ(port_.In8(0x60), first);
    return first;
  }
  intro::machine::KeyboardController port_{NextWindowKey};
};

TEST_F(KeyBatchTest, AQuickTapIsSeenPressFirstThenReleased) {
  window_keys.Push(0x01);
  window_keys.Push(0x81);
  EXPECT_EQ(Frame(), 0x01);
  EXPECT_EQ(Frame(), 0x01);
  EXPECT_EQ(Frame(), 0x81);
  EXPECT_EQ(Frame(), 0x81);  // the controller keeps the last code
}

TEST_F(KeyBatchTest, EveryEventOfABatchReachesThePortInOrder) {
  for (const uint8_t code : {0x01, 0x81, 0x39, 0xB9}) window_keys.Push(code);
  std::vector<int> seen;
  for (int i = 0; i < 9; ++i) {
    const int code = Frame();
    if (seen.empty() || seen.back() != code) seen.push_back(code);
  }
  EXPECT_EQ(seen, (std::vector<int>{0x01, 0x81, 0x39, 0xB9}));
  EXPECT_EQ(window_keys.size(), 0u);
}

}  // namespace
