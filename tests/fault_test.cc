// The real program under faults: closed standard streams, a full disk (a file-size
// limit), signals at points of a run, and a stand-in encoder that stalls or dies. Each
// case asserts the exit code, the one line on stderr, and that every output path holds
// a complete, valid file or nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

enum class Kind { kWav, kFrames, kSong, kVideo };

// Empty when `path` is absent or a complete file of its kind; otherwise what is wrong.
std::string CheckOutput(const fs::path& path, Kind kind) {
  if (!fs::exists(path)) return "";
  switch (kind) {
    case Kind::kWav: {
      const std::string b = ReadFile(path);
      // The size test comes first: compare throws when its start lies beyond the end of the
      // string.
      if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0 ||
          b.compare(36, 4, "data") != 0) {
        return "not a WAV file";
      }
      // The RIFF size leaves out its own 8 bytes and the data size the whole 44-byte header, so a
      // file of 1044 bytes must say 1036 and 1000. A header with no samples after it counts as
      // incomplete.
      if (Le32(b, 4) != b.size() - 8 || Le32(b, 40) != b.size() - 44 || b.size() == 44) {
        return "header sizes do not match the file";
      }
      return "";
    }
    case Kind::kFrames: {
      const std::string csv = ReadFile(path / "frames.csv");
      // rfind with position 0 tests only the start of the text. A match also proves the text is
      // not empty, which back() needs. The closing line break shows that the last row was written
      // in full.
      if (csv.rfind("index,ms,layout,scene\n", 0) != 0 || csv.back() != '\n') {
        return "frames.csv missing or cut short";
      }
      std::set<std::string> listed = {"frames.csv"};
      std::istringstream rows(csv.substr(csv.find('\n') + 1));
      for (std::string row; std::getline(rows, row);) {
        char name[32];
        // stoi stops at the first comma, so a row starting "12," names 000012.png.
        std::snprintf(name, sizeof name, "%06d.png", std::stoi(row));
        listed.insert(name);
        if (!WholePng(path / name)) return std::string(name) + " missing or cut short";
      }
      std::set<std::string> present;
      for (const auto& entry : fs::directory_iterator(path))
        present.insert(entry.path().filename());
      // The comparison is of whole sets, so a PNG without a row fails just as a stray temporary
      // file does.
      if (present != listed) return "files beside the listed frames";
      // frames.csv is itself in the set, so a size of 1 means a header with no rows.
      if (listed.size() < 2) return "no frames";
      return "";
    }
    case Kind::kSong:
      return ReadFile(path) == ReadFile(fs::path(INTRO_SOURCE_DIR) / "assets" / "song.s3m")
                 ? ""
                 : "not the built-in song";
    case Kind::kVideo:
      // Only the real encoder makes a video; the stand-ins never reach the rename.
      return "a stand-in's video under the final name";
  }
  return "";
}

enum class Encoder { kNone, kStall, kDie };
enum class Stream { kFile, kClosed, kBrokenPipe };

// One row of the suite. The four members without defaults come first so that the helpers below can
// fill them by position; a new member belongs after them and needs a default that means no fault.
struct Fault {
  const char* name;
  const char* args;  // run in the case's output folder
  Kind kind;         // of the output, named by the argument after the first option
  const char* output;
  // The fault.
  Stream out = Stream::kFile, err = Stream::kFile;
  bool stdin_closed = false;
  long file_limit = 0;  // bytes, 0: none
  // One "NAME=value" string. putenv keeps the pointer instead of copying, so it must be a literal
  // or live as long.
  const char* env = nullptr;
  Encoder encoder = Encoder::kNone;
  int signal = 0;
  // The signal goes once a name holding this appears ("": a partial name of this run,
  // "=": the untagged partial name of the output for this run).
  const char* point = nullptr;
  int after_ms = 0;  // and this much later
  // The outcome.
  int code = 0;
  // The one stderr line holds this, "*" standing for any text ("": no line).
  const char* line = "";
  // Whether the output exists at the end. CheckOutput accepts an absent file, so this is what
  // tells a finished run from a cleaned-up one.
  bool output_kept = false;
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
    // The process id and the case name keep test processes running side by side out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("intro-fault-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    fs::create_directories(dir_ / "bin");
    WriteEncoder(GetParam().encoder);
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
      // _exit skips the exit handlers and buffered output copied from the test process. The codes
      // 120 and 127 tell a failed chdir from a failed execv.
      if (chdir((dir_ / "out").c_str()) != 0) _exit(120);
      setenv("PATH", path.c_str(), 1);
      if (f.env != nullptr) putenv(const_cast<char*>(f.env));
      if (f.file_limit > 0) {
        const rlimit limit{static_cast<rlim_t>(f.file_limit), static_cast<rlim_t>(f.file_limit)};
        // The limit holds for each file, not for their sum, and survives execv. A write beyond it
        // fails with EFBIG, "File too large", provided SIGXFSZ does not end the process first.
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
          // open takes the lowest free descriptor. With stdout closed, the stderr file lands on 1,
          // or on 0 if stdin is closed too; dup2 copies it to 2, and closing the first copy leaves
          // the closed stream closed.
          const int fd = open(files[i]->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          dup2(fd, 1 + i);
          close(fd);
        }
      }
      if (broken[0] >= 0) {
        // The read end must not reach the program: as long as one copy is open the pipe has a
        // reader, and writes to it would not fail.
        close(broken[0]);
        close(broken[1]);
      }
      // An ignored signal stays ignored across execv. Resetting it makes the outcome depend on the
      // program's own handling and not on how the tests were launched.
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

  // Waits until a name holding `part` appears in the output folder or the run ends.
  bool WaitForPoint(pid_t child, const std::string& part, bool whole_name) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(120);
    while (steady_clock::now() < deadline) {
      // A child can be reaped only once, so its status is kept for Run, which must not wait for it
      // again.
      if (waitpid(child, &early_status_, WNOHANG) == child) return false;
      // Partial outputs appear in out/, encoder.pid one level up.
      for (const fs::path& where : {dir_ / "out", dir_}) {
        for (const auto& entry : fs::directory_iterator(where)) {
          const std::string name = entry.path().filename().string();
          // Comparing the whole name keeps out longer names that merely contain it.
          if (whole_name ? name == part : name.find(part) != std::string::npos) return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Runs the case; returns the exit code (128 + signal for a death by signal).
  int Run(const Fault& f) {
    const pid_t child = Start(f);
    if (child < 0) return -1;
    early_status_ = -1;
    if (f.signal != 0) {
      // Appended piece by piece: GCC 12 warns of an overlap in "." + string that cannot happen.
      std::string own = ".";
      own.append(std::to_string(child)).append(".");
      std::string exact = ".";
      exact.append(f.output).append(own).append("partial");
      const bool reached = WaitForPoint(
          child, f.point[0] == 0 ? own : (std::string(f.point) == "=" ? exact : f.point),
          std::string(f.point) == "=");
      EXPECT_TRUE(reached) << "the run ended before the point " << f.point;
      if (!reached) return StatusCode(early_status_);
      std::this_thread::sleep_for(std::chrono::milliseconds(f.after_ms));
      // The child has not been reaped, so even if it has just ended its id cannot belong to
      // another process.
      kill(child, f.signal);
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

  // Names in the output folder other than the output.
  std::set<std::string> Others(const std::string& output) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "out")) {
      if (entry.path().filename() != output) names.insert(entry.path().filename());
    }
    return names;
  }

  fs::path dir_;
  int early_status_ = -1;
};

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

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
  const fs::path output = dir_ / "out" / f.output;
  EXPECT_EQ(CheckOutput(output, f.kind), "");
  EXPECT_EQ(fs::exists(output), f.output_kept);
  // This holds after SIGKILL too, when the program had no chance to stop its encoder itself.
  EXPECT_TRUE(EncoderGone());
  const std::set<std::string> others = Others(f.output);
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
  // The empty point waits for a partial name with the new run's process id, so leftovers of the
  // killed run cannot trigger the signal early. SIGTERM then ends the run, after which neither
  // run's partial files may remain.
  Fault again = f;
  again.signal = SIGTERM;
  again.point = "";
  EXPECT_EQ(Run(again), 128 + SIGTERM);
  EXPECT_TRUE(EncoderGone());
  EXPECT_TRUE(Others(f.output).empty()) << *Others(f.output).begin();
  EXPECT_FALSE(fs::exists(output));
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

// The program must report the failed write with code 1 instead of dying of SIGPIPE. The output
// name "-" also checks that no file of that name is created.
Fault SongToBrokenPipe() {
  Fault f{"SongToBrokenPipe", "--export-song -", Kind::kSong, "-"};
  f.out = Stream::kBrokenPipe;
  f.code = 1;
  f.line = "cannot write standard output: Broken pipe";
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
        SongToBrokenPipe(),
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
        Signalled("SigintDuringTheRecordingsSoundPass", kRecord, Kind::kVideo, "v.mp4", SIGINT,
                  "wav.partial", 0, Encoder::kStall),
        Signalled("SigintWhileTheEncoderStalls", kRecord, Kind::kVideo, "v.mp4", SIGINT,
                  "encoder.pid", 200, Encoder::kStall),
        Signalled("SigkillWhileTheEncoderStalls", kRecord, Kind::kVideo, "v.mp4", SIGKILL,
                  "encoder.pid", 200, Encoder::kStall),
        Signalled("SigintWhileFfmpegEncodes", kLongRecord, Kind::kVideo, "v.mp4", SIGINT, "=", 100),
        Encoding("EncoderThatStalls", Encoder::kStall, "ffmpeg took no frames for 15 s"),
        Encoding("EncoderThatDies", Encoder::kDie, "ffmpeg stopped taking frames")),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
