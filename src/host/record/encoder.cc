#include "host/record/encoder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "host/terminal.h"

namespace intro::host {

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

std::vector<std::string> EncoderArguments(const EncoderJob& job) {
  const std::string size = std::to_string(job.width) + "x" + std::to_string(job.height);
  // clang-format off
  std::vector<std::string> args = {
      job.executable, "-hide_banner", "-loglevel", "error", "-y",
      // Input 0: the frames on standard input, already in the encoder's own format.
      "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-r", std::to_string(job.fps),
      "-i", "pipe:0",
      // Input 1: the sound; input 2: the chapters.
      "-i", "file:/dev/fd/" + std::to_string(kEncoderSoundFd),
      "-f", "ffmetadata", "-i", "file:/dev/fd/" + std::to_string(kEncoderChaptersFd),
      "-map", "0:v", "-map", "1:a", "-map_metadata", "2", "-map_chapters", "2"};
  // clang-format on
  if (job.threads > 0) args.insert(args.end(), {"-threads", std::to_string(job.threads)});
  args.insert(args.end(), job.format_args.begin(), job.format_args.end());
  args.push_back("file:/dev/fd/" + std::to_string(kEncoderOutputFd));
  return args;
}

std::string EncoderReason(const std::string& messages, const std::string& output_shown) {
  std::string line;
  for (size_t at = 0; at < messages.size() && line.empty();) {
    const size_t end = std::min(messages.find('\n', at), messages.size());
    line = messages.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // "[mp4 @ 0x55d1c0a8] " names the part of ffmpeg that speaks.
    while (line.starts_with("[")) {
      const size_t close = line.find("] ");
      if (close == std::string::npos) break;
      line.erase(0, close + 2);
    }
  }
  const struct {
    int fd;
    std::string name;
  } files[] = {{kEncoderOutputFd, output_shown},
               {kEncoderSoundFd, "the sound"},
               {kEncoderChaptersFd, "the chapters"}};
  for (const auto& file : files) {
    for (const std::string& url :
         {"file:/dev/fd/" + std::to_string(file.fd), "/dev/fd/" + std::to_string(file.fd)}) {
      for (size_t at; (at = line.find(url)) != std::string::npos;) {
        line.replace(at, url.size(), file.name);
      }
    }
  }
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  constexpr size_t kLongest = 200;
  if (line.size() > kLongest) line = line.substr(0, kLongest) + "...";
  return line;
}

Encoder::~Encoder() {
  Abort();
  if (messages_ >= 0) close(messages_);
}

std::string Encoder::Reason() const {
  if (messages_ < 0) return "";
  std::string text;
  char buffer[4096];
  for (off_t at = 0; text.size() < 65536;) {
    const ssize_t n = pread(messages_, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return EncoderReason(text, output_shown_);
}

bool Encoder::Start(const EncoderJob& job) {
  output_shown_ = job.output_shown;
  if (messages_ < 0) messages_ = memfd_create("ffmpeg messages", MFD_CLOEXEC);
  if (messages_ < 0) return false;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  // A frame is megabytes: a bigger pipe takes it in fewer wake-ups of either side.
  fcntl(pipe_fds[1], F_SETPIPE_SZ, 1 << 20);
  std::vector<std::string> args = EncoderArguments(job);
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
    // Each file to its own number; first out of the way, so that no source is
    // overwritten before it is moved.
    const int sources[] = {pipe_fds[0],   messages_,    messages_,
                           job.output_fd, job.sound_fd, job.chapters_fd};
    const int targets[] = {STDIN_FILENO,     STDOUT_FILENO,   STDERR_FILENO,
                           kEncoderOutputFd, kEncoderSoundFd, kEncoderChaptersFd};
    int moved[6];
    for (int i = 0; i < 6; ++i) moved[i] = fcntl(sources[i], F_DUPFD_CLOEXEC, 10);
    for (int i = 0; i < 6; ++i) {
      if (moved[i] < 0 || dup2(moved[i], targets[i]) < 0) _exit(127);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(job.executable.c_str(), argv.data());
    _exit(127);
  }
  close(pipe_fds[0]);
  if (child < 0) {
    close(pipe_fds[1]);
    return false;
  }
  fcntl(pipe_fds[1], F_SETFL, fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK);
  child_ = child;
  pipe_ = pipe_fds[1];
  return true;
}

bool Encoder::WriteFrame(const uint8_t* p, size_t left) {
  // The encoder is waited for in short slices, so a signal is seen at once and an
  // encoder that takes nothing for kStallSeconds ends the recording.
  double waited = 0;
  while (left > 0 && problem_.empty()) {
    if (PendingSignal() != 0) {
      problem_ = "interrupted";
      break;
    }
    const ssize_t n = write(pipe_, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
      waited = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (waited >= kStallSeconds) {
        problem_ = "ffmpeg took no frames for " + std::to_string(kStallSeconds) + " s";
        break;
      }
      pollfd ready{pipe_, POLLOUT, 0};
      poll(&ready, 1, kPollMs);
      waited += kPollMs / 1000.0;
      continue;
    }
    problem_ = "ffmpeg stopped taking frames";
    broken_pipe_ = true;
  }
  return problem_.empty();
}

void Encoder::ClosePipe() {
  if (pipe_ >= 0) close(pipe_);
  pipe_ = -1;
}

bool Encoder::Finish() {
  ClosePipe();
  if (child_ < 0) return false;
  if (!problem_.empty()) {
    // A child that stopped taking frames has usually ended with its reason.
    for (int i = 0; broken_pipe_ && i < 40 && PendingSignal() == 0; ++i) {
      if (waitpid(child_, nullptr, WNOHANG) == child_) {
        child_ = -1;
        break;
      }
      usleep(50000);
    }
    if (const std::string reason = Reason(); broken_pipe_ && !reason.empty()) {
      problem_ = "ffmpeg: " + reason;
    }
    Abort();
    return false;
  }
  int status = -1;
  bool ended = false;
  for (double waited = 0; waited < kFinishSeconds && PendingSignal() == 0; waited += 0.05) {
    const pid_t done = waitpid(child_, &status, WNOHANG);
    if (done == child_) {
      ended = true;
      break;
    }
    if (done < 0 && errno != EINTR) break;
    usleep(50000);
  }
  if (!ended) {
    problem_ = PendingSignal() != 0 ? "interrupted" : "ffmpeg did not finish";
    Abort();
    return false;
  }
  child_ = -1;
  // ffmpeg reports some failures (the trailer of a file on a full disk) and still
  // exits with 0: whatever it says is a failure.
  if (const std::string reason = Reason(); !reason.empty()) {
    problem_ = "ffmpeg: " + reason;
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    problem_ = "ffmpeg could not encode it";
  }
  return problem_.empty();
}

void Encoder::Abort() {
  ClosePipe();
  if (child_ < 0) return;
  // Asked first, then forced.
  kill(child_, SIGTERM);
  for (int i = 0; i < 40; ++i) {
    if (waitpid(child_, nullptr, WNOHANG) == child_) {
      child_ = -1;
      return;
    }
    usleep(50000);
  }
  kill(child_, SIGKILL);
  while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
}

}  // namespace intro::host
