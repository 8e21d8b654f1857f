/*
 * Checks how the card's settings string becomes a base port and an IRQ number. The string is
 * handed to the machine through its configuration, ReadCardConfig picks it up there, and the
 * result lands in the globals CardBasePort and CardIrq. Fixed tables pin the odd cases, both for
 * the whole string and for the two field parsers alone, and a random test compares the reader with
 * a second implementation written on std::string. Because the globals outlive a test, they are put
 * back with ResetCardConfig at the end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "host/session.h"
#include "machine/control.h"
#include "music/card_config.h"

namespace intro::music {
namespace {

// A settings string such as "220,1,1,5,5" with the results expected from it: the port is field 1,
// read as hex, and the IRQ is field 4, read as decimal.
struct ConfigCase {
  const char* value;
  uint16_t port;
  uint8_t irq;
};

class ReadCardConfigTest : public ::testing::TestWithParam<ConfigCase> {
 protected:
  void TearDown() override { ResetCardConfig(); }
};

TEST_P(ReadCardConfigTest, ReadsPortAndIrq) {
  // The reset has to come before the read, as it is what puts the string into the machine.
  machine::ResetMachine(host::MachineConfigFor(GetParam().value));
  ResetCardConfig();
  ReadCardConfig();
  EXPECT_EQ(CardBasePort, GetParam().port);
  EXPECT_EQ(CardIrq, GetParam().irq);
}

// Only the first four characters of a field count: "02200" is read as 0220, and "12345" as 1234,
// which is 210 in 8 bits. A character that isn't a digit adds nothing to the IRQ but keeps its
// place, so "1x" is 10. In the port it does count: x, y and z are 33, 34 and 35, which add up to
// 0x2343.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadCardConfigTest,
    ::testing::Values(ConfigCase{"220,1,1,5,5", 0x220, 5}, ConfigCase{"240,1,1,11,7", 0x240, 11},
                      // Field 4 must be ended by a comma.
                      ConfigCase{"220,1,1,5", 0x220, 0}, ConfigCase{"02200,1,1,5,5", 0x220, 5},
                      ConfigCase{"220,1,1,1x,5", 0x220, 10}, ConfigCase{"2a0,1,1,7,7", 0x2A0, 7},
                      ConfigCase{"2A0,3,3,15,15", 0x2A0, 15},
                      // No comma at all: no port field and no IRQ field.
                      ConfigCase{"2201155", 0, 0},
                      // A comma-less value keeps its first 20 characters three times over.
                      ConfigCase{"220", 0, 0},
                      // A field of more than 20 characters hides the commas behind it.
                      ConfigCase{"220,1,1234567890123456789,5,5", 0x220, 0},
                      ConfigCase{"220,1111111111111111111111111,1,5,5", 0x220, 0},
                      // Exactly 20 characters after the second comma still reach field 4.
                      ConfigCase{"220,1,1,567890123456789,5,", 0x220, 46},
                      // Huge numbers wrap: hex at 16 bits, decimal at 8.
                      ConfigCase{"FFFFF,1,1,5,5", 0xFFFF, 5},
                      ConfigCase{"220,1,1,999,5", 0x220, 231},
                      // Four IRQ characters: the thousands weigh 1000, kept to 8 bits.
                      ConfigCase{"220,1,1,9999,5", 0x220, 15},
                      ConfigCase{"220,1,1,12345,5", 0x220, 210},
                      // Non-hex characters count by (upper-case code - 55).
                      ConfigCase{"xyz,1,1,5,5", 0x2343, 5}, ConfigCase{" 220,1,1,5,5", 0x9220, 5},
                      ConfigCase{",1,1,5,5", 0, 5}, ConfigCase{"220,,,,", 0x220, 0},
                      ConfigCase{"220,1,1,,5", 0x220, 0}, ConfigCase{"220,1,1,a7,5", 0x220, 7},
                      ConfigCase{"220,1,1,5,5,extra,fields", 0x220, 5}));

TEST(ReadCardConfig, EmptyValueLeavesBothUnchanged) {
  machine::ResetMachine(host::MachineConfigFor(""));
  // Values that no default would give, so the checks show that an empty string writes nothing
  // rather than writing zeros.
  CardBasePort = 0x123;
  CardIrq = 9;
  ReadCardConfig();
  EXPECT_EQ(CardBasePort, 0x123);
  EXPECT_EQ(CardIrq, 9);
  ResetCardConfig();
}

TEST(ReadCardConfig, UnsetHostVariableGivesTheEmulatedCard) {
  machine::ResetMachine();
  ResetCardConfig();
  ReadCardConfig();
  EXPECT_EQ(CardBasePort, 0x220);
  EXPECT_EQ(CardIrq, 5);
  ResetCardConfig();
}

struct HexCase {
  const char* text;
  uint16_t value;
};

// Places count from the right end of the four characters used, so "G0" is 16 x 16 = 0x100. "/" has
// code 47, and 47 - 55 = -8 wraps to 0xFFF8; "~" lies past 'z', so it isn't folded to upper case
// and gives 126 - 55 = 0x47.
TEST(ParseHexField, Table) {
  const HexCase cases[] = {{"", 0},        {"0", 0},         {"220", 0x220},    {"2a0", 0x2A0},
                           {"2A0", 0x2A0}, {"ffff", 0xFFFF}, {"12345", 0x1234}, {"g", 16},
                           {"G0", 0x100},  {"/", 0xFFF8},    {"~", 0x47}};
  for (const HexCase& c : cases) {
    // A filler that must vanish in every case: even an empty field stores 0.
    uint16_t target = 0xBEEF;
    ParseHexField(c.text, &target);
    EXPECT_EQ(target, c.value) << c.text;
  }
}

struct DecimalCase {
  const char* text;
  uint8_t value;
};

// The sum is kept to 8 bits: 300 gives 44 and 1000 gives 232. "99999" is cut to 9999 first, which
// gives 15.
TEST(ParseDecimalField, Table) {
  const DecimalCase cases[] = {{"", 0},       {"5", 5},      {"15", 15},  {"1x", 10},
                               {"x1", 1},     {"255", 255},  {"256", 0},  {"300", 44},
                               {"1000", 232}, {"99999", 15}, {"----", 0}, {"0012", 12}};
  for (const DecimalCase& c : cases) {
    uint8_t target = 0xAB;
    ParseDecimalField(c.text, &target);
    EXPECT_EQ(target, c.value) << c.text;
  }
}

// The reading of the variable, rebuilt on std::string as an independent check.
struct Expected {
  // False for an empty string, where the two globals must stay as they were.
  bool set;
  uint16_t port;
  uint8_t irq;
};

Expected ReferenceRead(std::string s) {
  // The reader looks at no more than 255 characters, so a longer value is cut before anything
  // else.
  if (s.size() > 255) s.resize(255);
  if (s.empty()) return {false, 0, 0};
  // A field counts only if a comma ends it; without one the result is empty, which later reads as
  // 0.
  auto before_comma = [](const std::string& t) {
    const size_t p = t.find(',');
    return p == std::string::npos ? std::string() : t.substr(0, p);
  };
  uint16_t port = 0;
  const std::string port_field = before_comma(s).substr(0, 4);
  for (size_t i = 0; i < port_field.size(); ++i) {
    int c = static_cast<unsigned char>(port_field[i]);
    int digit = (c >= '0' && c <= '9') ? c - '0' : ((c >= 'a' && c <= 'z') ? c - 32 : c) - 55;
    // Digits can be negative for characters below code 55; the cast wraps the sum to 16 bits at
    // each step, just as the expected values need.
    port = static_cast<uint16_t>(port + digit * (1 << (4 * (port_field.size() - 1 - i))));
  }
  std::string t = s;
  // Each round drops one field and keeps at most 20 characters of the rest: "220,1,1,5,5" becomes
  // "1,1,5,5", then "1,5,5", then "5,5". Without a comma the round starts again at the first
  // character, so the text stays and is only cut.
  for (int i = 0; i < 3; ++i) {
    const size_t p = t.find(',');
    const size_t from = p == std::string::npos ? 0 : p + 1;
    t = from < t.size() ? t.substr(from, 20) : std::string();
  }
  const std::string irq_field = before_comma(t).substr(0, 4);
  unsigned irq = 0;
  const unsigned weights[] = {1, 10, 100, 1000};
  for (size_t i = 0; i < irq_field.size(); ++i) {
    if (irq_field[i] >= '0' && irq_field[i] <= '9') {
      irq += static_cast<unsigned>(irq_field[i] - '0') * weights[irq_field.size() - 1 - i];
    }
  }
  return {true, port, static_cast<uint8_t>(irq)};
}

std::string RandomValue(std::mt19937& random) {
  // The third alphabet has four commas among 14 characters, which makes short and empty fields
  // common.
  static const std::string kShapes[] = {"0123456789", "0123456789abcdefABCDEF", ",,,,0123456789",
                                        "0123456789,x -"};
  const int shape = static_cast<int>(random() % 6);
  // From 0 to 300 characters, so both the empty value and the cut at 255 come up.
  const size_t length = random() % 301;
  std::string value;
  if (shape < 4) {
    const std::string& alphabet = kShapes[shape];
    for (size_t i = 0; i < length; ++i) value += alphabet[random() % alphabet.size()];
  } else if (shape == 4) {
    // Well-formed in outline: five fields of random lengths.
    for (int field = 0; field < 5; ++field) {
      // Up to 29 characters, to get past the 20 that one round keeps.
      const size_t field_length = random() % 30;
      for (size_t i = 0; i < field_length; ++i) value += "0123456789abcdef"[random() % 16];
      if (field < 4 || random() % 2) value += ',';
    }
  } else {
    // Codes 1 to 255; zero is left out because it would end the text early.
    for (size_t i = 0; i < length; ++i) value += static_cast<char>(1 + random() % 255);
  }
  return value;
}

TEST(ReadCardConfig, RandomValuesOfEveryShape) {
  // A fixed seed gives the same 3000 values on each run, so a failure can be repeated.
  std::mt19937 random(0x5EED);
  for (int i = 0; i < 3000; ++i) {
    const std::string value = RandomValue(random);
    machine::ResetMachine(host::MachineConfigFor(value));
    CardBasePort = 0x4321;
    CardIrq = 77;
    ReadCardConfig();
    const Expected expected = ReferenceRead(value);
    ASSERT_EQ(CardBasePort, expected.set ? expected.port : 0x4321) << value;
    ASSERT_EQ(CardIrq, expected.set ? expected.irq : 77) << value;
  }
  ResetCardConfig();
}

}  // namespace
}  // namespace intro::music
