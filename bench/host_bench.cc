// The host's per-frame work on frames of the show itself: PNG encoding (libdeflate
// against libpng's zlib), the live window's sharp scaler (vector path against the plain
// one) and the recorder's conversion to yuv420p.
#include <benchmark/benchmark.h>
#include <png.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/dac.h"
#include "host/files/png_encoder.h"
#include "host/fixed_console.h"
#include "host/record/yuv420.h"
#include "host/session.h"
#include "host/sharp_scaler.h"
#include "machine/control.h"
#include "support/plain_host.h"

namespace {

using intro::machine::Refresh;

struct Frame {
  int height = 0;
  std::vector<uint8_t> pixels;
  std::array<uint8_t, 768> dac{};
};

// The 200th refresh of every scene, taken from one virtual-time run of the show.
class CapturingHost final : public intro::machine::Host {
 public:
  bool live() const override { return false; }
  void Present(const Refresh& r) override {
    if (r.scene[0] == 0 || ++seen_[r.scene] != 200) return;
    Frame& f = frames[r.scene];
    f.height = r.height;
    f.pixels.assign(r.pixels, r.pixels + static_cast<size_t>(r.width) * r.height);
    std::memcpy(f.dac.data(), r.dac, 768);
  }
  std::map<std::string, Frame> frames;

 private:
  std::map<std::string, int> seen_;
};

const std::map<std::string, Frame>& ShowFrames() {
  static const std::map<std::string, Frame> frames = [] {
    CapturingHost host;
    intro::host::FixedConsole console('n');
    intro::host::Session session(host, console, intro::machine::MachineConfig());
    session.Run();
    return host.frames;
  }();
  return frames;
}

// Every scene's frame in turn, one per iteration.
template <typename Work>
void OverFrames(benchmark::State& state, Work work) {
  const auto& frames = ShowFrames();
  auto it = frames.begin();
  for (auto _ : state) {
    work(it->second);
    if (++it == frames.end()) it = frames.begin();
  }
}

void BM_PngLibdeflate(benchmark::State& state) {
  intro::host::IndexedPngEncoder encoder(static_cast<int>(state.range(0)));
  std::vector<uint8_t> bytes;
  size_t total = 0;
  OverFrames(state, [&](const Frame& f) {
    encoder.Encode(320, f.height, f.pixels.data(), f.dac.data(), &bytes);
    total += bytes.size();
  });
  state.counters["bytes"] = static_cast<double>(total) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PngLibdeflate)->Arg(1)->Arg(6)->Unit(benchmark::kMicrosecond);

// The former encoder: libpng, zlib level 3, into memory.
void BM_PngLibpngZlib3(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  size_t total = 0;
  OverFrames(state, [&](const Frame& f) {
    bytes.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
      png_set_write_fn(
          png, &bytes,
          [](png_structp p, png_bytep data, png_size_t n) {
            auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + n);
          },
          nullptr);
      png_set_compression_level(png, 3);
      png_set_IHDR(png, info, 320, f.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_color palette[256];
      for (int i = 0; i < 256; ++i) {
        palette[i] = {intro::host::Expand6(f.dac[i * 3]), intro::host::Expand6(f.dac[i * 3 + 1]),
                      intro::host::Expand6(f.dac[i * 3 + 2])};
      }
      png_set_PLTE(png, info, palette, 256);
      png_write_info(png, info);
      for (int y = 0; y < f.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(f.pixels.data() + y * 320));
      }
      png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    total += bytes.size();
  });
  state.counters["bytes"] = static_cast<double>(total) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PngLibpngZlib3)->Unit(benchmark::kMicrosecond);

template <bool kPlain>
void BM_SharpScale(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  intro::host::SharpScaler scaler;
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  OverFrames(state, [&](const Frame& f) {
    if (kPlain) {
      intro::host::ScalePlain(scaler, f.pixels.data(), 320, f.height, f.dac.data(), w, h,
                              out.data());
    } else {
      scaler.Scale(f.pixels.data(), 320, f.height, f.dac.data(), w, h, out.data());
    }
    benchmark::DoNotOptimize(out.data());
  });
}
BENCHMARK(BM_SharpScale<false>)
    ->Args({960, 720})
    ->Args({1600, 1200})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SharpScale<true>)->Args({960, 720})->Args({1600, 1200})->Unit(benchmark::kMicrosecond);

struct Planes {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(1600 * 1200 * 3 / 2);
  uint8_t* y() { return bytes.data(); }
  uint8_t* u() { return bytes.data() + 1600 * 1200; }
  uint8_t* v() { return bytes.data() + 1600 * 1200 * 5 / 4; }
};

void BM_Yuv420Direct(benchmark::State& state) {
  intro::host::IndexedToYuv420 direct;
  Planes p;
  OverFrames(state, [&](const Frame& f) {
    direct.Convert(f.pixels.data(), 320, f.height, f.dac.data(), 1600, 1200, p.y(), p.u(), p.v());
    benchmark::DoNotOptimize(p.bytes.data());
  });
}
BENCHMARK(BM_Yuv420Direct)->Unit(benchmark::kMicrosecond);

template <bool kPlain>
void BM_Yuv420FromScaled(benchmark::State& state) {
  intro::host::SharpScaler scaler;
  std::vector<uint32_t> rgb(1600 * 1200);
  Planes p;
  OverFrames(state, [&](const Frame& f) {
    scaler.Scale(f.pixels.data(), 320, f.height, f.dac.data(), 1600, 1200, rgb.data());
    (kPlain ? intro::host::RgbToYuv420Plain : intro::host::RgbToYuv420)(rgb.data(), 1600, 1200,
                                                                        1600, p.y(), p.u(), p.v());
    benchmark::DoNotOptimize(p.bytes.data());
  });
}
BENCHMARK(BM_Yuv420FromScaled<false>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Yuv420FromScaled<true>)->Unit(benchmark::kMicrosecond);

}  // namespace
