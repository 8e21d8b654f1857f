// Live key events reach the keyboard port one per read, in order.
#include "platform/key_queue.h"

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc.h"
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

// A host whose window delivered a quick Esc tap in one batch.
class TapHost final : public intro::platform::Host {
 public:
  bool live() const override { return false; }
  void Present(const intro::platform::Refresh&) override {}
  int KeyboardAt(double) override { return keys.Next(); }
  KeyQueue keys;
};

TEST(KeyQueue, AQuickTapIsSeenByThePortPressFirst) {
  TapHost host;
  intro::platform::SetHost(&host);
  intro::platform::ResetMachine({});
  host.keys.Push(0x01);
  host.keys.Push(0x81);
  EXPECT_EQ(intro::In8(0x60), 0x01);
  EXPECT_EQ(intro::In8(0x60), 0x81);
  EXPECT_EQ(intro::In8(0x60), 0x81);  // the port keeps the last code
  intro::platform::SetHost(nullptr);
}

}  // namespace
