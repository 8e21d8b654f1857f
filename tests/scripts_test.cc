// The two README commands' shell side, run against stand-in tools on PATH: the
// launcher keeps the caller's directory, and the package installer asks for what each
// command needs, updates empty package lists first, and names the root command when it
// cannot become root.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
    for (const char* tool : {"bash", "grep", "dirname", "nproc", "cat"}) {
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
  // ones to the package lists; apt-get and sudo log their arguments.
  void FakePackageTools(int uid, bool installed, bool known, bool sudo) {
    WriteScript(dir_ / "bin" / "id", "echo " + std::to_string(uid) + "\n");
    WriteScript(dir_ / "bin" / "dpkg-query",
                installed ? "printf 'install ok installed'\n" : "exit 1\n");
    WriteScript(dir_ / "bin" / "apt-cache", known ? "exit 0\n" : "exit 100\n");
    WriteScript(dir_ / "bin" / "apt-get", "echo \"apt-get $*\" >>" + Quote(log_) + "\n");
    if (sudo) {
      WriteScript(dir_ / "bin" / "sudo", "echo \"sudo $1\" >>" + Quote(log_) + "\nexec \"$@\"\n");
    }
  }

  Result InstallDeps(const std::string& what) {
    return RunShell("env PATH=" + Path() + " " INTRO_SOURCE_DIR "/scripts/install-deps " + what);
  }

  fs::path dir_;
  fs::path log_;
};

TEST_F(ScriptsTest, LauncherRunsTheProgramInTheCallersDirectory) {
  // A copy of the launcher in a project of stand-ins: the installer and cmake log what
  // they are asked, the program reports where it runs.
  const fs::path project = dir_ / "project";
  fs::create_directories(project / "scripts");
  fs::create_directories(project / "build-release");
  fs::copy_file(fs::path(INTRO_SOURCE_DIR) / "show", project / "show");
  WriteScript(project / "scripts" / "install-deps", "echo \"deps $1\" >>" + Quote(log_) + "\n");
  WriteScript(dir_ / "bin" / "cmake", "echo \"cmake $*\" >>" + Quote(log_) + "\n");
  WriteScript(project / "build-release" / "intro", "echo \"intro in $(pwd): $*\"\n");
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
}

TEST_F(ScriptsTest, InstallerAsksForWhatEachCommandNeeds) {
  struct Case {
    int uid;
    bool installed, known, sudo;
    std::string what;
    int code;
    std::string log;
    std::string output;
  };
  const std::string show =
      "g++ cmake make pkg-config libsdl2-dev libsoxr-dev libpng-dev libdeflate-dev";
  const std::string install = "apt-get install -y --no-install-recommends ";
  const std::vector<Case> cases = {
      // Everything present: nothing to do, as anyone.
      {1000, true, true, false, "check", 0, "", ""},
      // Root with package lists: one install of the command's packages.
      {0, false, true, false, "show", 0, install + show + "\n", ""},
      {0, false, true, false, "record", 0, install + show + " ffmpeg\n", ""},
      {0, false, true, false, "dos", 0, install + "g++ g++-multilib cmake make nasm dosbox\n", ""},
      // Root on a fresh machine: the lists first.
      {0, false, false, false, "show", 0, "apt-get update\n" + install + show + "\n", ""},
      // A user with sudo: the same through sudo.
      {1000, false, true, true, "show", 0, "sudo apt-get\n" + install + show + "\n", ""},
      // A user without sudo: the root command in one line, nothing run.
      {1000, false, true, false, "show", 1, "",
       "missing packages; as root, run: " + install + show + "\n"},
      {1000, false, false, false, "show", 1, "",
       "missing packages; as root, run: apt-get update && " + install + show + "\n"},
      // A command the installer does not know.
      {0, false, true, false, "everything", 2, "",
       "usage: scripts/install-deps show|record|check|web|dos\n"},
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
  // The tests need the test libraries and the recorder on top of the show's packages.
  fs::remove(log_);
  FakePackageTools(0, false, true, false);
  ASSERT_EQ(InstallDeps("check").code, 0);
  const std::string log = ReadFile(log_);
  for (const char* package : {"libsdl2-dev", "libsoxr-dev", "ffmpeg", "libgtest-dev",
                              "libopenmpt-dev", "libebur128-dev"}) {
    EXPECT_NE(log.find(std::string(" ") + package), std::string::npos) << package << ": " << log;
  }
}

}  // namespace
