// The README commands' shell side, run against stand-in tools on PATH: the launcher
// keeps the caller's directory and builds quietly; the package installer asks for what
// each command needs in one line, updates empty package lists first, says what sudo is
// for, names the root command when it cannot become root and shows apt's output only
// when it fails.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_command.h"

namespace {

namespace fs = std::filesystem;

using Result = intro::testing_support::CommandResult;
using intro::testing_support::ReadFile;

Result RunShell(const std::string& command) { return intro::testing_support::RunCommand(command); }

void WriteScript(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

// Appended rather than "'" + string, where GCC 12 warns of an overlap that cannot happen.
std::string Quote(const fs::path& path) {
  return std::string("'").append(path.string()).append("'");
}

class ScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("intro-scripts-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    log_ = dir_ / "log";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A PATH of stand-ins plus links to the few real tools the scripts use, so that a
  // tool missing from the stand-ins (sudo) is missing for the script too.
  std::string Path() {
    for (const char* tool : {"bash", "grep", "dirname", "nproc", "cat", "env", "mktemp", "sed",
                             "tail", "rm", "mkdir", "timeout"}) {
      const fs::path link = dir_ / "bin" / tool;
      if (fs::exists(link)) continue;
      for (const char* prefix : {"/usr/bin/", "/bin/"}) {
        if (fs::exists(std::string(prefix) + tool)) {
          fs::create_symlink(std::string(prefix) + tool, link);
          break;
        }
      }
    }
    return (dir_ / "bin").string();
  }

  // Stand-ins for the package tools: `installed` packages are known to dpkg, `known`
  // ones to the package lists; apt-get and sudo log their arguments. apt-get answers a
  // declined install with its plan, and fails an install (once, when `fail_once`, or
  // always, when `fail`) as a mirror that lost a package would.
  enum Sudo { kNoSudo, kSudo, kSudoRefuses };
  void FakePackageTools(int uid, bool installed, bool known, Sudo sudo, bool fail = false,
                        bool fail_once = false) {
    WriteScript(dir_ / "bin" / "id", "echo " + std::to_string(uid) + "\n");
    WriteScript(dir_ / "bin" / "dpkg-query",
                installed ? "printf 'install ok installed'\n" : "exit 1\n");
    WriteScript(dir_ / "bin" / "apt-cache", known ? "exit 0\n" : "exit 100\n");
    const fs::path once = dir_ / "fail-once";
    fs::remove(once);
    if (fail_once) std::ofstream(once) << "";
    WriteScript(
        dir_ / "bin" / "apt-get",
        "case \"$*\" in *--assume-no*)\n"
        "  echo 'apt-get --assume-no' >>" +
            Quote(log_) +
            "\n"
            "  printf '0 upgraded, 230 newly installed, 0 to remove and 0 not upgraded.\\n"
            "Need to get 159 MB of archives.\\n"
            "After this operation, 644 MB of additional disk space will be used.\\nAbort.\\n'\n"
            "  exit 1 ;;\nesac\n"
            "echo \"apt-get $* [$DEBIAN_FRONTEND]\" >>" +
            Quote(log_) +
            "\n"
            "case \"$1\" in install)\n"
            "  echo 'Reading package lists...'\n" +
            (fail ? std::string("  echo 'E: Unable to fetch some archives'; exit 100\n")
                  : "  [ -e " + Quote(once) + " ] && { rm " + Quote(once) +
                        "; echo 'E: 404 Not Found'; exit 100; }\n") +
            ";;\nesac\nexit 0\n");
    if (sudo != kNoSudo) {
      // `sudo -v` asks for the password (once, on the terminal).
      WriteScript(dir_ / "bin" / "sudo", "echo \"sudo $1\" >>" + Quote(log_) +
                                             "\n[ \"$1\" = -v ] && exit " +
                                             (sudo == kSudo ? "0" : "1") + "\nexec \"$@\"\n");
    }
  }

  // A copy of the launcher in a project of stand-ins: the installer logs what it is
  // asked, cmake runs `cmake_body` (and logs its arguments), the program reports where
  // it runs.
  fs::path LauncherProject(const std::string& cmake_body = "") {
    const fs::path project = dir_ / "project";
    fs::create_directories(project / "scripts");
    fs::create_directories(project / "build-release");
    fs::copy_file(fs::path(INTRO_SOURCE_DIR) / "show", project / "show",
                  fs::copy_options::overwrite_existing);
    WriteScript(project / "scripts" / "install-deps", "echo \"deps $1\" >>" + Quote(log_) + "\n");
    WriteScript(dir_ / "bin" / "cmake", "echo \"cmake $*\" >>" + Quote(log_) + "\n" + cmake_body);
    WriteScript(project / "build-release" / "intro", "echo \"intro in $(pwd): $*\"\n");
    return project;
  }

  Result InstallDeps(const std::string& what) {
    return RunShell("env PATH=" + Path() + " " INTRO_SOURCE_DIR "/scripts/install-deps " + what);
  }

  fs::path dir_;
  fs::path log_;
};

TEST_F(ScriptsTest, LauncherRunsTheProgramInTheCallersDirectory) {
  const fs::path project = LauncherProject();
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);

  const std::string prefix = "cd " + Quote(elsewhere) + " && env PATH=" + Path() + " ";
  const Result plain = RunShell(prefix + "../project/show --export-song song.s3m");
  EXPECT_EQ(plain.code, 0) << plain.output;
  EXPECT_EQ(plain.output, "intro in " + elsewhere.string() + ": --export-song song.s3m\n");
  const Result record = RunShell(prefix + Quote(project / "show") + " --record 'a b.mp4'");
  EXPECT_EQ(record.code, 0) << record.output;
  EXPECT_EQ(record.output, "intro in " + elsewhere.string() + ": --record a b.mp4\n");

  const std::string log = ReadFile(log_);
  EXPECT_NE(log.find("deps show\n"), std::string::npos) << log;
  EXPECT_NE(log.find("deps record\n"), std::string::npos) << log;
  EXPECT_NE(
      log.find("cmake -S " + project.string() + " -B " + (project / "build-release").string()),
      std::string::npos)
      << log;
  // The show's packages are enough: no tests, no benchmarks.
  EXPECT_NE(log.find(" -DINTRO_TESTS=OFF "), std::string::npos) << log;
}

// Runs `command` on a pseudo-terminal of its own and returns all it wrote there.
std::string OnTerminal(const std::string& command) {
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) return "(no pseudo-terminal)";
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  close(master);
  waitpid(child, nullptr, 0);
  return output;
}

// The build's own lines stay in its log: nothing when up to date, one progress line
// while it builds (updated in place and wiped on a terminal), the log's tail when it
// fails.
TEST_F(ScriptsTest, LauncherBuildsQuietly) {
  const std::string up_to_date =
      "case $1 in --build) echo '[ 50%] Built target intro_machine'; "
      "echo '[100%] Built target intro' ;; *) echo '-- Configuring done' ;; esac\n";
  const std::string builds =
      "case $1 in --build) echo '[ 10%] Building CXX object a.o'; "
      "echo '[ 90%] Linking CXX executable intro'; echo '[100%] Built target intro' ;; esac\n";
  const std::string fails =
      "case $1 in --build) echo '[ 10%] Building CXX object a.o'; echo 'a.cc:1: error: boom'; "
      "exit 2 ;; esac\n";
  const std::string cannot_configure =
      "case $1 in -S) echo 'CMake Error: Could NOT find SDL2'; exit 1 ;; esac\n";
  const fs::path log = dir_ / "project" / "build-release" / "build.log";
  const std::string failed = "./show: the build failed; its last lines:\n";
  struct Case {
    std::string label, cmake_body;
    int code;
    std::string output;  // exactly, or a line of it when the build fails
  };
  for (const Case& c : {
           Case{"up to date", up_to_date, 0, "intro in " + dir_.string() + ": --help\n"},
           Case{"building", builds, 0,
                "building build-release/intro (log: " + log.string() + ")\nintro in " +
                    dir_.string() + ": --help\n"},
           Case{"failing", fails, 1, failed},
           Case{"not configured", cannot_configure, 1, failed},
       }) {
    const fs::path project = LauncherProject(c.cmake_body);
    const Result r = RunShell("cd " + Quote(dir_) + " && env PATH=" + Path() + " " +
                              Quote(project / "show") + " --help");
    EXPECT_EQ(r.code, c.code) << c.label << ": " << r.output;
    if (c.code == 0) {
      EXPECT_EQ(r.output, c.output) << c.label;
      continue;
    }
    EXPECT_NE(r.output.find(c.output), std::string::npos) << c.label << ": " << r.output;
    EXPECT_NE(r.output.find(c.label == "failing" ? "\na.cc:1: error: boom\n"
                                                 : "\nCMake Error: Could NOT find SDL2\n"),
              std::string::npos)
        << c.label << ": " << r.output;
    EXPECT_NE(r.output.find("\nthe whole log: " + log.string() + "\n"), std::string::npos)
        << c.label << ": " << r.output;
    EXPECT_EQ(r.output.find("intro in"), std::string::npos) << c.label << ": " << r.output;
  }
  // On a terminal the progress line is rewritten in place and wiped before the program
  // speaks; up to date, there is no line at all.
  LauncherProject(builds);
  const std::string shown =
      OnTerminal("cd " + Quote(dir_) + " && env PATH=" + Path() + " ./project/show --help");
  EXPECT_EQ(shown,
            "\rbuilding build-release/intro: 10%\rbuilding build-release/intro: 90%\r\033[K"
            "intro in " +
                dir_.string() + ": --help\r\n");
  LauncherProject(up_to_date);
  EXPECT_EQ(OnTerminal("cd " + Quote(dir_) + " && env PATH=" + Path() + " ./project/show --help"),
            "intro in " + dir_.string() + ": --help\r\n");
}

TEST_F(ScriptsTest, InstallerAsksForWhatEachCommandNeedsInOneLine) {
  struct Case {
    int uid;
    bool installed, known;
    Sudo sudo;
    std::string what;
    int code;
    std::string log;
    std::string output;
  };
  const std::string show =
      "g++ cmake make pkg-config libsdl2-dev libsoxr-dev libpng-dev libdeflate-dev";
  const std::string install = "apt-get install -y --no-install-recommends ";
  const std::string plan = "apt-get --assume-no\n";
  const std::string sizes =
      " (230 packages with their dependencies, 159 MB to download, 644 MB on disk)\n";
  const std::vector<Case> cases = {
      // Everything present: nothing to do and nothing said, as anyone.
      {1000, true, true, kNoSudo, "check", 0, "", ""},
      // Root with package lists: one line, one install of the command's packages.
      {0, false, true, kNoSudo, "show", 0, plan + install + show + " [noninteractive]\n",
       "installing for ./show: " + show + sizes},
      {0, false, true, kNoSudo, "record", 0, plan + install + show + " ffmpeg [noninteractive]\n",
       "installing for ./show --record: " + show + " ffmpeg" + sizes},
      {0, false, true, kNoSudo, "dos", 0,
       plan + install + "g++ g++-multilib cmake make nasm dosbox [noninteractive]\n",
       "installing for ./dos: g++ g++-multilib cmake make nasm dosbox" + sizes},
      // Root on a fresh machine: the lists first.
      {0, false, false, kNoSudo, "show", 0,
       "apt-get update [noninteractive]\n" + plan + install + show + " [noninteractive]\n",
       "installing for ./show: " + show + sizes},
      // A user with sudo: a line saying what sudo is for, before it asks (once).
      {1000, false, true, kSudo, "show", 0,
       "sudo -v\nsudo env\n" + plan + "sudo env\n" + install + show + " [noninteractive]\n",
       "./show needs 8 packages missing here (" + show +
           "): installing through sudo apt-get\ninstalling for ./show: " + show + sizes},
      {1000, false, true, kSudoRefuses, "show", 1, "sudo -v\n",
       "./show needs 8 packages missing here (" + show +
           "): installing through sudo apt-get\n./show: sudo did not allow the install; as "
           "root, run: " +
           install + show + "\n"},
      // A user without sudo: the root command in one line, nothing run.
      {1000, false, true, kNoSudo, "show", 1, "",
       "./show needs 8 packages missing here; as root, run: " + install + show + "\n"},
      {1000, false, false, kNoSudo, "web", 1, "",
       "./web needs 6 packages missing here; as root, run: apt-get update && " + install +
           "g++ cmake make emscripten python3 ca-certificates\n"},
      // A command the installer does not know.
      {0, false, true, kNoSudo, "everything", 2, "",
       "usage: scripts/install-deps show|record|web|dos|check\n"},
      {0, false, true, kNoSudo, "''", 2, "",
       "usage: scripts/install-deps show|record|web|dos|check\n"},
  };
  for (const Case& c : cases) {
    fs::remove(log_);
    fs::remove(dir_ / "bin" / "sudo");
    FakePackageTools(c.uid, c.installed, c.known, c.sudo);
    const Result r = InstallDeps(c.what);
    const std::string label = c.what + " uid " + std::to_string(c.uid);
    EXPECT_EQ(r.code, c.code) << label << ": " << r.output;
    EXPECT_EQ(ReadFile(log_), c.log) << label;
    EXPECT_EQ(r.output, c.output) << label;
  }
  // The tests need the test libraries, the recorder, the web page's tools and the
  // virtual display on top of the show's packages, each asked for once.
  fs::remove(log_);
  FakePackageTools(0, false, true, kNoSudo);
  ASSERT_EQ(InstallDeps("check").code, 0);
  const std::string log = ReadFile(log_);
  for (const char* package : {"libsdl2-dev", "libsoxr-dev", "ffmpeg", "libgtest-dev",
                              "libbenchmark-dev", "libopenmpt-dev", "libebur128-dev", "emscripten",
                              "chromium", "xvfb", "xdotool", "clang-format-14"}) {
    const std::string word = std::string(" ") + package + " ";
    const size_t at = log.find(word);
    EXPECT_NE(at, std::string::npos) << package << ": " << log;
    EXPECT_EQ(log.find(word, at + 1), std::string::npos) << package << " twice: " << log;
  }
}

// A failed install shows apt's last lines and keeps its whole log; lists that name a
// package the mirror has lost are fetched again once.
TEST_F(ScriptsTest, InstallerShowsAptsOutputOnlyWhenItFails) {
  FakePackageTools(0, false, true, kNoSudo, /*fail=*/true);
  const Result failed = RunShell("env TMPDIR=" + dir_.string() + " PATH=" + Path() +
                                 " " INTRO_SOURCE_DIR "/scripts/install-deps show");
  EXPECT_EQ(failed.code, 100) << failed.output;
  EXPECT_NE(failed.output.find("\napt-get failed for ./show (exit 100); its last lines:\n"),
            std::string::npos)
      << failed.output;
  EXPECT_NE(failed.output.find("\nE: Unable to fetch some archives\n"), std::string::npos)
      << failed.output;
  const size_t at = failed.output.find("the whole log: ");
  ASSERT_NE(at, std::string::npos) << failed.output;
  const std::string path = failed.output.substr(at + 15, failed.output.find('\n', at) - at - 15);
  EXPECT_NE(ReadFile(path).find("E: Unable to fetch some archives"), std::string::npos) << path;
  EXPECT_EQ(path.rfind(dir_.string(), 0), 0u) << path;
  fs::remove(path);

  fs::remove(log_);
  FakePackageTools(0, false, true, kNoSudo, false, /*fail_once=*/true);
  const Result retried = RunShell("env TMPDIR=" + dir_.string() + " PATH=" + Path() +
                                  " " INTRO_SOURCE_DIR "/scripts/install-deps show");
  EXPECT_EQ(retried.code, 0) << retried.output;
  const std::string log = ReadFile(log_);
  EXPECT_NE(log.find("\napt-get update [noninteractive]\napt-get install -y"), std::string::npos)
      << log;
  // Only the line saying what is installed; no log is left behind.
  EXPECT_EQ(std::count(retried.output.begin(), retried.output.end(), '\n'), 1) << retried.output;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().rfind("intro-install-deps", 0), std::string::npos);
  }
}

// What the machine lacks for ./check, in one line each, before any test runs.
TEST_F(ScriptsTest, MachineCheckNamesWhatIsMissing) {
  const std::string sandbox =
      "echo '[9:9:FATAL:zygote_host_impl_linux.cc(127)] No usable sandbox! Update your "
      "kernel'; exit 1\n";
  const std::string fine = "echo '<html><head></head><body></body></html>'\n";
  const std::string no_display = "echo 'Missing X server or $DISPLAY'; exit 1\n";
  const std::string no_terminal = "check: no pseudo-terminal can be opened here";
  const std::string no_sandbox = "check: Chromium cannot start its sandbox here";
  struct Case {
    std::string label;
    bool terminal;
    int uid;
    std::string chromium;
    std::vector<std::string> lines;  // how each line starts
    bool asks_chromium;
  };
  for (const Case& c : {
           Case{"all there", true, 1000, fine, {}, true},
           Case{"no terminal", false, 1000, fine, {no_terminal}, true},
           Case{"no sandbox", true, 1000, sandbox, {no_sandbox}, true},
           Case{"neither", false, 1000, sandbox, {no_terminal, no_sandbox}, true},
           // Root runs Chromium without its sandbox: not asked.
           Case{"root", true, 0, sandbox, {}, false},
           // Another failure is the web page test's to report, with Chromium's words.
           Case{"other failure", true, 1000, no_display, {}, true},
       }) {
    fs::remove(log_);
    WriteScript(dir_ / "bin" / "id", "echo " + std::to_string(c.uid) + "\n");
    WriteScript(dir_ / "bin" / "python3", c.terminal ? "exit 0\n" : "exit 1\n");
    WriteScript(dir_ / "bin" / "chromium", "echo chromium >>" + Quote(log_) + "\n" + c.chromium);
    const Result r = RunShell("env PATH=" + Path() + " " INTRO_SOURCE_DIR "/scripts/check-machine");
    EXPECT_EQ(r.code, c.lines.empty() ? 0 : 1) << c.label << ": " << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), static_cast<long>(c.lines.size()))
        << c.label << ": " << r.output;
    size_t at = 0;
    for (const std::string& line : c.lines) {
      EXPECT_EQ(r.output.compare(at, line.size(), line), 0) << c.label << ": " << r.output;
      at = r.output.find('\n', at) + 1;
    }
    EXPECT_EQ(ReadFile(log_) == "chromium\n", c.asks_chromium) << c.label;
  }
}

// ./web's port: N from --port (8000 without), a bad value refused before anything is
// installed or built, a taken port one line.
TEST_F(ScriptsTest, WebServesOnTheGivenPort) {
  const fs::path project = dir_ / "project";
  fs::create_directories(project / "scripts");
  fs::copy_file(fs::path(INTRO_SOURCE_DIR) / "web", project / "web");
  WriteScript(project / "scripts" / "install-deps", "echo \"deps $1\" >>" + Quote(log_) + "\n");
  WriteScript(project / "scripts" / "build-web", "echo \"build $1\" >>" + Quote(log_) + "\n");
  // The real interpreter for the port's trial; the server itself only says where it would
  // serve.
  std::string python = "/usr/bin/python3";
  if (!fs::exists(python)) python = "/bin/python3";
  WriteScript(dir_ / "bin" / "python3",
              "[ \"$1 $2\" = '-m http.server' ] && { echo \"serve $*\" >>" + Quote(log_) +
                  "; exit 0; }\nexec " + python + " \"$@\"\n");
  auto web = [&](const std::string& args) {
    fs::remove(log_);
    return RunShell("env PATH=" + Path() + " " + Quote(project / "web") + " " + args);
  };
  for (const char* args :
       {"--port", "--port 0", "--port 65536", "--port 99999999", "--port 80x", "--port -1",
        "--port ' 80'", "--port 8001 --port 8002", "--build --port 8001", "--port 8001 --build",
        "--serve", "--build --build"}) {
    const Result r = web(args);
    EXPECT_EQ(r.code, 2) << args << ": " << r.output;
    EXPECT_NE(r.output.find("usage: ./web [--build | --port N]\n"), std::string::npos) << args;
    EXPECT_EQ(ReadFile(log_), "") << args;
  }
  // A free port, found by the system.
  const Result free_port = RunShell(python +
                                    " -c 'import socket; s = socket.socket(); "
                                    "s.bind((\"127.0.0.1\", 0)); print(s.getsockname()[1])'");
  const std::string port = free_port.output.substr(0, free_port.output.find('\n'));
  Result r = web("--port " + port);
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output, "serving the show at http://127.0.0.1:" + port + "/ (Ctrl+C stops)\n");
  EXPECT_EQ(ReadFile(log_), "deps web\nbuild build-web\nserve -m http.server " + port +
                                " --bind 127.0.0.1 --directory build-web/site\n");
  r = web("");
  EXPECT_NE(ReadFile(log_).find("serve -m http.server 8000 "), std::string::npos) << r.output;
  r = web("--build");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(ReadFile(log_), "deps web\nbuild build-web\n");

  // A port someone else holds: one line, nothing served.
  const std::string holder =
      "import socket, subprocess, sys; s = socket.create_server((\"127.0.0.1\", 0)); "
      "p = s.getsockname()[1]; "
      "r = subprocess.run([sys.argv[1], \"--port\", str(p)], capture_output=True, text=True); "
      "print(p, r.returncode); print(r.stderr, end=\"\")";
  fs::remove(log_);
  const Result taken = RunShell("env PATH=" + Path() + " " + python + " -c '" + holder + "' " +
                                Quote(project / "web"));
  const std::string held = taken.output.substr(0, taken.output.find(' '));
  EXPECT_NE(taken.output.find(" 1\nweb: cannot serve on 127.0.0.1:" + held +
                              " (Address already in use); the page is in build-web/site/\n"),
            std::string::npos)
      << taken.output;
  EXPECT_EQ(ReadFile(log_).find("serve"), std::string::npos);
}

// ./check stops at an unformatted C++ file, naming it, before it installs a test
// library's build or builds anything; formatted, it goes on to the build.
TEST_F(ScriptsTest, CheckStopsAtAnUnformattedFileBeforeBuilding) {
  if (!fs::exists("/usr/bin/clang-format-14")) GTEST_SKIP() << "clang-format-14 is not installed";
  const fs::path project = dir_ / "project";
  fs::create_directories(project / "scripts");
  fs::create_directories(project / "src" / "core");
  for (const char* file : {"check", "scripts/check-format", ".clang-format"}) {
    fs::copy_file(fs::path(INTRO_SOURCE_DIR) / file, project / file);
  }
  WriteScript(project / "scripts" / "install-deps", "exit 0\n");
  WriteScript(project / "scripts" / "check-machine", "exit 0\n");
  // The show's own build goes through cmake, as ./show does.
  WriteScript(project / "show", "exec cmake \"$@\"\n");
  // The build stops the run here: this test is about what comes before it.
  WriteScript(dir_ / "bin" / "cmake", "echo cmake >>" + Quote(log_) + "\nexit 1\n");
  for (const char* tool : {"find", "sort", "clang-format-14"}) {
    fs::create_symlink(std::string("/usr/bin/") + tool, dir_ / "bin" / tool);
  }
  const fs::path source = project / "src" / "core" / "sum.cc";
  std::ofstream(source) << "int Sum(int a,int b){return a+b;}\n";
  const std::string check = "env PATH=" + Path() + " " + Quote(project / "check");
  Result r = RunShell(check);
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.output.find("src/core/sum.cc:1:"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(log_)) << "built with an unformatted file";

  std::ofstream(source) << "int Sum(int a, int b) { return a + b; }\n";
  r = RunShell(check);
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(r.output.find("sum.cc"), std::string::npos) << r.output;
  EXPECT_EQ(ReadFile(log_), "cmake\n");
}

}  // namespace
