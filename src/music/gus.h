// Register access to the UltraSound's GF1 chip: ports, voice-register groups, reset,
// frequencies, the start and stop sequences of a voice, and sample memory pokes.
#ifndef INTRO_MUSIC_GUS_H_
#define INTRO_MUSIC_GUS_H_

#include <cstdint>

#include "machine/ports.h"

namespace intro::music {

struct CardPortSet {
  uint16_t mix_control;
  uint16_t irq_status;
  uint16_t timer_command;
  uint16_t timer_data;
  uint16_t irq_dma_latch;
  uint16_t voice_select;
  uint16_t register_select;
  uint16_t data_low;
  uint16_t data_high;
  uint16_t dram_data;
};

// Set once from CardBasePort by ComputeCardPorts, before the first card access.
extern CardPortSet CardPorts;
void ComputeCardPorts();

// The GF1's logarithmic volume word for a scaled channel volume 0..64.
inline constexpr uint16_t VolumeTable[65] = {
    0x0E00, 0xB000, 0xB800, 0xBC00, 0xBE00, 0xC000, 0xC400, 0xC800,  //
    0xCC00, 0xD000, 0xD200, 0xD400, 0xD600, 0xD800, 0xDA00, 0xDC00,  //
    0xDE00, 0xE000, 0xE100, 0xE200, 0xE300, 0xE400, 0xE500, 0xE600,  //
    0xE700, 0xE800, 0xE900, 0xEA00, 0xEB00, 0xEC00, 0xED00, 0xEE00,  //
    0xEF00, 0xF080, 0xF100, 0xF180, 0xF200, 0xF280, 0xF300, 0xF380,  //
    0xF400, 0xF480, 0xF500, 0xF580, 0xF600, 0xF680, 0xF700, 0xF780,  //
    0xF800, 0xF880, 0xF900, 0xF980, 0xFA00, 0xFA80, 0xFB00, 0xFB80,  //
    0xFC00, 0xFC80, 0xFD00, 0xFD80, 0xFE00, 0xFE80, 0xFF00, 0xFF80,  //
    0xFFF0};

// The pan of voices 0..15 after every CardReset; the song's channel n plays on voice n.
inline constexpr uint8_t VoicePans[16] = {5, 12, 6, 12, 3, 12, 3, 12, 3, 12, 6, 9, 5, 10, 3, 12};

// The IRQ latch code of a card IRQ; 0 for a line the latch cannot select.
uint8_t IrqLatchCode(uint8_t irq);

// The short wait the card needs after register traffic: seven reads of port 0x300.
void SettleDelay();

// Selects a voice and one of its registers. Callers hold interrupts disabled.
void SelectVoiceRegister(uint8_t voice, uint8_t reg);
// Global register access, for callers that hold interrupts disabled.
void WriteRegisterByte(uint8_t reg, uint8_t value);
void WriteRegisterWord(uint8_t reg, uint16_t value);
uint8_t ReadRegister(uint8_t reg);

// One voice-register group each: interrupts disabled, voice and register selected
// afresh, the data written, interrupts enabled.
void WriteVoiceByte(uint8_t voice, uint8_t reg, uint8_t value);
void WriteVoiceWord(uint8_t voice, uint8_t reg, uint16_t value);
// A DRAM byte address into a high/low register pair (address-word form), one group.
void WriteVoiceAddress(uint8_t voice, uint8_t reg_high, uint8_t reg_low, uint32_t address);

// Address-word form: bits 19..7 in the high word, bits 6..0 in bits 15..9 of the low.
constexpr uint16_t AddressHighWord(uint32_t address) { return static_cast<uint16_t>(address >> 7); }
constexpr uint16_t AddressLowWord(uint32_t address) {
  return static_cast<uint16_t>((address & 0x7F) << 9);
}

// Programs the IRQ and DMA latches from CardIrq.
void SetLatches();
// Full reset of the chip and its 32 voices; leaves the card running, silent, the timers
// off and voices 0..15 panned.
void CardReset();

// The frequency word for an S3M period at 16 active voices; 0 writes nothing.
uint16_t FrequencyWord(uint16_t period);
void SetVoiceFrequency(uint8_t voice, uint16_t period);

// How the effects set a frequency: SettleDelay, then SetVoiceFrequency. Replaceable.
using FrequencyHookFunction = void (*)(uint8_t voice, uint16_t period);
extern FrequencyHookFunction FrequencyHook;
void SettledVoiceFrequency(uint8_t voice, uint16_t period);

// The steps of the voice start sequence, each preceded by a SettleDelay.
void SilenceVoice(uint8_t voice);
void StopVoice(uint8_t voice);
void SetVoicePosition(uint8_t voice, uint32_t address);
void SetVoiceLoopStart(uint8_t voice, uint32_t address);
void SetVoiceEnd(uint8_t voice, uint32_t address);
void StartVoiceFrequency(uint8_t voice, uint16_t period);
// Control 8 (looped) or 0 (once), then one more SettleDelay.
void RunVoice(uint8_t voice, bool looped);
// One group each, preceded by a SettleDelay.
void WriteVoiceVolume(uint8_t voice, uint16_t volume_word);
void WriteVoicePan(uint8_t voice, uint8_t pan);

// Writes `count` bytes of `source` to DRAM from `address`, each XOR 0x80 (unsigned to
// signed), with interrupts disabled for the whole call.
void PokeDram(uint32_t address, const uint8_t* source, uint16_t count);

}  // namespace intro::music

#endif  // INTRO_MUSIC_GUS_H_
