/*
 * Drives the music from the card's timer interrupt. PlayerInit checks the configuration, reserves
 * memory, fills it with the song and starts the timer last, because every tick reads that memory.
 * From then on CardInterrupt adds TickStep to a 16-bit accumulator on each timer 1 interrupt and
 * calls PlayerTick when the sum carries. PlayerStop undoes this in the opposite direction,
 * stopping the timer before the song's memory is released. Running records whether there is
 * anything to undo.
 */
#include "music/player.h"

#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/show_hooks.h"
#include "music/card_config.h"
#include "music/gus.h"
#include "music/player_control.h"
#include "music/sequencer.h"
#include "music/song.h"

namespace intro {
namespace music {
namespace {

constexpr uint8_t kTimer1Bit = 0x04;
constexpr uint8_t kTimer1Count = 0xFB;  // (256 - 0xFB) * 80 us = 400 us
constexpr uint8_t kTimerControlIndex = 4;
constexpr uint8_t kTimerStop = 0x20;

InterruptHandler SavedVector = nullptr;
// Master mask in the low byte, slave mask in the high byte, so that bit n stands for IRQ n.
uint16_t SavedMasks = 0;
// What was last written to register 0x45 and to the timer data port.
uint8_t TimerControlByte = 0;
uint8_t TimerDataByte = 0;
bool Running = false;

// A one-line message built without a formatting library.
class Line {
 public:
  // Text that does not fit is cut at 127 characters; the last place is kept for the terminator.
  Line& Text(const char* text) {
    while (*text != '\0' && length_ < kCapacity - 1) chars_[length_++] = *text++;
    chars_[length_] = '\0';
    return *this;
  }
  // At least three digits, as port numbers are written.
  Line& Hex(uint16_t value) {
    char text[5] = {};
    const int digits = value > 0xFFF ? 4 : 3;
    // Fills from the right, one nibble a round: 0x220 gives "220", and 0x20 gives "020".
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 0xF];
    return Text(text);
  }
  Line& Decimal(uint32_t value) {
    char text[11] = {};
    // text[10] stays the terminator, and the ten places before it hold the longest 32-bit number.
    // The do loop runs at least once, so 0 prints as "0".
    int start = 10;
    do {
      text[--start] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    return Text(text + start);
  }
  const char* c_str() const { return chars_; }

 private:
  static constexpr int kCapacity = 128;
  char chars_[kCapacity] = {};
  int length_ = 0;
};

}  // namespace

// IRQs 0..7 sit at vectors 0x08 and up, IRQs 8..15 at 0x70 and up: IRQ 5 gives 0x0D, IRQ 11 gives
// 0x73.
uint8_t IrqVector(uint8_t irq) {
  switch (irq) {
    case 2:
      return 0x0A;
    case 3:
      return 0x0B;
    case 5:
      return 0x0D;
    case 7:
      return 0x0F;
    case 11:
      return 0x73;
    case 12:
      return 0x74;
    case 15:
      return 0x77;
    default:
      return 0;
  }
}

void StartTimer() {
  const uint8_t vector = IrqVector(CardIrq);
  SavedVector = GetVector(vector);
  SetVector(vector, CardInterrupt);

  const uint8_t master = In8(kPicMasterMask);
  const uint8_t slave = In8(kPicSlaveMask);
  SavedMasks = static_cast<uint16_t>(master | slave << 8);
  // Clears just the card's bit; for IRQ 11 that is bit 3 of the slave mask. The other lines keep
  // their state.
  const uint16_t masks = static_cast<uint16_t>(SavedMasks & ~(1u << CardIrq));
  Out8(kPicMasterMask, static_cast<uint8_t>(masks));
  Out8(kPicSlaveMask, static_cast<uint8_t>(masks >> 8));

  Out8(kPicMasterCommand, kEndOfInterrupt);
  Out8(kPicSlaveCommand, kEndOfInterrupt);

  // CardInterrupt selects a card register of its own, so interrupts stay off to keep one from
  // landing between a register's selection and its data. The count is loaded before the timer is
  // started.
  DisableInterrupts();
  TimerControlByte |= kTimer1Bit;
  TimerDataByte |= 0x01;
  WriteRegisterByte(kRegTimer1Count, kTimer1Count);
  WriteRegisterByte(kRegTimerControl, TimerControlByte);
  Out8(CardPorts.timer_command, kTimerControlIndex);
  Out8(CardPorts.timer_data, TimerDataByte);
  EnableInterrupts();
}

// Valid only after StartTimer, which fills SavedMasks and SavedVector. The timer stops first and
// the vector goes back last, so the old handler is not put in place while the timer still runs. No
// timer index is selected here: the write relies on the one StartTimer left.
void StopTimer() {
  Out8(CardPorts.timer_data, kTimerStop);
  Out8(kPicMasterMask, static_cast<uint8_t>(SavedMasks));
  Out8(kPicSlaveMask, static_cast<uint8_t>(SavedMasks >> 8));
  SetVector(IrqVector(CardIrq), SavedVector);
}

void CardInterrupt() {
  bool tick_due = false;
  if (In8(CardPorts.irq_status) & kTimer1Bit) {
    // Acknowledge and re-arm timer 1.
    Out8(CardPorts.register_select, kRegTimerControl);
    Out8(CardPorts.data_high, 0);
    Out8(CardPorts.data_high, kTimer1Bit);
    // The carry out of 16 bits marks a tick, and the remainder stays for the next one, so rounding
    // does not build up. With TickStep 1310 a carry comes about every 50 interrupts, or 20 ms.
    const uint32_t sum = static_cast<uint32_t>(TickAccumulator) + TickStep;
    TickAccumulator = static_cast<uint16_t>(sum);
    tick_due = sum > 0xFFFF;
  }
  // Acknowledge any voice interrupt.
  ReadRegister(kRegInterruptSource);
  // Both controllers are released and interrupts enabled before PlayerTick, so a long tick does
  // not hold up other interrupts or this timer's own count. tick_due is local, so a nested entry
  // cannot disturb it.
  Out8(kPicMasterCommand, kEndOfInterrupt);
  Out8(kPicSlaveCommand, kEndOfInterrupt);
  EnableInterrupts();
  if (tick_due) PlayerTick();
}

// Resets variables only: a hooked vector is not put back, and a held song block is forgotten
// without being freed. Call PlayerStop first if the player is running.
void ResetPlayer() {
  ResetCardConfig();
  CardPorts = {};
  ResetSong();
  ResetSequencer();
  SavedVector = nullptr;
  SavedMasks = 0;
  TimerControlByte = 0;
  TimerDataByte = 0;
  Running = false;
}

}  // namespace music

void PlayerInit() {
  music::ReadCardConfig();
  // Nothing may touch the card, a vector or a mask before both checks have passed.
  if (!music::CardConfigUsable()) {
    ReportProblem(music::Line()
                      .Text("ULTRASND names no usable card (port 0x")
                      .Hex(music::CardBasePort)
                      .Text(", IRQ ")
                      .Decimal(music::CardIrq)
                      .Text("): playing without music")
                      .c_str());
    return;
  }
  music::ComputeCardPorts();
  if (!music::ReserveSongCopy()) {
    ReportProblem(music::Line()
                      .Text("DOS has no ")
                      .Decimal(music::SongCopyParagraphs())
                      .Text(" paragraphs for the song: playing without music")
                      .c_str());
    return;
  }
  music::CardReset();
  music::FrequencyHook = music::SettledVoiceFrequency;
  music::InstallSong();
  // Interrupts may arrive from here on, so the song, the tempo and FrequencyHook must already be
  // in place.
  music::StartTimer();
  music::Running = true;
  SetMusicVolume(250);
}

void SetMusicVolume(uint16_t volume) {
  // The one word the main flow shares with the card's interrupt: written with
  // interrupts off, as on the PC.
  DisableInterrupts();
  music::MasterVolume = volume;
  EnableInterrupts();
}

void PlayerStop() {
  // Without a completed PlayerInit there are no saved masks or vector to restore, so a call after
  // a failed start, or a second call, does nothing.
  if (!music::Running) return;
  music::StopTimer();
  music::CardReset();
  music::ReleaseSongCopy();
  music::Running = false;
}

bool PlayerRunning() { return music::Running; }

}  // namespace intro
