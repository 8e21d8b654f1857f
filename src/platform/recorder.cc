// --record: the show rendered in virtual time and encoded by the ffmpeg executable.
// Two passes over the same deterministic run: the first renders the card's output
// and the scene times, the second pipes the frames to ffmpeg with that sound and one
// chapter per scene. ffmpeg writes to a temporary name that is renamed on success.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/driver.h"
#include "platform/frontend.h"
#include "platform/record_format.h"
#include "platform/sharp_scaler.h"
#include "platform/terminal.h"
#include "platform/testing.h"
#include "platform/watch.h"

namespace intro::platform {
namespace {

// The first executable regular file `name` on the PATH (an empty entry is the current
// directory, as the shell takes it).
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  const std::string dirs = path;
  size_t pos = 0;
  while (pos <= dirs.size()) {
    const size_t colon = std::min(dirs.find(':', pos), dirs.size());
    const std::string dir = dirs.substr(pos, colon - pos);
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    pos = colon + 1;
  }
  return "";
}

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
  void Frame(const Refresh& r) override {
    end_ms_ = r.ms - start_ms_;
    ++refreshes_;
  }
  void Audio(const int16_t* frames, int count, SampleRateConverter::Rate rate) override {
    wav_.Put(frames, count, rate);
  }
  void Scene(const char* name, double ms) override { scenes_.push_back({name, ms - start_ms_}); }
  // A recording from a scene on: its time 0 is that scene's start.
  void HoldUntilBegin() { wav_.HoldOutput(); }
  void Begin(double ms, const Refresh*) override {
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

// Pass 2: each refresh scaled sharply to the output size and written to ffmpeg. The
// first video frame is the screen at the start (black, or what shows when the start
// scene begins), so refresh k (the picture at (k + 1) / fps) carries the timestamp it
// was shown at, in step with the sound.
class VideoPass final : public RefreshSink {
 public:
  VideoPass(int fd, int width, int height, bool from_start)
      : fd_(fd), width_(width), height_(height) {
    rgb_.assign(static_cast<size_t>(width) * height * 3, 0);
    pixels_.resize(static_cast<size_t>(width) * height);
    if (from_start) Write();
  }
  bool failed() const { return failed_; }
  uint64_t frames() const { return frames_; }
  void Begin(double, const Refresh* held) override {
    if (held != nullptr) {
      Frame(*held);
    } else {
      Write();
    }
  }
  void Frame(const Refresh& r) override {
    if (failed_) return;
    scaler_.Scale(r.pixels, 320, r.height, r.dac, width_, height_, pixels_.data());
    for (size_t i = 0; i < pixels_.size(); ++i) {
      rgb_[i * 3] = static_cast<uint8_t>(pixels_[i] >> 16);
      rgb_[i * 3 + 1] = static_cast<uint8_t>(pixels_[i] >> 8);
      rgb_[i * 3 + 2] = static_cast<uint8_t>(pixels_[i]);
    }
    Write();
  }
  void Audio(const int16_t*, int, SampleRateConverter::Rate) override {}
  void Scene(const char*, double) override {}

 private:
  void Write() {
    ++frames_;
    const uint8_t* p = rgb_.data();
    size_t left = rgb_.size();
    while (left > 0) {
      const ssize_t n = write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;
        return;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
  }

  int fd_;
  int width_, height_;
  SharpScaler scaler_;
  std::vector<uint32_t> pixels_;
  std::vector<uint8_t> rgb_;
  uint64_t frames_ = 0;
  bool failed_ = false;
};

// The second pass repeats the first exactly: its prompt and problem lines were shown.
int RunPass(VirtualHost& host, int fps, char answer, bool quiet) {
  TerminalConsole console(answer);
  FixedConsole silent(answer);
  SetConsole(quiet ? static_cast<Console*>(&silent) : &console);
  SetHost(&host);
  ResetMachine(HostMachineConfig(fps));
  const int code = RunShow();
  console.EndLine();
  SetHost(nullptr);
  SetConsole(nullptr);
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

  AudioPass audio(wav, options.rate, fps);
  if (!audio.ok()) {
    cleanup();
    std::fprintf(stderr, "intro: cannot write %s\n", final_path.c_str());
    return 1;
  }
  if (!options.scene.empty()) audio.HoldUntilBegin();
  ProgressLine progress(stderr, 0, kShowMilliseconds);
  progress.set_phase("sound");
  VirtualHost::Options first;
  first.scancodes = options.scancodes;
  first.sink = &audio;
  first.start_scene = options.scene;
  first.progress = &progress;
  VirtualHost first_host(first);
  RunPass(first_host, fps, answer, false);
  progress.Clear();
  if (!first_host.started() && PendingSignal() == 0) {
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

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    cleanup();
    std::fprintf(stderr, "intro: cannot start ffmpeg\n");
    return 1;
  }
  const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
  const std::string rate = std::to_string(fps);
  std::vector<std::string> args = {ffmpeg,
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-y",
                                   "-f",
                                   "rawvideo",
                                   "-pix_fmt",
                                   "rgb24",
                                   "-s",
                                   size,
                                   "-r",
                                   rate,
                                   "-i",
                                   "pipe:0",
                                   "-i",
                                   "file:" + wav,
                                   "-f",
                                   "ffmetadata",
                                   "-i",
                                   "file:" + chapters,
                                   "-map",
                                   "0:v",
                                   "-map",
                                   "1:a",
                                   "-map_metadata",
                                   "2",
                                   "-map_chapters",
                                   "2"};
  args.insert(args.end(), format.args.begin(), format.args.end());
  args.push_back("file:" + partial);
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);  // a Ctrl+C reaches the show, which then ends the recording cleanly
    dup2(pipe_fds[0], STDIN_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(ffmpeg.c_str(), argv.data());
    _exit(127);
  }
  close(pipe_fds[0]);
  if (child < 0) {
    close(pipe_fds[1]);
    cleanup();
    std::fprintf(stderr, "intro: cannot start ffmpeg\n");
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);
  VideoPass video(pipe_fds[1], options.width, options.height, options.scene.empty());
  // The sound pass knows where the run ends: the video pass counts against that.
  progress.set_phase("video");
  progress.set_work(first_host.start_ms(), audio.end_ms());
  VirtualHost::Options second;
  second.scancodes = options.scancodes;
  second.sink = &video;
  second.start_scene = options.scene;
  second.progress = &progress;
  second.paced = true;
  VirtualHost second_host(second);
  const int code = RunPass(second_host, fps, answer, true);
  progress.Clear();
  close(pipe_fds[1]);
  if (PendingSignal() != 0) {
    // Stopped by the user: the recording is cut short, so none is kept.
    kill(child, SIGTERM);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    cleanup();
    ExitBySignal(PendingSignal());
  }
  int status = -1;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  const bool encoded =
      waited == child && !video.failed() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
               FormatClock(static_cast<double>(video.frames()) / fps).c_str(), options.width,
               options.height, fps,
               FormatSize(size_error ? 0.0 : static_cast<double>(bytes)).c_str());
  return code;
}

}  // namespace intro::platform
