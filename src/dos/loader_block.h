// What the loader (loader.asm) and the image share: the block whose linear address the
// image receives at entry, laid out exactly as the loader declares it.
#ifndef INTRO_DOS_LOADER_BLOCK_H_
#define INTRO_DOS_LOADER_BLOCK_H_

#include <cstddef>
#include <cstdint>

namespace intro::dos {

// A 32-bit far pointer to a loader routine, for CALL FAR from flat code.
struct FarPointer {
  uint32_t offset;
  uint16_t selector;
  uint16_t unused;
};

struct LoaderBlock {
  uint32_t magic;
  uint16_t psp_segment;
  uint16_t loader_segment;
  FarPointer real_call;
  FarPointer exit_call;
  // A buffer in conventional memory for DOS calls that take an address.
  uint32_t transfer_linear;
  uint16_t transfer_segment;
  uint16_t transfer_size;
  // Registers in and out of a real-mode call.
  uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
  uint16_t ds, es;
  uint16_t flags;  // in: the flags the handler returns to; out: its flags
  uint8_t vector;
  uint8_t break_flag;    // set by Ctrl+Break or Ctrl+C seen in real mode
  uint8_t pic_masks[2];  // as DOS left them
  // The vectors of IRQ 0 and IRQ 8: 08h and 70h, unless a VCPI server has moved them.
  uint8_t pic_bases[2];
  uint32_t image_top;
};

inline constexpr uint32_t kLoaderBlockMagic = 0x4B4C4249;  // "IBLK"
static_assert(offsetof(LoaderBlock, transfer_linear) == 24);
static_assert(offsetof(LoaderBlock, eax) == 32);
static_assert(offsetof(LoaderBlock, flags) == 64);
static_assert(offsetof(LoaderBlock, pic_masks) == 68);
static_assert(offsetof(LoaderBlock, pic_bases) == 70);
static_assert(offsetof(LoaderBlock, image_top) == 72);

}  // namespace intro::dos

#endif  // INTRO_DOS_LOADER_BLOCK_H_
