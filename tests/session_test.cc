// The host's reading of the card's configuration before the machine starts, and one
// session per run.
#include "host/session.h"

#include <gtest/gtest.h>

#include "host/fixed_console.h"
#include "host/virtual_host.h"
#include "machine/control.h"
#include "machine/gf1.h"
#include "machine/machine.h"
#include "machine/ports.h"

namespace intro {
namespace {

TEST(CardBaseFor, ThePlayersReadingOfTheFirstFieldOrTheDefault) {
  // The text before the first comma is read as hexadecimal and must come out as a base the card
  // can have. Anything else, such as 24, 2400, text that is no number, or an empty value, gives
  // 0x220.
  const struct {
    const char* value;
    uint16_t base;
  } kCases[] = {
      {"240,1,1,11,7", 0x240}, {"2a0,1,1,9,9", 0x220},  // 2A0h is no card base
      {"260", 0x260},          {"210,5,5,7,7", 0x210}, {"2", 0x220},      {"", 0x220},
      {"0220,1,1,5,5", 0x220}, {"24,1,1,5,5", 0x220},  {"2400,1", 0x220}, {"zz0,1,1,5,5", 0x220},
  };
  for (const auto& c : kCases) EXPECT_EQ(host::CardBaseFor(c.value), c.base) << c.value;
}

TEST(MachineConfigFor, PlacesTheCardAndKeepsTheEnvironment) {
  const machine::MachineConfig own = host::MachineConfigFor(std::nullopt, 60);
  EXPECT_FALSE(own.ultrasnd_set);
  EXPECT_EQ(own.card_base, 0x220);
  EXPECT_EQ(own.fps, 60);
  const machine::MachineConfig given = host::MachineConfigFor("250,1,1,7,7");
  EXPECT_TRUE(given.ultrasnd_set);
  EXPECT_EQ(given.ultrasnd, "250,1,1,7,7");
  EXPECT_EQ(given.card_base, 0x250);
  // The settings reach the machine only through this reset, so it must come before the card and
  // the environment are read.
  machine::ResetMachine(given);
  EXPECT_EQ(machine::Card().base(), 0x250);
  char value[256];
  // The result is the length without the terminating zero: "250,1,1,7,7" has 11 characters.
  EXPECT_EQ(GetEnvironmentValue("ULTRASND", value, sizeof value), 11);
  EXPECT_STREQ(value, "250,1,1,7,7");
}

TEST(Session, ConnectsOneFreshMachineForTheRunAndDisconnects) {
  host::VirtualHost host({});
  host::FixedConsole console('n');
  {
    // Starting from a reset leaves the mask write below as the one leftover the session has to
    // clear.
    machine::ResetMachine();
    Out8(kPicMasterMask, 0xFF);  // left over from an earlier run
    host::Session session(host, console, machine::MachineConfig());
    EXPECT_TRUE(machine::AuditMachine().empty());  // a fresh machine
    DosWriteChar('x');
    EXPECT_EQ(console.written, "x");
  }
  // The session ended with the block above. The console outlives it, so the test can see that this
  // character did not arrive.
  DosWriteChar('y');  // no console connected any more
  EXPECT_EQ(console.written, "x");
}

TEST(Session, RunsTheShowToItsExitCode) {
  host::VirtualHost::Options options;
  options.scancodes = {{0, kEscMake}};
  host::VirtualHost host(options);
  host::FixedConsole console('n');
  host::Session session(host, console, machine::MachineConfig());
  EXPECT_EQ(session.Run(), 0);
  // Exactly one key is taken from the console during the run.
  EXPECT_EQ(console.keys_read, 1);
  // Mode 3 is the 80-column colour text mode, so the show has left graphics by the time it
  // returns.
  EXPECT_EQ(BiosGetVideoMode(), 3);
  EXPECT_TRUE(machine::AuditMachine().empty());
}

}  // namespace
}  // namespace intro
