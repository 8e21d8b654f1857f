// Pages: 65,536-byte blocks named by their segment, used as 320x200 frames or
// 256x256 textures; the VGA window used like one; and the small VGA and keyboard
// services every scene shares.
#ifndef INTRO_CORE_PAGES_H_
#define INTRO_CORE_PAGES_H_

#include <cstdint>

#include "machine/machine.h"
#include "machine/ports.h"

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

}  // namespace intro

#endif  // INTRO_CORE_PAGES_H_
