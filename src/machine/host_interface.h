// What the emulated PC needs from the machine it runs on: somewhere to show a refresh,
// a sound output in virtual time, the keyboard, the wall clock of live runs, and a
// text console for DOS. The machine defines these interfaces; hosts implement them.
#ifndef INTRO_MACHINE_HOST_INTERFACE_H_
#define INTRO_MACHINE_HOST_INTERFACE_H_

#include <cstdint>
#include <string>

#include "machine/ports.h"

namespace intro::machine {

// A sample rate in hertz as an exact fraction (the card's 38,587.5 Hz is 617,400 / 16).
struct SampleRate {
  int64_t numerator = 0;
  int64_t denominator = 1;
  double hz() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
  bool operator==(const SampleRate&) const = default;
};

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
  // Live hosts follow the wall clock; virtual hosts let the machine move time.
  virtual bool live() const = 0;
  // Whether Present looks at the pixels (the machine skips building them if not).
  virtual bool wants_pixels() const { return true; }
  // A refresh is due. Live hosts may block here until the display's vsync.
  virtual void Present(const Refresh& refresh) = 0;
  // The display mode changed (3 = text, 0x13 = graphics).
  virtual void ModeChanged(uint8_t /*mode*/) {}
  // Sound card output for the interval machine time just advanced (virtual hosts
  // only): `count` interleaved stereo frames at `rate`.
  virtual void CardAudio(const int16_t* /*frames*/, int /*count*/, SampleRate /*rate*/) {}
  // The keyboard's queue: takes the oldest scan code it has sent by machine time `ms`
  // and not yet handed to the controller, or returns -1 for none (the controller then
  // keeps its code). Asked at most once per frame, and only when the port may take one.
  virtual int NextScancode(double /*ms*/) { return -1; }
  virtual void SceneStarted(const char* /*name*/, double /*ms*/) {}
  // Live hosts: milliseconds since start by the wall clock.
  virtual double WallMilliseconds() { return 0; }
  // Live hosts: whether the wall clock is still before `ms`. Asked on every time read,
  // so hosts may answer from a cheaper clock than WallMilliseconds when sure.
  virtual bool WallBefore(double ms) { return WallMilliseconds() < ms; }
  // Live hosts: sleep a little while a pure wait runs.
  virtual void Idle() {}
  // Live hosts without a display vsync: wait for the emulated retrace (kRetraceHz).
  virtual void WaitForRetrace() {}
};

// The terminal behind DOS character output and the BIOS key read.
class Console {
 public:
  virtual ~Console() = default;
  virtual void WriteByte(uint8_t c) = 0;
  virtual uint8_t ReadKey() = 0;  // character code
  virtual void Problem(const std::string& line) = 0;
};

}  // namespace intro::machine

#endif  // INTRO_MACHINE_HOST_INTERFACE_H_
