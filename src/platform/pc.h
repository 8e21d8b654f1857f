// Internals of the emulated PC shared by the platform files: the devices, machine
// time and the host back-end hooks. The show never includes this header.
#ifndef INTRO_PLATFORM_PC_H_
#define INTRO_PLATFORM_PC_H_

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gf1.h"
#include "platform/machine.h"
#include "platform/testing.h"

namespace intro::platform {

inline constexpr uint64_t kPitHz = 1193182;

// What a refresh shows: the 320-wide image in palette indices plus the DAC.
enum class Layout { kText, kMode13h, kLines400 };

struct Refresh {
  Layout layout;
  int width, height;      // 320x200 or 320x400
  const uint8_t* pixels;  // width * height palette indices
  const uint8_t* dac;     // 768 six-bit components
  double ms;              // machine time
  const char* scene;      // running scene, "" during the black wait
  uint64_t index;         // refresh number since the start
};

// Where refreshes, sound and input go. One host is installed at a time.
class Host {
 public:
  virtual ~Host() = default;
  // Live hosts follow the wall clock; virtual hosts let the platform move time.
  virtual bool live() const = 0;
  // Whether Present looks at the pixels (the platform skips building them if not).
  virtual bool wants_pixels() const { return true; }
  // A refresh is due. Live hosts may block here until the display's vsync.
  virtual void Present(const Refresh& refresh) = 0;
  // The display mode changed (3 = text, 0x13 = graphics).
  virtual void ModeChanged(uint8_t /*mode*/) {}
  // Card output for the interval machine time just advanced (virtual hosts only).
  virtual void CardAudio(const int16_t* /*frames*/, int /*count*/) {}
  // Scan code the keyboard controller holds at machine time `ms`, or -1 for none
  // from this host (the platform then keeps the last one).
  virtual int KeyboardAt(double /*ms*/) { return -1; }
  virtual void SceneStarted(const char* /*name*/, double /*ms*/) {}
  // Live hosts: milliseconds since start by the wall clock.
  virtual double WallMilliseconds() { return 0; }
  // Live hosts: sleep a little while a pure wait runs.
  virtual void Idle() {}
  // Live hosts without a display vsync: wait for the emulated 70 Hz retrace.
  virtual void WaitForRetrace() {}
};

// Installs the host used by ResetMachine's machine (not owned). Null: a virtual host
// that shows nothing (tests).
void SetHost(Host* host);
Host* CurrentHost();

// Terminal services the DOS console uses; replaced by the front end.
struct Console {
  virtual ~Console() = default;
  virtual void WriteByte(uint8_t c) = 0;
  virtual uint8_t ReadKey() = 0;  // character code
  virtual void Problem(const std::string& line) = 0;
};
void SetConsole(Console* console);

// The console of runs without a terminal (recordings, benchmarks, tests): answers the
// question with a fixed key, keeps what is written and the problem lines.
class FixedConsole final : public Console {
 public:
  explicit FixedConsole(char answer) : answer_(answer) {}
  void WriteByte(uint8_t c) override { written.push_back(static_cast<char>(c)); }
  uint8_t ReadKey() override {
    ++keys_read;
    return static_cast<uint8_t>(answer_);
  }
  void Problem(const std::string& line) override { problems.push_back(line); }

  std::string written;
  std::vector<std::string> problems;
  int keys_read = 0;

 private:
  char answer_;
};

// The one lock that stands for the processor's interrupt flag and guards the card.
// Only a live machine has a second thread (the audio callback); in virtual time there
// is nothing to exclude, and the lock costs nothing.
class InterruptFlagLock {
 public:
  void lock() {
    if (active_) mutex_.lock();
  }
  void unlock() {
    if (active_) mutex_.unlock();
  }
  // Set while no thread holds the lock (when a machine is built or a host installed).
  void set_active(bool active) { active_ = active; }

 private:
  bool active_ = false;
  std::recursive_mutex mutex_;
};
InterruptFlagLock& InterruptLock();

// The frame that a refresh would show now (for screenshots and tests).
Refresh CurrentRefresh();

// Card rendering driven by a live audio device: renders `frames` card frames with the
// machine's interrupt lock held (the audio thread calls this).
void RenderCardLive(int16_t* out, int frames);
// Live audio takes over card pacing; virtual time then no longer renders the card.
void SetCardLive(bool live);

// Whether the calling thread has interrupts disabled (holds the interrupt lock): a host
// switches between virtual and live time, or abandons a run, only where it has not.
bool InterruptsDisabledHere();

// The default VGA palette loaded by a BIOS mode set (256 entries x 3, 6-bit).
const std::array<uint8_t, 768>& DefaultVgaPalette();

// Signal handling: makes port 60h read Esc from now on (SIGINT, SIGTERM, window close).
void HoldEscape();

}  // namespace intro::platform

#endif  // INTRO_PLATFORM_PC_H_
