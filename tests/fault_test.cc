// The real program under faults: closed standard streams, a full disk (a file-size
// limit, or a small tmpfs where this process may mount one), signals at points of a
// run, a stand-in encoder that stalls or dies, files planted beside an output and a
// folder output changed during the run. Each case asserts the exit code, the one line
// on stderr, that every output path holds a complete, valid file or nothing, and that
// whatever was there before the run is there as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// Binary mode keeps the bytes as they are on disk. A path that cannot be opened gives an empty
// string, and callers rely on that: a missing PNG then fails its size check, and a missing
// encoder.pid reads as no encoder started.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  // The copy goes through memcpy because `at` need not be aligned. The caller must have checked
  // that four bytes exist there.
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// A PNG that starts with the signature and ends with its IEND chunk.
bool WholePng(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  // An IEND chunk is a zero length, the type and a fixed checksum, 4 + 4 + 4 = 12 bytes. Both
  // arrays are compared with explicit lengths, since the zeros here would end a C string at once.
  static const char kEnd[] = "\0\0\0\0IEND\xae\x42\x60\x82";
  return bytes.size() > 8 + 12 && bytes.compare(0, 8, kSignature, 8) == 0 &&
         bytes.compare(bytes.size() - 12, 12, kEnd, 12) == 0;
}

// A recording ffprobe reads to a duration (an MP4 without its index has none). Only the
// real encoder makes a video; the stand-ins never reach the rename.
bool WholeVideo(const fs::path& path) {
  const std::string command =
      "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[256] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  const int status = pclose(pipe);
  return status == 0 && n > 0 && std::atof(buffer) > 0;
}

enum class Kind { kWav, kFrames, kSong, kVideo };

// Empty when `path` is absent or a complete file of its kind; otherwise what is wrong.
// Whether anything is at `path` (a name too long for the folder is nothing).
bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

std::string CheckOutput(const fs::path& path, Kind kind) {
  if (!Exists(path)) return "";
  switch (kind) {
    case Kind::kWav: {
      const std::string b = ReadFile(path);
      if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0 ||
          b.compare(36, 4, "data") != 0) {
        return "not a WAV file";
      }
      if (Le32(b, 4) != b.size() - 8 || Le32(b, 40) != b.size() - 44 || b.size() == 44) {
        return "header sizes do not match the file";
      }
      return "";
    }
    case Kind::kFrames: {
      const std::string csv = ReadFile(path / "frames.csv");
      if (csv.rfind("index,ms,layout,scene\n", 0) != 0 || csv.back() != '\n') {
        return "frames.csv missing or cut short";
      }
      std::set<std::string> listed = {"frames.csv"};
      std::istringstream rows(csv.substr(csv.find('\n') + 1));
      for (std::string row; std::getline(rows, row);) {
        char name[32];
        std::snprintf(name, sizeof name, "%06d.png", std::stoi(row));
        listed.insert(name);
        if (!WholePng(path / name)) return std::string(name) + " missing or cut short";
      }
      std::set<std::string> present;
      for (const auto& entry : fs::directory_iterator(path))
        present.insert(entry.path().filename());
      if (present != listed) return "files beside the listed frames";
      if (listed.size() < 2) return "no frames";
      return "";
    }
    case Kind::kSong:
      return ReadFile(path) == ReadFile(fs::path(INTRO_SOURCE_DIR) / "assets" / "song.s3m")
                 ? ""
                 : "not the built-in song";
    case Kind::kVideo:
      return WholeVideo(path) ? "" : "not a video that plays to its end";
  }
  return "";
}

enum class Encoder { kNone, kStall, kDie };
enum class Stream { kFile, kClosed, kBrokenPipe };

struct Fault {
  const char* name;
  const char* args;  // run in the case's output folder
  Kind kind;         // of the output, named by the argument after the first option
  const char* output;
  // The fault.
  Stream out = Stream::kFile, err = Stream::kFile;
  bool stdin_closed = false;
  long file_limit = 0;  // bytes, 0: none
  const char* env = nullptr;
  Encoder encoder = Encoder::kNone;
  // Files placed in the output folder before the run; each must be there as it was
  // after it.
  void (*prepare)(const fs::path& out) = nullptr;
  int signal = 0;
  // The signal goes once a name holding this appears ("": a partial name of this run,
  // "=": the untagged partial of the output for this run holds data).
  const char* point = nullptr;
  int after_ms = 0;  // and this much later
  // At the point, instead of a signal: a file of this name (in the output folder)
  // appears, which must be there after the run.
  const char* add_file = nullptr;
  // The outcome.
  int code = 0;
  // The one stderr line holds this, "*" standing for any text ("": no line).
  const char* line = "";
  bool output_kept = false;
  const char* also_kept = nullptr;  // another name the run leaves in the folder
  bool before_show = false;         // the run ends before the show prints its question
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

// Whether `text` holds `pattern`, where "*" stands for any text.
bool Holds(const std::string& text, const std::string& pattern) {
  // Each piece between stars is searched for after the end of the one before. "cannot write
  // f/000*.png" first finds "cannot write f/000", then ".png" anywhere later. Neither end is
  // anchored, and an empty pattern matches every text.
  size_t at = 0, from = 0;
  while (from <= pattern.size()) {
    const size_t star = std::min(pattern.find('*', from), pattern.size());
    const std::string part = pattern.substr(from, star - from);
    at = text.find(part, at);
    if (at == std::string::npos) return false;
    at += part.size();
    from = star + 1;
  }
  return true;
}

class FaultTest : public ::testing::TestWithParam<Fault> {
 protected:
  void SetUp() override {
    std::string name = GetParam().name;
    dir_ = fs::temp_directory_path() / ("intro-fault-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    fs::create_directories(dir_ / "bin");
    WriteEncoder(GetParam().encoder);
    if (GetParam().prepare != nullptr) GetParam().prepare(dir_ / "out");
    prepared_ = Snapshot(dir_ / "out");
  }
  void TearDown() override {
    if (const std::string pid = ReadFile(dir_ / "encoder.pid"); !pid.empty()) {
      kill(std::stoi(pid), SIGKILL);  // only ever the stand-in this test started
    }
    fs::remove_all(dir_);
  }

  void WriteEncoder(Encoder encoder) {
    const std::string pid_file = (dir_ / "encoder.pid").string();
    std::string script;
    if (encoder == Encoder::kStall) {
      // exec replaces the shell with sleep under the same process id, so the id in the file is the
      // sleeper's and killing it leaves no child behind. It never reads its input.
      script = "echo $$ >" + pid_file + "\nexec sleep 600\n";
    } else if (encoder == Encoder::kDie) {
      // Takes up to 1,000,000 bytes of input and then fails, so the program loses its encoder in
      // the middle of writing to it.
      script = "echo $$ >" + pid_file + "\nhead -c 1000000 >/dev/null\nexit 1\n";
    } else {
      return;
    }
    std::ofstream(dir_ / "bin" / "ffmpeg") << "#!/bin/sh\n" << script;
    fs::permissions(dir_ / "bin" / "ffmpeg", fs::perms::owner_all);
  }

  // Starts the program under the fault; returns its process id.
  pid_t Start(const Fault& f) {
    std::vector<std::string> args = {INTRO_BINARY};
    std::istringstream words(f.args);
    for (std::string word; words >> word;) args.push_back(word);
    int broken[2] = {-1, -1};
    if (f.out == Stream::kBrokenPipe || f.err == Stream::kBrokenPipe) {
      if (pipe(broken) != 0) return -1;
    }
    const std::string out_path = (dir_ / "stdout").string(), err_path = (dir_ / "stderr").string();
    const std::string path = (dir_ / "bin").string() + ":" + std::getenv("PATH");
    const pid_t child = fork();
    if (child == 0) {
      if (chdir((dir_ / "out").c_str()) != 0) _exit(120);
      setenv("PATH", path.c_str(), 1);
      if (f.env != nullptr) putenv(const_cast<char*>(f.env));
      const rlimit no_core{0, 0};  // SIGQUIT leaves no core file among the outputs
      setrlimit(RLIMIT_CORE, &no_core);
      if (f.file_limit > 0) {
        const rlimit limit{static_cast<rlim_t>(f.file_limit), static_cast<rlim_t>(f.file_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      close(null);
      if (f.stdin_closed) close(0);
      const Stream streams[2] = {f.out, f.err};
      const std::string* files[2] = {&out_path, &err_path};
      for (int i = 0; i < 2; ++i) {
        if (streams[i] == Stream::kClosed) {
          close(1 + i);
        } else if (streams[i] == Stream::kBrokenPipe) {
          dup2(broken[1], 1 + i);
        } else {
          const int fd = open(files[i]->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          dup2(fd, 1 + i);
          close(fd);
        }
      }
      if (broken[0] >= 0) {
        close(broken[0]);
        close(broken[1]);
      }
      signal(SIGPIPE, SIG_DFL);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (broken[0] >= 0) {  // nobody reads: every write to the pipe fails
      close(broken[0]);
      close(broken[1]);
    }
    return child;
  }

  // Waits until a name holding `part` appears in the output folder or the run ends;
  // with `untagged_prefix`, until a file of that prefix, a random part and ".partial"
  // holds data.
  bool WaitForPoint(pid_t child, const std::string& part, bool untagged_prefix) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(120);
    while (steady_clock::now() < deadline) {
      if (waitpid(child, &early_status_, WNOHANG) == child) return false;
      for (const fs::path& where : {dir_ / "out", dir_}) {
        for (const auto& entry : fs::directory_iterator(where)) {
          const std::string name = entry.path().filename().string();
          std::error_code error;
          if (untagged_prefix ? name.starts_with(part) && name.ends_with(".partial") &&
                                    name.size() == part.size() + 6 + 8 && entry.file_size(error) > 0
                              : name.find(part) != std::string::npos) {
            return true;
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Every entry under `root` with what it holds: a file's bytes, a link's target.
  static std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
      const fs::path& path = it->path();
      const std::string name = path.lexically_relative(root).string();
      if (it->is_symlink()) {
        entries[name] = "link to " + fs::read_symlink(path).string();
      } else if (it->is_regular_file()) {
        entries[name] = "file " + ReadFile(path);
      } else {
        entries[name] = it->is_directory() ? "folder" : "other";
      }
    }
    return entries;
  }

  // Runs the case; returns the exit code (128 + signal for a death by signal).
  int Run(const Fault& f) {
    const pid_t child = Start(f);
    if (child < 0) return -1;
    early_status_ = -1;
    if (f.signal != 0 || f.add_file != nullptr) {
      // Appended piece by piece: GCC 12 warns of an overlap in "." + string that cannot happen.
      std::string own = ".";
      own.append(std::to_string(child)).append(".");
      std::string untagged = ".";
      untagged.append(f.output).append(own);
      const bool reached = WaitForPoint(
          child, f.point[0] == 0 ? own : (std::string(f.point) == "=" ? untagged : f.point),
          std::string(f.point) == "=");
      EXPECT_TRUE(reached) << "the run ended before the point " << f.point;
      if (!reached) return StatusCode(early_status_);
      std::this_thread::sleep_for(std::chrono::milliseconds(f.after_ms));
      if (f.add_file != nullptr) {
        const fs::path added = dir_ / "out" / f.add_file;
        fs::create_directories(added.parent_path());
        std::ofstream(added) << "added during the run";
      } else {
        kill(child, f.signal);
      }
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return StatusCode(status);
  }

  // Follows the shell's convention: death by SIGTERM (15) gives 143. A program that catches the
  // signal and exits with 143 looks the same here.
  static int StatusCode(int status) {
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The stand-in encoder is gone (a zombie that nobody reaps counts as gone).
  bool EncoderGone() {
    const std::string pid = ReadFile(dir_ / "encoder.pid");
    if (pid.empty()) return true;
    const auto deadline = steady_clock::now() + std::chrono::seconds(10);
    while (steady_clock::now() < deadline) {
      const std::string stat = ReadFile("/proc/" + std::to_string(std::stoi(pid)) + "/stat");
      // The state letter follows the command name, as in "(sleep) Z". The name may hold
      // parentheses itself, hence the search for the last one. A process that is gone has no stat
      // file, so the text is empty and nothing is found.
      const size_t paren = stat.rfind(')');
      if (paren == std::string::npos || stat.compare(paren + 2, 1, "Z") == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Names in the output folder other than the output, what was there before the run
  // and what the case leaves.
  std::set<std::string> Others(const Fault& f) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "out")) {
      const std::string name = entry.path().filename();
      if (name != f.output && !prepared_.contains(name) &&
          (f.also_kept == nullptr || name != f.also_kept)) {
        names.insert(name);
      }
    }
    return names;
  }

  // What was in the output folder before the run and is no longer there as it was.
  std::string Changed() {
    const std::map<std::string, std::string> now = Snapshot(dir_ / "out");
    for (const auto& [name, what] : prepared_) {
      const auto it = now.find(name);
      if (it == now.end()) return name + " is gone";
      if (it->second != what) return name + " changed";
    }
    return "";
  }

  fs::path dir_;
  int early_status_ = -1;
  std::map<std::string, std::string> prepared_;
};

bool HaveFfmpeg() {
  return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") ==
         0;
}

TEST_P(FaultTest, OutputIsWholeOrAbsent) {
  const Fault& f = GetParam();
  if (f.kind == Kind::kVideo && f.encoder == Encoder::kNone && !HaveFfmpeg()) {
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  const int code = Run(f);
  const std::string err = ReadFile(dir_ / "stderr");
  EXPECT_EQ(code, f.code) << err;
  if (f.err == Stream::kFile) {
    if (f.line[0] == 0) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_EQ(err.rfind("intro: ", 0), 0u) << err;
      EXPECT_TRUE(Holds(err, f.line)) << err;
    }
  }
  if (f.before_show && f.out == Stream::kFile) {
    EXPECT_EQ(ReadFile(dir_ / "stdout"), "");  // nothing was run, let alone rendered
  }
  const fs::path output = dir_ / "out" / f.output;
  EXPECT_EQ(CheckOutput(output, f.kind), "");
  EXPECT_EQ(Exists(output), f.output_kept);
  if (f.also_kept != nullptr) {
    EXPECT_TRUE(fs::exists(dir_ / "out" / f.also_kept));
  }
  if (f.add_file != nullptr) {
    EXPECT_EQ(ReadFile(dir_ / "out" / f.add_file), "added during the run");
  }
  EXPECT_EQ(Changed(), "");
  EXPECT_TRUE(EncoderGone());
  const std::set<std::string> others = Others(f);
  if (f.signal != SIGKILL) {
    EXPECT_TRUE(others.empty()) << *others.begin();
    return;
  }
  // Killed: only hidden partial names are left, and the next run on the same output
  // removes them.
  for (const std::string& name : others) {
    EXPECT_TRUE(name.starts_with(std::string(".").append(f.output).append(".")) &&
                name.ends_with(".partial"))
        << name;
  }
  Fault again = f;
  again.signal = SIGTERM;
  again.point = "";
  EXPECT_EQ(Run(again), 128 + SIGTERM);
  EXPECT_TRUE(EncoderGone());
  EXPECT_TRUE(Others(f).empty()) << *Others(f).begin();
  EXPECT_FALSE(Exists(output));
  EXPECT_EQ(Changed(), "");
}

// Runs short enough for a test: Esc at 5 s of the show, frames of the first 2 s only.
constexpr const char* kWav = "--wav a.wav --scancodes 5000:01";
constexpr const char* kFrames = "--frames f --answer n --scancodes 5000:01 --range 0:140";
// No Esc is scheduled here or in kLongRecord, which leaves more of the run for a signal to land
// in.
constexpr const char* kLongFrames = "--frames f --answer n --range 0:400";
constexpr const char* kRecord = "--record v.mp4 --size 320x240 --fps 30 --scancodes 5000:01";
constexpr const char* kLongRecord = "--record v.mp4 --size 320x240 --fps 30";

// These runs must succeed in spite of the fault: the exit code stays 0, and stderr must be empty
// wherever it is captured.
Fault Closed(const char* name, const char* args, Kind kind, const char* output, Stream out,
             Stream err, bool stdin_closed, const char* env = nullptr) {
  Fault f{name, args, kind, output};
  f.out = out;
  f.err = err;
  f.stdin_closed = stdin_closed;
  f.env = env;
  f.output_kept = true;
  return f;
}

// Expects exit code 1, the given line and no output under the final name.
Fault Full(const char* name, const char* args, Kind kind, const char* output, long limit,
           const char* line, Encoder encoder = Encoder::kNone) {
  Fault f{name, args, kind, output};
  f.file_limit = limit;
  f.code = 1;
  f.line = line;
  f.encoder = encoder;
  return f;
}

// The expected line stays empty, so a run stopped by a signal must print nothing, and no output
// may remain.
Fault Signalled(const char* name, const char* args, Kind kind, const char* output, int signal,
                const char* point, int after_ms, Encoder encoder = Encoder::kNone) {
  Fault f{name, args, kind, output};
  f.signal = signal;
  f.point = point;
  f.after_ms = after_ms;
  f.code = 128 + signal;
  f.encoder = encoder;
  return f;
}

Fault Encoding(const char* name, Encoder encoder, const char* line) {
  Fault f{name, kRecord, Kind::kVideo, "v.mp4"};
  f.encoder = encoder;
  f.code = 1;
  f.line = line;
  return f;
}

// SIGPIPE comes from kill here, not from a failed write. Its default action would end the run with
// 128 + 13 = 141, so code 0 with a whole WAV shows that the program carried on.
Fault SignalIgnored() {
  Fault f = Signalled("SigpipeDuringWav", kWav, Kind::kWav, "a.wav", SIGPIPE, ".partial", 0);
  f.code = 0;
  f.output_kept = true;
  return f;
}

// Output that goes to standard output, which `out` is.
Fault ToStdout(const char* name, const char* args, Stream out, const char* line) {
  Fault f{name, args, Kind::kSong, "-"};
  f.out = out;
  f.code = 1;
  f.line = line;
  return f;
}

Fault ClosedStdout(const char* name, const char* args) {
  return ToStdout(name, args, Stream::kClosed, "cannot write standard output: it is closed");
}

// Mistakes found before anything is rendered: a line, no output, nothing changed.
Fault FoundAtOnce(const char* name, const char* args, int code, const char* line,
                  void (*prepare)(const fs::path&) = nullptr, Encoder encoder = Encoder::kNone) {
  Fault f{name, args, Kind::kWav, "none"};
  f.code = code;
  f.line = line;
  f.prepare = prepare;
  f.encoder = encoder;
  f.before_show = true;
  return f;
}

// Folders where the outputs' names are.
void FoldersAtTheOutputs(const fs::path& out) {
  for (const char* name : {"a.wav", "s.s3m", "v.mp4"}) {
    fs::create_directories(out / name);
    std::ofstream(out / name / "kept") << "mine";
  }
}

// A process id that no process has now.
pid_t DeadPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// Beside each output: links at the partial names the next runs would have had under a
// process id alone (which another user could plant in a shared folder), and
// look-alikes of the program's own leftovers that are not its own: a link, a FIFO, a
// folder, another user's file, process 0, a running process, a tag of someone else.
void PlantLookAlikes(const fs::path& out) {
  std::ifstream last_pid_file("/proc/sys/kernel/ns_last_pid");
  long last_pid = 0;
  last_pid_file >> last_pid;
  const std::string dead = std::to_string(DeadPid());
  for (const std::string name : {"s.s3m", "a.wav", "f", "v.mp4"}) {
    const fs::path victim = out / ("victim-" + name);
    std::ofstream(victim) << "victim";
    for (long pid = last_pid + 1; last_pid > 0 && pid <= last_pid + 300; ++pid) {
      fs::create_symlink(victim.filename(),
                         out / ("." + name + "." + std::to_string(pid) + ".partial"));
    }
    const std::string shape = "." + name + "." + dead + ".";
    fs::create_symlink(victim.filename(), out / (shape + "LnK123.partial"));
    mkfifo((out / (shape + "FiF123.partial")).c_str(), 0600);
    fs::create_directories(out / (shape + "DiR123.partial") / "photos");
    fs::create_directories(out / (shape + "AbC123.backup.partial") / "photos");
    std::ofstream(out / (shape + "AbC123.backup.partial") / "photos" / "holiday.jpg") << "x";
    const fs::path other_owner = out / (shape + "OwN123.partial");
    std::ofstream(other_owner) << "theirs";
    if (geteuid() != 0 || chown(other_owner.c_str(), 65534, 65534) != 0) fs::remove(other_owner);
    std::ofstream(out / ("." + name + ".0.AbC123.partial")) << "pid 0";
    std::ofstream(out / ("." + name + ".1.AbC123.partial")) << "running";
  }
}

Fault BesideLookAlikes(const char* name, const char* args, Kind kind, const char* output) {
  Fault f{name, args, kind, output};
  f.prepare = PlantLookAlikes;
  f.output_kept = true;
  return f;
}

void LinkedRecording(const fs::path& out) {
  fs::create_directories(out / "real");
  fs::create_symlink("real/v.mp4", out / "v.mp4");
}

void EarlierFramesRun(const fs::path& out) {
  fs::create_directories(out / "f");
  std::ofstream(out / "f" / "frames.csv") << "index,ms,layout,scene\n";
  std::ofstream(out / "f" / "000000.png") << "earlier";
}

Fault FileAddedToTheFramesFolder() {
  Fault f{"FileAddedToTheFramesFolderDuringTheRun", kLongFrames, Kind::kFrames, "f.new"};
  f.prepare = EarlierFramesRun;
  f.point = "";
  f.after_ms = 100;
  f.add_file = "f/notes.txt";
  f.code = 1;
  f.line = "cannot replace f: it gained other files during the run; the new frames are in f.new";
  f.output_kept = true;
  f.also_kept = "f";
  return f;
}

// Text made for a case, kept for the life of the test program (cases hold pointers).
const char* Kept(const std::string& text) {
  static std::vector<std::unique_ptr<std::string>>* texts =
      new std::vector<std::unique_ptr<std::string>>;
  return texts->emplace_back(std::make_unique<std::string>(text))->c_str();
}

Fault NamedAtTheLongest(const char* name, int length, bool fits) {
  const char* file = Kept(std::string(length - 4, 'n') + ".s3m");
  Fault f{name, Kept(std::string("--export-song ") + file), Kind::kSong, file};
  if (fits) {
    f.output_kept = true;
  } else {
    f.code = 1;
    f.line = "cannot write n*.s3m: File name too long";
  }
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(
        Closed("WavWithStdoutClosed", kWav, Kind::kWav, "a.wav", Stream::kClosed, Stream::kFile,
               false),
        Closed("WavWithStderrClosedAndAProblemLine", kWav, Kind::kWav, "a.wav", Stream::kFile,
               Stream::kClosed, false, "ULTRASND=bogus"),
        Closed("FramesWithEveryStreamClosed", kFrames, Kind::kFrames, "f", Stream::kClosed,
               Stream::kClosed, true),
        Closed("WavWithStdoutABrokenPipe", kWav, Kind::kWav, "a.wav", Stream::kBrokenPipe,
               Stream::kFile, false),
        Closed("SongWithStdoutClosed", "--export-song s.s3m", Kind::kSong, "s.s3m", Stream::kClosed,
               Stream::kFile, true),
        ToStdout("SongToBrokenPipe", "--export-song -", Stream::kBrokenPipe,
                 "cannot write standard output: Broken pipe"),
        // Frames of the opening scene pass 3000 bytes.
        Full("FullDiskDuringFrames", "--frames f --answer n --range 0:1000", Kind::kFrames, "f",
             3000, "cannot write f/000*.png: File too large"),
        Full("FullDiskDuringWav", kWav, Kind::kWav, "a.wav", 200000,
             "cannot write a.wav: File too large"),
        Full("FullDiskDuringSong", "--export-song s.s3m", Kind::kSong, "s.s3m", 4096,
             "cannot write s.s3m: File too large"),
        Full("FullDiskDuringRecording", kRecord, Kind::kVideo, "v.mp4", 200000,
             "cannot write v.mp4: File too large", Encoder::kStall),
        Signalled("SigintAtTheStartOfFrames", kLongFrames, Kind::kFrames, "f", SIGINT, ".partial",
                  0),
        Signalled("SigtermDuringFrames", kLongFrames, Kind::kFrames, "f", SIGTERM, ".partial", 300),
        Signalled("SighupDuringFrames", kLongFrames, Kind::kFrames, "f", SIGHUP, ".partial", 300),
        Signalled("SigkillDuringFrames", kLongFrames, Kind::kFrames, "f", SIGKILL, ".partial", 300),
        Signalled("SigtermDuringWav", "--wav a.wav", Kind::kWav, "a.wav", SIGTERM, ".partial", 0),
        Signalled("SigkillDuringWav", "--wav a.wav", Kind::kWav, "a.wav", SIGKILL, ".partial", 0),
        SignalIgnored(),
        // The sound pass of the whole show takes most of a second before the encoder starts.
        Signalled("SigintDuringTheRecordingsSoundPass", kLongRecord, Kind::kVideo, "v.mp4", SIGINT,
                  "", 100, Encoder::kStall),
        Signalled("SigkillDuringTheRecordingsSoundPass", kLongRecord, Kind::kVideo, "v.mp4",
                  SIGKILL, "", 100, Encoder::kStall),
        Signalled("SigquitWhileTheEncoderStalls", kRecord, Kind::kVideo, "v.mp4", SIGQUIT,
                  "encoder.pid", 200, Encoder::kStall),
        Signalled("SigquitWhileFfmpegEncodes", kLongRecord, Kind::kVideo, "v.mp4", SIGQUIT, "=",
                  100),
        Signalled("SigintWhileTheEncoderStalls", kRecord, Kind::kVideo, "v.mp4", SIGINT,
                  "encoder.pid", 200, Encoder::kStall),
        Signalled("SigkillWhileTheEncoderStalls", kRecord, Kind::kVideo, "v.mp4", SIGKILL,
                  "encoder.pid", 200, Encoder::kStall),
        Signalled("SigintWhileFfmpegEncodes", kLongRecord, Kind::kVideo, "v.mp4", SIGINT, "=", 100),
        Encoding("EncoderThatStalls", Encoder::kStall, "ffmpeg took no frames for 15 s"),
        Encoding("EncoderThatDies", Encoder::kDie, "ffmpeg stopped taking frames"),
        ClosedStdout("SongToAClosedStdout", "--export-song -"),
        ClosedStdout("HelpToAClosedStdout", "--help"),
        ClosedStdout("VersionToAClosedStdout", "--version"),
        FoundAtOnce("RangePastTheEnd", "--frames f --answer n --range 99999:", 2,
                    "--range starts after the show's last refresh, *"),
        FoundAtOnce("WavOntoAFolder", "--wav a.wav", 1, "cannot write a.wav: Is a directory",
                    FoldersAtTheOutputs),
        FoundAtOnce("SongOntoAFolder", "--export-song s.s3m", 1,
                    "cannot write s.s3m: Is a directory", FoldersAtTheOutputs),
        FoundAtOnce("RecordingOntoAFolder", kRecord, 1, "cannot write v.mp4: Is a directory",
                    FoldersAtTheOutputs, Encoder::kStall),
        FoundAtOnce("WavNamedTooLong", Kept("--wav " + std::string(252, 'a') + ".wav"), 1,
                    "cannot write a*.wav: File name too long"),
        NamedAtTheLongest("SongNamedAtTheLongestLength", 255, true),
        NamedAtTheLongest("SongNamedTooLong", 256, false),
        BesideLookAlikes("SongBesideLookAlikes", "--export-song s.s3m", Kind::kSong, "s.s3m"),
        BesideLookAlikes("WavBesideLookAlikes", kWav, Kind::kWav, "a.wav"),
        BesideLookAlikes("FramesBesideLookAlikes", kFrames, Kind::kFrames, "f"),
        BesideLookAlikes("RecordingBesideLookAlikes", kRecord, Kind::kVideo, "v.mp4"),
        []() {
          Fault f{"RecordingThroughALink", kRecord, Kind::kVideo, "real/v.mp4"};
          f.prepare = LinkedRecording;
          f.output_kept = true;
          return f;
        }(),
        FileAddedToTheFramesFolder()),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// The program run in `dir` with standard input empty and its output kept; `watch` is
// called every millisecond while it runs.
struct Outcome {
  int code = -1;
  std::string out, err;
};

Outcome RunIn(const fs::path& dir, const std::vector<std::string>& words,
              const std::function<void(pid_t)>& watch = nullptr) {
  const std::string out_path = dir.string() + ".stdout", err_path = dir.string() + ".stderr";
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<std::string> args = {INTRO_BINARY};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (watch && waitpid(child, &status, WNOHANG) == 0) {
    watch(child);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!watch) waitpid(child, &status, 0);
  Outcome outcome;
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = ReadFile(out_path);
  outcome.err = ReadFile(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return outcome;
}

// A small tmpfs of the test's own, in a mount namespace of the test process's own (so
// it goes with the process, whatever happens): a real full disk. Where the process
// may not mount one, the cases are skipped.
class TmpfsTest : public ::testing::Test {
 protected:
  static constexpr uint64_t kPage = 4096;

  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    dir_ = fs::temp_directory_path() / ("intro-tmpfs-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64m") != 0) {
      const std::string why = std::strerror(errno);
      fs::remove_all(dir_);
      GTEST_SKIP() << "no tmpfs can be mounted here (" << why << ")";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    fs::remove_all(dir_);
  }

  uint64_t Free() {
    struct statvfs st {};
    statvfs(dir_.c_str(), &st);
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  }
  // Fills the tmpfs to leave `bytes` free.
  void LeaveFree(uint64_t bytes) {
    fs::remove(dir_ / "filler");
    const int fd = open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(posix_fallocate(fd, 0, static_cast<off_t>(Free() - bytes)), 0);
    close(fd);
    ASSERT_EQ(Free(), bytes);
  }
  std::set<std::string> Names() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
    return names;
  }

  fs::path dir_;
  bool mounted_ = false;
};

class FullDiskTest : public TmpfsTest, public ::testing::WithParamInterface<const char*> {};

uint64_t Pages(uint64_t bytes) { return (bytes + 4095) / 4096 * 4096; }

// ffmpeg writes the container's index last and exits with 0 where that write fails: a
// disk one page short of the whole recording must give no file and a line.
TEST_P(FullDiskTest, DuringTheTrailerKeepsNoRecording) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string name = std::string("v.") + GetParam();
  const std::vector<std::string> args = {"--record", name, "--size",      "64x48",
                                         "--fps",    "30", "--scancodes", "3000:01"};
  // What the recording needs at its end: its working files (the sound, the chapters:
  // files the program holds open) and the whole video.
  uint64_t scratch = 0;
  const Outcome measured = RunIn(dir_, args, [&](pid_t pid) {
    uint64_t video = 0, others = 0;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (fs::directory_iterator it(fds, error), end; !error && it != end; it.increment(error)) {
      struct stat st {};
      if (stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      const std::string target = fs::read_symlink(it->path(), error).string();
      if (target.rfind(dir_.string() + "/", 0) != 0) continue;
      if (target.find(".partial") != std::string::npos &&
          target.find(".wav.") == std::string::npos && target.find(".txt.") == std::string::npos) {
        video = static_cast<uint64_t>(st.st_size);
      } else {
        others += Pages(static_cast<uint64_t>(st.st_size));
      }
    }
    if (video > 0) scratch = std::max(scratch, others);
  });
  ASSERT_EQ(measured.code, 0) << measured.err;
  ASSERT_GT(scratch, 0u);
  const uint64_t needed = scratch + Pages(fs::file_size(dir_ / name));
  fs::remove(dir_ / name);

  LeaveFree(needed - kPage);
  const Outcome failed = RunIn(dir_, args);
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
  EXPECT_EQ(failed.err.rfind("intro: cannot record " + name + ": ", 0), 0u) << failed.err;
  EXPECT_NE(failed.err.find("No space left on device"), std::string::npos) << failed.err;
  EXPECT_EQ(Names(), std::set<std::string>{"filler"});
  RecordProperty("ffmpeg_reason", failed.err);
  std::printf("%s", failed.err.c_str());

  LeaveFree(needed + 64 * 1024);  // room to spare: the same run is whole
  const Outcome whole = RunIn(dir_, args);
  EXPECT_EQ(whole.code, 0) << whole.err;
  EXPECT_TRUE(WholeVideo(dir_ / name));
  EXPECT_EQ(Names(), (std::set<std::string>{"filler", name}));
}

INSTANTIATE_TEST_SUITE_P(Containers, FullDiskTest, ::testing::Values("mp4", "mkv", "webm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// A folder where a file system is mounted cannot be swapped away: said before the run.
TEST_F(TmpfsTest, MountPointAsTheFramesFolderIsRefusedAtOnce) {
  fs::create_directories(dir_ / "f");
  ASSERT_EQ(mount("tmpfs", (dir_ / "f").c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  std::ofstream(dir_ / "f" / "frames.csv") << "index,ms,layout,scene\n";
  const Outcome outcome = RunIn(dir_, {"--frames", "f", "--answer", "n"});
  umount2((dir_ / "f").c_str(), MNT_DETACH);
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(outcome.err,
            "intro: cannot write frames to f: it is a mount point; give a folder inside it\n");
  EXPECT_EQ(outcome.out, "");  // found before the show began
  EXPECT_EQ(Names(), std::set<std::string>{"f"});
}

// A signal while the song is being written (held at its flush to the disk by a tracer)
// ends the program by that signal, and no partial file stays.
TEST(SongExport, SignalWhileTheSongIsWrittenLeavesNoPartial) {
  const fs::path dir =
      fs::temp_directory_path() / ("intro-song-signal-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0 || ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(INTRO_BINARY, INTRO_BINARY, "--export-song", "s.s3m", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFSTOPPED(status)) {
    fs::remove_all(dir);
    GTEST_SKIP() << "processes cannot be traced here";
  }
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  bool signalled = false;
  int pass_on = 0;
  while (!signalled) {
    ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(pass_on)));
    pass_on = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) break;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_on = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) > 0 &&
        info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_fsync) {
      // The partial is written and about to be flushed: the user presses Ctrl+C.
      kill(child, SIGINT);
      ptrace(PTRACE_DETACH, child, nullptr, nullptr);
      signalled = true;
    }
  }
  if (signalled) waitpid(child, &status, 0);
  EXPECT_TRUE(signalled) << "the song was never flushed";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    EXPECT_EQ(name, "s.s3m");  // complete before the signal was seen, or nothing
    EXPECT_EQ(CheckOutput(entry.path(), Kind::kSong), "");
  }
  fs::remove_all(dir);
}

}  // namespace
