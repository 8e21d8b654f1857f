// The emulated PC put together: its devices on the bus, the port instructions, the
// host and console it talks to, the card's output in step with machine time, and the
// controls hosts and tests use.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "machine/internal.h"
#include "machine/ports.h"

namespace intro::machine {
Machine* current_machine = nullptr;

namespace {

Host* host = nullptr;
Console* console = nullptr;

class NullHost final : public Host {
 public:
  bool live() const override { return false; }
  void Present(const Refresh&) override {}
};
NullHost null_host;

void OnCardIrq(void*, int irq) { RaiseIrq(irq); }

// Installs the time policy the host asks for; only a live machine has a second thread.
void FollowHost(Machine& m) {
  EndFastSyncs();
  const bool live = CurrentHostOrNull().live();
  m.time = live ? static_cast<MachineTime*>(&m.live_time) : &m.virtual_time;
  m.lock.set_active(live);
}

}  // namespace

Machine::Machine(const MachineConfig& machine_config)
    : config(machine_config), conventional(kConventionalBytes, 0), card(config.card_base) {
  if (config.fps <= 0) config.fps = kRetraceHz;
  InstallBiosHandlers(*this);
  initial_vectors = vectors;
  pic.set_mask(0, 0xB8);  // timer, keyboard, cascade and IRQ 6 live, as DOS leaves them
  pic.set_mask(1, 0x8D);
  initial_masks[0] = pic.mask(0);
  initial_masks[1] = pic.mask(1);
  // Fixed devices first: the card's ports never shadow them.
  bus.Attach(&pic);
  bus.Attach(&pit);
  bus.Attach(&keyboard);
  bus.Attach(&vga);
  bus.Attach(&card);
  card.SetIrqCallback(OnCardIrq, nullptr);
  card_rate = card.OutputRate();
}

void MakeMachine() { ResetMachine(); }
Host& CurrentHostOrNull() { return host != nullptr ? *host : null_host; }
Console* CurrentConsole() { return console; }

uint64_t MachineClock() { return M().now; }

int HostKeyboard() { return CurrentHostOrNull().NextScancode(MillisecondsOf(M().now)); }

Refresh BuildRefresh() {
  Machine& m = M();
  Refresh r{};
  r.ms = MillisecondsOf(m.now);
  r.scene = m.scene.c_str();
  r.index = m.refresh_index == 0 ? 0 : m.refresh_index - 1;
  m.vga.Scan(CurrentHostOrNull().wants_pixels(), &r);
  return r;
}

void Present() {
  Refresh r = BuildRefresh();
  if (r.layout != Layout::kText) CurrentHostOrNull().Present(r);
}

uint64_t BoundaryClock(uint64_t k) {
  const Machine& m = M();
  return static_cast<uint64_t>(std::llround(static_cast<long double>(k) * kPitHz / m.config.fps));
}

void RenderCardTo(uint64_t clock) {
  Machine& m = M();
  if (m.card_live) return;
  std::lock_guard guard(m.lock);
  const double rate = m.card.OutputRate();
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
    m.card.Render(buffer, n);
    m.card_frames += n;
    CurrentHostOrNull().CardAudio(buffer, n, SampleRate{Gf1::kClockHz, m.card.ActiveVoices()});
  }
}

// --- control.h -------------------------------------------------------------------------

void SetHost(Host* h) {
  host = h;
  if (current_machine != nullptr) FollowHost(*current_machine);
}

void SetConsole(Console* c) { console = c; }

void ResetMachine(const MachineConfig& config) {
  DropFastSyncs();
  delete current_machine;
  current_machine = nullptr;
  current_machine = new Machine(config);
  FollowHost(*current_machine);
}

void StartPortLog() { M().bus.StartLog(); }

std::vector<PortEvent> TakePortLog() {
  std::lock_guard guard(M().lock);
  return M().bus.TakeLog();
}

void StopPortLog() { M().bus.StopLog(); }

void SetKeyboardScancode(uint8_t code) { M().keyboard.set_scancode(code); }

void HoldEscape() { M().keyboard.HoldEscape(); }

double MachineMilliseconds() { return MillisecondsOf(M().now); }

void AdvanceMachineTime(double milliseconds) {
  Machine& m = M();
  EndFastSyncs();
  const uint64_t target = m.now + static_cast<uint64_t>(ClocksOf(milliseconds) + 0.5);
  while (BoundaryClock(m.refresh_index + 1) <= target) m.time->NextRefresh();
  m.now = target;
  RenderCardTo(m.now);
  DeliverTimer();
}

Gf1& Card() { return M().card; }

SampleRate CardOutputRate() { return {Gf1::kClockHz, M().card.ActiveVoices()}; }

InterruptFlagLock& InterruptLock() { return M().lock; }

void SetCardLive(bool live) { M().card_live = live; }

bool InterruptsDisabledHere() { return cli_held; }

Refresh CurrentRefresh() { return BuildRefresh(); }

void RenderCardLive(int16_t* out, int frames) {
  Machine& m = M();
  std::lock_guard guard(m.lock);
  m.card.Render(out, frames);
  m.card_frames += frames;
}

std::vector<std::string> AuditMachine() {
  Machine& m = M();
  std::vector<std::string> differences;
  for (int v = 0; v < 256; ++v) {
    if (m.vectors[v] != m.initial_vectors[v]) {
      differences.push_back("interrupt vector " + std::to_string(v) + " not restored");
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (m.pic.mask(i) != m.initial_masks[i]) {
      differences.push_back(std::string(i == 0 ? "master" : "slave") +
                            " interrupt mask not restored");
    }
  }
  if (m.pit.divisor() != m.initial_pit_divisor) {
    differences.push_back("timer divisor " + std::to_string(m.pit.divisor()) + " not restored");
  }
  return differences;
}

DacColour DacEntry(uint8_t index) {
  const auto& dac = M().vga.dac();
  return {dac[index * 3], dac[index * 3 + 1], dac[index * 3 + 2]};
}

uint32_t BiosTickCount() { return M().bios_ticks; }

}  // namespace intro::machine

// --- machine.h: the port instructions ---------------------------------------------------

namespace intro {
using machine::M;
using machine::PortEvent;

uint8_t In8(uint16_t port) {
  machine::Machine& m = M();
  if (port == kInputStatus) {
    // Waiting for the retrace may block on the host display: not with the lock held.
    const uint8_t value = m.bus.Read(port);
    std::lock_guard guard(m.lock);
    m.bus.Log(PortEvent::kIn8, port, value);
    return value;
  }
  std::lock_guard guard(m.lock);
  const uint8_t value = m.bus.Read(port);
  m.bus.Log(PortEvent::kIn8, port, value);
  return value;
}

void Out8(uint16_t port, uint8_t value) {
  machine::Machine& m = M();
  {
    std::lock_guard guard(m.lock);
    m.bus.Log(PortEvent::kOut8, port, value);
    m.bus.Write(port, value);
  }
  // A new mask or an end of interrupt may let a held request through.
  if (m.pic.Claims(port)) machine::MaybeDeliver();
}

void Out16(uint16_t port, uint16_t value) {
  machine::Machine& m = M();
  std::lock_guard guard(m.lock);
  m.bus.Log(PortEvent::kOut16, port, value);
  m.bus.Write16(port, value);
}

}  // namespace intro
