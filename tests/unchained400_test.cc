#include "core/unchained400.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/pages.h"
#include "machine/control.h"
#include "machine/machine.h"

namespace intro {
namespace {

using machine::PortEvent;

struct RegisterChange {
  const char* name;
  uint16_t index_port;
  uint8_t index;
  uint8_t mode13h_value;  // what the read returns
  uint8_t written;        // what goes back
};

// In the order the switch makes them.
constexpr RegisterChange kChanges[] = {
    {"graphics mode", 0x3CE, 0x05, 0x40, 0x40}, {"graphics misc", 0x3CE, 0x06, 0x05, 0x05},
    {"memory mode", 0x3C4, 0x04, 0x0E, 0x06},   {"max scan line", 0x3D4, 0x09, 0x41, 0x40},
    {"underline", 0x3D4, 0x14, 0x40, 0x00},     {"mode control", 0x3D4, 0x17, 0xA3, 0xA3},
};

class Unchained400Test : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::ResetMachine();
    BiosSetVideoMode(0x13);
  }
};

TEST_F(Unchained400Test, MakesTheSixReadModifyWritesInOrder) {
  machine::StartPortLog();
  SetUnchained400();
  const std::vector<PortEvent> log = machine::TakePortLog();
  machine::StopPortLog();

  constexpr size_t kEvents = 3 * std::size(kChanges);
  ASSERT_GE(log.size(), kEvents);
  // Whatever the mode set itself does comes first; the switch's own accesses end the log.
  const size_t first = log.size() - kEvents;
  for (size_t i = 0; i < std::size(kChanges); ++i) {
    const RegisterChange& change = kChanges[i];
    SCOPED_TRACE(change.name);
    const uint16_t data_port = static_cast<uint16_t>(change.index_port + 1);
    EXPECT_EQ(log[first + 3 * i], (PortEvent{PortEvent::kOut8, change.index_port, change.index}));
    EXPECT_EQ(log[first + 3 * i + 1],
              (PortEvent{PortEvent::kIn8, data_port, change.mode13h_value}));
    EXPECT_EQ(log[first + 3 * i + 2], (PortEvent{PortEvent::kOut8, data_port, change.written}));
  }
}

TEST_F(Unchained400Test, RegistersReadBackTheirNewValues) {
  SetUnchained400();
  for (const RegisterChange& change : kChanges) {
    SCOPED_TRACE(change.name);
    Out8(change.index_port, change.index);
    EXPECT_EQ(In8(static_cast<uint16_t>(change.index_port + 1)), change.written);
  }
}

TEST_F(Unchained400Test, ClearsTheWholeWindow) {
  uint8_t* video = PageBytes(VideoMemory);
  for (uint32_t offset = 0; offset < 0x10000; ++offset) {
    video[offset] = static_cast<uint8_t>(offset * 7 + 1) | 1;
  }
  SetUnchained400();
  uint32_t nonzero = 0;
  for (uint32_t offset = 0; offset < 0x10000; ++offset) nonzero += video[offset] != 0;
  EXPECT_EQ(nonzero, 0u);
}

TEST_F(Unchained400Test, LeavesModeThirteenSet) {
  SetUnchained400();
  EXPECT_EQ(BiosGetVideoMode(), 0x13);
}

TEST_F(Unchained400Test, ModeSetRestoresTheSixRegisters) {
  SetUnchained400();
  BiosSetVideoMode(0x13);
  for (const RegisterChange& change : kChanges) {
    SCOPED_TRACE(change.name);
    Out8(change.index_port, change.index);
    EXPECT_EQ(In8(static_cast<uint16_t>(change.index_port + 1)), change.mode13h_value);
  }
}

}  // namespace
}  // namespace intro
