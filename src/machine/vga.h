// The VGA: sequencer, graphics and CRT controller register files, the DAC with its
// auto-incrementing write index, the input status register, the 64 KiB window at
// A000h, and the BIOS mode set. The displayed layout is derived from the registers
// as the CRT controller fetches memory, not from a flag the program sets.
#ifndef INTRO_MACHINE_VGA_H_
#define INTRO_MACHINE_VGA_H_

#include <array>
#include <cstdint>
#include <vector>

#include "machine/host_interface.h"
#include "machine/port_device.h"

namespace intro::machine {

class Vga final : public PortDevice {
 public:
  // `wait_retrace` runs on a read of the input status port and returns its value once
  // the display stands at a retrace.
  explicit Vga(uint8_t (*wait_retrace)());

  bool Claims(uint16_t port) const override;
  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;

  // INT 10h AH=00h for modes 3 and 13h: the registers, and for 13h the cleared window
  // and the default palette.
  void SetMode(uint8_t mode);
  uint8_t mode() const { return mode_; }

  uint8_t* memory() { return vram_.data(); }
  const std::array<uint8_t, 768>& dac() const { return dac_; }

  // The layout and image the display shows now; the pixels are built only when
  // `with_pixels` (they stay valid until the next call).
  void Scan(bool with_pixels, Refresh* refresh);

 private:
  void LoadRegisters(const uint8_t* seq, const uint8_t* gc, const uint8_t* crt);

  uint8_t (*wait_retrace_)();
  uint8_t mode_ = 3;
  std::array<uint8_t, 0x10000> vram_{};
  std::array<uint8_t, 768> dac_{};
  uint8_t dac_index_ = 0;
  uint8_t dac_component_ = 0;
  uint8_t seq_index_ = 0, gc_index_ = 0, crt_index_ = 0;
  std::array<uint8_t, 8> seq_{};
  std::array<uint8_t, 16> gc_{};
  std::array<uint8_t, 32> crt_{};
  std::vector<uint8_t> image_ = std::vector<uint8_t>(320 * 400, 0);
};

// The default VGA palette loaded by a BIOS mode set (256 entries x 3, 6-bit).
const std::array<uint8_t, 768>& DefaultVgaPalette();

}  // namespace intro::machine

#endif  // INTRO_MACHINE_VGA_H_
