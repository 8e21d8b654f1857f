// The PC's I/O map by name: the ports of the interrupt controllers, the timer, the
// keyboard controller and the VGA, and the sound card's ports as offsets from its
// base. The program, the emulated devices, the tests and the benchmarks all name
// ports through this one table.
#ifndef INTRO_MACHINE_PORTS_H_
#define INTRO_MACHINE_PORTS_H_

#include <cstdint>

namespace intro {

// 8259 pair: command (end of interrupt) and mask register of each controller.
inline constexpr uint16_t kPicMasterCommand = 0x20;
inline constexpr uint16_t kPicMasterMask = 0x21;
inline constexpr uint16_t kPicSlaveCommand = 0xA0;
inline constexpr uint16_t kPicSlaveMask = 0xA1;
inline constexpr uint8_t kEndOfInterrupt = 0x20;  // non-specific EOI command

// 8253/8254 channel 0.
inline constexpr uint16_t kPitChannel0 = 0x40;
inline constexpr uint16_t kPitCommand = 0x43;

// Keyboard controller data port and the Esc make code it holds.
inline constexpr uint16_t kKeyboardData = 0x60;
inline constexpr uint8_t kEscMake = 0x01;

// Nothing decodes this port: a read of it is only a fixed-length bus wait.
inline constexpr uint16_t kBusWaitPort = 0x300;

// VGA: index/data pairs of the sequencer, graphics controller and CRT controller,
// the DAC's write index and data, and the input status register (bit 3: retrace).
inline constexpr uint16_t kSequencerIndex = 0x3C4;
inline constexpr uint16_t kSequencerData = 0x3C5;
inline constexpr uint16_t kDacWriteIndex = 0x3C8;
inline constexpr uint16_t kDacData = 0x3C9;
inline constexpr uint16_t kGraphicsIndex = 0x3CE;
inline constexpr uint16_t kGraphicsData = 0x3CF;
inline constexpr uint16_t kCrtIndex = 0x3D4;
inline constexpr uint16_t kCrtData = 0x3D5;
inline constexpr uint16_t kInputStatus = 0x3DA;
// Its vertical retrace rate in both display layouts (mode 13h and 400 lines): the
// refresh rate of virtual time unless a run asks for another.
inline constexpr int kRetraceHz = 70;

// The sound card's ports, as offsets from its base (2x0h).
inline constexpr uint16_t kCardMixControl = 0x000;
inline constexpr uint16_t kCardIrqStatus = 0x006;
inline constexpr uint16_t kCardTimerControl = 0x008;
inline constexpr uint16_t kCardTimerData = 0x009;
inline constexpr uint16_t kCardIrqDmaLatch = 0x00B;
inline constexpr uint16_t kCardVoiceSelect = 0x102;
inline constexpr uint16_t kCardRegisterSelect = 0x103;
inline constexpr uint16_t kCardDataLow = 0x104;
inline constexpr uint16_t kCardDataHigh = 0x105;
inline constexpr uint16_t kCardDramData = 0x107;
// Everything the card decodes: base+0..base+0Fh and base+100h..base+107h.
inline constexpr uint16_t kCardLowSpanEnd = 0x00F;
inline constexpr uint16_t kCardHighSpanStart = 0x100;
inline constexpr uint16_t kCardHighSpanEnd = 0x107;

// GF1 registers, selected through base+103h: voice registers 00h..0Dh (read back
// at 80h + n), active voices 0Eh, globals 40h..4Fh.
inline constexpr uint8_t kRegVoiceControl = 0x00;
inline constexpr uint8_t kRegFrequency = 0x01;
inline constexpr uint8_t kRegLoopStartHigh = 0x02;
inline constexpr uint8_t kRegLoopStartLow = 0x03;
inline constexpr uint8_t kRegEndHigh = 0x04;
inline constexpr uint8_t kRegEndLow = 0x05;
inline constexpr uint8_t kRegVolume = 0x09;
inline constexpr uint8_t kRegPositionHigh = 0x0A;
inline constexpr uint8_t kRegPositionLow = 0x0B;
inline constexpr uint8_t kRegPan = 0x0C;
inline constexpr uint8_t kRegVolumeRampControl = 0x0D;
inline constexpr uint8_t kRegActiveVoices = 0x0E;
inline constexpr uint8_t kRegDmaControl = 0x41;
inline constexpr uint8_t kRegDramAddressLow = 0x43;
inline constexpr uint8_t kRegDramAddressHigh = 0x44;
inline constexpr uint8_t kRegTimerControl = 0x45;
inline constexpr uint8_t kRegTimer1Count = 0x46;
inline constexpr uint8_t kRegSamplingControl = 0x49;
inline constexpr uint8_t kRegReset = 0x4C;
inline constexpr uint8_t kRegTimer2Count = 0x47;
inline constexpr uint8_t kRegReadVoice = 0x80;  // + a voice register: its read
inline constexpr uint8_t kRegReadActiveVoices = 0x8E;
inline constexpr uint8_t kRegInterruptSource = 0x8F;

}  // namespace intro

#endif  // INTRO_MACHINE_PORTS_H_
