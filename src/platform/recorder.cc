// --record: the show rendered in virtual time and encoded by the ffmpeg executable.
// Two passes over the same deterministic run: the first renders the card's output
// and the scene times, the second pipes the frames to ffmpeg with that sound and one
// chapter per scene. ffmpeg writes to a temporary name that is renamed on success.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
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
#include "platform/output_file.h"
#include "platform/sharp_scaler.h"
#include "platform/terminal.h"
#include "platform/testing.h"

namespace intro::platform {
namespace {

// An encoder that takes no bytes for this long is taken as stuck.
constexpr int kEncoderStallSeconds = 15;
// Time the encoder has to finish the file once it has every frame.
constexpr double kEncoderFinishSeconds = 120;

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
  AudioPass(const std::string& wav, int rate, int fps, const std::string& shown)
      : wav_(wav, rate, shown), fps_(fps) {}
  bool ok() const { return wav_.ok(); }
  const std::string& error() const { return wav_.error(); }
  void Discard() { wav_.Discard(); }
  bool wants_pixels() const override { return false; }
  void Frame(const Refresh& r) override {
    end_ms_ = r.ms;
    ++refreshes_;
  }
  void Audio(const int16_t* frames, int count, SampleRateConverter::Rate rate) override {
    if (!wav_.ok()) return;
    wav_.Put(frames, count, rate);
    if (!wav_.ok()) HoldEscape();  // the first failure ends the pass
  }
  void Scene(const char* name, double ms) override { scenes_.push_back({name, ms}); }
  // The sound lasts as long as the picture: the black first frame and one frame per
  // refresh, the last one shown for a whole frame too.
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
  double end_ms_ = 0;
};

// AAC carries the usual rates; any other goes into the MP4 losslessly as ALAC.
bool AacCarries(int rate) {
  for (int r :
       {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000}) {
    if (r == rate) return true;
  }
  return false;
}

// Pass 2: each refresh scaled sharply to the output size and written to ffmpeg. The
// first video frame is the black screen at time 0, so refresh k (the picture at
// (k + 1) / fps) carries the timestamp it was shown at, in step with the sound.
class VideoPass final : public RefreshSink {
 public:
  VideoPass(int fd, int width, int height) : fd_(fd), width_(width), height_(height) {
    rgb_.assign(static_cast<size_t>(width) * height * 3, 0);
    pixels_.resize(static_cast<size_t>(width) * height);
    Write();
  }
  // Empty while the encoder takes every frame; otherwise why it stopped.
  const std::string& problem() const { return problem_; }
  void Frame(const Refresh& r) override {
    if (!problem_.empty()) return;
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
  // Waits for the encoder in short slices, so a signal is seen at once and an
  // encoder that takes nothing for kEncoderStallSeconds ends the recording.
  void Write() {
    const uint8_t* p = rgb_.data();
    size_t left = rgb_.size();
    double waited = 0;
    while (left > 0 && problem_.empty()) {
      if (PendingSignal() != 0) {
        problem_ = "interrupted";
        break;
      }
      const ssize_t n = write(fd_, p, left);
      if (n > 0) {
        p += n;
        left -= static_cast<size_t>(n);
        waited = 0;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        if (waited >= kEncoderStallSeconds) {
          problem_ = "ffmpeg took no frames for " + std::to_string(kEncoderStallSeconds) + " s";
          break;
        }
        pollfd ready{fd_, POLLOUT, 0};
        poll(&ready, 1, kPollMs);
        waited += kPollMs / 1000.0;
        continue;
      }
      problem_ = "ffmpeg stopped taking frames";
    }
    if (!problem_.empty()) HoldEscape();  // the show ends; nothing more is recorded
  }

  static constexpr int kPollMs = 100;
  int fd_;
  int width_, height_;
  SharpScaler scaler_;
  std::vector<uint32_t> pixels_;
  std::vector<uint8_t> rgb_;
  std::string problem_;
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
  std::string text = ";FFMETADATA1\n";
  for (size_t i = 0; i < scenes.size(); ++i) {
    const double end = i + 1 < scenes.size() ? scenes[i + 1].ms : end_ms;
    text += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(std::llround(scenes[i].ms)) +
            "\nEND=" + std::to_string(std::llround(end)) + "\ntitle=" + scenes[i].name + "\n";
  }
  OutputFile file;
  return file.Open(path, false) && file.Write(text.data(), text.size()) && file.Commit();
}

// Waits for the encoder to end, at most `seconds`; a signal stops the wait.
bool WaitForChild(pid_t child, int* status, double seconds) {
  for (double waited = 0; waited < seconds && PendingSignal() == 0; waited += 0.05) {
    const pid_t done = waitpid(child, status, WNOHANG);
    if (done == child) return true;
    if (done < 0 && errno != EINTR) return false;
    usleep(50000);
  }
  return false;
}

// Ends the encoder: asked first, then forced.
void StopChild(pid_t child) {
  kill(child, SIGTERM);
  for (int i = 0; i < 40; ++i) {
    if (waitpid(child, nullptr, WNOHANG) == child) return;
    usleep(50000);
  }
  kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

int RunRecord(const Options& options) {
  const std::string ffmpeg = FindOnPath("ffmpeg");
  if (ffmpeg.empty()) {
    std::fprintf(stderr, "intro: --record needs the ffmpeg executable on the PATH\n");
    return 1;
  }
  const std::string final_path = options.record_path;
  if (std::error_code error; std::filesystem::is_directory(final_path, error)) {
    std::fprintf(stderr, "intro: cannot write %s: it is a directory\n", final_path.c_str());
    return 1;
  }
  // The encoder's output, the sound and the chapters, all under partial names of the
  // recording: a run that is killed leaves nothing a later one would not remove.
  RemoveLeftovers(final_path);
  const std::string partial = PartialName(final_path, getpid());
  const std::string wav = PartialName(final_path, getpid(), "wav");
  const std::string chapters = PartialName(final_path, getpid(), "txt");
  for (const std::string& name : {partial, wav, chapters}) RegisterPartial(name);
  auto cleanup = [&] {
    for (const std::string& name : {partial, wav, chapters}) {
      unlink(name.c_str());
      UnregisterPartial(name);
    }
  };
  {
    OutputFile probe;
    if (!probe.Open(final_path, false)) {
      cleanup();
      std::fprintf(stderr, "intro: %s\n", probe.error().c_str());
      return 1;
    }
  }
  const int fps = options.fps > 0 ? options.fps : 60;
  const char answer = options.answer != 0 ? options.answer : 'y';  // music unless told no
  InstallSignalHandlers();

  AudioPass audio(wav, options.rate, fps, final_path);
  if (!audio.ok()) {
    cleanup();
    std::fprintf(stderr, "intro: %s\n", audio.error().c_str());
    return 1;
  }
  VirtualHost::Options first;
  first.scancodes = options.scancodes;
  first.sink = &audio;
  VirtualHost first_host(first);
  RunPass(first_host, fps, answer, false);
  if (PendingSignal() != 0) {
    audio.Discard();
    cleanup();
    ExitBySignal(PendingSignal());
  }
  if (!audio.Close()) {
    cleanup();
    std::fprintf(stderr, "intro: %s\n", audio.error().c_str());
    return 1;
  }
  if (!WriteChapters(chapters, audio.scenes(), audio.end_ms())) {
    cleanup();
    std::fprintf(stderr, "intro: %s\n", WriteError(final_path).c_str());
    return 1;
  }

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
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
                                   "2",
                                   "-c:v",
                                   "libx264",
                                   "-pix_fmt",
                                   "yuv420p",
                                   "-preset",
                                   "veryfast",
                                   "-crf",
                                   "18",
                                   "-c:a",
                                   AacCarries(options.rate) ? "aac" : "alac",
                                   "-b:a",
                                   "192k",
                                   "-f",
                                   "mp4",
                                   "file:" + partial};
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    // Its own process group: a Ctrl+C at the terminal reaches the show alone, which
    // then ends the recording. It dies with the show, however the show ends.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    dup2(pipe_fds[0], STDIN_FILENO);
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
  fcntl(pipe_fds[1], F_SETFL, fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK);
  VideoPass video(pipe_fds[1], options.width, options.height);
  VirtualHost::Options second;
  second.scancodes = options.scancodes;
  second.sink = &video;
  VirtualHost second_host(second);
  const int code = RunPass(second_host, fps, answer, true);
  close(pipe_fds[1]);
  if (PendingSignal() != 0) {
    // Stopped by the user: the recording is cut short, so none is kept.
    StopChild(child);
    cleanup();
    ExitBySignal(PendingSignal());
  }
  if (!video.problem().empty()) {
    StopChild(child);
    cleanup();
    std::fprintf(stderr, "intro: cannot record %s: %s\n", final_path.c_str(),
                 video.problem().c_str());
    return 1;
  }
  int status = -1;
  if (!WaitForChild(child, &status, kEncoderFinishSeconds)) {
    StopChild(child);
    cleanup();
    if (PendingSignal() != 0) ExitBySignal(PendingSignal());
    std::fprintf(stderr, "intro: cannot record %s: ffmpeg did not finish\n", final_path.c_str());
    return 1;
  }
  std::string error;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "cannot record " + final_path + ": ffmpeg could not encode it";
  } else {
    CommitPartial(partial, final_path, true, &error);
  }
  cleanup();
  if (!error.empty()) {
    std::fprintf(stderr, "intro: %s\n", error.c_str());
    return 1;
  }
  if (PendingSignal() != 0) ExitBySignal(PendingSignal());
  return code;
}

}  // namespace intro::platform
