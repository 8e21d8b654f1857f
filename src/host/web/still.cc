// The site's preview picture: the show run in virtual time (no music) to the first
// refresh at or after a machine time, scaled sharp as the page scales it, written as
// raw 8-bit RGB. Built for node; the site's build turns it into preview.png.
//   node intro_still.js MS WIDTH HEIGHT OUT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "host/session.h"
#include "host/sharp_scaler.h"
#include "machine/control.h"
#include "machine/host_interface.h"

namespace intro::host {
namespace {

class StillConsole final : public machine::Console {
 public:
  void WriteByte(uint8_t) override {}
  uint8_t ReadKey() override { return 'n'; }
  void Problem(const std::string&) override {}
};

class StillHost final : public machine::Host {
 public:
  StillHost(double ms, int width, int height) : ms_(ms), width_(width), height_(height) {}
  bool live() const override { return false; }
  void Present(const machine::Refresh& refresh) override {
    if (taken() || refresh.ms < ms_) return;
    std::vector<uint32_t> pixels(static_cast<size_t>(width_) * height_);
    SharpScaler().Scale(refresh.pixels, refresh.width, refresh.height, refresh.dac, width_, height_,
                        pixels.data());
    rgb_.resize(pixels.size() * 3);
    ToRgb24(pixels.data(), pixels.size(), rgb_.data());
    machine::HoldEscape();  // nothing more to see: the show ends through its Esc path
  }
  bool taken() const { return !rgb_.empty(); }
  const std::vector<uint8_t>& rgb() const { return rgb_; }

 private:
  double ms_;
  int width_, height_;
  std::vector<uint8_t> rgb_;
};

}  // namespace
}  // namespace intro::host

int main(int argc, char** argv) {
  using namespace intro::host;
  if (argc != 5) {
    std::fprintf(stderr, "usage: intro_still MS WIDTH HEIGHT OUT\n");
    return 2;
  }
  const double ms = std::atof(argv[1]);
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  if (width < 1 || height < 1 || width > 4096 || height > 4096) {
    std::fprintf(stderr, "intro_still: %s x %s is not a picture size\n", argv[2], argv[3]);
    return 2;
  }
  StillHost host(ms, width, height);
  StillConsole console;
  {
    Session session(host, console, MachineConfigFor(std::nullopt));
    session.Run();
  }
  if (!host.taken()) {
    std::fprintf(stderr, "intro_still: the show ends before %s ms\n", argv[1]);
    return 1;
  }
  std::FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr ||
      std::fwrite(host.rgb().data(), 1, host.rgb().size(), out) != host.rgb().size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "intro_still: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
