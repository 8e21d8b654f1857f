#include "host/encoder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>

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
      // Input 0: the frames on standard input.
      "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size, "-r", std::to_string(job.fps),
      "-i", "pipe:0",
      // Input 1: the sound; input 2: the chapters.
      "-i", "file:" + job.sound_path,
      "-f", "ffmetadata", "-i", "file:" + job.chapters_path,
      "-map", "0:v", "-map", "1:a", "-map_metadata", "2", "-map_chapters", "2"};
  // clang-format on
  args.insert(args.end(), job.format_args.begin(), job.format_args.end());
  args.push_back("file:" + job.output_path);
  return args;
}

Encoder::~Encoder() { Abort(); }

bool Encoder::Start(const EncoderJob& job) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  std::vector<std::string> args = EncoderArguments(job);
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);  // a Ctrl+C reaches the show, which then ends the recording cleanly
    dup2(pipe_fds[0], STDIN_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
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
  signal(SIGPIPE, SIG_IGN);
  child_ = child;
  pipe_ = pipe_fds[1];
  return true;
}

bool Encoder::WriteFrame(const uint8_t* p, size_t left) {
  if (write_failed_) return false;
  while (left > 0) {
    const ssize_t n = write(pipe_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      write_failed_ = true;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

void Encoder::ClosePipe() {
  if (pipe_ >= 0) close(pipe_);
  pipe_ = -1;
}

bool Encoder::Finish() {
  ClosePipe();
  if (child_ < 0) return false;
  int status = -1;
  pid_t waited;
  while ((waited = waitpid(child_, &status, 0)) < 0 && errno == EINTR) {
  }
  const bool ok =
      waited == child_ && !write_failed_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  child_ = -1;
  return ok;
}

void Encoder::Abort() {
  ClosePipe();
  if (child_ < 0) return;
  kill(child_, SIGTERM);
  while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
}

}  // namespace intro::host
