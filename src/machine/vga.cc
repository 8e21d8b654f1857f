/*
 * Keeps the registers, palette and video window as plain arrays and works out the picture from
 * them on demand. An index port chooses the slot that the matching data port then reads or writes,
 * and a write has no further effect until Scan looks at the registers. SetMode loads a whole
 * register set, which later port writes may alter one by one, so the layout Scan reports depends
 * on both. Scan hands out pointers into this object's own arrays, so later DAC writes show through
 * them.
 */
#include "machine/vga.h"

#include <algorithm>
#include <cstring>

#include "machine/ports.h"

namespace intro::machine {
namespace {

// Values are listed by register index from 0. In this set seq[4] = 0x0E turns chain-4 on and
// crt[0x14] = 0x40 selects doubleword addressing, the pair that Scan's row copy requires.
constexpr uint8_t kMode13Seq[5] = {0x03, 0x01, 0x0F, 0x00, 0x0E};
constexpr uint8_t kMode13Gc[9] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF};
constexpr uint8_t kMode13Crt[25] = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00,
                                    0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x0E,
                                    0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF};
constexpr uint8_t kMode3Seq[5] = {0x03, 0x00, 0x03, 0x00, 0x02};
constexpr uint8_t kMode3Gc[9] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};
constexpr uint8_t kMode3Crt[25] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                                   0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                   0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};

}  // namespace

Vga::Vga(uint8_t (*wait_retrace)()) : wait_retrace_(wait_retrace) {
  LoadRegisters(kMode3Seq, kMode3Gc, kMode3Crt);
  dac_ = DefaultVgaPalette();
}

bool Vga::Claims(uint16_t port) const {
  switch (port) {
    case kSequencerIndex:
    case kSequencerData:
    case kGraphicsIndex:
    case kGraphicsData:
    case kCrtIndex:
    case kCrtData:
    case kDacWriteIndex:
    case kDacData:
    case kInputStatus:
      return true;
    default:
      return false;
  }
}

uint8_t Vga::In8(uint16_t port) {
  switch (port) {
    case kSequencerData:
      // The index keeps all eight bits as written; the mask confines it to the array, so index 9
      // reaches slot 1.
      return seq_[seq_index_ & 7];
    case kGraphicsData:
      return gc_[gc_index_ & 15];
    case kCrtData:
      return crt_[crt_index_ & 31];
    case kInputStatus:
      return wait_retrace_();
    default:
      return 0xFF;
  }
}

void Vga::Out8(uint16_t port, uint8_t value) {
  switch (port) {
    case kSequencerIndex:
      seq_index_ = value;
      return;
    case kSequencerData:
      seq_[seq_index_ & 7] = value;
      return;
    case kGraphicsIndex:
      gc_index_ = value;
      return;
    case kGraphicsData:
      gc_[gc_index_ & 15] = value;
      return;
    case kCrtIndex:
      crt_index_ = value;
      return;
    case kCrtData:
      crt_[crt_index_ & 31] = value;
      return;
    case kDacWriteIndex:
      dac_index_ = value;
      // A new index restarts the red, green, blue sequence; components already written to an
      // unfinished entry stay changed.
      dac_component_ = 0;
      return;
    case kDacData:
      // Three writes fill an entry, then the 8-bit index moves on and wraps from 255 to 0. The
      // largest offset is 255 * 3 + 2 = 767, the last byte of the array.
      dac_[dac_index_ * 3 + dac_component_] = value & 0x3F;
      if (++dac_component_ == 3) {
        dac_component_ = 0;
        ++dac_index_;
      }
      return;
    default:
      return;
  }
}

void Vga::LoadRegisters(const uint8_t* seq, const uint8_t* gc, const uint8_t* crt) {
  // The tables are shorter than the arrays, so without clearing, the slots after 5, 9 and 25 would
  // keep values from earlier port writes.
  seq_.fill(0);
  gc_.fill(0);
  crt_.fill(0);
  std::copy(seq, seq + 5, seq_.begin());
  std::copy(gc, gc + 9, gc_.begin());
  std::copy(crt, crt + 25, crt_.begin());
}

void Vga::SetMode(uint8_t mode) {
  if (mode == 0x13) {
    vram_.fill(0);
    dac_ = DefaultVgaPalette();
    LoadRegisters(kMode13Seq, kMode13Gc, kMode13Crt);
  } else {
    LoadRegisters(kMode3Seq, kMode3Gc, kMode3Crt);
  }
  // Drops a half-finished colour triple, which would otherwise shift the components of the next
  // DAC writes.
  dac_index_ = 0;
  dac_component_ = 0;
  mode_ = mode;
}

// The image as the CRT controller fetches it: row pitch from the offset register,
// byte/word/doubleword addressing, chain-4 or planar memory (every plane holds the
// same bytes, since the show always writes all four), and the number of scan lines
// per row.
void Vga::Scan(bool with_pixels, Refresh* r) {
  r->dac = dac_.data();
  if (mode_ == 3) {
    // Only the palette and layout are set for text; the other fields keep whatever the caller had
    // in them.
    r->layout = Layout::kText;
    return;
  }
  // Bits 4..0 hold the row height minus 1 and bit 7 doubles it. Mode 13h's 0x41 gives 2 lines and
  // 200 rows; 0x40 gives 1 line and 400 rows, the most image_ has room for.
  const int lines_per_row = ((crt_[9] & 0x1F) + 1) * ((crt_[9] & 0x80) ? 2 : 1);
  const int rows = 400 / lines_per_row;
  const bool chain4 = (seq_[4] & 0x08) != 0;
  const bool dword = (crt_[0x14] & 0x40) != 0;
  const bool byte_mode = (crt_[0x17] & 0x40) != 0;
  // Pitch and start count addresses before the shift below: offset 0x28 gives 80 addresses per
  // row, each supplying four pixels, hence 320.
  const uint32_t pitch = crt_[0x13] * 2u;
  const uint32_t start = (crt_[0x0C] << 8) | crt_[0x0D];
  r->layout = rows == 400 ? Layout::kLines400 : Layout::kMode13h;
  r->width = 320;
  r->height = rows;
  r->pixels = image_.data();
  if (!with_pixels) return;
  const int shift = dword ? 2 : byte_mode ? 0 : 1;
  for (int row = 0; row < rows; ++row) {
    uint8_t* out = &image_[row * 320];
    const uint32_t first = start + row * pitch;
    // A row may be copied whole only if it ends inside the window. One starting at 0xFF00 would
    // need 320 bytes where 256 remain, so it takes the loop below, which wraps each address.
    if (chain4 && shift == 2 && ((first << 2) & 0xFFFF) + 320 <= 0x10000) {
      // Linear rows: each fetch gives the four consecutive bytes of one address.
      std::memcpy(out, &vram_[(first << 2) & 0xFFFF], 320);
      continue;
    }
    for (uint32_t f = 0; f < 80; ++f) {
      const uint32_t address = (first + f) << shift;
      for (uint32_t p = 0; p < 4; ++p) {
        // Without chain-4 all four pixels of a fetch repeat one byte: in byte mode with start 0,
        // fetch 5 of row 0 spreads vram_[5] over pixels 20..23.
        out[f * 4 + p] = vram_[(chain4 ? address + p : address) & 0xFFFF];
      }
    }
  }
}

// Built once, on the first call, then shared. The running index i covers 16 EGA colours, 16 greys
// and 9 * 24 = 216 hues, 248 entries in all.
const std::array<uint8_t, 768>& DefaultVgaPalette() {
  static const std::array<uint8_t, 768> palette = [] {
    std::array<uint8_t, 768> p{};
    static constexpr uint8_t kEga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                            {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                            {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                            {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static constexpr uint8_t kGrey[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                          28, 32, 36, 40, 45, 50, 56, 63};
    // Each row is a ramp from its lowest to its highest level. Groups of three rows share a peak
    // (63, 28, 16), and within a group the rising low end makes the colours paler.
    static constexpr uint8_t kLevels[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    int i = 0;
    for (const auto& c : kEga) {
      for (int k = 0; k < 3; ++k) p[i * 3 + k] = c[k];
      ++i;
    }
    for (uint8_t g : kGrey) {
      p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = g;
      ++i;
    }
    for (const auto& l : kLevels) {
      // 24 hues: blue, magenta, red, yellow, green, cyan and back, four steps apart.
      const uint8_t lo = l[0], hi = l[4];
      for (int h = 0; h < 24; ++h) {
        const int step = h % 4, sector = h / 4;
        // One component climbs or falls per sector while the others stay at lo and hi. In the
        // first ramp, hue 5 is sector 1, step 1: down = l[3] = 47, giving (63, 0, 47).
        const uint8_t up = l[step], down = l[4 - step];
        uint8_t rgb[3];
        switch (sector) {
          case 0:
            rgb[0] = up, rgb[1] = lo, rgb[2] = hi;
            break;
          case 1:
            rgb[0] = hi, rgb[1] = lo, rgb[2] = down;
            break;
          case 2:
            rgb[0] = hi, rgb[1] = up, rgb[2] = lo;
            break;
          case 3:
            rgb[0] = down, rgb[1] = hi, rgb[2] = lo;
            break;
          case 4:
            rgb[0] = lo, rgb[1] = hi, rgb[2] = up;
            break;
          default:
            rgb[0] = lo, rgb[1] = down, rgb[2] = hi;
            break;
        }
        for (int k = 0; k < 3; ++k) p[i * 3 + k] = rgb[k];
        ++i;
      }
    }
    return p;  // entries 248..255 stay black
  }();
  return palette;
}

}  // namespace intro::machine
