// DOS and BIOS services: conventional memory by paragraphs, character output, the
// environment, the key read, and the video mode set and read.
#include <algorithm>
#include <cstring>
#include <string>

#include "machine/internal.h"

namespace intro::machine {
namespace {

constexpr Segment kFirstFreeSegment = 0x1000;  // below: DOS and the program image
constexpr Segment kEndOfConventional = 0xA000;

// The environment DOS holds: the host's ULTRASND, or the emulated card's own
// configuration as a card's installer writes it.
std::string EnvironmentUltrasnd() {
  const Machine& m = M();
  return m.config.ultrasnd_set ? m.config.ultrasnd : std::string("220,1,1,5,5");
}

}  // namespace

}  // namespace intro::machine

namespace intro {
using machine::kEndOfConventional;
using machine::kFirstFreeSegment;
using machine::M;
using machine::Machine;
using machine::MemoryBlock;

uint8_t* SegmentBytes(Segment segment) {
  Machine& m = M();
  if (segment == kVideoSegment) return m.vga.memory();
  return &m.conventional[static_cast<uint32_t>(segment) * 16u];
}

bool DosAllocate(uint16_t paragraphs, Segment* segment) {
  Machine& m = M();
  const int attempt = m.allocation_count++;
  if (m.config.fail_allocation_after >= 0 && attempt >= m.config.fail_allocation_after) {
    return false;
  }
  std::sort(m.blocks.begin(), m.blocks.end(),
            [](const MemoryBlock& a, const MemoryBlock& b) { return a.segment < b.segment; });
  uint32_t candidate = kFirstFreeSegment;
  for (const MemoryBlock& block : m.blocks) {
    if (candidate + paragraphs <= block.segment) break;
    candidate = std::max<uint32_t>(candidate, block.segment + block.paragraphs);
  }
  if (paragraphs == 0 || candidate + paragraphs > kEndOfConventional) return false;
  m.blocks.push_back({static_cast<Segment>(candidate), paragraphs});
  *segment = static_cast<Segment>(candidate);
  return true;
}

void DosFree(Segment segment) {
  Machine& m = M();
  std::erase_if(m.blocks, [segment](const MemoryBlock& b) { return b.segment == segment; });
}

void DosWriteChar(uint8_t c) {
  if (machine::Console* console = machine::CurrentConsole(); console != nullptr) {
    console->WriteByte(c);
  }
}

int GetEnvironmentValue(const char* name, char* out, int capacity) {
  if (capacity <= 0) return 0;
  out[0] = 0;
  if (std::strcmp(name, "ULTRASND") != 0) return 0;
  const std::string value = machine::EnvironmentUltrasnd();
  const int n = static_cast<int>(std::min<size_t>({value.size(), 255, size_t(capacity - 1)}));
  std::memcpy(out, value.data(), n);
  out[n] = 0;
  return n;
}

uint8_t BiosReadKey() {
  machine::Console* console = machine::CurrentConsole();
  return console != nullptr ? console->ReadKey() : 'n';
}

void BiosSetVideoMode(uint8_t mode) {
  Machine& m = M();
  // A finished frame stays on screen until the mode changes: show it for one refresh.
  if (m.frame_pending && m.vga.mode() != 3) m.time->NextRefresh();
  m.vga.SetMode(mode);
  machine::CurrentHostOrNull().ModeChanged(mode);
}

uint8_t BiosGetVideoMode() { return M().vga.mode(); }

}  // namespace intro
