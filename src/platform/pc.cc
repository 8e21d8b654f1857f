// The emulated PC: the I/O bus and its devices (PIC pair, PIT channel 0, keyboard
// controller, VGA, the sound card), conventional memory and DOS services, the vector
// table and interrupt flag, and machine time with its refresh boundaries.
#include "platform/pc.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/show_hooks.h"
#include "platform/terminal.h"

namespace intro::platform {
namespace {

constexpr Segment kFirstFreeSegment = 0x1000;  // below: DOS and the program image
constexpr Segment kEndOfConventional = 0xA000;
constexpr uint32_t kConventionalBytes = kEndOfConventional * 16u + 0x10000u;
constexpr int kSpinGuard = 4'000'000;  // time syncs without progress before time moves

struct Pic {
  uint8_t imr = 0;
  uint8_t irr = 0;
  uint8_t isr = 0;
};

struct MemoryBlock {
  Segment segment;
  uint16_t paragraphs;
};

class NullHost final : public Host {
 public:
  bool live() const override { return false; }
  void Present(const Refresh&) override {}
};

struct Machine {
  MachineConfig config;
  InterruptFlagLock lock;
  // Set whenever the PIC may have something to pass on; cleared once it has nothing.
  std::atomic<bool> irq_hint{false};

  std::vector<uint8_t> conventional = std::vector<uint8_t>(kConventionalBytes, 0);
  std::array<uint8_t, 0x10000> vram{};
  std::vector<MemoryBlock> blocks;
  int allocation_count = 0;

  std::array<InterruptHandler, 256> vectors{};
  std::array<InterruptHandler, 256> initial_vectors{};
  Pic pic[2];
  uint8_t initial_masks[2] = {0, 0};

  uint32_t pit_divisor = 0x10000;  // 0 programmed means 65,536
  uint32_t initial_pit_divisor = 0x10000;
  uint8_t pit_low = 0;
  bool pit_expect_high = false;
  uint64_t pit_epoch = 0;      // machine clock at which the current divisor began
  uint64_t pit_delivered = 0;  // IRQ 0 periods raised since the epoch
  uint32_t bios_ticks = 0;

  uint64_t now = 0;            // machine time in PIT input clocks
  uint64_t refresh_index = 0;  // boundaries reached so far
  uint64_t retrace_consumed = ~0ull;
  bool frame_pending = false;
  // The keyboard port takes the host's key state at its next read (see ReadKeyboard).
  bool key_due = true;
  int spins = 0;
  bool live_presented = false;
  bool live = false;  // the host follows the wall clock

  std::unique_ptr<Gf1> card;
  bool card_live = false;
  uint64_t card_epoch = 0;         // machine clock where the current rate began
  uint64_t card_epoch_frames = 0;  // frames rendered before it
  uint64_t card_frames = 0;
  uint64_t card_clock = 0;  // machine clock the card output has reached
  double card_rate = 0;

  uint8_t scancode = 0;
  int key_waiting = -1;  // a key state from the host not yet in the port
  int key_hold = 0;      // frames the port keeps its value before it takes a new one
  bool hold_escape = false;

  uint8_t video_mode = 3;
  std::array<uint8_t, 768> dac{};
  uint8_t dac_index = 0;
  uint8_t dac_component = 0;
  uint8_t seq_index = 0, gc_index = 0, crt_index = 0;
  std::array<uint8_t, 8> seq{};
  std::array<uint8_t, 16> gc{};
  std::array<uint8_t, 32> crt{};
  std::vector<uint8_t> image = std::vector<uint8_t>(320 * 400, 0);

  bool logging = false;
  std::vector<PortEvent> log;
  std::string scene;
};

Machine* machine = nullptr;
Host* host = nullptr;
NullHost null_host;
Console* console = nullptr;
thread_local bool cli_held = false;

Machine& M() {
  if (machine == nullptr) ResetMachine();
  return *machine;
}
Host& H() { return host != nullptr ? *host : null_host; }

// --- VGA -----------------------------------------------------------------------------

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

void LoadRegisters(const uint8_t* seq, const uint8_t* gc, const uint8_t* crt) {
  Machine& m = M();
  m.seq.fill(0);
  m.gc.fill(0);
  m.crt.fill(0);
  std::copy(seq, seq + 5, m.seq.begin());
  std::copy(gc, gc + 9, m.gc.begin());
  std::copy(crt, crt + 25, m.crt.begin());
}

// Builds the displayed image from video memory as the CRT controller fetches it:
// row pitch from the offset register, byte/word/doubleword addressing, chain-4 or
// planar memory (every plane holds the same bytes, since the show always writes all
// four), and the number of scan lines per row.
Refresh BuildRefresh() {
  Machine& m = M();
  Refresh r{};
  r.dac = m.dac.data();
  r.ms = static_cast<double>(m.now) * 1000.0 / kPitHz;
  r.scene = m.scene.c_str();
  r.index = m.refresh_index == 0 ? 0 : m.refresh_index - 1;
  if (m.video_mode == 3) {
    r.layout = Layout::kText;
    return r;
  }
  const int lines_per_row = ((m.crt[9] & 0x1F) + 1) * ((m.crt[9] & 0x80) ? 2 : 1);
  const int rows = 400 / lines_per_row;
  const bool chain4 = (m.seq[4] & 0x08) != 0;
  const bool dword = (m.crt[0x14] & 0x40) != 0;
  const bool byte_mode = (m.crt[0x17] & 0x40) != 0;
  const uint32_t pitch = m.crt[0x13] * 2u;
  const uint32_t start = (m.crt[0x0C] << 8) | m.crt[0x0D];
  r.layout = rows == 400 ? Layout::kLines400 : Layout::kMode13h;
  r.width = 320;
  r.height = rows;
  r.pixels = m.image.data();
  if (!H().wants_pixels()) return r;
  const int shift = dword ? 2 : byte_mode ? 0 : 1;
  for (int row = 0; row < rows; ++row) {
    uint8_t* out = &m.image[row * 320];
    const uint32_t first = start + row * pitch;
    if (chain4 && shift == 2 && ((first << 2) & 0xFFFF) + 320 <= 0x10000) {
      // Linear rows: each fetch gives the four consecutive bytes of one address.
      std::memcpy(out, &m.vram[(first << 2) & 0xFFFF], 320);
      continue;
    }
    for (uint32_t f = 0; f < 80; ++f) {
      const uint32_t address = (first + f) << shift;
      for (uint32_t p = 0; p < 4; ++p) {
        out[f * 4 + p] = m.vram[(chain4 ? address + p : address) & 0xFFFF];
      }
    }
  }
  return r;
}

// --- Interrupts ------------------------------------------------------------------------

void Dispatch(uint8_t vector);

// The highest-priority request the PIC pair would pass to the CPU now, as a line 0..15.
int PendingLine() {
  Machine& m = M();
  for (int line = 0; line < 8; ++line) {
    if (m.pic[0].isr & ((2u << line) - 1)) return -1;  // this or higher in service
    if (line == 2) {
      if (m.pic[0].imr & 0x04) continue;
      for (int s = 0; s < 8; ++s) {
        if (m.pic[1].isr & ((2u << s) - 1)) break;
        if (m.pic[1].irr & ~m.pic[1].imr & (1u << s)) return 8 + s;
      }
      continue;
    }
    if (m.pic[0].irr & ~m.pic[0].imr & (1u << line)) return line;
  }
  return -1;
}

// Delivers what the PIC passes, as long as this thread has interrupts enabled.
void MaybeDeliver() {
  if (machine == nullptr || !machine->irq_hint.load(std::memory_order_acquire)) return;
  std::lock_guard guard(machine->lock);
  while (!cli_held) {
    const int line = PendingLine();
    if (line < 0) {
      if (machine->pic[0].irr == 0 && machine->pic[1].irr == 0) {
        machine->irq_hint.store(false, std::memory_order_release);
      }
      return;
    }
    Machine& m = M();
    if (line < 8) {
      m.pic[0].irr &= ~(1u << line);
      m.pic[0].isr |= 1u << line;
      Dispatch(static_cast<uint8_t>(8 + line));
    } else {
      m.pic[1].irr &= ~(1u << (line - 8));
      m.pic[1].isr |= 1u << (line - 8);
      m.pic[0].isr |= 0x04;
      Dispatch(static_cast<uint8_t>(0x70 + line - 8));
    }
  }
}

void RaiseIrq(int line) {
  Machine& m = M();
  if (line == 2) line = 9;  // the bus's IRQ 2 is wired to the slave controller's line 1
  if (line < 0 || line > 15) return;
  std::lock_guard guard(m.lock);
  if (line < 8) {
    m.pic[0].irr |= 1u << line;
  } else {
    m.pic[1].irr |= 1u << (line - 8);
  }
  m.irq_hint.store(true, std::memory_order_release);
  MaybeDeliver();
}

void EndOfInterrupt(Pic& pic) {
  for (int i = 0; i < 8; ++i) {
    if (pic.isr & (1u << i)) {
      pic.isr &= ~(1u << i);
      return;
    }
  }
}

// What an unclaimed hardware vector does: acknowledge and return, as the BIOS does.
void DefaultHandler(uint8_t vector) {
  if (vector >= 0x70 && vector <= 0x77) Out8(0xA0, 0x20);
  if ((vector >= 0x08 && vector <= 0x0F) || (vector >= 0x70 && vector <= 0x77)) {
    Out8(0x20, 0x20);
  }
}

// The BIOS handler in vector 71h: acknowledges the slave and passes the request on to
// the IRQ 2 vector, where software written for the PC/XT hooks it.
void BiosIrq9Handler() {
  Out8(0xA0, 0x20);
  CallHandler(M().vectors[0x0A]);
}

// The BIOS timer handler found in vector 8 at start: counts ticks and acknowledges.
void BiosTimerHandler() {
  ++M().bios_ticks;
  Out8(0x20, 0x20);
}

void Dispatch(uint8_t vector) {
  Machine& m = M();
  m.lock.lock();
  cli_held = true;
  if (InterruptHandler handler = m.vectors[vector]; handler != nullptr) {
    handler();
  } else {
    DefaultHandler(vector);
  }
  // IRET restores the flags pushed on entry, when interrupts were enabled.
  if (cli_held) {
    cli_held = false;
    m.lock.unlock();
  }
}

void OnCardIrq(void*, int irq) { RaiseIrq(irq); }

// --- Time ------------------------------------------------------------------------------

uint64_t BoundaryClock(uint64_t k) {
  const Machine& m = M();
  return static_cast<uint64_t>(std::llround(static_cast<long double>(k) * kPitHz / m.config.fps));
}

void RenderCardTo(uint64_t clock) {
  Machine& m = M();
  if (m.card_live) return;
  std::lock_guard guard(m.lock);
  const double rate = m.card->OutputRate();
  if (rate != m.card_rate) {
    // The new rate counts from where the output stands, so no interval goes unrendered.
    m.card_rate = rate;
    m.card_epoch = m.card_clock;
    m.card_epoch_frames = m.card_frames;
  }
  m.card_clock = clock;
  const uint64_t due =
      m.card_epoch_frames +
      static_cast<uint64_t>(static_cast<long double>(clock - m.card_epoch) * rate / kPitHz);
  static thread_local int16_t buffer[2 * 2048];
  while (m.card_frames < due) {
    const int n = static_cast<int>(std::min<uint64_t>(due - m.card_frames, 2048));
    m.card->Render(buffer, n);
    m.card_frames += n;
    H().CardAudio(buffer, n);
  }
}

void Present() {
  Refresh r = BuildRefresh();
  if (r.layout != Layout::kText) H().Present(r);
}

// Moves machine time to the next refresh and presents it. A refresh that shows no newly
// finished frame (a wait, a retrace) starts a new frame for the keyboard port.
void AdvanceToNextRefresh() {
  Machine& m = M();
  m.spins = 0;
  if (!m.frame_pending) m.key_due = true;
  m.frame_pending = false;
  if (H().live()) {
    Present();
    m.now = std::max(m.now, static_cast<uint64_t>(H().WallMilliseconds() * kPitHz / 1000.0));
    m.live_presented = true;
    return;
  }
  ++m.refresh_index;
  m.now = BoundaryClock(m.refresh_index);
  RenderCardTo(m.now);
  Present();
}

void DeliverTimer() {
  Machine& m = M();
  if (cli_held) return;
  if (H().live()) {
    m.now = std::max(m.now, static_cast<uint64_t>(H().WallMilliseconds() * kPitHz / 1000.0));
  }
  if (m.now < m.pit_epoch + (m.pit_delivered + 1) * m.pit_divisor) return;
  const uint64_t due = (m.now - m.pit_epoch) / m.pit_divisor;
  while (m.pit_delivered < due) {
    ++m.pit_delivered;
    RaiseIrq(0);
  }
}

// --- Ports -----------------------------------------------------------------------------

// On the PC all reads of the data port after a frame's copy come microseconds apart;
// here machine time may move to the next refresh between two of them. So the port
// takes the host's key state once per frame: at the first read after a frame is
// finished (or after a refresh that showed no new frame), and keeps it for the rest of
// that frame. A new value also stays through the next frame that reads the port: what
// the show does with a key spans a loop's poll and the next phase's first read, so a
// tap it sees acts as a press of the same start.
uint8_t ReadKeyboard() {
  Machine& m = M();
  if (!m.key_due) return m.scancode;
  m.key_due = false;
  if (m.hold_escape || PendingSignal() != 0) {
    m.key_waiting = 0x01;
  } else if (const int code = H().KeyboardAt(static_cast<double>(m.now) * 1000.0 / kPitHz);
             code >= 0) {
    m.key_waiting = code;
  }
  if (m.key_hold > 0) {
    --m.key_hold;
  } else if (m.key_waiting >= 0) {
    if (m.key_waiting != m.scancode) m.key_hold = 1;
    m.scancode = static_cast<uint8_t>(m.key_waiting);
    m.key_waiting = -1;
  }
  return m.scancode;
}

uint8_t ReadInputStatus() {
  Machine& m = M();
  if (H().live()) {
    if (!m.live_presented || m.frame_pending) AdvanceToNextRefresh();
    m.live_presented = false;
    H().WaitForRetrace();
    return 0x09;
  }
  if (m.frame_pending || m.retrace_consumed == m.refresh_index) AdvanceToNextRefresh();
  m.retrace_consumed = m.refresh_index;
  return 0x09;
}

uint8_t ReadPort(uint16_t port) {
  Machine& m = M();
  switch (port) {
    case 0x20:
      return m.pic[0].irr;
    case 0x21:
      return m.pic[0].imr;
    case 0xA0:
      return m.pic[1].irr;
    case 0xA1:
      return m.pic[1].imr;
    case 0x60:
      return ReadKeyboard();
    case 0x300:
      return 0xFF;  // nothing decodes it: the read is only a bus wait
    case 0x3C5:
      return m.seq[m.seq_index & 7];
    case 0x3CF:
      return m.gc[m.gc_index & 15];
    case 0x3D5:
      return m.crt[m.crt_index & 31];
    default:
      break;
  }
  if (m.card->Claims(port)) return m.card->In8(port);
  return 0xFF;
}

void WritePort(uint16_t port, uint8_t value) {
  Machine& m = M();
  switch (port) {
    case 0x20:
    case 0xA0:
      if (value == 0x20) EndOfInterrupt(m.pic[port == 0x20 ? 0 : 1]);
      return;
    case 0x21:
      m.pic[0].imr = value;
      return;
    case 0xA1:
      m.pic[1].imr = value;
      return;
    case 0x43:
      if ((value & 0xC0) == 0) m.pit_expect_high = false;  // channel 0 command
      return;
    case 0x40:
      if (!m.pit_expect_high) {
        m.pit_low = value;
        m.pit_expect_high = true;
      } else {
        m.pit_expect_high = false;
        DeliverTimer();  // periods of the old rate that have passed
        const uint32_t divisor = m.pit_low | (value << 8);
        m.pit_divisor = divisor == 0 ? 0x10000 : divisor;
        m.pit_epoch = m.now;
        m.pit_delivered = 0;
      }
      return;
    case 0x3C4:
      m.seq_index = value;
      return;
    case 0x3C5:
      m.seq[m.seq_index & 7] = value;
      return;
    case 0x3CE:
      m.gc_index = value;
      return;
    case 0x3CF:
      m.gc[m.gc_index & 15] = value;
      return;
    case 0x3D4:
      m.crt_index = value;
      return;
    case 0x3D5:
      m.crt[m.crt_index & 31] = value;
      return;
    case 0x3C8:
      m.dac_index = value;
      m.dac_component = 0;
      return;
    case 0x3C9:
      m.dac[m.dac_index * 3 + m.dac_component] = value & 0x3F;
      if (++m.dac_component == 3) {
        m.dac_component = 0;
        ++m.dac_index;
      }
      return;
    default:
      break;
  }
  if (m.card->Claims(port)) m.card->Out8(port, value);
}

void Log(PortEvent::Kind kind, uint16_t port, uint16_t value) {
  Machine& m = M();
  if (m.logging) m.log.push_back({kind, port, value});
}

// Where the emulated card sits: the base the player reads from the same value (its
// first four characters before a comma, digits and letters weighted as it weighs
// them), or 220h when that names no card base.
uint16_t CardBaseFrom(const std::string& value) {
  const size_t comma = std::min(value.find(','), value.size());
  const size_t n = std::min<size_t>(comma, 4);
  uint16_t base = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    const int digit = (c >= '0' && c <= '9') ? c - '0' : std::toupper(c) - 55;
    base = static_cast<uint16_t>(base + (digit << (4 * (n - 1 - i))));
  }
  const bool card_base = base >= 0x210 && base <= 0x260 && (base & 0xF) == 0;
  return card_base ? base : 0x220;
}

std::string EnvironmentUltrasnd() {
  const Machine& m = M();
  return m.config.ultrasnd_set ? m.config.ultrasnd : std::string("220,1,1,5,5");
}

}  // namespace
}  // namespace intro::platform

namespace intro {
using namespace platform;  // NOLINT: the machine's internals

// --- machine.h ---------------------------------------------------------------------------

uint8_t In8(uint16_t port) {
  Machine& m = M();
  if (port == 0x3DA) {
    // Waiting for the retrace may block on the host display: not with the lock held.
    const uint8_t value = ReadInputStatus();
    std::lock_guard guard(m.lock);
    Log(PortEvent::kIn8, port, value);
    return value;
  }
  std::lock_guard guard(m.lock);
  const uint8_t value = ReadPort(port);
  Log(PortEvent::kIn8, port, value);
  return value;
}

void Out8(uint16_t port, uint8_t value) {
  Machine& m = M();
  {
    std::lock_guard guard(m.lock);
    Log(PortEvent::kOut8, port, value);
    WritePort(port, value);
  }
  if (port == 0x20 || port == 0xA0 || port == 0x21 || port == 0xA1) MaybeDeliver();
}

void Out16(uint16_t port, uint16_t value) {
  Machine& m = M();
  std::lock_guard guard(m.lock);
  Log(PortEvent::kOut16, port, value);
  if (m.card->Claims(port)) {
    m.card->Out16(port, value);
  } else {
    WritePort(port, static_cast<uint8_t>(value));
    WritePort(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
  }
}

uint8_t* SegmentBytes(Segment segment) {
  Machine& m = M();
  if (segment == kVideoSegment) return m.vram.data();
  return &m.conventional[static_cast<uint32_t>(segment) * 16u];
}

InterruptHandler GetVector(uint8_t number) { return M().vectors[number]; }

void SetVector(uint8_t number, InterruptHandler handler) {
  Machine& m = M();
  if (number == 8) DeliverTimer();  // periods already passed belong to the old handler
  std::lock_guard guard(m.lock);
  m.vectors[number] = handler;
}

void DisableInterrupts() {
  if (!cli_held) {
    M().lock.lock();
    cli_held = true;
  }
}

void EnableInterrupts() {
  if (cli_held) {
    cli_held = false;
    M().lock.unlock();
    MaybeDeliver();
  }
}

void CallHandler(InterruptHandler handler) {
  const bool saved = cli_held;
  if (!saved) DisableInterrupts();
  if (handler != nullptr) {
    handler();
  } else {
    DefaultHandler(8);
  }
  // The handler's IRET pops the flags pushed by the caller.
  if (saved && !cli_held) {
    M().lock.lock();
    cli_held = true;
  } else if (!saved && cli_held) {
    cli_held = false;
    M().lock.unlock();
  }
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
  if (console != nullptr) console->WriteByte(c);
}

int GetEnvironmentValue(const char* name, char* out, int capacity) {
  if (capacity <= 0) return 0;
  out[0] = 0;
  if (std::strcmp(name, "ULTRASND") != 0) return 0;
  const std::string value = EnvironmentUltrasnd();
  const int n = static_cast<int>(std::min<size_t>({value.size(), 255, size_t(capacity - 1)}));
  std::memcpy(out, value.data(), n);
  out[n] = 0;
  return n;
}

uint8_t BiosReadKey() { return console != nullptr ? console->ReadKey() : 'n'; }

void BiosSetVideoMode(uint8_t mode) {
  Machine& m = M();
  // A finished frame stays on screen until the mode changes: show it for one refresh.
  if (m.frame_pending && m.video_mode != 3) AdvanceToNextRefresh();
  if (mode == 0x13) {
    m.vram.fill(0);
    m.dac = DefaultVgaPalette();
    LoadRegisters(kMode13Seq, kMode13Gc, kMode13Crt);
  } else {
    LoadRegisters(kMode3Seq, kMode3Gc, kMode3Crt);
  }
  m.dac_index = 0;
  m.dac_component = 0;
  m.video_mode = mode;
  H().ModeChanged(mode);
}

uint8_t BiosGetVideoMode() { return M().video_mode; }

// --- show_hooks.h --------------------------------------------------------------------------

void SyncMachineTime() {
  Machine& m = M();
  // The common case, read once per pixel by some scenes: nothing is due yet.
  if (!m.frame_pending && !m.live && ++m.spins <= kSpinGuard &&
      m.now < m.pit_epoch + (m.pit_delivered + 1) * m.pit_divisor) {
    return;
  }
  if (m.frame_pending) {
    AdvanceToNextRefresh();
  } else if (!m.live && m.spins > kSpinGuard) {
    AdvanceToNextRefresh();  // a loop that neither shows nor waits: let time go on
  }
  DeliverTimer();
}

void FrameFinished() {
  Machine& m = M();
  m.frame_pending = true;
  m.key_due = true;
}

void DeliverDueInterrupts() { DeliverTimer(); }

void IdleUntilNextRefresh() {
  Machine& m = M();
  if (H().live()) {
    if (m.video_mode == 3) {
      m.frame_pending = false;
      H().Idle();
    } else {
      AdvanceToNextRefresh();
      H().WaitForRetrace();
    }
  } else {
    AdvanceToNextRefresh();
  }
  DeliverTimer();
}

void SceneStarted(const char* name) {
  Machine& m = M();
  m.scene = name;
  H().SceneStarted(name, static_cast<double>(m.now) * 1000.0 / kPitHz);
}

void ReportProblem(const char* message) {
  if (console != nullptr) console->Problem(message);
}

}  // namespace intro

namespace intro::platform {

// --- pc.h ------------------------------------------------------------------------------------

void SetHost(Host* h) {
  host = h;
  if (machine != nullptr) {
    machine->live = H().live();
    machine->lock.set_active(machine->live);
  }
}
Host* CurrentHost() { return &H(); }
void SetConsole(Console* c) { console = c; }
InterruptFlagLock& InterruptLock() { return M().lock; }
Refresh CurrentRefresh() { return BuildRefresh(); }

void RenderCardLive(int16_t* out, int frames) {
  Machine& m = M();
  std::lock_guard guard(m.lock);
  m.card->Render(out, frames);
  m.card_frames += frames;
}

void SetCardLive(bool live) { M().card_live = live; }

bool InterruptsDisabledHere() { return cli_held; }

void HoldEscape() { M().hold_escape = true; }

const std::array<uint8_t, 768>& DefaultVgaPalette() {
  static const std::array<uint8_t, 768> palette = [] {
    std::array<uint8_t, 768> p{};
    static constexpr uint8_t kEga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                            {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                            {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                            {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static constexpr uint8_t kGrey[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                          28, 32, 36, 40, 45, 50, 56, 63};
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

// --- testing.h -----------------------------------------------------------------------------------

void ResetMachine(const MachineConfig& config) {
  delete machine;
  machine = new Machine;
  Machine& m = *machine;
  m.config = config;
  m.live = H().live();
  m.lock.set_active(m.live);
  if (m.config.fps <= 0) m.config.fps = 70;
  m.vectors[8] = BiosTimerHandler;
  m.vectors[0x71] = BiosIrq9Handler;
  m.initial_vectors = m.vectors;
  m.pic[0].imr = 0xB8;  // timer, keyboard, cascade and IRQ 6 live, as DOS leaves them
  m.pic[1].imr = 0x8D;
  m.initial_masks[0] = m.pic[0].imr;
  m.initial_masks[1] = m.pic[1].imr;
  LoadRegisters(kMode3Seq, kMode3Gc, kMode3Crt);
  m.dac = DefaultVgaPalette();
  m.card = std::make_unique<Gf1>(CardBaseFrom(EnvironmentUltrasnd()));
  m.card->SetIrqCallback(OnCardIrq, nullptr);
  m.card_rate = m.card->OutputRate();
}

void StartPortLog() {
  M().logging = true;
  M().log.clear();
}

std::vector<PortEvent> TakePortLog() {
  std::lock_guard guard(M().lock);
  std::vector<PortEvent> out;
  out.swap(M().log);
  return out;
}

void StopPortLog() { M().logging = false; }

void SetKeyboardScancode(uint8_t code) {
  Machine& m = M();
  m.scancode = code;
  m.key_waiting = -1;
  m.key_hold = 0;
}

double MachineMilliseconds() { return static_cast<double>(M().now) * 1000.0 / kPitHz; }

void AdvanceMachineTime(double milliseconds) {
  Machine& m = M();
  const uint64_t target = m.now + static_cast<uint64_t>(milliseconds * kPitHz / 1000.0 + 0.5);
  while (BoundaryClock(m.refresh_index + 1) <= target) AdvanceToNextRefresh();
  m.now = target;
  RenderCardTo(m.now);
  DeliverTimer();
}

Gf1& Card() { return *M().card; }

std::vector<std::string> AuditMachine() {
  Machine& m = M();
  std::vector<std::string> differences;
  for (int v = 0; v < 256; ++v) {
    if (m.vectors[v] != m.initial_vectors[v]) {
      differences.push_back("interrupt vector " + std::to_string(v) + " not restored");
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (m.pic[i].imr != m.initial_masks[i]) {
      differences.push_back(std::string(i == 0 ? "master" : "slave") +
                            " interrupt mask not restored");
    }
  }
  if (m.pit_divisor != m.initial_pit_divisor) {
    differences.push_back("timer divisor " + std::to_string(m.pit_divisor) + " not restored");
  }
  return differences;
}

DacColour DacEntry(uint8_t index) {
  const Machine& m = M();
  return {m.dac[index * 3], m.dac[index * 3 + 1], m.dac[index * 3 + 2]};
}

uint32_t BiosTickCount() { return M().bios_ticks; }

}  // namespace intro::platform
