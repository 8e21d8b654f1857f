// --record: the show rendered in virtual time and encoded by the ffmpeg executable.
// Two passes over the same deterministic run: the first renders the card's output
// and the scene times, the second pipes the frames to the encoder with that sound and
// one chapter per scene. The encoder writes to a temporary name that is renamed on
// success.
#include "host/recorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/audio_convert.h"
#include "host/encoder.h"
#include "host/fixed_console.h"
#include "host/record_format.h"
#include "host/session.h"
#include "host/sharp_scaler.h"
#include "host/terminal.h"
#include "host/virtual_host.h"
#include "host/watch.h"
#include "host/wav_file.h"

namespace intro::host {
namespace {

struct SceneMark {
  std::string name;
  double ms;
};

// Pass 1: the sound and the chapter times.
class AudioPass final : public RefreshSink {
 public:
  AudioPass(const std::string& wav, int rate, int fps) : wav_(wav, rate), fps_(fps) {}
  bool ok() const { return wav_.ok(); }
  bool wants_pixels() const override { return false; }
  void Frame(const machine::Refresh& r) override {
    end_ms_ = r.ms - start_ms_;
    ++refreshes_;
  }
  void Audio(const int16_t* frames, int count, SampleRateConverter::Rate rate) override {
    wav_.Put(frames, count, rate);
  }
  void Scene(const char* name, double ms) override { scenes_.push_back({name, ms - start_ms_}); }
  // A recording from a scene on: its time 0 is that scene's start.
  void HoldUntilBegin() { wav_.HoldOutput(); }
  void Begin(double ms, const machine::Refresh*) override {
    start_ms_ = ms;
    wav_.StartAt(ms);
  }
  // The sound lasts as long as the picture: the first frame (black, or the screen as
  // the start scene begins) and one frame per refresh, the last one shown for a whole
  // frame too.
  bool Close() {
    const int64_t video_frames = refreshes_ + 1;
    return wav_.Close(std::llround(static_cast<double>(video_frames) * wav_.rate() / fps_));
  }
  const std::vector<SceneMark>& scenes() const { return scenes_; }
  double end_ms() const { return end_ms_; }

 private:
  WavWriter wav_;
  int fps_;
  int64_t refreshes_ = 0;
  std::vector<SceneMark> scenes_;
  double start_ms_ = 0;
  double end_ms_ = 0;
};

// Pass 2: each refresh scaled sharply to the output size and handed to the encoder.
// The first video frame is the screen at the start (black, or what shows when the
// start scene begins), so refresh k (the picture at (k + 1) / fps) carries the
// timestamp it was shown at, in step with the sound.
class VideoPass final : public RefreshSink {
 public:
  VideoPass(Encoder& encoder, int width, int height, bool from_start)
      : encoder_(encoder), width_(width), height_(height) {
    rgb_.assign(static_cast<size_t>(width) * height * 3, 0);
    pixels_.resize(static_cast<size_t>(width) * height);
    if (from_start) Write();
  }
  uint64_t frames() const { return frames_; }
  void Begin(double, const machine::Refresh* held) override {
    if (held != nullptr) {
      Frame(*held);
    } else {
      Write();
    }
  }
  void Frame(const machine::Refresh& r) override {
    scaler_.Scale(r.pixels, 320, r.height, r.dac, width_, height_, pixels_.data());
    ToRgb24(pixels_.data(), pixels_.size(), rgb_.data());
    Write();
  }
  void Audio(const int16_t*, int, SampleRateConverter::Rate) override {}
  void Scene(const char*, double) override {}

 private:
  void Write() {
    ++frames_;
    encoder_.WriteFrame(rgb_.data(), rgb_.size());
  }

  Encoder& encoder_;
  uint64_t frames_ = 0;
  int width_, height_;
  SharpScaler scaler_;
  std::vector<uint32_t> pixels_;
  std::vector<uint8_t> rgb_;
};

// One pass over the show. The second pass repeats the first exactly: its prompt and
// problem lines were shown already, so it runs on a silent console.
// Returns the exit code and, in `start_ms`, where output began (-1: the start scene
// never came).
int RunPass(const Options& options, RefreshSink& sink, int fps, char answer, bool quiet,
            ProgressLine* progress, double* start_ms) {
  VirtualHost::Options host_options;
  host_options.scancodes = options.scancodes;
  host_options.sink = &sink;
  host_options.start_scene = options.scene;
  host_options.progress = progress;
  host_options.paced = quiet;  // the second pass feeds the encoder
  VirtualHost host(host_options);
  TerminalConsole terminal(answer);
  FixedConsole silent(answer);
  machine::Console& console = quiet ? static_cast<machine::Console&>(silent) : terminal;
  Session session(host, console, HostMachineConfig(fps));
  const int code = session.Run();
  progress->Clear();
  terminal.EndLine();
  *start_ms = host.started() ? host.start_ms() : -1;
  return code;
}

bool WriteChapters(const std::string& path, const std::vector<SceneMark>& scenes, double end_ms) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  std::fputs(";FFMETADATA1\n", f);
  for (size_t i = 0; i < scenes.size(); ++i) {
    const double end = i + 1 < scenes.size() ? scenes[i + 1].ms : end_ms;
    std::fprintf(f, "[CHAPTER]\nTIMEBASE=1/1000\nSTART=%lld\nEND=%lld\ntitle=%s\n",
                 static_cast<long long>(std::llround(scenes[i].ms)),
                 static_cast<long long>(std::llround(end)), scenes[i].name.c_str());
  }
  return std::fclose(f) == 0;
}

}  // namespace

int RunRecord(const Options& options) {
  const std::string ffmpeg = FindOnPath("ffmpeg");
  if (ffmpeg.empty()) {
    std::fprintf(stderr, "intro: --record needs the ffmpeg executable on the PATH\n");
    return 1;
  }
  const std::string final_path = options.record_path;
  RecordFormat format;
  if (std::string problem;
      !RecordFormatFor(final_path, options.quality, options.rate, &format, &problem)) {
    std::fprintf(stderr, "intro: %s\n", problem.c_str());
    return 1;
  }
  const std::string partial = final_path + ".partial" + format.extension;
  const std::string wav = final_path + ".partial.wav";
  const std::string chapters = final_path + ".partial.txt";
  if (std::error_code error; std::filesystem::is_directory(final_path, error)) {
    std::fprintf(stderr, "intro: cannot write %s: it is a directory\n", final_path.c_str());
    return 1;
  }
  {
    FILE* probe = std::fopen(partial.c_str(), "wb");
    if (probe == nullptr) {
      std::fprintf(stderr, "intro: cannot write %s\n", final_path.c_str());
      return 1;
    }
    std::fclose(probe);
  }
  auto cleanup = [&] {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    std::filesystem::remove(wav, ignored);
    std::filesystem::remove(chapters, ignored);
  };
  const int fps = options.fps > 0 ? options.fps : 60;
  const char answer = options.answer != 0 ? options.answer : 'y';  // music unless told no
  InstallSignalHandlers();

  // Pass 1: the sound and the chapters.
  AudioPass audio(wav, options.rate, fps);
  if (!audio.ok()) {
    cleanup();
    std::fprintf(stderr, "intro: cannot write %s\n", final_path.c_str());
    return 1;
  }
  if (!options.scene.empty()) audio.HoldUntilBegin();
  ProgressLine progress(stderr, 0, kShowMilliseconds);
  progress.set_phase("sound");
  double start_ms = 0;
  RunPass(options, audio, fps, answer, false, &progress, &start_ms);
  if (start_ms < 0 && PendingSignal() == 0) {
    cleanup();
    std::fprintf(stderr, "intro: the show ended before the scene %s\n", options.scene.c_str());
    return 1;
  }
  if (!audio.Close() || !WriteChapters(chapters, audio.scenes(), audio.end_ms())) {
    cleanup();
    std::fprintf(stderr, "intro: cannot write the temporary files beside %s\n", final_path.c_str());
    return 1;
  }
  if (PendingSignal() != 0) {
    cleanup();
    ExitBySignal(PendingSignal());
  }

  // Pass 2: the frames, through the encoder.
  Encoder encoder;
  const EncoderJob job{.executable = ffmpeg,
                       .width = options.width,
                       .height = options.height,
                       .fps = fps,
                       .sound_path = wav,
                       .sound_rate = options.rate,
                       .chapters_path = chapters,
                       .format_args = format.args,
                       .output_path = partial};
  if (!encoder.Start(job)) {
    cleanup();
    std::fprintf(stderr, "intro: cannot start ffmpeg\n");
    return 1;
  }
  int code = 0;
  uint64_t video_frames = 0;
  {
    VideoPass video(encoder, options.width, options.height, options.scene.empty());
    // The sound pass knows where the run ends: the video pass counts against that.
    progress.set_phase("video");
    progress.set_work(std::max(0.0, start_ms), audio.end_ms());
    code = RunPass(options, video, fps, answer, true, &progress, &start_ms);
    video_frames = video.frames();
  }
  if (PendingSignal() != 0) {
    // Stopped by the user: the recording is cut short, so none is kept.
    encoder.Abort();
    cleanup();
    ExitBySignal(PendingSignal());
  }
  const bool encoded = encoder.Finish();
  std::error_code error;
  if (encoded) std::filesystem::rename(partial, final_path, error);
  if (!encoded || error) {
    cleanup();
    std::fprintf(stderr, "intro: ffmpeg could not encode %s\n", final_path.c_str());
    return 1;
  }
  cleanup();
  if (PendingSignal() != 0) ExitBySignal(PendingSignal());
  std::error_code size_error;
  const auto bytes = std::filesystem::file_size(final_path, size_error);
  std::fprintf(stderr, "intro: wrote %s (%s, %dx%d at %d fps, %s)\n", final_path.c_str(),
               FormatClock(static_cast<double>(video_frames) / fps).c_str(), options.width,
               options.height, fps,
               FormatSize(size_error ? 0.0 : static_cast<double>(bytes)).c_str());
  return code;
}

}  // namespace intro::host
