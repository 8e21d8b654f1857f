/*
 * Drives the sound card through its ports: select a voice, select a register, then move the data.
 * Those selections are state held in the card, so each voice group keeps interrupts disabled from
 * selection to last data write, or a handler using the card could redirect the data.
 * ComputeCardPorts has to run once CardBasePort is known and before other card access, since
 * CardPorts is all zero until then. CardReset then prepares the chip, after which the single-voice
 * functions can set up and start notes.
 */
#include "music/gus.h"

#include "machine/machine.h"
#include "machine/ports.h"
#include "music/card_config.h"

namespace intro::music {

CardPortSet CardPorts = {};
FrequencyHookFunction FrequencyHook = SettledVoiceFrequency;

namespace {

// The fixed-length wait does not follow the base port.
constexpr uint16_t kSettlePort = kBusWaitPort;

// A 16-bit OUT puts the low byte at data_low and the high byte at the next port, which is
// data_high. Byte-wide registers take their value through data_high alone.
void WriteDataWord(uint16_t value) { Out16(CardPorts.data_low, value); }
void WriteDataByte(uint8_t value) { Out8(CardPorts.data_high, value); }

}  // namespace

void ComputeCardPorts() {
  // A base of 220h, for example, puts voice_select at 322h and dram_data at 327h.
  const uint16_t base = CardBasePort;
  CardPorts = {
      .mix_control = static_cast<uint16_t>(base + kCardMixControl),
      .irq_status = static_cast<uint16_t>(base + kCardIrqStatus),
      .timer_command = static_cast<uint16_t>(base + kCardTimerControl),
      .timer_data = static_cast<uint16_t>(base + kCardTimerData),
      .irq_dma_latch = static_cast<uint16_t>(base + kCardIrqDmaLatch),
      .voice_select = static_cast<uint16_t>(base + kCardVoiceSelect),
      .register_select = static_cast<uint16_t>(base + kCardRegisterSelect),
      .data_low = static_cast<uint16_t>(base + kCardDataLow),
      .data_high = static_cast<uint16_t>(base + kCardDataHigh),
      .dram_data = static_cast<uint16_t>(base + kCardDramData),
  };
}

// The codes do not follow the order of the lines. CardConfigUsable relies on 0 meaning an
// unsupported line, so no real code may be 0.
uint8_t IrqLatchCode(uint8_t irq) {
  switch (irq) {
    case 2:
      return 1;
    case 3:
      return 3;
    case 5:
      return 2;
    case 7:
      return 4;
    case 11:
      return 5;
    case 12:
      return 6;
    case 15:
      return 7;
    default:
      return 0;
  }
}

void SettleDelay() {
  for (int i = 0; i < 7; ++i) In8(kSettlePort);
}

void SelectVoiceRegister(uint8_t voice, uint8_t reg) {
  Out8(CardPorts.voice_select, voice);
  Out8(CardPorts.register_select, reg);
}

void WriteRegisterByte(uint8_t reg, uint8_t value) {
  // The voice selection is left alone, so a voice register written this way belongs to the voice
  // selected last; the voice loop in CardReset depends on that.
  Out8(CardPorts.register_select, reg);
  WriteDataByte(value);
}

void WriteRegisterWord(uint8_t reg, uint16_t value) {
  Out8(CardPorts.register_select, reg);
  WriteDataWord(value);
}

uint8_t ReadRegister(uint8_t reg) {
  Out8(CardPorts.register_select, reg);
  return In8(CardPorts.data_high);
}

// Ends by enabling interrupts whatever their state on entry, so code that must keep them disabled
// uses SelectVoiceRegister and the data writes directly.
void WriteVoiceByte(uint8_t voice, uint8_t reg, uint8_t value) {
  DisableInterrupts();
  SelectVoiceRegister(voice, reg);
  WriteDataByte(value);
  EnableInterrupts();
}

void WriteVoiceWord(uint8_t voice, uint8_t reg, uint16_t value) {
  DisableInterrupts();
  SelectVoiceRegister(voice, reg);
  WriteDataWord(value);
  EnableInterrupts();
}

void WriteVoiceAddress(uint8_t voice, uint8_t reg_high, uint8_t reg_low, uint32_t address) {
  DisableInterrupts();
  SelectVoiceRegister(voice, reg_high);
  // The voice stays selected, so only the register changes between the halves. Address 0x12345 is
  // written as high word 0x246 and low word 0x8A00.
  WriteDataWord(AddressHighWord(address));
  Out8(CardPorts.register_select, reg_low);
  WriteDataWord(AddressLowWord(address));
  EnableInterrupts();
}

namespace {

// The latch writes of SetLatches; the caller holds interrupts disabled.
void WriteLatches() {
  const uint8_t irq_code = IrqLatchCode(CardIrq);
  constexpr uint8_t kDmaCode = 1;
  // Bit 6 of the mix control value decides which latch the next write reaches: 0x08 leads to the
  // DMA latch, 0x48 to the IRQ latch. Reordering these pairs would put a code in the wrong latch.
  Out8(CardPorts.mix_control, 0x08);
  Out8(CardPorts.irq_dma_latch, kDmaCode | 0x80);
  Out8(CardPorts.mix_control, 0x48);
  Out8(CardPorts.irq_dma_latch, irq_code);
  Out8(CardPorts.mix_control, 0x08);
  Out8(CardPorts.irq_dma_latch, kDmaCode);
  Out8(CardPorts.mix_control, 0x48);
  Out8(CardPorts.irq_dma_latch, irq_code);
  Out8(CardPorts.voice_select, 0);
  // Latches enabled, line input off, line output on, microphone off.
  Out8(CardPorts.mix_control, 0x09);
  Out8(CardPorts.voice_select, 0);
}

}  // namespace

void SetLatches() {
  DisableInterrupts();
  WriteLatches();
  EnableInterrupts();
}

void CardReset() {
  // Interrupts stay disabled from the latches to the chip's restart.
  DisableInterrupts();
  // WriteLatches is used instead of SetLatches, which would enable interrupts again before the
  // reset is done.
  WriteLatches();
  // Writing 0 holds the chip in reset and 1 releases it, with 14 bus reads of waiting after each.
  WriteRegisterByte(kRegReset, 0);
  SettleDelay();
  SettleDelay();
  WriteRegisterByte(kRegReset, 1);
  SettleDelay();
  SettleDelay();
  // DMA, timers and sampling off; 16 active voices.
  WriteRegisterByte(kRegDmaControl, 0);
  WriteRegisterByte(kRegTimerControl, 0);
  WriteRegisterByte(kRegSamplingControl, 0);
  // The low six bits hold the voice count minus one: 0xCF & 0x3F = 15.
  WriteRegisterByte(kRegActiveVoices, 0xCF);
  // Clear anything pending.
  In8(CardPorts.irq_status);
  ReadRegister(kRegDmaControl);
  ReadRegister(kRegSamplingControl);
  ReadRegister(kRegInterruptSource);
  // Covers all 32 voices, not just the 16 active ones; control value 3 sets both stop bits.
  for (uint8_t voice = 0; voice < 32; ++voice) {
    Out8(CardPorts.voice_select, voice);
    WriteRegisterWord(kRegVolume, 0);
    WriteRegisterByte(kRegVoiceControl, 3);
    WriteRegisterByte(kRegVolumeRampControl, 3);
  }
  // Read again so that nothing raised during the voice loop is still pending when the chip's
  // interrupts are enabled.
  ReadRegister(kRegDmaControl);
  ReadRegister(kRegSamplingControl);
  ReadRegister(kRegInterruptSource);
  // Run, with the output and the chip's interrupts enabled.
  WriteRegisterByte(kRegReset, 7);
  EnableInterrupts();
  // Each pan has its own short group, so an interrupt waits for one voice at most, not for all
  // sixteen.
  for (uint8_t voice = 0; voice < 16; ++voice) {
    DisableInterrupts();
    SettleDelay();
    SelectVoiceRegister(voice, kRegPan);
    WriteDataByte(VoicePans[voice]);
    EnableInterrupts();
  }
}

uint16_t FrequencyWord(uint16_t period) {
  if (period == 0) return 0;
  // Periods 1..5 would need more than 16 bits; 6 is the shortest the card can take.
  const uint32_t divisor = period < 6 ? 6 : period;
  // Period 6 gives 62794, which fits in 16 bits, while 5 would give 75352. A period of 428 gives
  // 880.
  return static_cast<uint16_t>(1431705600u / divisor / 3800u);
}

void SetVoiceFrequency(uint8_t voice, uint16_t period) {
  // A zero period leaves the voice at its previous frequency instead of writing a word of 0.
  if (period == 0) return;
  WriteVoiceWord(voice, kRegFrequency, FrequencyWord(period));
}

void SettledVoiceFrequency(uint8_t voice, uint16_t period) {
  SettleDelay();
  SetVoiceFrequency(voice, period);
}

void SilenceVoice(uint8_t voice) {
  SettleDelay();
  WriteVoiceWord(voice, kRegVolume, VolumeTable[0]);
}

void StopVoice(uint8_t voice) {
  SettleDelay();
  WriteVoiceByte(voice, kRegVoiceControl, 2);
}

void SetVoicePosition(uint8_t voice, uint32_t address) {
  SettleDelay();
  WriteVoiceAddress(voice, kRegPositionHigh, kRegPositionLow, address);
}

void SetVoiceLoopStart(uint8_t voice, uint32_t address) {
  SettleDelay();
  WriteVoiceAddress(voice, kRegLoopStartHigh, kRegLoopStartLow, address);
}

void SetVoiceEnd(uint8_t voice, uint32_t address) {
  SettleDelay();
  WriteVoiceAddress(voice, kRegEndHigh, kRegEndLow, address);
}

// Does the same as SettledVoiceFrequency but is separate from FrequencyHook, so replacing the hook
// does not change how notes start.
void StartVoiceFrequency(uint8_t voice, uint16_t period) {
  SettleDelay();
  SetVoiceFrequency(voice, period);
}

void RunVoice(uint8_t voice, bool looped) {
  SettleDelay();
  // Clears the stop bits and sets the voice going, so its position, loop start and end must be in
  // place by now.
  WriteVoiceByte(voice, kRegVoiceControl, looped ? 8 : 0);
  SettleDelay();
}

void WriteVoiceVolume(uint8_t voice, uint16_t volume_word) {
  SettleDelay();
  WriteVoiceWord(voice, kRegVolume, volume_word);
}

void WriteVoicePan(uint8_t voice, uint8_t pan) {
  SettleDelay();
  WriteVoiceByte(voice, kRegPan, pan);
}

// Each byte needs its own low address word, as nothing here advances the card's address. The low
// address register stays selected between bytes, because the DRAM port is separate from the data
// ports.
void PokeDram(uint32_t address, const uint8_t* source, uint16_t count) {
  DisableInterrupts();
  uint8_t high = static_cast<uint8_t>(address >> 16);
  uint16_t low = static_cast<uint16_t>(address);
  WriteRegisterByte(kRegDramAddressHigh, high);
  Out8(CardPorts.register_select, kRegDramAddressLow);
  for (uint16_t i = 0; i < count; ++i) {
    WriteDataWord(low);
    Out8(CardPorts.dram_data, static_cast<uint8_t>(source[i] ^ 0x80));
    ++low;
    // Crossing a 64 KiB boundary changes the high address, and writing it moves the register
    // selection, so the low register is selected again. From 0x1FFFF with count 2, the second byte
    // goes to high 2, low 0.
    if (low == 0) {
      ++high;
      WriteRegisterByte(kRegDramAddressHigh, high);
      Out8(CardPorts.register_select, kRegDramAddressLow);
    }
  }
  EnableInterrupts();
}

}  // namespace intro::music
