// A software GF1 wavetable synthesiser behind the card's I/O ports.
#ifndef INTRO_MACHINE_GF1_H_
#define INTRO_MACHINE_GF1_H_

#include <cstdint>

#include "machine/port_device.h"

namespace intro::machine {

class Gf1 : public PortDevice {
 public:
  // Called when the card raises its interrupt on system line `irq` (from the IRQ latch).
  using IrqCallback = void (*)(void* context, int irq);

  explicit Gf1(uint16_t base);

  // base+0x000..base+0x00F and base+0x100..base+0x107.
  bool Claims(uint16_t port) const override;
  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;
  void Out16(uint16_t port, uint16_t value) override;

  uint16_t base() const { return base_; }
  // The chip's output clock: the output rate is kClockHz / ActiveVoices().
  static constexpr int kClockHz = 617400;
  // 617,400 / active voices, in Hz (38,587.5 for 16).
  double OutputRate() const;
  int ActiveVoices() const;
  // Renders `frames` interleaved stereo frames at OutputRate. Timer 1 runs in step with
  // the output and the IRQ callback is made at the exact sample where it expires; the
  // callback may access the card's ports.
  void Render(int16_t* out, int frames);
  void SetIrqCallback(IrqCallback callback, void* context);
  // The system IRQ line programmed through the latch, or -1 before any latch write.
  int IrqLine() const;
  // Largest absolute output value before clamping since construction (for level checks).
  double PeakLevel() const;
  const uint8_t* Dram() const;

 private:
  struct State;
  uint16_t base_;
  State* state_;  // owned; see gf1.cc
 public:
  ~Gf1() override;
  Gf1(const Gf1&) = delete;
  Gf1& operator=(const Gf1&) = delete;
};

}  // namespace intro::machine

#endif  // INTRO_MACHINE_GF1_H_
