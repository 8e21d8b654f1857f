// --record: the show rendered in virtual time and encoded by the ffmpeg executable.
// Two passes over the same deterministic run: the first renders the card's output
// and the scene times, the second pipes the frames to the encoder with that sound and
// one chapter per scene. Each pass is a sink of the run. The sound and the chapters
// are working files beside the recording, the encoder writes a partial file of it, and
// that file is renamed into place once the encoder has succeeded and its container is
// whole.
#include "host/record/recorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/files/output_file.h"
#include "host/files/wav_file.h"
#include "host/processors.h"
#include "host/progress.h"
#include "host/record/containers.h"
#include "host/record/encoder.h"
#include "host/record/yuv420.h"
#include "host/sharp_scaler.h"
#include "host/terminal.h"
#include "host/virtual_pass.h"
#include "host/watch.h"

namespace intro::host {
namespace {

struct SceneMark {
  std::string name;
  double ms;
};

// Pass 1: the sound and the chapter times.
class AudioPass final : public Sink {
 public:
  // The sound goes to a working file beside `recording`.
  AudioPass(const std::string& recording, int rate, int fps)
      : wav_(recording, rate, recording, true), fps_(fps) {}
  int fd() const { return wav_.fd(); }

  std::string Open() override {
    if (!wav_.ok()) return wav_.error();
    wav_.HoldOutput();  // a recording's time 0 is where it begins
    return "";
  }
  void Begin(double ms, const machine::Refresh*) override {
    start_ms_ = ms;
    wav_.StartAt(ms);
  }
  bool wants_pixels() const override { return false; }
  void Frame(const machine::Refresh& r) override {
    end_ms_ = r.ms - start_ms_;
    ++refreshes_;
  }
  void Sound(const int16_t* frames, int count, machine::SampleRate rate) override {
    wav_.Put(frames, count, rate);
  }
  void Scene(const char* name, double ms) override { scenes_.push_back({name, ms - start_ms_}); }
  std::string problem() const override { return wav_.ok() ? "" : wav_.error(); }
  // The sound lasts as long as the picture: the first frame (black, or the screen as
  // the start scene begins) and one frame per refresh, the last one shown for a whole
  // frame too.
  bool Finish() override {
    const int64_t video_frames = refreshes_ + 1;
    return wav_.Finish(std::llround(static_cast<double>(video_frames) * wav_.rate() / fps_));
  }
  bool Commit() override { return wav_.Commit(); }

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

// Pass 2: each refresh scaled sharply to the output size, as yuv420p, and handed to the
// encoder. The first video frame is the screen as the recording begins (black, or
// what shows when the start scene begins), so refresh k (the picture at (k + 1) / fps)
// carries the timestamp it was shown at, in step with the sound.
class VideoPass final : public Sink {
 public:
  VideoPass(Encoder& encoder, int width, int height)
      : encoder_(encoder), width_(width), height_(height) {
    const size_t area = static_cast<size_t>(width) * height;
    yuv_.assign(area + area / 2, 0);
    // The black screen: Y at black level, U and V neutral.
    std::fill(yuv_.begin(), yuv_.begin() + static_cast<long>(area), 16);
    std::fill(yuv_.begin() + static_cast<long>(area), yuv_.end(), 128);
  }
  uint64_t frames() const { return frames_; }

  void Begin(double, const machine::Refresh* held) override {
    if (held != nullptr) {
      Frame(*held);
    } else {
      Write();
    }
  }
  bool wants_held() const override { return true; }
  void Frame(const machine::Refresh& r) override {
    const size_t area = static_cast<size_t>(width_) * height_;
    uint8_t* y = yuv_.data();
    uint8_t* u = y + area;
    uint8_t* v = u + area / 4;
    if (IndexedToYuv420::Fits(320, r.height, width_, height_)) {
      direct_.Convert(r.pixels, 320, r.height, r.dac, width_, height_, y, u, v);
    } else {
      pixels_.resize(area);
      scaler_.Scale(r.pixels, 320, r.height, r.dac, width_, height_, pixels_.data());
      RgbToYuv420(pixels_.data(), width_, height_, width_, y, u, v);
    }
    Write();
  }
  // A problem ends the show; nothing more is recorded.
  std::string problem() const override { return encoder_.problem(); }

 private:
  void Write() {
    ++frames_;
    encoder_.WriteFrame(yuv_.data(), yuv_.size());
  }

  Encoder& encoder_;
  uint64_t frames_ = 0;
  int width_, height_;
  IndexedToYuv420 direct_;  // whole-number factors, such as 1600x1200
  SharpScaler scaler_;      // any other size
  std::vector<uint32_t> pixels_;
  std::vector<uint8_t> yuv_;  // the Y, U and V planes of one frame
};

// The chapters as a working file beside `recording`, open in `file`.
bool WriteChapters(const std::string& recording, const std::vector<SceneMark>& scenes,
                   double end_ms, OutputFile* file) {
  std::string text = ";FFMETADATA1\n";
  for (size_t i = 0; i < scenes.size(); ++i) {
    const double end = i + 1 < scenes.size() ? scenes[i + 1].ms : end_ms;
    text += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(std::llround(scenes[i].ms)) +
            "\nEND=" + std::to_string(std::llround(end)) + "\ntitle=" + scenes[i].name + "\n";
  }
  return file->OpenScratch(recording, "txt", recording) && file->Write(text.data(), text.size()) &&
         file->Commit();
}

}  // namespace

int RunRecord(const RecordOptions& options) {
  const std::string ffmpeg = FindOnPath("ffmpeg");
  if (ffmpeg.empty()) {
    PrintLine(
        "--record needs the ffmpeg executable on the PATH; as root, run: apt-get install "
        "ffmpeg");
    return 1;
  }
  RecordFormat format;
  if (std::string problem;
      !RecordFormatFor(options.path, options.quality, options.rate, &format, &problem)) {
    PrintLine(problem);
    return 1;
  }
  // Every file of the recording is this process's own until the video takes its name:
  // a signal removes them, and a run that is killed leaves nothing a later one would
  // not remove.
  InstallSignalHandlers();
  OutputFile video;
  if (!video.Open(options.path)) {
    PrintLine(video.error());
    return 1;
  }
  const int fps = options.fps;

  // Pass 1: the sound and the chapters.
  AudioPass audio(options.path, options.rate, fps);
  if (const std::string problem = audio.Open(); !problem.empty()) {
    PrintLine(problem);
    return 1;
  }
  ProgressLine progress(stderr, 0, kShowMilliseconds);
  progress.set_phase("sound");
  PassOptions pass;
  pass.sinks = {&audio};
  pass.scancodes = options.scancodes;
  pass.start_scene = options.scene;
  pass.fps = fps;
  pass.answer = options.answer;
  pass.progress = &progress;
  const PassResult sound = RunVirtualPass(pass);
  StopIfSignalled();
  if (!sound.started) {
    PrintLine(SceneNeverCame(options.scene));
    return 1;
  }
  if (!audio.Finish() || !audio.Commit()) {
    PrintLine(audio.problem());
    return 1;
  }
  OutputFile chapters;
  if (!WriteChapters(options.path, audio.scenes(), audio.end_ms(), &chapters)) {
    PrintLine(chapters.error());
    return 1;
  }

  // Pass 2: the frames, through the encoder. x264 works on that many frames at once
  // (ffmpeg would count every processor of the machine, not the ones this process may
  // use); half as many again as processors keeps them busy while frames wait on the
  // rows of the ones they refer to.
  Encoder encoder;
  const EncoderJob job{.executable = ffmpeg,
                       .width = options.width,
                       .height = options.height,
                       .fps = fps,
                       .sound_fd = audio.fd(),
                       .sound_rate = options.rate,
                       .chapters_fd = chapters.fd(),
                       .format_args = format.args,
                       .output_fd = video.fd(),
                       .output_shown = video.shown(),
                       .threads = std::max(1, UsableProcessors() * 3 / 2)};
  if (!encoder.Start(job)) {
    PrintLine("cannot start ffmpeg");
    return 1;
  }
  VideoPass video_pass(encoder, options.width, options.height);
  // The sound pass knows where the run ends: the video pass counts against that.
  progress.set_phase("video");
  progress.set_work(std::max(0.0, sound.start_ms), audio.end_ms());
  // Its prompt and problem lines were shown already: this pass repeats the first
  // exactly, on a silent console.
  pass.sinks = {&video_pass};
  pass.silent = true;
  pass.paced = true;
  const int code = RunVirtualPass(pass).code;
  // Stopped by the user: the recording is cut short, so none is kept.
  StopIfSignalled();
  // Kept only when ffmpeg succeeded without a word and the container holds its index
  // and lasts as long as the picture.
  const double seconds = static_cast<double>(video_pass.frames()) / fps;
  std::string error;
  if (!encoder.Finish()) {
    StopIfSignalled();
    error = encoder.problem();
  } else if (const std::string problem =
                 ContainerProblem(video.fd(), format.container->layout, seconds);
             !problem.empty()) {
    error = "ffmpeg wrote an incomplete file: " + problem;
  } else if (!video.Commit()) {
    PrintLine(video.error());
    return 1;
  }
  if (!error.empty()) {
    PrintLine("cannot record " + video.shown() + ": " + error);
    return 1;
  }
  StopIfSignalled();
  std::error_code size_error;
  const auto bytes = std::filesystem::file_size(options.path, size_error);
  char line[512];
  std::snprintf(line, sizeof line, "wrote %s (%s, %dx%d at %d fps, %s)",
                Quoted(options.path).c_str(), FormatClock(seconds).c_str(), options.width,
                options.height, fps,
                FormatSize(size_error ? 0.0 : static_cast<double>(bytes)).c_str());
  progress.Finish(line);
  return code;
}

}  // namespace intro::host
