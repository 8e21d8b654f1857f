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
#include <cstring>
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

// Refreshes since machine time `from_ms` (a refresh boundary) to `ms` (another).
int64_t RefreshesSince(double from_ms, double ms) {
  return std::llround((ms - from_ms) * kRetraceHz / 1000.0);
}

// The refresh boundary at or before machine time `ms`: where a recording that begins
// between two refreshes (--from) counts them from, so that the next is its first.
double RefreshBoundaryAtOrBefore(double ms) {
  const double period = 1000.0 / kRetraceHz;
  return std::floor(ms / period + 0.01) * period;  // refresh times may be rounded
}

struct Chapter {
  std::string title;
  int64_t first_frame, end_frame;  // video frames [first, end)
};

// Pass 1: the sound and the chapter times.
class AudioPass final : public Sink {
 public:
  // The sound goes to a working file beside `recording`. A recording `from_start`
  // opens on the black wait before the first scene; any other on its start scene, or
  // on the scene running at --from.
  AudioPass(const std::string& recording, int rate, FrameRate fps, bool from_start)
      : wav_(recording, rate, recording, true), fps_(fps), from_start_(from_start) {}
  int fd() const { return wav_.fd(); }

  std::string Open() override {
    if (!wav_.ok()) return wav_.error();
    wav_.HoldOutput();  // a recording's time 0 is where it begins
    return "";
  }
  void Begin(double ms, const machine::Refresh*) override {
    start_ms_ = RefreshBoundaryAtOrBefore(ms);
    wav_.StartAt(ms);
  }
  bool wants_pixels() const override { return false; }
  void Frame(const machine::Refresh& r) override {
    last_refresh_ = RefreshesSince(start_ms_, r.ms);
    if (!scenes_.empty() && scenes_.back().first_refresh < 0) {
      scenes_.back().first_refresh = last_refresh_;
    }
  }
  void Sound(const int16_t* frames, int count, machine::SampleRate rate) override {
    wav_.Put(frames, count, rate);
  }
  // The sound goes on past the end for the last refresh's whole period and the video
  // frame showing it; Finish cuts it to the picture's length.
  void End(double ms) override { wav_.StopAt(ms + 1000.0 / kRetraceHz + 1000.0 / fps_.value()); }
  bool complete() const override { return wav_.complete(); }
  void Scene(const char* name, double) override {
    // A scene that never showed a picture has no chapter.
    if (!scenes_.empty() && scenes_.back().first_refresh < 0) scenes_.pop_back();
    scenes_.push_back({name, -1});
  }
  std::string problem() const override { return wav_.ok() ? "" : wav_.error(); }
  // The sound lasts as long as the picture, whose last refresh is shown for its whole
  // period too.
  bool Finish() override { return wav_.Finish(std::llround(fps_.Seconds(frames()) * wav_.rate())); }
  bool Commit() override { return wav_.Commit(); }

  // The video frames the recording will have.
  int64_t frames() const { return fps_.FirstFrameShowing(last_refresh_ + 1); }
  // One chapter per scene, from the first frame that shows its first picture. The
  // first starts at 0: the black wait before the opening, or the start scene.
  std::vector<Chapter> Chapters() const {
    std::vector<Chapter> chapters;
    for (const SceneMark& scene : scenes_) {
      if (scene.first_refresh < 0) continue;
      const int64_t first = fps_.FirstFrameShowing(scene.first_refresh);
      if (first >= frames()) break;
      if (!chapters.empty() && chapters.back().first_frame == first) chapters.pop_back();
      chapters.push_back({scene.name, first, 0});
    }
    if (chapters.empty() || chapters.front().first_frame > 0) {
      if (from_start_ || chapters.empty()) {
        chapters.insert(chapters.begin(), {"black", 0, 0});
      } else {
        chapters.front().first_frame = 0;
      }
    }
    for (size_t i = 0; i < chapters.size(); ++i) {
      chapters[i].end_frame = i + 1 < chapters.size() ? chapters[i + 1].first_frame : frames();
    }
    return chapters;
  }

 private:
  struct SceneMark {
    std::string name;
    int64_t first_refresh;  // -1 until its first picture
  };
  WavWriter wav_;
  FrameRate fps_;
  bool from_start_;
  double start_ms_ = 0;
  int64_t last_refresh_ = 0;  // 0: the screen as the recording begins
  std::vector<SceneMark> scenes_;
};

// Pass 2: each refresh a video frame shows, scaled sharply into the picture's 4:3 box
// of the output (black bars beside or above and below it otherwise) as yuv420p or, for
// a lossless recording, as 0x00RRGGBB pixels (bgr0), and handed to the encoder once
// for each frame that shows it. Frame 0 is the screen as the recording begins (black,
// or what shows when the start scene begins).
class VideoPass final : public Sink {
 public:
  VideoPass(Encoder& encoder, int width, int height, FrameRate fps, RecordFormat::Frames frames)
      : encoder_(encoder), width_(width), height_(height), fps_(fps), rgb_(frames == kRgb) {
    // The box on even rows and columns, so the bars take whole chroma samples.
    box_ = LetterboxFor(width, height);
    box_ = {box_.x & ~1, box_.y & ~1, box_.width & ~1, box_.height & ~1};
    const size_t area = static_cast<size_t>(width) * height;
    if (rgb_) {
      rgb_frame_.assign(area, 0);
    } else {
      yuv_.assign(area + area / 2, 0);
      BlackYuv(yuv_.data(), area);
      if (!Whole()) {
        const size_t box_area = static_cast<size_t>(box_.width) * box_.height;
        box_yuv_.assign(box_area + box_area / 2, 0);
      }
    }
  }
  uint64_t frames() const { return frames_; }

  void Begin(double ms, const machine::Refresh* held) override {
    start_ms_ = RefreshBoundaryAtOrBefore(ms);
    if (held != nullptr) Draw(*held);
    Emit(0);
  }
  bool wants_held() const override { return true; }
  void Frame(const machine::Refresh& r) override {
    const int64_t j = RefreshesSince(start_ms_, r.ms);
    // A refresh that no frame shows (at a rate below 70) is not drawn at all.
    if (static_cast<int64_t>(frames_) >= fps_.FirstFrameShowing(j + 1)) return;
    Draw(r);
    Emit(j);
  }
  // A problem ends the show; nothing more is recorded.
  std::string problem() const override { return encoder_.problem(); }

 private:
  static constexpr RecordFormat::Frames kRgb = RecordFormat::Frames::kBgr0;

  // Y at black level, U and V neutral.
  static void BlackYuv(uint8_t* planes, size_t area) {
    std::fill(planes, planes + area, 16);
    std::fill(planes + area, planes + area + area / 2, 128);
  }
  bool Whole() const { return box_.width == width_ && box_.height == height_; }

  // The refresh into the picture's box.
  void Draw(const machine::Refresh& r) {
    if (rgb_) {
      scaler_.Scale(r.pixels, 320, r.height, r.dac, box_.width, box_.height,
                    rgb_frame_.data() + static_cast<size_t>(box_.y) * width_ + box_.x, width_);
      return;
    }
    const int w = box_.width, h = box_.height;
    const size_t area = static_cast<size_t>(w) * h;
    uint8_t* y = Whole() ? yuv_.data() : box_yuv_.data();
    uint8_t* u = y + area;
    uint8_t* v = u + area / 4;
    if (IndexedToYuv420::Fits(320, r.height, w, h)) {
      direct_.Convert(r.pixels, 320, r.height, r.dac, w, h, y, u, v);
    } else {
      pixels_.resize(area);
      scaler_.Scale(r.pixels, 320, r.height, r.dac, w, h, pixels_.data());
      RgbToYuv420(pixels_.data(), w, h, w, y, u, v);
    }
    if (Whole()) return;
    // Into the frame between its bars, plane by plane.
    const size_t frame_area = static_cast<size_t>(width_) * height_;
    const struct {
      const uint8_t* from;
      uint8_t* to;
      int scale;  // 1 for luma, 2 for chroma
    } planes[] = {{y, yuv_.data(), 1},
                  {u, yuv_.data() + frame_area, 2},
                  {v, yuv_.data() + frame_area + frame_area / 4, 2}};
    for (const auto& p : planes) {
      const int pw = w / p.scale, pitch = width_ / p.scale;
      uint8_t* to = p.to + static_cast<size_t>(box_.y / p.scale) * pitch + box_.x / p.scale;
      for (int row = 0; row < h / p.scale; ++row) {
        std::memcpy(to + static_cast<size_t>(row) * pitch, p.from + static_cast<size_t>(row) * pw,
                    pw);
      }
    }
  }
  // The frame as it stands, once for each video frame that shows refresh `j`.
  void Emit(int64_t j) {
    const int64_t end = fps_.FirstFrameShowing(j + 1);
    while (static_cast<int64_t>(frames_) < end && encoder_.problem().empty()) {
      ++frames_;
      if (rgb_) {
        encoder_.WriteFrame(reinterpret_cast<const uint8_t*>(rgb_frame_.data()),
                            rgb_frame_.size() * 4);
      } else {
        encoder_.WriteFrame(yuv_.data(), yuv_.size());
      }
    }
  }

  Encoder& encoder_;
  uint64_t frames_ = 0;
  int width_, height_;
  FrameRate fps_;
  bool rgb_;
  Letterbox box_{};
  double start_ms_ = 0;
  IndexedToYuv420 direct_;  // whole-number factors, such as 1600x1200
  SharpScaler scaler_;      // any other size
  std::vector<uint32_t> pixels_;
  std::vector<uint8_t> yuv_;         // the Y, U and V planes of one frame
  std::vector<uint8_t> box_yuv_;     // those of the picture between bars
  std::vector<uint32_t> rgb_frame_;  // a lossless frame
};

// The chapters as a working file beside `recording`, open in `file`, timed in frames.
bool WriteChapters(const std::string& recording, const std::vector<Chapter>& chapters,
                   FrameRate fps, OutputFile* file) {
  std::string text = ";FFMETADATA1\n";
  for (const Chapter& c : chapters) {
    text += "[CHAPTER]\nTIMEBASE=" + std::to_string(fps.den) + "/" + std::to_string(fps.num) +
            "\nSTART=" + std::to_string(c.first_frame) + "\nEND=" + std::to_string(c.end_frame) +
            "\ntitle=" + c.title + "\n";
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
  const FrameRate fps = options.fps;

  // Pass 1: the sound and the chapters.
  AudioPass audio(options.path, options.rate, fps, options.scene.empty() && !options.from.given());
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
  pass.from = options.from;
  pass.to = options.to;
  pass.fps = kRetraceHz;  // the show's own timing, whatever the video's rate
  pass.answer = options.answer;
  pass.progress = &progress;
  const PassResult sound = RunVirtualPass(pass);
  StopIfSignalled();
  if (!sound.started) {
    int code = 1;
    PrintLine(NothingBegan(pass, sound, &code));
    return code;
  }
  if (!audio.Finish() || !audio.Commit()) {
    PrintLine(audio.problem());
    return 1;
  }
  OutputFile chapters;
  if (!WriteChapters(options.path, audio.Chapters(), fps, &chapters)) {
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
                       .frames = format.frames,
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
  VideoPass video_pass(encoder, options.width, options.height, fps, format.frames);
  // The sound pass knows where the run ends: the video pass counts the frames the
  // encoder has finished against that.
  progress.set_phase("video");
  const double from_ms = std::max(0.0, sound.start_ms);
  progress.set_work(from_ms, fps.Seconds(audio.frames()) * 1000);
  progress.set_encoded([&] { return from_ms + fps.Seconds(encoder.EncodedFrames()) * 1000; });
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
  const double seconds = fps.Seconds(static_cast<int64_t>(video_pass.frames()));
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
  std::snprintf(line, sizeof line, "wrote %s (%s, %dx%d at %.5g fps, %s)",
                Quoted(options.path).c_str(), FormatClock(seconds).c_str(), options.width,
                options.height, fps.value(),
                FormatSize(size_error ? 0.0 : static_cast<double>(bytes)).c_str());
  progress.Finish(line);
  return code;
}

}  // namespace intro::host
