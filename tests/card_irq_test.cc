// The card's interrupt through the emulated controllers, on every line the card offers.
#include <gtest/gtest.h>

#include "host/fixed_console.h"
#include "host/session.h"
#include "machine/control.h"
#include "music/player.h"
#include "music/player_control.h"
#include "music/sequencer.h"

namespace intro {
namespace {

class CardIrqTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CardIrqTest, MusicAdvancesAndTheMachineIsRestored) {
  host::FixedConsole console('y');
  machine::SetConsole(&console);
  machine::ResetMachine(host::MachineConfigFor(GetParam()));
  music::ResetPlayer();
  PlayerInit();
  ASSERT_TRUE(PlayerRunning());
  machine::AdvanceMachineTime(3000);  // the first rows are read after seven ticks
  EXPECT_GT(music::RowIndex + music::OrderIndex * 64, 10);
  PlayerStop();
  EXPECT_TRUE(console.problems.empty());
  EXPECT_TRUE(machine::AuditMachine().empty());
  machine::SetConsole(nullptr);
}

// IRQ 2 reaches the processor through the slave controller's line 1 and the BIOS.
INSTANTIATE_TEST_SUITE_P(Lines, CardIrqTest,
                         ::testing::Values("220,1,1,2,2", "220,1,1,3,3", "220,1,1,5,5",
                                           "240,1,1,7,7", "240,1,1,11,11", "260,1,1,12,12",
                                           "210,1,1,15,15"));

}  // namespace
}  // namespace intro
