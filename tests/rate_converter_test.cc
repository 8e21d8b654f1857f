// The fixed-ratio converter of the web page: pure tones at the card's rates to the
// page's usual output rates, measured for images, pitch, phase and length.
#include "host/rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "tone_measure.h"

namespace intro::host {
namespace {

using testing_support::Decibels;
using testing_support::ToneAt;

constexpr double kAmplitude = 16000;

// Both tones must lie below half the card's rate: 32 voices give 19,293.75 Hz, so that row's right
// tone stays at 7,000 Hz, under 9,646.9.
struct Case {
  int voices;  // the card's rate is 617,400 / voices
  int out;
  double left_hz, right_hz;
};

// 14 voices give exactly 44,100 Hz, so the fourth row converts one to one and the others change
// the rate.
constexpr Case kCases[] = {
    {16, 48000, 1000, 15000}, {16, 44100, 440, 12000}, {14, 48000, 2500, 17000},
    {14, 44100, 5000, 9000},  {32, 48000, 300, 7000},
};

// Both sines start from phase 0 at frame 0; the phase check on the output depends on it.
std::vector<int16_t> Tones(double rate, double left_hz, double right_hz, int frames) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
  for (int n = 0; n < frames; ++n) {
    const double t = n / rate;
    out[2 * n] =
        static_cast<int16_t>(std::lrint(kAmplitude * std::sin(2 * std::numbers::pi * left_hz * t)));
    out[2 * n + 1] = static_cast<int16_t>(
        std::lrint(kAmplitude * std::sin(2 * std::numbers::pi * right_hz * t)));
  }
  return out;
}

// Scaling by 32768 brings the floats back to 16-bit units, so a measured tone compares directly
// with kAmplitude.
std::vector<double> Channel(const std::vector<float>& stereo, int channel) {
  std::vector<double> out(stereo.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = stereo[2 * i + channel] * 32768.0;
  return out;
}

TEST(RateConverter, TonesComeOutCleanInPitchInStepAndOfTheRightLength) {
  for (const Case& c : kCases) {
    const double in_hz = 617400.0 / c.voices;
    const int in_frames = static_cast<int>(3 * in_hz);
    const std::vector<int16_t> input = Tones(in_hz, c.left_hz, c.right_hz, in_frames);
    // Each chunk size gets a fresh converter, from one frame per call to the whole input in one.
    for (int chunk : {1, 551, in_frames}) {
      SCOPED_TRACE(testing::Message()
                   << in_hz << " Hz to " << c.out << " Hz in chunks of " << chunk);
      RateConverter converter(617400, c.voices, c.out);
      std::vector<float> out;
      // Every call gets the same vector, which must end up holding the output of them all. The
      // last chunk is cut to the frames left.
      for (int at = 0; at < in_frames; at += chunk) {
        converter.Convert(input.data() + 2 * at, std::min(chunk, in_frames - at), &out);
      }
      // All but the filter's trailing half: at most 32 input frames' worth.
      const double expected = static_cast<double>(in_frames) * c.out / in_hz;
      EXPECT_LE(out.size() / 2, expected);
      // At 16 voices to 48,000 Hz, 32 input frames are about 39.8 output frames; the extra 1
      // allows for rounding to whole frames.
      EXPECT_GE(out.size() / 2, expected - 32 * c.out / in_hz - 1);
      EXPECT_EQ(converter.frames_produced(), out.size() / 2);

      // Windows last one second, starting 0.25 s and 1.75 s in, so the second ends at 2.75 s of
      // the 3 s and both keep clear of the ends.
      const size_t window = static_cast<size_t>(c.out), first = window / 4,
                   second = first + window + window / 2;
      ASSERT_GE(out.size() / 2, second + window);
      for (int channel = 0; channel < 2; ++channel) {
        const std::vector<double> x = Channel(out, channel);
        const double hz = channel == 0 ? c.left_hz : c.right_hz;
        const std::complex<double> a = ToneAt(x, first, window, hz, c.out);
        const std::complex<double> b = ToneAt(x, second, window, hz, c.out);
        EXPECT_NEAR(std::abs(a), kAmplitude, kAmplitude * 0.002) << hz;
        // Output frame n stands for input time n / out: a sine from phase 0 reads -pi/2.
        EXPECT_NEAR(std::arg(a), -std::numbers::pi / 2, 0.01) << hz;
        // The phase gained between windows 1.5 s apart shows the pitch error; remainder folds it
        // to within half a turn, so a wrap past pi doesn't count as drift.
        const double drift = std::remainder(std::arg(b) - std::arg(a), 2 * std::numbers::pi);
        EXPECT_NEAR(hz + drift / (2 * std::numbers::pi * (second - first) / c.out), hz, hz * 1e-4);
        for (int k = 1; k <= 3; ++k) {
          for (double image : {k * in_hz - hz, k * in_hz + hz}) {
            // Folds the image into the output's band: 38,587.5 - 1,000 = 37,587.5 Hz lands at
            // 48,000 - 37,587.5 = 10,412.5 Hz.
            double at = std::fmod(image, c.out);
            if (at > c.out / 2.0) at = c.out - at;
            // An image that lands on the tone can't be told from it: at 44,100 to 44,100 Hz the
            // first image of 5,000 Hz folds back to 5,000.
            if (std::abs(at - hz) < 20 || at < 20 || at > c.out / 2.0 - 20) continue;
            EXPECT_LT(Decibels(std::abs(ToneAt(x, first, window, at, c.out)) / kAmplitude), -90)
                << "image " << image << " of " << hz << " at " << at;
          }
        }
      }
    }
  }
}

TEST(RateConverter, ChunkingDoesNotChangeTheOutput) {
  const std::vector<int16_t> input = Tones(38587.5, 1234, 4321, 20000);
  RateConverter whole(617400, 16, 48000), pieces(617400, 16, 48000);
  std::vector<float> a, b;
  whole.Convert(input.data(), 20000, &a);
  // Chunks run 1, 38, 75 and on, never above 736; `at` advances by the old size before the next
  // one is worked out.
  for (int at = 0, chunk = 1; at < 20000; at += chunk, chunk = chunk % 700 + 37) {
    pieces.Convert(input.data() + 2 * at, std::min(chunk, 20000 - at), &b);
  }
  // Exact equality, with no tolerance: a call boundary may not alter even the last bit of a
  // sample.
  EXPECT_EQ(a, b);
}

TEST(RateConverter, SilenceStaysSilentAndASteadyLevelKeepsItsValue) {
  std::vector<int16_t> input(2 * 4000, 0);
  RateConverter converter(617400, 16, 48000);
  std::vector<float> out;
  converter.Convert(input.data(), 4000, &out);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  for (int n = 0; n < 4000; ++n) {
    input[2 * n] = 32767;
    input[2 * n + 1] = -32768;
  }
  // Only the vector is emptied; the converter still remembers the silence, so the next output
  // begins with a step up to the level.
  out.clear();
  converter.Convert(input.data(), 4000, &out);
  // Reading from the halfway point leaves out the filter's response to that step.
  for (size_t i = out.size() / 2; i + 1 < out.size(); i += 2) {
    ASSERT_NEAR(out[i], 32767 / 32768.0, 1e-5) << i;
    ASSERT_NEAR(out[i + 1], -1.0, 1e-5) << i;
  }
}

}  // namespace
}  // namespace intro::host
