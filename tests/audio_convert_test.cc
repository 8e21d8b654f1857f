// The sample-rate converter: pure tones through it at the card's rates, in chunks of
// every size, measured for images and aliases, pitch, timing and length.
#include "host/audio_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tone_measure.h"

namespace intro::host {
namespace {

using testing_support::Channel;
using testing_support::Decibels;
using testing_support::ToneAt;
using Rate = SampleRateConverter::Rate;

constexpr double kAmplitude = 16000;

// Two tones as stereo frames sampled at `rate`, starting at phase 0 at `t0` seconds.
std::vector<int16_t> Tones(Rate rate, double left_hz, double right_hz, int64_t frames,
                           double t0 = 0) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
  for (int64_t n = 0; n < frames; ++n) {
    const double t = t0 + static_cast<double>(n) * rate.denominator / rate.numerator;
    out[n * 2] =
        static_cast<int16_t>(std::lrint(kAmplitude * std::sin(2 * std::numbers::pi * left_hz * t)));
    out[n * 2 + 1] = static_cast<int16_t>(
        std::lrint(kAmplitude * std::sin(2 * std::numbers::pi * right_hz * t)));
  }
  return out;
}

void Feed(SampleRateConverter& converter, const std::vector<int16_t>& frames, Rate rate, int chunk,
          std::vector<int16_t>* out) {
  int16_t buffer[2 * 700];
  for (size_t at = 0; at < frames.size() / 2; at += chunk) {
    const int n = static_cast<int>(std::min<size_t>(chunk, frames.size() / 2 - at));
    converter.Put(frames.data() + at * 2, n, rate);
    for (int got; (got = converter.Take(buffer, 700)) > 0;)
      out->insert(out->end(), buffer, buffer + got * 2);
  }
}

void Drain(SampleRateConverter& converter, std::vector<int16_t>* out) {
  converter.Finish();
  int16_t buffer[2 * 700];
  for (int got; (got = converter.Take(buffer, 700)) > 0;)
    out->insert(out->end(), buffer, buffer + got * 2);
}

// Where a component at `hz` lands in a signal sampled at `rate`.
double Folded(double hz, double rate) {
  double f = std::fmod(std::abs(hz), rate);
  return f > rate / 2 ? rate - f : f;
}

struct ToneCase {
  Rate in;
  int out;
  double left_hz, right_hz;  // a tone beyond the output's band must vanish
};

constexpr Rate kSixteenVoices{617400, 16}, kFourteenVoices{617400, 14},
    kThirtyTwoVoices{617400, 32};

constexpr ToneCase kToneCases[] = {
    {kSixteenVoices, 48000, 1000, 6000},   {kSixteenVoices, 48000, 10000, 15000},
    {kFourteenVoices, 48000, 2500, 17000}, {kThirtyTwoVoices, 48000, 440, 7000},
    {kSixteenVoices, 44100, 3000, 12000},  {kSixteenVoices, 96000, 1000, 16000},
    {kSixteenVoices, 8000, 1000, 6000},
};

TEST(SampleRateConverter, TonesComeOutCleanExactInPitchAndLengthForEveryChunking) {
  for (const ToneCase& c : kToneCases) {
    const double in_hz = c.in.hz();
    const int64_t in_frames = static_cast<int64_t>(3 * in_hz);
    const std::vector<int16_t> input = Tones(c.in, c.left_hz, c.right_hz, in_frames);
    for (int chunk : {1, 256, 551, static_cast<int>(in_hz)}) {
      SCOPED_TRACE(::testing::Message() << in_hz << " Hz to " << c.out << " Hz, tones " << c.left_hz
                                        << "/" << c.right_hz << ", chunks of " << chunk);
      SampleRateConverter converter(c.out);
      std::vector<int16_t> out;
      Feed(converter, input, c.in, chunk, &out);
      Drain(converter, &out);

      const double expected = static_cast<double>(in_frames) * c.out / in_hz;
      EXPECT_NEAR(static_cast<double>(out.size() / 2), std::round(expected), 1.0);
      EXPECT_EQ(converter.frames_produced(), out.size() / 2);

      const size_t window = static_cast<size_t>(c.out);  // one second
      const size_t first = static_cast<size_t>(c.out / 4), second = first + window + c.out / 2;
      ASSERT_GE(out.size() / 2, second + window);
      for (int channel = 0; channel < 2; ++channel) {
        const std::vector<double> x = Channel(out, channel);
        const double hz = channel == 0 ? c.left_hz : c.right_hz;
        if (hz >= 0.45 * c.out) {
          // Beyond the output's band: filtered away, nothing aliased back.
          const double alias = Folded(hz, c.out);
          EXPECT_LT(Decibels(std::abs(ToneAt(x, first, window, alias, c.out)) / kAmplitude), -90)
              << "alias of " << hz << " at " << alias;
          continue;
        }
        const std::complex<double> a = ToneAt(x, first, window, hz, c.out);
        const std::complex<double> b = ToneAt(x, second, window, hz, c.out);
        EXPECT_NEAR(std::abs(a), kAmplitude, kAmplitude * 0.002);
        // In step with the input: a sine from phase 0 at time 0 reads -pi/2 everywhere.
        EXPECT_NEAR(std::arg(a), -std::numbers::pi / 2, 0.01);
        const double drift = std::remainder(std::arg(b) - std::arg(a), 2 * std::numbers::pi);
        const double measured = hz + drift / (2 * std::numbers::pi * (second - first) / c.out);
        EXPECT_NEAR(measured, hz, hz * 1e-4);
        // Images of the tone about every multiple of the input rate, wherever they fold.
        for (int k = 1; k <= 4; ++k) {
          for (double image : {k * in_hz - hz, k * in_hz + hz}) {
            const double at = Folded(image, c.out);
            if (std::abs(at - hz) < 20 || at < 20 || at > c.out / 2 - 20) continue;
            EXPECT_LT(Decibels(std::abs(ToneAt(x, first, window, at, c.out)) / kAmplitude), -90)
                << "image " << image << " at " << at;
          }
        }
      }
    }
  }
}

TEST(SampleRateConverter, ChunkingDoesNotChangeTheOutput) {
  const std::vector<int16_t> input = Tones(kSixteenVoices, 1234, 4321, 40000);
  std::vector<int16_t> whole;
  {
    SampleRateConverter converter(48000);
    Feed(converter, input, kSixteenVoices, 40000, &whole);
    Drain(converter, &whole);
  }
  for (int chunk : {1, 7, 256, 551}) {
    SampleRateConverter converter(48000);
    std::vector<int16_t> out;
    Feed(converter, input, kSixteenVoices, chunk, &out);
    Drain(converter, &out);
    EXPECT_EQ(out, whole) << "chunks of " << chunk;
  }
}

TEST(SampleRateConverter, RateChangeLosesAndRepeatsNoFrame) {
  // Half a second at 44,100 Hz (24,000 output frames exactly), then 2.5 s at the
  // 16-voice rate; the tone runs on through the change.
  constexpr double kHz = 1000;
  const std::vector<int16_t> before = Tones(kFourteenVoices, kHz, kHz, 22050);
  const int64_t after_frames = static_cast<int64_t>(2.5 * kSixteenVoices.hz());
  const std::vector<int16_t> after = Tones(kSixteenVoices, kHz, kHz, after_frames, 0.5);
  for (int chunk : {1, 256, 551}) {
    SCOPED_TRACE(::testing::Message() << "chunks of " << chunk);
    SampleRateConverter converter(48000);
    std::vector<int16_t> out;
    Feed(converter, before, kFourteenVoices, chunk, &out);
    Feed(converter, after, kSixteenVoices, chunk, &out);
    Drain(converter, &out);
    const double expected = 24000 + after_frames * 48000 / kSixteenVoices.hz();
    EXPECT_NEAR(static_cast<double>(out.size() / 2), std::round(expected), 1.0);
    // One frame lost or repeated would turn the phase by 0.13 rad.
    const std::vector<double> x = Channel(out, 0);
    for (size_t start : {size_t{2400}, size_t{36000}, size_t{96000}}) {
      const std::complex<double> tone = ToneAt(x, start, 19200, kHz, 48000);
      EXPECT_NEAR(std::arg(tone), -std::numbers::pi / 2, 0.03) << "at frame " << start;
      EXPECT_NEAR(std::abs(tone), kAmplitude, kAmplitude * 0.002) << "at frame " << start;
    }
  }
}

TEST(SampleRateConverter, LengthFollowsTheInputTimeWhateverItsSize) {
  // Short inputs too: a single frame, less than the filter's delay, nothing at all.
  for (int64_t frames : {int64_t{0}, int64_t{1}, int64_t{3}, int64_t{100}, int64_t{12345}}) {
    SampleRateConverter converter(48000);
    std::vector<int16_t> out;
    Feed(converter, Tones(kSixteenVoices, 500, 500, frames), kSixteenVoices, 64, &out);
    Drain(converter, &out);
    EXPECT_NEAR(static_cast<double>(out.size() / 2),
                std::round(frames * 48000 / kSixteenVoices.hz()), 1.0)
        << frames << " frames";
  }
}

TEST(SampleRateConverter, FinishedStreamCanGoOnWithoutLosingTime) {
  // Finish between two halves: the second half carries on from the exact input time.
  const std::vector<int16_t> input = Tones(kSixteenVoices, 800, 800, 77175);
  SampleRateConverter converter(48000);
  std::vector<int16_t> out;
  // 38,588 frames are 48,000.6 output frames: the fraction is carried, not dropped.
  const std::vector<int16_t> first(input.begin(), input.begin() + 38588 * 2);
  const std::vector<int16_t> second(input.begin() + 38588 * 2, input.end());
  Feed(converter, first, kSixteenVoices, 256, &out);
  Drain(converter, &out);
  Feed(converter, second, kSixteenVoices, 256, &out);
  Drain(converter, &out);
  EXPECT_EQ(out.size() / 2, 96000u);  // exactly two seconds
}

}  // namespace
}  // namespace intro::host
