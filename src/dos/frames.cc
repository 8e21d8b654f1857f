// A frames run's output: each wanted refresh read back through the VGA (the window
// per plane with the read map select, the layout from the CRT controller's registers,
// the palette from the DAC's read port) and written as an 8-bit indexed PNG with
// stored deflate blocks, and its row in FRAMES.CSV. Every file is written under a
// temporary name and renamed once complete.
#include <cstring>

#include "dos/console.h"
#include "dos/cpu.h"
#include "dos/real_mode.h"
#include "dos/run.h"
#include "machine/ports.h"

namespace intro::dos {

void HoldEscape();

namespace {

constexpr uint32_t kWindow = 0xA0000;
constexpr uint16_t kDacReadIndex = 0x3C7;
constexpr int kMaxWidth = 320, kMaxHeight = 400;

uint8_t planes[4][0x10000];
uint8_t image[kMaxWidth * kMaxHeight];
uint8_t dac[768];
// A PNG of the largest picture: raw rows with their filter bytes, deflate's stored
// blocks, the chunks around them.
uint8_t png[kMaxHeight * (kMaxWidth + 1) + 4096];
uint32_t crc_table[256];

int csv_handle = -1;
bool failed = false;
bool want_end = false;
bool scene_first_due = false;

// --- DOS files ---

// The DOS path DIR\NAME in the transfer buffer at `offset`; returns that offset.
uint32_t PathAt(uint32_t offset, const char* name) {
  char* out = reinterpret_cast<char*>(TransferBuffer() + offset);
  std::strcpy(out, options.frames_dir);
  size_t n = std::strlen(out);
  if (n > 0 && out[n - 1] != '\\' && out[n - 1] != ':') out[n++] = '\\';
  std::strcpy(out + n, name);
  return offset;
}

RealRegisters DosFile(uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0, uint32_t edx = 0,
                      uint32_t edi = 0) {
  return DosCall(eax, ebx, ecx, edx, edi, TransferSegment());
}

int Create(const char* name) {
  const RealRegisters r = DosFile(0x3C00, 0, 0, PathAt(0, name));
  return r.carry() ? -1 : static_cast<int>(r.eax & 0xFFFF);
}

bool WriteAll(int handle, const uint8_t* bytes, uint32_t size) {
  while (size > 0) {
    const uint32_t n = size < TransferSize() ? size : TransferSize();
    std::memcpy(TransferBuffer(), bytes, n);
    const RealRegisters r = DosFile(0x4000, static_cast<uint32_t>(handle), n, 0);
    if (r.carry() || (r.eax & 0xFFFF) != n) return false;  // an error, or the disk is full
    bytes += n;
    size -= n;
  }
  return true;
}

bool Close(int handle) { return !DosFile(0x3E00, static_cast<uint32_t>(handle)).carry(); }

void Delete(const char* name) { DosFile(0x4100, 0, 0, PathAt(0, name)); }

bool Rename(const char* from, const char* to) {
  Delete(to);
  const uint32_t to_offset = PathAt(0, to);
  const uint32_t from_offset = PathAt(128, from);
  return !DosFile(0x5600, 0, 0, from_offset, to_offset).carry();
}

void Fail(const char* name) {
  if (failed) return;
  failed = true;
  want_end = true;
  HoldEscape();
  Line line;
  line.Text("cannot write ").Text(options.frames_dir).Char('\\').Text(name);
  line.Text(": write error or disk full");
  PrintLine(line.c_str());
}

// --- PNG ---

void MakeCrcTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
}

uint32_t Crc(const uint8_t* bytes, uint32_t size) {
  uint32_t c = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < size; ++i) c = crc_table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint8_t* Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
  return p + 4;
}

// A chunk whose data (`size` bytes) already stands at p + 8; returns its end.
uint8_t* Chunk(uint8_t* p, const char* type, uint32_t size) {
  Put32(p, size);
  std::memcpy(p + 4, type, 4);
  return Put32(p + 8 + size, Crc(p + 4, size + 4));
}

uint32_t Gcd(uint32_t a, uint32_t b) {
  while (b != 0) {
    const uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// The rows (each with filter byte 0) are built in place inside the IDAT chunk, block
// headers interleaved every 65,535 bytes.
uint32_t EncodePng(int width, int height) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  uint8_t* p = png;
  std::memcpy(p, kSignature, 8);
  p += 8;
  uint8_t* d = p + 8;
  d = Put32(d, static_cast<uint32_t>(width));
  d = Put32(d, static_cast<uint32_t>(height));
  d[0] = 8, d[1] = 3, d[2] = 0, d[3] = 0, d[4] = 0;
  p = Chunk(p, "IHDR", 13);
  for (int i = 0; i < 768; ++i) p[8 + i] = static_cast<uint8_t>(dac[i] << 2 | dac[i] >> 4);
  p = Chunk(p, "PLTE", 768);
  // The pixel aspect that fills a 4:3 screen, as the native frames carry.
  const uint32_t per_x = 3u * static_cast<uint32_t>(width),
                 per_y = 4u * static_cast<uint32_t>(height);
  const uint32_t common = Gcd(per_x, per_y);
  d = Put32(p + 8, per_x / common);
  d = Put32(d, per_y / common);
  d[0] = 0;
  p = Chunk(p, "pHYs", 9);

  const uint32_t raw_size = static_cast<uint32_t>(height) * (static_cast<uint32_t>(width) + 1);
  uint8_t* z = p + 8;
  uint8_t* out = z;
  *out++ = 0x78;
  *out++ = 0x01;
  uint32_t s1 = 1, s2 = 0;  // Adler-32
  uint32_t in_block = 0, left = raw_size;
  for (int y = 0; y < height; ++y) {
    for (int x = -1; x < width; ++x) {
      if (in_block == 0) {
        const uint32_t block = left < 65535 ? left : 65535;
        *out++ = left == block ? 1 : 0;
        *out++ = static_cast<uint8_t>(block);
        *out++ = static_cast<uint8_t>(block >> 8);
        *out++ = static_cast<uint8_t>(~block);
        *out++ = static_cast<uint8_t>(~block >> 8);
        in_block = block;
        left -= block;
      }
      const uint8_t byte = x < 0 ? 0 : image[y * width + x];
      *out++ = byte;
      --in_block;
      s1 += byte;
      if (s1 >= 65521) s1 -= 65521;
      s2 += s1;
      if (s2 >= 65521) s2 -= 65521;
    }
  }
  out = Put32(out, s2 << 16 | s1);
  p = Chunk(p, "IDAT", static_cast<uint32_t>(out - z));
  p = Chunk(p, "IEND", 0);
  return static_cast<uint32_t>(p - png);
}

// --- the VGA, read back ---

uint8_t ReadIndexed(uint16_t index_port, uint8_t index) {
  PortOut8(index_port, index);
  return PortIn8(static_cast<uint16_t>(index_port + 1));
}

// The displayed picture as the CRT controller fetches it: its layout registers, the
// window as the processor reads it in chain-4 mode, otherwise plane by plane.
void ReadDisplay(int* width, int* height, bool* lines400) {
  const uint8_t seq_index = PortIn8(kSequencerIndex);
  const uint8_t gc_index = PortIn8(kGraphicsIndex);
  const uint8_t crt_index = PortIn8(kCrtIndex);
  uint8_t crt[0x19];
  for (uint8_t i = 0; i < 0x19; ++i) crt[i] = ReadIndexed(kCrtIndex, i);
  const bool chain4 = (ReadIndexed(kSequencerIndex, 4) & 0x08) != 0;
  const uint8_t read_map = ReadIndexed(kGraphicsIndex, 4);
  if (chain4) {
    std::memcpy(planes[0], Linear(kWindow), 0x10000);
  } else {
    for (uint8_t plane = 0; plane < 4; ++plane) {
      PortOut8(kGraphicsIndex, 4);
      PortOut8(kGraphicsData, plane);
      std::memcpy(planes[plane], Linear(kWindow), 0x10000);
    }
    PortOut8(kGraphicsIndex, 4);
    PortOut8(kGraphicsData, read_map);
  }
  PortOut8(kSequencerIndex, seq_index);
  PortOut8(kGraphicsIndex, gc_index);
  PortOut8(kCrtIndex, crt_index);

  const int lines = (crt[0x12] | (crt[0x07] & 0x02) << 7 | (crt[0x07] & 0x40) << 3) + 1;
  const int lines_per_row = ((crt[0x09] & 0x1F) + 1) * ((crt[0x09] & 0x80) != 0 ? 2 : 1);
  int rows = lines / lines_per_row;
  int fetches = crt[0x01] + 1;
  if (rows > kMaxHeight) rows = kMaxHeight;
  if (fetches * 4 > kMaxWidth) fetches = kMaxWidth / 4;
  const bool dword = (crt[0x14] & 0x40) != 0;
  const bool byte_mode = (crt[0x17] & 0x40) != 0;
  const int wrap_bit = (crt[0x17] & 0x20) != 0 ? 15 : 13;  // word mode's bit 0
  const uint32_t pitch = crt[0x13] * 2u;
  const uint32_t start = static_cast<uint32_t>(crt[0x0C]) << 8 | crt[0x0D];
  for (int row = 0; row < rows; ++row) {
    uint8_t* out = &image[row * fetches * 4];
    for (int f = 0; f < fetches; ++f) {
      const uint32_t counter = (start + static_cast<uint32_t>(row) * pitch + f) & 0xFFFF;
      uint32_t address = counter;
      if (dword) {
        address = counter << 2;
      } else if (!byte_mode) {
        address = counter << 1 | (counter >> wrap_bit & 1);
      }
      for (int p = 0; p < 4; ++p) {
        out[f * 4 + p] = chain4 ? planes[0][(address + p) & 0xFFFF] : planes[p][address & 0xFFFF];
      }
    }
  }
  PortOut8(kDacReadIndex, 0);
  for (uint8_t& component : dac) component = PortIn8(kDacData) & 0x3F;
  *width = fetches * 4;
  *height = rows;
  *lines400 = rows == 400;
}

bool Wanted(uint64_t index) {
  if (index < options.range_from || index > options.range_to) return false;
  if (options.step == 0 || scene_first_due) return true;
  return (index - options.range_from) % options.step == 0;
}

// Keeps the picture on screen until Space, Enter or Esc is pressed (at most two
// minutes by the BIOS clock), for a look or a screenshot of it. Other keys, the
// modifiers of an emulator's own hot keys among them, leave it.
void Hold() {
  const volatile uint32_t* ticks = Linear<volatile uint32_t>(0x46C);
  const uint32_t start = *ticks;
  const uint32_t flags = FlagsThenDisable();
  EnableCpuInterrupts();
  uint8_t last = PortIn8(kKeyboardData);
  while (*ticks - start < 2184) {
    const uint8_t code = PortIn8(kKeyboardData);
    if (code != last && (code == 0x39 || code == 0x1C || code == kEscMake)) break;
    last = code;
  }
  RestoreFlags(flags);
}

void WriteRefresh(uint64_t index, uint64_t clock, const char* scene);

}  // namespace

bool OpenFrames() {
  MakeCrcTable();
  // Make the folder if need be (DOS says "access denied" when it exists).
  char* path = reinterpret_cast<char*>(TransferBuffer());
  std::strcpy(path, options.frames_dir);
  DosFile(0x3900, 0, 0, 0);
  csv_handle = Create("FRAMES.TMP");
  static const char kHeading[] = "index,ms,layout,scene\n";
  if (csv_handle < 0 ||
      !WriteAll(csv_handle, reinterpret_cast<const uint8_t*>(kHeading), sizeof kHeading - 1)) {
    Line line;
    line.Text("cannot write ").Text(options.frames_dir).Text("\\FRAMES.CSV");
    PrintLine(line.c_str());
    if (csv_handle >= 0) Close(csv_handle);
    csv_handle = -1;
    return false;
  }
  return true;
}

void FrameSceneStarted() { scene_first_due = options.step != 0; }

void FrameRefresh(uint64_t index, uint64_t clock, const char* scene) {
  if (failed || want_end) return;
  if (Wanted(index)) WriteRefresh(index, clock, scene);
  if (index >= options.range_to && !failed) {
    if (options.hold) Hold();
    want_end = true;
    HoldEscape();
  }
}

bool FramesWantEnd() { return want_end; }

namespace {

void WriteRefresh(uint64_t index, uint64_t clock, const char* scene) {
  scene_first_due = false;
  int width = 0, height = 0;
  bool lines400 = false;
  ReadDisplay(&width, &height, &lines400);
  char name[16];
  for (int i = 5, k = 0; i >= 0; --i, ++k) {
    uint64_t v = index;
    for (int j = 0; j < i; ++j) v /= 10;
    name[k] = static_cast<char>('0' + v % 10);
  }
  std::strcpy(name + 6, ".PNG");
  const uint32_t size = EncodePng(width, height);
  const int handle = Create("PARTIAL.TMP");
  const bool written = handle >= 0 && WriteAll(handle, png, size);
  if (handle >= 0 && !Close(handle)) Fail(name);
  if (!written || !Rename("PARTIAL.TMP", name)) {
    Delete("PARTIAL.TMP");
    Fail(name);
    return;
  }
  // index,ms,layout,scene with the milliseconds to three places, rounded.
  const uint64_t thousandths = (clock * 1000000 * 2 + 1193182) / (2 * 1193182);
  Line row;
  row.Decimal(index).Char(',').Fixed(thousandths, 3).Char(',').Text(lines400 ? "400" : "13h");
  row.Char(',').Text(scene).Char('\n');
  if (!WriteAll(csv_handle, reinterpret_cast<const uint8_t*>(row.c_str()),
                static_cast<uint32_t>(row.size()))) {
    Fail("FRAMES.CSV");
  }
}

}  // namespace

bool CloseFrames() {
  if (csv_handle < 0) return false;
  const bool closed = Close(csv_handle);
  csv_handle = -1;
  if (failed || !closed || !Rename("FRAMES.TMP", "FRAMES.CSV")) {
    Delete("FRAMES.TMP");
    if (!failed) Fail("FRAMES.CSV");
    return false;
  }
  return true;
}

void DiscardFrames() {
  if (csv_handle >= 0) Close(csv_handle);
  csv_handle = -1;
  Delete("FRAMES.TMP");
  Delete("PARTIAL.TMP");
}

}  // namespace intro::dos
