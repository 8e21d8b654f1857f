#include "music/card_config.h"

#include "machine/machine.h"
#include "music/gus.h"

namespace intro::music {

uint16_t CardBasePort = 0;
uint8_t CardIrq = 0;

namespace {

// The text before the first comma; empty when there is none.
std::string_view BeforeFirstComma(std::string_view text) {
  const size_t comma = text.find(',');
  return comma == std::string_view::npos ? std::string_view() : text.substr(0, comma);
}

// At most 20 characters from just after the first comma, or the first 20 characters
// when there is no comma (the comma position then counts as 0).
std::string_view AfterFirstComma(std::string_view text) {
  const size_t comma = text.find(',');
  const size_t start = comma == std::string_view::npos ? 0 : comma + 1;
  if (start >= text.size()) return std::string_view();
  return text.substr(start, 20);
}

char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void ParseHexField(std::string_view text, uint16_t* target) {
  const size_t n = text.size() < 4 ? text.size() : 4;
  uint16_t value = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    const uint16_t digit =
        (c >= '0' && c <= '9')
            ? static_cast<uint16_t>(c - '0')
            : static_cast<uint16_t>(static_cast<uint8_t>(UpperCase(static_cast<char>(c))) - 55);
    value = static_cast<uint16_t>(value + (digit << (4 * (n - 1 - i))));
  }
  *target = value;
}

void ParseDecimalField(std::string_view text, uint8_t* target) {
  // A fourth position weighs 1000, which the 8-bit sum keeps as 232.
  static constexpr uint16_t kWeights[4] = {1, 10, 100, 1000};
  const size_t n = text.size() < 4 ? text.size() : 4;
  uint8_t value = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      value = static_cast<uint8_t>(value + (c - '0') * kWeights[n - 1 - i]);
    }
  }
  *target = value;
}

void ReadCardConfig() {
  char value[256];
  const int length = GetEnvironmentValue("ULTRASND", value, sizeof value);
  if (length <= 0) return;
  const std::string_view s(value, static_cast<size_t>(length < 255 ? length : 255));
  ParseHexField(BeforeFirstComma(s), &CardBasePort);
  std::string_view t = s;
  for (int i = 0; i < 3; ++i) t = AfterFirstComma(t);
  ParseDecimalField(BeforeFirstComma(t), &CardIrq);
}

// The card's base jumpers allow 210h to 260h; any other base would put its registers
// over the machine's own devices (a base of 21h writes the interrupt controller).
bool CardConfigUsable() {
  const bool card_base =
      CardBasePort >= 0x210 && CardBasePort <= 0x260 && (CardBasePort & 0xF) == 0;
  return card_base && IrqLatchCode(CardIrq) != 0;
}

void ResetCardConfig() {
  CardBasePort = 0;
  CardIrq = 0;
}

}  // namespace intro::music
