// The show's sound file, whole: it lasts the machine time of the show, which is the
// show's length as the host knows it, and carries nothing above the card's own band.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/files/wav_sink.h"
#include "host/fixed_console.h"
#include "host/session.h"
#include "host/virtual_host.h"
#include "host/virtual_pass.h"
#include "host/watch.h"
#include "machine/control.h"
#include "tone_measure.h"

namespace intro {
namespace {

namespace fs = std::filesystem;

class LastRefresh final : public host::Sink {
 public:
  bool wants_pixels() const override { return false; }
  void Frame(const machine::Refresh& refresh) override { ms = refresh.ms; }
  double ms = 0;
};

struct Wav {
  uint32_t rate = 0;
  std::vector<int16_t> frames;  // interleaved stereo
};

Wav ReadWav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wav wav;
  // Too short for a header: rate stays 0, which the caller's check for 48000 rejects.
  if (bytes.size() < 44) return wav;
  uint32_t data = 0;
  std::memcpy(&wav.rate, bytes.data() + 24, 4);
  std::memcpy(&data, bytes.data() + 40, 4);
  // The stated data size is capped by the bytes present, so the copy below cannot run past the
  // buffer.
  wav.frames.resize(std::min<size_t>(data, bytes.size() - 44) / 2);
  std::memcpy(wav.frames.data(), bytes.data() + 44, wav.frames.size() * 2);
  return wav;
}

TEST(ShowSound, WavLastsTheShowAndHasNothingAboveTheCardsBand) {
  const fs::path path =
      fs::temp_directory_path() / ("intro-show-sound-" + std::to_string(getpid()) + ".wav");
  LastRefresh last;
  {
    host::WavSink wav(path.string(), 48000);
    const std::vector<host::Sink*> sinks = {&wav, &last};
    ASSERT_EQ(host::OpenSinks(sinks), "");
    host::VirtualHost::Options options;
    options.sinks = sinks;
    host::VirtualHost host(options);
    host::FixedConsole console('y');
    machine::MachineConfig config;
    config.fps = 70;
    {
      host::Session session(host, console, config);
      EXPECT_EQ(session.Run(), 0);
    }
    ASSERT_EQ(host::CloseSinks(sinks), "");
  }
  const Wav wav = ReadWav(path);
  fs::remove(path);
  ASSERT_EQ(wav.rate, 48000u);
  const double seconds = static_cast<double>(wav.frames.size() / 2) / wav.rate;
  ASSERT_GT(last.ms, 150000);  // the whole show ran
  EXPECT_NEAR(seconds * 1000, last.ms, 20);
  // The show's length that progress lines and the web page's display count against.
  EXPECT_NEAR(last.ms, host::kShowMilliseconds, 1000.0 / kRetraceHz);

  // Between 20 s and 140 s the music plays throughout.
  for (int channel = 0; channel < 2; ++channel) {
    const std::vector<double> x = testing_support::Channel(wav.frames, channel);
    EXPECT_LT(testing_support::PowerAboveDb(x, 20 * 48000, 140 * 48000, 19600, 48000), -70)
        << "channel " << channel;
  }
}

}  // namespace
}  // namespace intro
