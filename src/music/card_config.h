// The UltraSound's base port and interrupt line, taken from the ULTRASND variable.
#ifndef INTRO_MUSIC_CARD_CONFIG_H_
#define INTRO_MUSIC_CARD_CONFIG_H_

#include <cstdint>
#include <string_view>

namespace intro::music {

// Both 0 until ReadCardConfig finds a non-empty ULTRASND.
extern uint16_t CardBasePort;
extern uint8_t CardIrq;

// Field 1 of ULTRASND (hexadecimal) becomes CardBasePort, field 4 (decimal) CardIrq.
// An absent or empty variable leaves both unchanged.
void ReadCardConfig();

// The first four characters of `text` as hexadecimal digits, with 16-bit wrap.
// Characters that are no digits count by (upper-case code - 55), like letters.
void ParseHexField(std::string_view text, uint16_t* target);

// The first four characters of `text` as decimal digits, with 8-bit wrap. A non-digit
// adds nothing but still takes its position.
void ParseDecimalField(std::string_view text, uint8_t* target);

// True when CardBasePort is not 0 and CardIrq is one the card's IRQ latch accepts.
bool CardConfigUsable();

// Back to the load-time values (tests).
void ResetCardConfig();

}  // namespace intro::music

#endif  // INTRO_MUSIC_CARD_CONFIG_H_
