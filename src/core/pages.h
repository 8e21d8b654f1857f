// Pages: 65,536-byte blocks named by their segment, used as 320x200 frames or
// 256x256 textures; the VGA window used like one; and the small VGA and keyboard
// services every scene shares.
#ifndef INTRO_CORE_PAGES_H_
#define INTRO_CORE_PAGES_H_

#include <cstdint>

#include "platform/machine.h"

namespace intro {

using Page = Segment;

inline constexpr Page VideoMemory = kVideoSegment;
inline constexpr int kFrameBytes = 64000;

// The four off-screen Pages, obtained by the driver at start-up.
extern Page PageA, PageB, PageC, PageD;

// Set by PollEscape on an Esc make code; cleared once by the driver.
extern uint8_t AbortFlag;
// 1 when the start-up question was answered with lower-case y.
extern uint8_t MusicOn;

// The bytes of a Page (or of VideoMemory); index with uint16_t offsets.
inline uint8_t* PageBytes(Page page) { return SegmentBytes(page); }

// DOS allocation of 4096 paragraphs. Returns false when DOS cannot supply the block
// (the driver reports it instead of using an error number as a segment).
bool AllocatePage(Page* page);
void FreePage(Page page);

void CopyPage(Page source, Page target);  // bytes 0..63,999
void ClearPage(Page target);              // bytes 0..63,999 := 0
// target := floor((t * (2^shift - 1) + s) / 2^shift) per byte, offsets 0..63,999.
void BlendPage(Page source, Page target, uint8_t shift);

void SetPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void WaitRetrace();
void PollEscape();
void KeyboardIrqOff();
void KeyboardIrqOn();

// Port numbers of the devices the show programs directly.
inline constexpr uint16_t kPicMasterCommand = 0x20;
inline constexpr uint16_t kPicMasterMask = 0x21;
inline constexpr uint16_t kPicSlaveCommand = 0xA0;
inline constexpr uint16_t kPicSlaveMask = 0xA1;
inline constexpr uint16_t kPitChannel0 = 0x40;
inline constexpr uint16_t kPitCommand = 0x43;
inline constexpr uint16_t kKeyboardData = 0x60;
inline constexpr uint16_t kDacWriteIndex = 0x3C8;
inline constexpr uint16_t kDacData = 0x3C9;
inline constexpr uint16_t kInputStatus = 0x3DA;
inline constexpr uint16_t kSequencerIndex = 0x3C4;
inline constexpr uint16_t kGraphicsIndex = 0x3CE;
inline constexpr uint16_t kCrtIndex = 0x3D4;
inline constexpr uint8_t kEscMake = 0x01;

}  // namespace intro

#endif  // INTRO_CORE_PAGES_H_
