// How close a recording's decoded frames come to the sharp-scaled refreshes they were
// made from. Runs the show in virtual time as --record's video pass does (the first
// frame the black screen, then one per refresh) and either writes its yuv420p frames
// to standard output, or reads decoded yuv420p frames of the same size (those of the
// given stretches, in order) from standard input and compares each, turned back into
// RGB, with the refresh scaled to RGB.
//
//   record_quality emit|compare WIDTHxHEIGHT FPS FROM_S TO_S [FROM_S TO_S...]
//
// compare prints, for two ways a player brings chroma back to full size (each 2x2
// block's sample as it stands, and interpolated between samples sited as H.264 places
// them by default), the PSNR of the median frame, of the 5th percentile frame and of
// all frames' errors pooled; for the decoded frames and, beside them, for our own
// conversion before encoding. Then the least error any 4:2:0 planes could leave with
// chroma per block (while nothing clips), and the encoder's own loss: the decoded
// planes against the ones it was given.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "host/fixed_console.h"
#include "host/record/yuv420.h"
#include "host/session.h"
#include "host/sharp_scaler.h"
#include "host/virtual_host.h"

namespace intro::host {
namespace {

enum class Upsampling { kBlock, kInterpolated };

inline int Clamp(float v) { return std::clamp(static_cast<int>(v + 0.5f), 0, 255); }

// Sum of squared RGB differences between the planes (BT.601, limited range) and the
// reference pixels.
double SquaredError(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                    const uint32_t* reference, Upsampling upsampling) {
  const int cw = width / 2, ch = height / 2;
  std::vector<float> cb(width), cr(width);
  // One chroma row brought to full width: horizontally co-sited with even columns.
  auto widen = [&](const uint8_t* plane, int cy, float weight, std::vector<float>& out) {
    const uint8_t* row = plane + std::clamp(cy, 0, ch - 1) * cw;
    for (int x = 0; x < width; ++x) {
      const int a = x / 2, b = std::min(x / 2 + 1, cw - 1);
      const float value = upsampling == Upsampling::kBlock || x % 2 == 0
                              ? static_cast<float>(row[a])
                              : 0.5f * static_cast<float>(row[a] + row[b]);
      out[x] += weight * (value - 128);
    }
  };
  double sum = 0;
  for (int row = 0; row < height; ++row) {
    std::fill(cb.begin(), cb.end(), 0.0f);
    std::fill(cr.begin(), cr.end(), 0.0f);
    const int cy = row / 2;
    if (upsampling == Upsampling::kBlock) {
      widen(u, cy, 1, cb);
      widen(v, cy, 1, cr);
    } else {
      // Vertically between the two rows of each pair.
      const int other = row % 2 == 0 ? cy - 1 : cy + 1;
      widen(u, cy, 0.75f, cb);
      widen(u, other, 0.25f, cb);
      widen(v, cy, 0.75f, cr);
      widen(v, other, 0.25f, cr);
    }
    const uint8_t* luma = y + static_cast<long>(row) * width;
    const uint32_t* ref = reference + static_cast<long>(row) * width;
    int64_t row_sum = 0;
    for (int x = 0; x < width; ++x) {
      const float l = 1.164f * static_cast<float>(luma[x] - 16);
      const uint32_t p = ref[x];
      const int dr = Clamp(l + 1.596f * cr[x]) - static_cast<int>(p >> 16 & 0xFF);
      const int dg = Clamp(l - 0.392f * cb[x] - 0.813f * cr[x]) - static_cast<int>(p >> 8 & 0xFF);
      const int db = Clamp(l + 2.017f * cb[x]) - static_cast<int>(p & 0xFF);
      row_sum += dr * dr + dg * dg + db * db;
    }
    sum += static_cast<double>(row_sum);
  }
  return sum;
}

// The least any 4:2:0 planes can leave with chroma per block and free per-pixel luma,
// as long as nothing clips: each pixel's difference from its block's mean, less the part
// along grey.
double BlockFloor(const uint32_t* reference, int width, int height) {
  double sum = 0;
  for (int row = 0; row + 1 < height; row += 2) {
    for (int x = 0; x + 1 < width; x += 2) {
      const uint32_t p[4] = {reference[row * width + x], reference[row * width + x + 1],
                             reference[(row + 1) * width + x],
                             reference[(row + 1) * width + x + 1]};
      double mean[3] = {};
      for (uint32_t q : p) {
        for (int c = 0; c < 3; ++c) mean[c] += (q >> (16 - 8 * c) & 0xFF) / 4.0;
      }
      for (uint32_t q : p) {
        double squares = 0, total = 0;
        for (int c = 0; c < 3; ++c) {
          const double d = (q >> (16 - 8 * c) & 0xFF) - mean[c];
          squares += d * d;
          total += d;
        }
        sum += squares - total * total / 3;
      }
    }
  }
  return sum;
}

struct Figures {
  std::vector<double> frames;   // per-frame squared error
  std::vector<int64_t> number;  // and which video frame it was
  void Print(const char* what, double samples) const {
    if (frames.empty()) return;
    auto psnr = [&](double error) {
      return error <= 0 ? 99.0 : std::min(99.0, 10 * std::log10(255.0 * 255.0 * samples / error));
    };
    std::vector<double> per_frame;
    double total = 0;
    for (double e : frames) {
      per_frame.push_back(psnr(e));
      total += e;
    }
    std::vector<size_t> worst(frames.size());
    for (size_t i = 0; i < worst.size(); ++i) worst[i] = i;
    std::sort(worst.begin(), worst.end(),
              [&](size_t a, size_t b) { return frames[a] > frames[b]; });
    std::sort(per_frame.begin(), per_frame.end());
    std::printf("%-34s median %6.2f dB, 5th percentile %6.2f dB, pooled %6.2f dB (%zu frames)\n",
                what, per_frame[per_frame.size() / 2], per_frame[per_frame.size() / 20],
                10 * std::log10(255.0 * 255.0 * samples * static_cast<double>(frames.size()) /
                                std::max(total, 1e-9)),
                frames.size());
    std::printf("  worst:");
    for (size_t i = 0; i < std::min<size_t>(5, worst.size()); ++i) {
      std::printf(" frame %lld %.2f dB;", static_cast<long long>(number[worst[i]]),
                  psnr(frames[worst[i]]));
    }
    std::printf("\n");
  }
};

class QualitySink final : public Sink {
 public:
  struct Range {
    int64_t from, to;  // video frames [from, to)
  };
  QualitySink(bool emit, int width, int height, std::vector<Range> ranges)
      : emit_(emit), width_(width), height_(height), ranges_(std::move(ranges)) {
    const size_t area = static_cast<size_t>(width) * height;
    ours_.assign(area * 3 / 2, 128);
    std::fill(ours_.begin(), ours_.begin() + static_cast<long>(area), 16);
    decoded_.resize(area * 3 / 2);
    reference_.assign(area, 0);
    Put();  // the black screen
  }
  void Frame(const machine::Refresh& r) override {
    const size_t area = static_cast<size_t>(width_) * height_;
    if (Wanted(frame_)) {
      scaler_.Scale(r.pixels, r.width, r.height, r.dac, width_, height_, reference_.data());
      if (IndexedToYuv420::Fits(r.width, r.height, width_, height_)) {
        direct_.Convert(r.pixels, r.width, r.height, r.dac, width_, height_, ours_.data(),
                        ours_.data() + area, ours_.data() + area + area / 4);
      } else {
        RgbToYuv420(reference_.data(), width_, height_, width_, ours_.data(), ours_.data() + area,
                    ours_.data() + area + area / 4);
      }
    }
    Put();
  }
  void Print() const {
    const double samples = 3.0 * width_ * height_;
    decoded_block_.Print("decoded, chroma per block:", samples);
    decoded_interpolated_.Print("decoded, chroma interpolated:", samples);
    ours_block_.Print("before encoding, per block:", samples);
    ours_interpolated_.Print("before encoding, interpolated:", samples);
    floor_.Print("4:2:0 floor, per block:", samples);
    encoder_.Print("encoder alone (YUV planes):", 1.5 * width_ * height_);
  }
  int64_t wanted() const { return wanted_; }
  int64_t compared() const { return compared_; }

 private:
  bool Wanted(int64_t frame) const {
    for (const Range& r : ranges_) {
      if (frame >= r.from && frame < r.to) return true;
    }
    return false;
  }
  void Put() {
    const int64_t frame = frame_++;
    const size_t area = static_cast<size_t>(width_) * height_;
    if (emit_) {
      if (Wanted(frame)) std::fwrite(ours_.data(), 1, ours_.size(), stdout);
      return;
    }
    if (!Wanted(frame)) return;
    ++wanted_;
    if (short_input_) return;
    if (std::fread(decoded_.data(), 1, decoded_.size(), stdin) != decoded_.size()) {
      short_input_ = true;
      return;
    }
    ++compared_;
    if (frame == 0) std::fill(reference_.begin(), reference_.end(), 0);
    for (Figures* f : {&decoded_block_, &decoded_interpolated_, &ours_block_, &ours_interpolated_,
                       &floor_, &encoder_}) {
      f->number.push_back(frame);
    }
    const uint8_t* d = decoded_.data();
    const uint8_t* o = ours_.data();
    const uint32_t* ref = reference_.data();
    const int w = width_, h = height_;
    // The interpolated figures take longest: they run beside the others.
    auto decoded_interpolated = std::async(std::launch::async, [&] {
      return SquaredError(d, d + area, d + area * 5 / 4, w, h, ref, Upsampling::kInterpolated);
    });
    auto ours_interpolated = std::async(std::launch::async, [&] {
      return SquaredError(o, o + area, o + area * 5 / 4, w, h, ref, Upsampling::kInterpolated);
    });
    floor_.frames.push_back(BlockFloor(ref, w, h));
    decoded_block_.frames.push_back(
        SquaredError(d, d + area, d + area * 5 / 4, w, h, ref, Upsampling::kBlock));
    ours_block_.frames.push_back(
        SquaredError(o, o + area, o + area * 5 / 4, w, h, ref, Upsampling::kBlock));
    double planes = 0;
    for (size_t i = 0; i < decoded_.size(); ++i) {
      const int e = d[i] - o[i];
      planes += e * e;
    }
    encoder_.frames.push_back(planes);
    decoded_interpolated_.frames.push_back(decoded_interpolated.get());
    ours_interpolated_.frames.push_back(ours_interpolated.get());
  }

  bool emit_;
  int width_, height_;
  std::vector<Range> ranges_;
  int64_t frame_ = 0, wanted_ = 0, compared_ = 0;
  bool short_input_ = false;
  SharpScaler scaler_;
  IndexedToYuv420 direct_;
  std::vector<uint8_t> ours_, decoded_;
  std::vector<uint32_t> reference_;
  Figures decoded_block_, decoded_interpolated_, ours_block_, ours_interpolated_, floor_;
  Figures encoder_;  // decoded planes against ours, Y, U and V alike
};

}  // namespace
}  // namespace intro::host

int main(int argc, char** argv) {
  using namespace intro::host;
  int width = 0, height = 0;
  double fps = 0;
  bool ok = argc >= 6 && argc % 2 == 0 &&
            (std::strcmp(argv[1], "emit") == 0 || std::strcmp(argv[1], "compare") == 0) &&
            std::sscanf(argv[2], "%dx%d", &width, &height) == 2 && width >= 2 && height >= 2 &&
            width % 2 == 0 && height % 2 == 0 && std::sscanf(argv[3], "%lf", &fps) == 1 && fps > 0;
  std::vector<QualitySink::Range> ranges;
  for (int i = 4; ok && i + 1 < argc; i += 2) {
    double from_s = 0, to_s = 0;
    ok = std::sscanf(argv[i], "%lf", &from_s) == 1 && std::sscanf(argv[i + 1], "%lf", &to_s) == 1 &&
         from_s >= 0 && to_s > from_s;
    ranges.push_back({std::llround(from_s * fps), std::llround(to_s * fps)});
  }
  if (!ok) {
    std::fprintf(
        stderr,
        "usage: record_quality emit|compare WIDTHxHEIGHT FPS FROM_S TO_S [FROM_S TO_S...]\n");
    return 2;
  }
  const bool emit = argv[1][0] == 'e';
  QualitySink sink(emit, width, height, std::move(ranges));
  VirtualHost::Options options;
  options.sinks = {&sink};
  VirtualHost host(options);
  FixedConsole console('y');
  Session session(host, console, HostMachineConfig(fps));
  session.Run();
  std::fflush(stdout);
  if (!emit) {
    std::printf("%lld decoded frames compared, of %lld the run made in the stretch\n",
                static_cast<long long>(sink.compared()), static_cast<long long>(sink.wanted()));
    sink.Print();
  }
  return 0;
}
