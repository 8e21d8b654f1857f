#include "core/pages.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "machine/show_hooks.h"

namespace intro {

Page PageA = 0, PageB = 0, PageC = 0, PageD = 0;
uint8_t AbortFlag = 0;
uint8_t MusicOn = 0;

bool AllocatePage(Page* page) { return DosAllocate(4096, page); }

void FreePage(Page page) { DosFree(page); }

void CopyPage(Page source, Page target) {
  // 16,000 doubleword moves from offset 0 upward; the Pages never overlap.
  std::memmove(PageBytes(target), PageBytes(source), kFrameBytes);
  if (target == VideoMemory) FrameFinished();
}

void ClearPage(Page target) { std::memset(PageBytes(target), 0, kFrameBytes); }

namespace {

// Rounded-down average of eight byte pairs at once.
inline uint64_t AverageBytes(uint64_t a, uint64_t b) {
  return (a & b) + (((a ^ b) & 0xFEFEFEFEFEFEFEFEull) >> 1);
}

}  // namespace

void BlendPage(Page source, Page target, uint8_t shift) {
  const uint8_t* s = PageBytes(source);
  uint8_t* t = PageBytes(target);
  if (shift == 2) {
    // floor((3t + s) / 4) is the rounded-down average of t with the rounded-down
    // average of t and s, which sixteen or eight bytes at a time can form without
    // widening.
    int i = 0;
#if defined(__SSE2__)
    // The rounded-up average less the low bit of the difference rounds down.
    const __m128i one = _mm_set1_epi8(1);
    const auto average = [one](__m128i a, __m128i b) {
      return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    };
    for (; i < kFrameBytes; i += 16) {
      const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(t + i), average(tv, average(tv, sv)));
    }
#endif
    for (; i < kFrameBytes; i += 8) {
      uint64_t tv, sv;
      std::memcpy(&tv, t + i, 8);
      std::memcpy(&sv, s + i, 8);
      tv = AverageBytes(tv, AverageBytes(tv, sv));
      std::memcpy(t + i, &tv, 8);
    }
    return;
  }
  for (int i = 0; i < kFrameBytes; ++i) {
    const uint16_t old = t[i];
    t[i] = static_cast<uint8_t>(static_cast<uint16_t>((old << shift) - old + s[i]) >> shift);
  }
}

void SetPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  Out8(kDacWriteIndex, index);
  Out8(kDacData, red);
  Out8(kDacData, green);
  Out8(kDacData, blue);
}

void WaitRetrace() {
  while ((In8(kInputStatus) & 0x08) == 0) {
  }
}

void PollEscape() {
  if (In8(kKeyboardData) == kEscMake) AbortFlag = 1;
}

void KeyboardIrqOff() { Out8(kPicMasterMask, In8(kPicMasterMask) | 0x02); }

void KeyboardIrqOn() { Out8(kPicMasterMask, In8(kPicMasterMask) & ~0x02); }

}  // namespace intro
