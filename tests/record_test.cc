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
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Capture(const std::string& command, int* code) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

bool HaveFfmpeg() {
  int code = 0;
  Capture("command -v ffmpeg && command -v ffprobe", &code);
  return code == 0;
}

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
  EXPECT_FALSE(fs::exists(video.string() + ".partial.mp4"));
  const std::string probe = Capture(
      "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,r_frame_rate:"
      "format=duration:chapter_tags=title -of default=nw=1 " +
          video.string(),
      &code);
  ASSERT_EQ(code, 0) << probe;
  EXPECT_NE(probe.find("codec_name=h264\ncodec_type=video\nwidth=320\nheight=240\n"
                       "r_frame_rate=30/1"),
            std::string::npos)
      << probe;
  EXPECT_NE(probe.find("codec_name=aac\ncodec_type=audio"), std::string::npos) << probe;
  EXPECT_NE(probe.find("TAG:title=opening\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("TAG:title=first-object\n"), std::string::npos) << probe;
  const size_t at = probe.find("duration=");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(std::stod(probe.substr(at + 9)), 16.0, 1.0) << probe;
}

std::vector<int16_t> Samples(const std::string& bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// The first frame of interleaved stereo `x` louder than `level`.
size_t FirstAbove(const std::vector<int16_t>& x, int level) {
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::abs(x[i]) > level) return i / 2;
  }
  return x.size() / 2;
}

TEST_F(RecordTest, SoundLastsAsLongAsThePictureAndStartsWithIt) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path video = dir_ / "show.mp4";
  const fs::path wav = dir_ / "show.wav";
  const std::string run = " --fps 30 --scancodes 5000:01";
  int code = -1;
  std::string out = Capture(
      std::string(INTRO_BINARY) + " --record " + video.string() + " --size 320x240" + run, &code);
  ASSERT_EQ(code, 0) << out;
  out = Capture(std::string(INTRO_BINARY) + " --wav " + wav.string() + run, &code);
  ASSERT_EQ(code, 0) << out;
  std::vector<double> durations;
  for (const char* stream : {"v:0", "a:0"}) {
    out = Capture("ffprobe -v error -select_streams " + std::string(stream) +
                      " -show_entries stream=duration -of csv=p=0 " + video.string(),
                  &code);
    ASSERT_EQ(code, 0) << out;
    durations.push_back(std::stod(out));
  }
  EXPECT_GT(durations[0], 5.0);
  EXPECT_NEAR(durations[1], durations[0], 1.0 / 30);

  // The first note: at the same sample in the file and in the decoded track.
  const std::vector<int16_t> card = Samples(ReadBytes(wav).substr(44));
  const std::vector<int16_t> track = Samples(
      Capture("ffmpeg -v quiet -i " + video.string() + " -f s16le -ac 2 -ar 48000 -", &code));
  ASSERT_EQ(code, 0);
  int peak = 0;
  for (size_t i = 0; i < std::min<size_t>(card.size(), 48000 * 2 * 5); ++i) {
    peak = std::max(peak, std::abs(static_cast<int>(card[i])));
  }
  ASSERT_GT(peak, 1000);
  const size_t onset = FirstAbove(card, peak / 10);
  EXPECT_LT(onset, 48000u * 2);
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

TEST_F(RecordTest, UnwritableOutputOrMissingFfmpegFailsWithoutAFile) {
  int code = -1;
  const fs::path blocked = dir_ / "missing" / "show.mp4";
  std::string out = Capture(std::string(INTRO_BINARY) + " --record " + blocked.string(), &code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("cannot write"), std::string::npos) << out;
  const fs::path video = dir_ / "show.mp4";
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
    std::fputs("#!/bin/sh\nsleep 4\ncat >/dev/null\nexit 0\n", f);
    std::fclose(f);
  }
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  const fs::path video = dir_ / "cut.mp4";
  int code = -1;
  Capture("PATH=" + bin.string() + ":$PATH timeout --preserve-status -s INT 2 " +
              std::string(INTRO_BINARY) + " --record " + video.string() +
              " --size 320x240 --fps 30",
          &code);
  EXPECT_EQ(code, 130);
  EXPECT_FALSE(fs::exists(video));
  EXPECT_FALSE(fs::exists(video.string() + ".partial.mp4"));
  EXPECT_FALSE(fs::exists(video.string() + ".partial.wav"));
}

}  // namespace

namespace {

TEST_F(RecordTest, SceneRecordingsInEveryContainerStartWithThatScenesChapter) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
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
    EXPECT_EQ(probe.find(std::string("codec_name=") + c.video), 0u) << probe;
    EXPECT_NE(probe.find(std::string("codec_name=") + c.audio), std::string::npos) << probe;
    // One chapter: the credits, from the recording's start.
    EXPECT_NE(probe.find("start_time=0.000000\nTAG:title=credits\n"), std::string::npos) << probe;
    EXPECT_EQ(probe.find("TAG:title=opening"), std::string::npos) << probe;
    const size_t at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(std::stod(probe.substr(at + 9)), 80.0 - 76.8, 0.3) << probe;
    if (std::string(c.name).ends_with(".mp4")) {
      // The index comes before the data, as players that stream want it.
      FILE* f = std::fopen(video.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      std::string head(4096, '\0');
      head.resize(std::fread(head.data(), 1, head.size(), f));
      std::fclose(f);
      const size_t moov = head.find("moov");
      ASSERT_NE(moov, std::string::npos);
      const size_t mdat = head.find("mdat");
      EXPECT_TRUE(mdat == std::string::npos || moov < mdat);
    }
  }
}

}  // namespace
