// --record through the real ffmpeg: streams, size, rate, chapters and duration of a
// short recording, and the failures that must leave no file behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/sharp_scaler.h"
#include "host/virtual_pass.h"
#include "machine/host_interface.h"

namespace {

namespace fs = std::filesystem;

// Returns what the command prints, with stderr merged in so failures can show it. *code gets the
// exit status, or -1 if a signal ended the command; if popen fails, it is left as it was.
std::string Capture(const std::string& command, int* code) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  // Appending by count keeps zero bytes, which raw samples contain. Reading to the end before
  // pclose keeps a talkative command from blocking on a full pipe.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// The && makes the status 0 only when both tools are found, since the tests record with one and
// inspect with the other.
bool HaveFfmpeg() {
  int code = 0;
  Capture("command -v ffmpeg && command -v ffprobe", &code);
  return code == 0;
}

// The process id in the directory name keeps test processes running at once apart. TearDown also
// runs after a failed ASSERT, so recordings don't pile up.
class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("intro-record-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(RecordTest, ShortRecordingHasBothStreamsAndOneChapterPerScene) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path video = dir_ / "show.mp4";
  int code = -1;
  // Esc at 16 s: the opening and first object scenes, then the orderly end.
  const std::string out = Capture(std::string(INTRO_BINARY) + " --record " + video.string() +
                                      " --size 320x240 --fps 30 --scancodes 16000:01",
                                  &code);
  ASSERT_EQ(code, 0) << out;
  ASSERT_TRUE(fs::exists(video));
  // The partial name is where an unfinished recording would show; a completed run must not leave
  // it beside the final file.
  EXPECT_FALSE(fs::exists(video.string() + ".partial.mp4"));
  // nw=1 drops the section wrappers, leaving plain key=value lines that the checks below can
  // search for.
  const std::string probe = Capture(
      "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,r_frame_rate:"
      "format=duration:chapter_tags=title -of default=nw=1 " +
          video.string(),
      &code);
  ASSERT_EQ(code, 0) << probe;
  // ffprobe prints fields in its own order, not the order asked for, so codec_name comes before
  // codec_type here.
  EXPECT_NE(probe.find("codec_name=h264\ncodec_type=video\nwidth=320\nheight=240\n"
                       "r_frame_rate=30/1"),
            std::string::npos)
      << probe;
  EXPECT_NE(probe.find("codec_name=aac\ncodec_type=audio"), std::string::npos) << probe;
  EXPECT_NE(probe.find("TAG:title=opening\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("TAG:title=first-object\n"), std::string::npos) << probe;
  // Duration is requested for the container alone, so the first match is the whole file's; adding
  // 9 steps over the text "duration=".
  const size_t at = probe.find("duration=");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(std::stod(probe.substr(at + 9)), 16.0, 1.0) << probe;
}

// The bytes are copied in the machine's own order, which fits s16le data on a little-endian host.
// An odd last byte is dropped.
std::vector<int16_t> Samples(const std::string& bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// The first frame of interleaved stereo `x` louder than `level`.
size_t FirstAbove(const std::vector<int16_t>& x, int level) {
  // Either channel can trigger the match; i / 2 turns the sample index into a frame index, so
  // samples 6 and 7 both give frame 3.
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::abs(x[i]) > level) return i / 2;
  }
  // With nothing loud enough the result is the frame count, so a silent track reads as a very late
  // onset, not as one at 0.
  return x.size() / 2;
}

TEST_F(RecordTest, SoundLastsAsLongAsThePictureAndStartsWithIt) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path video = dir_ / "show.mp4";
  const fs::path wav = dir_ / "show.wav";
  // Both runs share these options, so the WAV and the video cover the same stretch of the show.
  const std::string run = " --fps 30 --scancodes 5000:01";
  int code = -1;
  std::string out = Capture(
      std::string(INTRO_BINARY) + " --record " + video.string() + " --size 320x240" + run, &code);
  ASSERT_EQ(code, 0) << out;
  out = Capture(std::string(INTRO_BINARY) + " --wav " + wav.string() + run, &code);
  ASSERT_EQ(code, 0) << out;
  std::vector<double> durations;
  // Each stream is asked for its own length, as the container's single duration would hide a
  // mismatch. csv=p=0 prints the bare number, ready for stod.
  for (const char* stream : {"v:0", "a:0"}) {
    out = Capture("ffprobe -v error -select_streams " + std::string(stream) +
                      " -show_entries stream=duration -of csv=p=0 " + video.string(),
                  &code);
    ASSERT_EQ(code, 0) << out;
    durations.push_back(std::stod(out));
  }
  EXPECT_GT(durations[0], 5.0);
  // The allowed difference is one picture frame at 30 fps.
  EXPECT_NEAR(durations[1], durations[0], 1.0 / 30);

  // The first note: at the same sample in the file and in the decoded track.
  const std::vector<int16_t> card = Samples(ReadBytes(wav).substr(44));
  // Capture merges stderr into the result, so -v quiet is needed: any log text would be taken for
  // samples and shift the onset.
  const std::vector<int16_t> track = Samples(
      Capture("ffmpeg -v quiet -i " + video.string() + " -f s16le -ac 2 -ar 48000 -", &code));
  ASSERT_EQ(code, 0);
  int peak = 0;
  // Looks for the peak in the first five seconds at most: 48,000 frames of two samples, times 5.
  for (size_t i = 0; i < std::min<size_t>(card.size(), 48000 * 2 * 5); ++i) {
    peak = std::max(peak, std::abs(static_cast<int>(card[i])));
  }
  // Guards the threshold below: in a near-silent file a tenth of the peak would be close to 0 and
  // noise would count as the first note.
  ASSERT_GT(peak, 1000);
  const size_t onset = FirstAbove(card, peak / 10);
  EXPECT_LT(onset, 48000u * 2);
  // Both onsets use the WAV's threshold, since the decoded track is lossy and its own peak may
  // differ. 48 frames are 1 ms.
  EXPECT_NEAR(static_cast<double>(FirstAbove(track, peak / 10)), static_cast<double>(onset), 48.0);
}

TEST_F(RecordTest, SoundTrackAtTheRateAskedFor) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // AAC where it carries the rate; other rates go in losslessly rather than resampled.
  const struct {
    const char* rate;
    const char* codec;
  } kCases[] = {{"44100", "aac"}, {"96000", "aac"}, {"192000", "alac"}, {"37800", "alac"}};
  for (const auto& c : kCases) {
    const fs::path video = dir_ / (std::string(c.rate) + ".mp4");
    int code = -1;
    std::string out = Capture(std::string(INTRO_BINARY) + " --record " + video.string() +
                                  " --size 320x240 --fps 30 --scancodes 2000:01 --rate " + c.rate,
                              &code);
    ASSERT_EQ(code, 0) << out;
    out = Capture(
        "ffprobe -v error -select_streams a:0 -show_entries "
        "stream=codec_name,sample_rate -of csv=p=0 " +
            video.string(),
        &code);
    // The whole output is compared, for example "aac,44100" and a newline, so a stray warning from
    // ffprobe fails the test too.
    EXPECT_EQ(out, std::string(c.codec) + "," + c.rate + "\n");
  }
}

// A span within a scene: a frame per refresh of it, the running scene's chapter at the
// start, and the span's sound as --wav writes it, in step.
TEST_F(RecordTest, TrimmedRecordingIsTheSpanWithItsSoundAndScene) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path video = dir_ / "span.mp4";
  const fs::path wav = dir_ / "span.wav";
  const std::string span = " --from necessity+1 --to necessity+3";
  int code = -1;
  std::string out = Capture(
      std::string(INTRO_BINARY) + " --record " + video.string() + " --size 320x240 --fps 70" + span,
      &code);
  ASSERT_EQ(code, 0) << out;
  out = Capture(std::string(INTRO_BINARY) + " --wav " + wav.string() + span, &code);
  ASSERT_EQ(code, 0) << out;
  out = Capture(
      "ffprobe -v error -show_entries stream=nb_frames:chapter=start_time:chapter_tags=title "
      "-of default=nw=1 " +
          video.string(),
      &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("nb_frames=140\n"), 0u) << out;
  EXPECT_NE(out.find("start_time=0.000000\nTAG:title=necessity\n"), std::string::npos) << out;

  const std::vector<int16_t> card = Samples(ReadBytes(wav).substr(44));
  const std::vector<int16_t> track = Samples(
      Capture("ffmpeg -v quiet -i " + video.string() + " -f s16le -ac 2 -ar 48000 -", &code));
  ASSERT_EQ(code, 0);
  ASSERT_EQ(card.size(), 2u * 96000);
  ASSERT_GE(track.size(), card.size());
  // The same music at the same samples: AAC's loss leaves them closely correlated.
  double both = 0, card_power = 0, track_power = 0;
  for (size_t i = 0; i < card.size(); ++i) {
    both += static_cast<double>(card[i]) * track[i];
    card_power += static_cast<double>(card[i]) * card[i];
    track_power += static_cast<double>(track[i]) * track[i];
  }
  ASSERT_GT(card_power, 0);
  EXPECT_GT(both / std::sqrt(card_power * track_power), 0.95);
}

// There is no HaveFfmpeg skip here: the "cannot write" error is expected whether or not ffmpeg is
// installed, and the second run hides ffmpeg itself.
TEST_F(RecordTest, UnwritableOutputOrMissingFfmpegFailsWithoutAFile) {
  int code = -1;
  // The directory "missing" is never created, so the output can't be opened.
  const fs::path blocked = dir_ / "missing" / "show.mp4";
  std::string out = Capture(std::string(INTRO_BINARY) + " --record " + blocked.string(), &code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("cannot write"), std::string::npos) << out;
  const fs::path video = dir_ / "show.mp4";
  // The PATH prefix applies to this one command, so the other tests still find their tools.
  out = Capture("PATH=/nonexistent " + std::string(INTRO_BINARY) + " --record " + video.string(),
                &code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("needs the ffmpeg executable"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(video));
}

}  // namespace

namespace {

TEST_F(RecordTest, InterruptedRecordingLeavesNoFileAndEndsBySignal) {
  // A stand-in encoder that takes its time: the recording is still running when the
  // signal comes, whichever pass it is in.
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  {
    std::FILE* f = std::fopen((bin / "ffmpeg").c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Sleeping 4 s outlasts the interrupt at 2 s. The script then drains its input, so a writer
    // would not meet a broken pipe.
    std::fputs("#!/bin/sh\nsleep 4\ncat >/dev/null\nexit 0\n", f);
    // Closing writes out the buffered text; the script must be complete before anything runs it.
    std::fclose(f);
  }
  // fopen creates a file without execute permission, and without it the lookup would pass over the
  // script and go on to a real ffmpeg.
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  const fs::path video = dir_ / "cut.mp4";
  int code = -1;
  // The script's directory goes first in PATH, and the rest stays so that timeout, sleep and cat
  // are found. --preserve-status hands on the program's own status in place of timeout's 124.
  Capture("PATH=" + bin.string() + ":$PATH timeout --preserve-status -s INT 2 " +
              std::string(INTRO_BINARY) + " --record " + video.string() +
              " --size 320x240 --fps 30",
          &code);
  // 130 is 128 + 2, the status for an end by SIGINT; an ordinary error exit would give another
  // number.
  EXPECT_EQ(code, 130);
  EXPECT_FALSE(fs::exists(video));
  EXPECT_FALSE(fs::exists(video.string() + ".partial.mp4"));
  EXPECT_FALSE(fs::exists(video.string() + ".partial.wav"));
}

}  // namespace

namespace {

TEST_F(RecordTest, SceneRecordingsInEveryContainerStartWithThatScenesChapter) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // The output name's extension is all that differs between these runs, so it alone must select
  // the container and codecs.
  const struct {
    const char* name;
    const char* video;
    const char* audio;
  } cases[] = {
      {"scene.webm", "vp9", "opus"}, {"scene.mkv", "h264", "aac"}, {"scene.mp4", "h264", "aac"}};
  for (const auto& c : cases) {
    const fs::path video = dir_ / c.name;
    int code = -1;
    // From the credits (76.8 s) to an Esc at 80 s.
    const std::string out = Capture(std::string(INTRO_BINARY) + " --record " + video.string() +
                                        " --scene credits --quality small --size 320x240" +
                                        " --fps 30 --scancodes 80000:01",
                                    &code);
    ASSERT_EQ(code, 0) << out;
    const std::string probe = Capture(
        "ffprobe -v error -show_entries stream=codec_name:format=duration:"
        "chapter=start_time:chapter_tags=title -of default=nw=1 " +
            video.string(),
        &code);
    ASSERT_EQ(code, 0) << probe;
    // Position 0, not merely present: the video must be the first stream listed.
    EXPECT_EQ(probe.find(std::string("codec_name=") + c.video), 0u) << probe;
    EXPECT_NE(probe.find(std::string("codec_name=") + c.audio), std::string::npos) << probe;
    // One chapter: the credits, from the recording's start.
    EXPECT_NE(probe.find("start_time=0.000000\nTAG:title=credits\n"), std::string::npos) << probe;
    EXPECT_EQ(probe.find("TAG:title=opening"), std::string::npos) << probe;
    const size_t at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos);
    // Key times count from the start of the show, not of the recording, so an Esc at 80 s leaves
    // 3.2 s.
    EXPECT_NEAR(std::stod(probe.substr(at + 9)), 80.0 - 76.8, 0.3) << probe;
    if (std::string(c.name).ends_with(".mp4")) {
      // The index comes before the data, as players that stream want it.
      FILE* f = std::fopen(video.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      std::string head(4096, '\0');
      // Cuts the buffer to the bytes actually read, so a short file isn't searched past its end.
      head.resize(std::fread(head.data(), 1, head.size(), f));
      std::fclose(f);
      // The index must begin within the first 4096 bytes. If mdat isn't found there, the data
      // starts further on, which also puts the index first.
      const size_t moov = head.find("moov");
      ASSERT_NE(moov, std::string::npos);
      const size_t mdat = head.find("mdat");
      EXPECT_TRUE(mdat == std::string::npos || moov < mdat);
    }
  }
}

}  // namespace

namespace {

using intro::machine::Refresh;

// A short stretch of the show, as the recording and the reference run both take it.
struct Stretch {
  const char* scene;      // "" from the start
  const char* scancodes;  // the Esc that ends it
};

std::string StretchArgs(const Stretch& s) {
  return std::string(*s.scene != 0 ? " --scene " : "") + s.scene + " --scancodes " + s.scancodes;
}

// Runs the stretch in process, on the show's own 70 Hz.
void RunStretch(const Stretch& s, intro::host::Sink* sink) {
  intro::host::PassOptions pass;
  pass.sinks = {sink};
  ASSERT_TRUE(intro::host::ParseScancodes(s.scancodes, &pass.scancodes));
  pass.start_scene = s.scene;
  pass.answer = 'y';
  pass.silent = true;
  intro::host::RunVirtualPass(pass);
}

// A recording's decoded frames (rgb24, from ffmpeg) read as the same run goes on in
// process, each held against what must be on the screen at its time: the refresh
// shown then (frame n at n * den / num s shows the last refresh at or before it; 0 is
// the screen as the recording begins), sharp-scaled into its 4:3 box, black around it.
class DecodedFrames final : public intro::host::Sink {
 public:
  struct Box {
    int x, y, width, height;
  };
  DecodedFrames(const fs::path& recording, int width, int height, Box box, int num, int den)
      : width_(width), height_(height), box_(box), num_(num), den_(den) {
    decoder_ = popen(
        ("ffmpeg -v error -i " + recording.string() + " -map 0:v -f rawvideo -pix_fmt rgb24 -")
            .c_str(),
        "r");
    expected_.assign(static_cast<size_t>(width) * height, 0);
    decoded_.resize(expected_.size() * 3);
  }
  ~DecodedFrames() override {
    if (decoder_ != nullptr) pclose(decoder_);
  }

  void Begin(double ms, const Refresh* held) override {
    start_ms_ = ms;
    if (held != nullptr) Expect(*held);
    CompareThrough(0);
  }
  bool wants_held() const override { return true; }
  void Frame(const Refresh& r) override {
    const int64_t j = std::llround((r.ms - start_ms_) * 70 / 1000);
    Expect(r);
    CompareThrough(j);
  }
  // After the run: the frames the decoder still had (none in a recording that ends
  // with the show).
  int64_t Leftover() {
    int64_t left = 0;
    while (Read()) ++left;
    return left;
  }

  int64_t compared = 0, exact = 0;
  int bar_error = 0;           // the largest component in the bars
  double picture_squares = 0;  // summed squared error inside the box
  double Psnr() const {
    const double samples = 3.0 * box_.width * box_.height * static_cast<double>(compared);
    return picture_squares <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 * samples / picture_squares);
  }

 private:
  void Expect(const Refresh& r) {
    intro::host::SharpScaler scaler;
    scaler.Scale(r.pixels, r.width, r.height, r.dac, box_.width, box_.height,
                 expected_.data() + static_cast<size_t>(box_.y) * width_ + box_.x, width_);
  }
  bool Read() {
    return decoder_ != nullptr &&
           std::fread(decoded_.data(), 1, decoded_.size(), decoder_) == decoded_.size();
  }
  // Every frame that shows refresh j or one before it.
  void CompareThrough(int64_t j) {
    for (; next_ * 70 * den_ / num_ <= j; ++next_) {
      if (!Read()) return;
      ++compared;
      bool same = true;
      for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
          const uint32_t want = expected_[static_cast<size_t>(y) * width_ + x];
          const uint8_t* got = &decoded_[(static_cast<size_t>(y) * width_ + x) * 3];
          const bool inside =
              x >= box_.x && x < box_.x + box_.width && y >= box_.y && y < box_.y + box_.height;
          // Beside the box, the encoder's blocks and the decoder's chroma may reach a
          // few pixels into the bar.
          const bool near = x >= box_.x - 8 && x < box_.x + box_.width + 8 && y >= box_.y - 8 &&
                            y < box_.y + box_.height + 8;
          for (int c = 0; c < 3; ++c) {
            const int w = static_cast<int>(want >> (16 - 8 * c) & 0xFF);
            same &= got[c] == w;
            if (inside) {
              picture_squares += (got[c] - w) * (got[c] - w);
            } else if (!near) {
              bar_error = std::max(bar_error, static_cast<int>(got[c]));
            }
          }
        }
      }
      exact += same;
    }
  }

  int width_, height_;
  Box box_;
  int num_, den_;
  FILE* decoder_ = nullptr;
  double start_ms_ = 0;
  int64_t next_ = 0;  // the next decoded frame
  std::vector<uint32_t> expected_;
  std::vector<uint8_t> decoded_;
};

// The decoded sound track as interleaved 16-bit stereo at 48 kHz.
std::vector<int16_t> DecodedSound(const fs::path& recording) {
  int code = -1;
  const std::string bytes = Capture(
      "ffmpeg -v error -i " + recording.string() + " -map 0:a -f s16le -ac 2 -ar 48000 -", &code);
  return code == 0 ? Samples(bytes) : std::vector<int16_t>();
}

TEST_F(RecordTest, LosslessRecordingsDecodeToTheSharpScaledRefreshesAndTheWavsSamples) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // At 70 fps every refresh, below it the one on the screen at each frame's time; a
  // size that is not 4:3 gets black bars beside or above and below the picture.
  const struct {
    const char* container;
    const char* fps;
    int num, den;
    int width, height;
    DecodedFrames::Box box;
  } kCases[] = {
      {"mkv", "70", 70, 1, 320, 240, {0, 0, 320, 240}},
      {"mp4", "30", 30, 1, 400, 240, {40, 0, 320, 240}},
      {"mkv", "59.94", 60000, 1001, 320, 300, {0, 30, 320, 240}},
  };
  // From the credits (76.8 s) to an Esc at 79 s: text moving on every refresh.
  const Stretch stretch{"credits", "79000:01"};
  int code = -1;
  const fs::path wav = dir_ / "stretch.wav";
  std::string out =
      Capture(std::string(INTRO_BINARY) + " --wav " + wav.string() + StretchArgs(stretch), &code);
  ASSERT_EQ(code, 0) << out;
  const std::vector<int16_t> card = Samples(ReadBytes(wav).substr(44));
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.container) + " at " + c.fps);
    const fs::path video = dir_ / (std::string("master.") + c.container);
    out = Capture(std::string(INTRO_BINARY) + " --record " + video.string() +
                      " --quality lossless --fps " + c.fps + " --size " + std::to_string(c.width) +
                      "x" + std::to_string(c.height) + StretchArgs(stretch),
                  &code);
    ASSERT_EQ(code, 0) << out;
    out = Capture(
        "ffprobe -v error -select_streams v:0 -show_entries stream=sample_aspect_ratio,"
        "r_frame_rate -of csv=p=0 " +
            video.string(),
        &code);
    // Matroska keeps a frame's duration in whole nanoseconds.
    ASSERT_TRUE(out.starts_with("1:1,")) << out;
    const size_t slash = out.find('/');
    EXPECT_NEAR(std::stod(out.substr(4)) / std::stod(out.substr(slash + 1)),
                static_cast<double>(c.num) / c.den, 1e-3)
        << out;
    DecodedFrames frames(video, c.width, c.height, c.box, c.num, c.den);
    RunStretch(stretch, &frames);
    EXPECT_GT(frames.compared, 2 * c.num / c.den);
    EXPECT_EQ(frames.exact, frames.compared);
    EXPECT_EQ(frames.Leftover(), 0);

    // The sound: the WAV's own samples, for as long as the picture lasts.
    const std::vector<int16_t> track = DecodedSound(video);
    const double seconds = static_cast<double>(frames.compared) * c.den / c.num;
    EXPECT_NEAR(static_cast<double>(track.size()) / 2, seconds * 48000, 1);
    const size_t n = std::min(track.size(), card.size());
    EXPECT_TRUE(std::equal(track.begin(), track.begin() + static_cast<long>(n), card.begin()));
  }
}

}  // namespace

namespace {

// The first refresh of each scene in a frames run's frames.csv, in seconds.
std::vector<std::pair<std::string, double>> FirstRefreshes(const fs::path& csv) {
  std::vector<std::pair<std::string, double>> scenes;
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    const size_t a = line.find(','), b = line.find(',', a + 1), c = line.find(',', b + 1);
    const std::string scene = line.substr(c + 1);
    if (!scene.empty() && (scenes.empty() || scenes.back().first != scene)) {
      scenes.emplace_back(scene, std::stod(line.substr(a + 1, b - a - 1)) / 1000);
    }
  }
  return scenes;
}

// The lag of `track` against `card` (left channels, in frames) that best matches them
// over `from`..`to`, within `reach` either way.
int BestLag(const std::vector<int16_t>& card, const std::vector<int16_t>& track, size_t from,
            size_t to, int reach) {
  int best = 0;
  double best_sum = -1e300;
  for (int lag = -reach; lag <= reach; ++lag) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) {
      sum += static_cast<double>(card[2 * i]) * track[2 * (i + lag)];
    }
    if (sum > best_sum) best_sum = sum, best = lag;
  }
  return best;
}

TEST_F(RecordTest, DefaultRecordingIsTheShowAt70HzWithItsChaptersAndSound) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // The black wait, the opening, the first object and the start of the second.
  const std::string run = " --scancodes 28000:01";
  const fs::path video = dir_ / "show.mp4", frames = dir_ / "frames", wav = dir_ / "show.wav";
  int code = -1;
  std::string out = Capture(
      std::string(INTRO_BINARY) + " --record " + video.string() + " --size 320x240" + run, &code);
  ASSERT_EQ(code, 0) << out;
  out = Capture(
      std::string(INTRO_BINARY) + " --frames " + frames.string() + " --wav " + wav.string() + run,
      &code);
  ASSERT_EQ(code, 0) << out;

  // One frame for the screen at the start, then one for every refresh.
  out = Capture(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=r_frame_rate,nb_read_frames -of csv=p=0 " +
          video.string(),
      &code);
  std::ifstream csv(frames / "frames.csv");
  const auto rows = std::count(std::istreambuf_iterator<char>(csv), {}, '\n') - 1;
  EXPECT_EQ(out, "70/1," + std::to_string(rows + 1) + "\n");

  // Chapters on the scenes' first pictures, after a black one from 0.
  out = Capture(
      "ffprobe -v error -show_entries chapter=start_time,end_time:chapter_tags=title "
      "-of csv=p=0 " +
          video.string(),
      &code);
  const auto scenes = FirstRefreshes(frames / "frames.csv");
  ASSERT_EQ(scenes.size(), 3u);
  std::vector<std::string> lines;
  std::istringstream chapters(out);
  for (std::string line; std::getline(chapters, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), scenes.size() + 1) << out;
  EXPECT_TRUE(lines[0].starts_with("0.000000,") && lines[0].ends_with(",black")) << out;
  for (size_t i = 0; i < scenes.size(); ++i) {
    SCOPED_TRACE(scenes[i].first);
    EXPECT_TRUE(lines[i + 1].ends_with("," + scenes[i].first)) << out;
    // MP4 keeps chapter times in milliseconds.
    EXPECT_NEAR(std::stod(lines[i + 1]), scenes[i].second, 0.0006) << out;
    EXPECT_NEAR(std::stod(lines[i].substr(lines[i].find(',') + 1)), scenes[i].second, 0.0006);
  }
  EXPECT_NEAR(std::stod(lines.back().substr(lines.back().find(',') + 1)),
              static_cast<double>(rows + 1) / 70, 0.0006);

  // The sound is the WAV's, in step within a video frame and as close as AAC keeps it.
  const std::vector<int16_t> card = Samples(ReadBytes(wav).substr(44));
  const std::vector<int16_t> track = DecodedSound(video);
  ASSERT_GT(track.size(), 48000u * 2 * 27);
  const int lag = BestLag(card, track, 48000 * 4, 48000 * 6, 48000 / 35);
  EXPECT_LE(std::abs(lag), 48000 / 70);
  double signal = 0, noise = 0;
  for (size_t i = 48000 * 3; i < 48000 * 27; ++i) {
    const double want = card[2 * i], got = track[2 * (i + lag)];
    signal += want * want;
    noise += (got - want) * (got - want);
  }
  EXPECT_GT(10 * std::log10(signal / noise), 20.0) << "lag " << lag;
}

}  // namespace

namespace {

TEST_F(RecordTest, OtherShapesKeepThePictureAt4By3BetweenBlackBars) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const struct {
    const char* size;
    int width, height;
    DecodedFrames::Box box;
  } kCases[] = {
      {"1280x720", 1280, 720, {160, 0, 960, 720}},  // bars beside
      {"640x720", 640, 720, {0, 120, 640, 480}},    // bars above and below
  };
  const Stretch stretch{"swinging", "55000:01"};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    const fs::path video = dir_ / "shape.mp4";
    int code = -1;
    std::string out = Capture(std::string(INTRO_BINARY) + " --record " + video.string() +
                                  " --size " + c.size + StretchArgs(stretch),
                              &code);
    ASSERT_EQ(code, 0) << out;
    out = Capture(
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height,"
        "sample_aspect_ratio -of csv=p=0 " +
            video.string(),
        &code);
    EXPECT_EQ(out, std::to_string(c.width) + "," + std::to_string(c.height) + ",1:1\n");
    DecodedFrames frames(video, c.width, c.height, c.box, 70, 1);
    RunStretch(stretch, &frames);
    EXPECT_GT(frames.compared, 70);
    EXPECT_EQ(frames.Leftover(), 0);
    EXPECT_LE(frames.bar_error, 4);
    // In its place: its planes shifted or stretched would be far below this.
    EXPECT_GT(frames.Psnr(), 38.0);
  }
}

}  // namespace
