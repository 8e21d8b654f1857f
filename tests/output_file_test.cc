// Output files and folders: nothing under the final name until complete, nothing left
// after a failure, and leftovers of dead runs removed by the next one.
#include "host/files/output_file.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "host/terminal.h"

namespace {

namespace fs = std::filesystem;
using intro::host::OutputFile;
using intro::host::OutputFolder;
using intro::host::PartialName;

// Reads in binary so bytes compare exactly. A file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lists files and folders of one level only. The set makes comparisons independent of the order in
// which the file system returns entries.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// A process id that no process has now.
pid_t DeadPid() {
  // The child leaves through _exit, which skips the exit handlers and stream flushing inherited
  // from the test process. Waiting for it matters too: until it is reaped, its id still belongs to
  // a zombie process.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// Handed to OutputFolder::Open to tell which names may belong to an earlier run. A folder with any
// other name in it must be refused.
bool FramesName(const std::string& name) { return name == "frames.csv" || name.ends_with(".png"); }

mode_t Mode(const fs::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

mode_t Umask() {
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time in separate folders.
    // SetUp still removes the folder first, since a later process can get the same id.
    dir_ = fs::temp_directory_path() /
           ("intro-output-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(OutputFileTest, AppearsUnderItsNameOnlyWhenCommitted) {
  const fs::path path = dir_ / "a.wav";
  OutputFile file;
  ASSERT_TRUE(file.Open(path));
  std::string big(300000, 'x');  // more than the buffer holds
  ASSERT_TRUE(file.Write("RIFF0000", 8));
  ASSERT_TRUE(file.Write(big.data(), big.size()));
  ASSERT_TRUE(file.WriteAt(4, "1234", 4));
  EXPECT_FALSE(fs::exists(path));
  // One hidden partial of this process, with a random part, this user's alone.
  const std::set<std::string> names = Names(dir_);
  ASSERT_EQ(names.size(), 1u);
  const std::string partial = *names.begin();
  const std::string prefix = ".a.wav." + std::to_string(getpid()) + ".";
  EXPECT_TRUE(partial.starts_with(prefix) && partial.ends_with(".partial")) << partial;
  EXPECT_EQ(partial.size(), prefix.size() + 6 + 8) << partial;
  EXPECT_EQ(Mode(dir_ / partial), 0600);
  OutputFile second;  // the same output twice: a partial each
  ASSERT_TRUE(second.Open(path));
  EXPECT_EQ(Names(dir_).size(), 2u);
  second.Discard();
  ASSERT_TRUE(file.Commit()) << file.error();
  EXPECT_EQ(Names(dir_), std::set<std::string>{"a.wav"});
  EXPECT_EQ(ReadFile(path), "RIFF1234" + big);
  EXPECT_EQ(Mode(path), 0666 & ~Umask());
  // A file replaced keeps its mode.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(file.Open(path));
  ASSERT_TRUE(file.Commit()) << file.error();
  EXPECT_EQ(Mode(path), 0640);
}

TEST_F(OutputFileTest, UncommittedFileLeavesNothingAndAnEarlierFileStands) {
  const fs::path path = dir_ / "song.s3m";
  std::ofstream(path) << "earlier";
  {
    // The inner scope ends without Commit, so the destructor has to remove the partial file and
    // leave the earlier song.s3m as it was.
    OutputFile file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(file.Write("new", 3));
  }
  EXPECT_EQ(Names(dir_), std::set<std::string>{"song.s3m"});
  EXPECT_EQ(ReadFile(path), "earlier");
}

TEST_F(OutputFileTest, FailuresNameTheFileAndTheReason) {
  OutputFile missing;
  EXPECT_FALSE(missing.Open(dir_ / "no" / "x.png"));
  EXPECT_EQ(missing.error(),
            "cannot write " + (dir_ / "no" / "x.png").string() + ": No such file or directory");
  // A folder at the path, or a name the folder cannot take, is refused at once.
  fs::create_directories(dir_ / "taken");
  OutputFile onto_folder;
  EXPECT_FALSE(onto_folder.Open(dir_ / "taken"));
  EXPECT_EQ(onto_folder.error(), "cannot write " + (dir_ / "taken").string() + ": Is a directory");
  OutputFile too_long;
  EXPECT_FALSE(too_long.Open(dir_ / std::string(256, 'n')));
  EXPECT_TRUE(too_long.error().ends_with(": File name too long")) << too_long.error();
  EXPECT_EQ(Names(dir_), std::set<std::string>{"taken"});
  // Messages show a name that is not plain text quoted, its line ends escaped.
  OutputFile odd;
  EXPECT_FALSE(odd.Open(dir_ / "no" / "a b\nc.wav"));
  EXPECT_EQ(odd.error(),
            "cannot write '" + (dir_ / "no").string() + "/a b\\nc.wav': No such file or directory");
}

// The longest name a folder takes works: its partial names are cut to fit.
TEST_F(OutputFileTest, NameOfTheLongestLengthIsWritten) {
  const fs::path path = dir_ / (std::string(251, 'n') + ".s3m");
  for (int run = 0; run < 2; ++run) {
    OutputFile file;
    ASSERT_TRUE(file.Open(path)) << file.error();
    ASSERT_TRUE(file.Write("song", 4));
    ASSERT_TRUE(file.Commit()) << file.error();
  }
  EXPECT_EQ(ReadFile(path), "song");
  EXPECT_EQ(Names(dir_).size(), 1u);
}

TEST_F(OutputFileTest, FullDiskFailsOnceAndLeavesNothing) {
  // A file-size limit stands in for a full disk, in a child so the limit stays there.
  const fs::path path = dir_ / "big.wav";
  const pid_t child = fork();
  // The child reports through its exit code: 10 when Open fails, 11 when Commit succeeds, 12 for a
  // wrong message and 0 for the expected outcome. _exit runs no destructors, so the partial file
  // must be gone by the time Commit returns.
  if (child == 0) {
    // By default SIGXFSZ kills the process. When it is ignored, a write past the limit fails with
    // "File too large" instead.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    OutputFile file;
    if (!file.Open(path)) _exit(10);
    const std::string block(65536, 'x');
    // Eight blocks make 524,288 bytes against a limit of 100,000, which the second block already
    // crosses. The results of Write are ignored on purpose: the first error has to be kept until
    // Commit reports it.
    for (int i = 0; i < 8; ++i) file.Write(block.data(), block.size());
    if (file.Commit()) _exit(11);
    _exit(file.error() == "cannot write " + path.string() + ": File too large" ? 0 : 12);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(Names(dir_).empty());
}

// Only the program's own leftovers go: exactly the shapes it creates, this user's, a
// process that is gone and nobody holding them. Every look-alike stays as it was, and
// no link is followed.
TEST_F(OutputFileTest, LeftoversOfDeadRunsGoAndNothingElse) {
  const fs::path path = dir_ / "show.mp4";
  const pid_t dead = DeadPid();
  const std::string d = std::to_string(dead);
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "victim";
  const std::string removed[] = {PartialName(path, dead, "AbC123"),
                                 PartialName(path, dead, "zzzzzz", "wav"),
                                 PartialName(path, dead, "000000", "txt")};
  enum Kind { kFile, kFolder, kLink, kFifo, kHeld, kOtherOwner };
  const struct {
    std::string name;
    Kind kind;
  } kept[] = {
      {PartialName(path, 1, "AbC123"), kFile},                   // a running process's
      {dir_ / ".show.mp4.0.AbC123.partial", kFile},              // PID 0
      {dir_ / (".show.mp4.0" + d + ".AbC123.partial"), kFile},   // no PID as written
      {PartialName(path, dead, "AbC12"), kFile},                 // a shorter random part
      {PartialName(path, dead, "AbC123", "backup"), kFolder},    // a tag of someone else's
      {PartialName(dir_ / "other.mp4", dead, "AbC123"), kFile},  // another output's
      {dir_ / (".show.mp4." + d + ".partial"), kFile},           // no random part
      {dir_ / ("show.mp4." + d + ".AbC123.partial"), kFile},     // not hidden
      {PartialName(path, dead, "LnK123"), kLink},                // a link to another file
      {PartialName(path, dead, "FiF123"), kFifo},                // not a regular file
      {PartialName(path, dead, "HeLd12"), kHeld},                // a run in another PID space
      {PartialName(path, dead, "DiR123"), kFolder},              // a folder, for a file
      {PartialName(path, dead, "OwN123"), kOtherOwner},          // another user's
  };
  for (const std::string& name : removed) std::ofstream(name) << "x";
  int held = -1;
  for (const auto& k : kept) {
    switch (k.kind) {
      case kFolder:
        fs::create_directories(fs::path(k.name) / "photos");
        std::ofstream(fs::path(k.name) / "photos" / "holiday.jpg") << "x";
        break;
      case kLink:
        fs::create_symlink(victim, k.name);
        break;
      case kFifo:
        ASSERT_EQ(mkfifo(k.name.c_str(), 0600), 0);
        break;
      default:
        std::ofstream(k.name) << "x";
    }
    if (k.kind == kHeld) {
      held = open(k.name.c_str(), O_RDONLY);
      ASSERT_EQ(flock(held, LOCK_EX), 0);
    }
    if (k.kind == kOtherOwner && (geteuid() != 0 || chown(k.name.c_str(), 65534, 65534) != 0)) {
      fs::remove(k.name);  // only root can make another user's file
    }
  }
  OutputFile file;
  ASSERT_TRUE(file.Open(path));
  file.Discard();
  for (const std::string& name : removed) EXPECT_FALSE(fs::exists(name)) << name;
  for (const auto& k : kept) {
    if (k.kind == kOtherOwner && geteuid() != 0) continue;
    EXPECT_TRUE(fs::exists(fs::symlink_status(k.name))) << k.name;
    if (k.kind == kFolder) {
      EXPECT_EQ(ReadFile(fs::path(k.name) / "photos" / "holiday.jpg"), "x");
    } else if (k.kind == kFile || k.kind == kHeld) {
      EXPECT_EQ(ReadFile(k.name), "x") << k.name;
    }
  }
  EXPECT_TRUE(fs::is_symlink(PartialName(path, dead, "LnK123")));
  EXPECT_EQ(ReadFile(victim), "victim");
  close(held);
}

// A frames run's leftover folders go when they hold nothing but its files.
TEST_F(OutputFileTest, LeftoverFoldersGoOnlyWhenTheyHoldARunsFiles) {
  const fs::path frames = dir_ / "f";
  const pid_t dead = DeadPid();
  const std::string gone[] = {PartialName(frames, dead, "AbC123"),
                              PartialName(frames, dead, "AbC124", "old"),
                              PartialName(frames, dead, "AbC125")};
  for (const std::string& name : gone) fs::create_directories(name);
  std::ofstream(gone[0] + "/frames.csv") << "x";
  std::ofstream(gone[0] + "/000001.png") << "x";
  std::ofstream(gone[1] + "/frames.csv") << "x";  // gone[2] is empty
  const std::string photos = PartialName(frames, dead, "PhO123");
  fs::create_directories(photos + "/photos");
  const std::string linked = PartialName(frames, dead, "LnK123");
  fs::create_directories(linked);
  std::ofstream(dir_ / "victim.png") << "victim";
  fs::create_symlink(dir_ / "victim.png", linked + "/000001.png");
  OutputFolder folder;
  ASSERT_TRUE(folder.Open(frames, FramesName, "frames.csv", "frames")) << folder.error();
  folder.Discard();
  for (const std::string& name : gone) EXPECT_FALSE(fs::exists(name)) << name;
  EXPECT_TRUE(fs::exists(photos + "/photos"));
  EXPECT_TRUE(fs::is_symlink(linked + "/000001.png"));
  EXPECT_EQ(ReadFile(dir_ / "victim.png"), "victim");
}

TEST_F(OutputFileTest, RegisteredPartialsAreRemovedOnRequest) {
  // Two partials of one output: dropping one leaves the other registered.
  const fs::path path = dir_ / "a.png";
  OutputFile file, probe;
  ASSERT_TRUE(file.Open(path));
  ASSERT_TRUE(probe.Open(path));
  probe.Discard();
  ASSERT_EQ(Names(dir_).size(), 1u);
  intro::host::RemoveRegisteredPartials();
  EXPECT_TRUE(Names(dir_).empty());
}

// A working file never shows a name beside its output (or, where the file system has
// no nameless files, a tagged partial), reads back as written, and goes with its
// OutputFile.
TEST_F(OutputFileTest, ScratchFileIsNamelessAndGoesWithItsWriter) {
  const fs::path path = dir_ / "v.mp4";
  {
    OutputFile scratch;
    ASSERT_TRUE(scratch.OpenScratch(path, "wav", "v.mp4")) << scratch.error();
    ASSERT_TRUE(scratch.Write("RIFF", 4));
    ASSERT_TRUE(scratch.Commit());
    ASSERT_GE(scratch.fd(), 0);
    EXPECT_EQ(ReadFile("/proc/self/fd/" + std::to_string(scratch.fd())), "RIFF");
    for (const std::string& name : Names(dir_)) EXPECT_TRUE(name.ends_with(".wav.partial")) << name;
  }
  EXPECT_TRUE(Names(dir_).empty());
}

TEST_F(OutputFileTest, FolderIsSwappedInWholeWithoutStaleFiles) {
  const fs::path frames = dir_ / "frames";
  fs::create_directories(frames);
  for (const char* name : {"frames.csv", "000001.png", "000002.png"}) {
    std::ofstream(frames / name) << "old";
  }
  OutputFolder folder;
  // The trailing slash must not change which folder is meant. The last two arguments are the file
  // that marks an earlier run and the word used for the output in messages.
  ASSERT_TRUE(folder.Open(frames.string() + "/", FramesName, "frames.csv", "frames"))
      << folder.error();
  std::ofstream(folder.partial() + "/frames.csv") << "new";
  EXPECT_EQ(ReadFile(frames / "frames.csv"), "old");
  ASSERT_TRUE(folder.Commit()) << folder.error();
  // The old numbered pictures are gone because the folder is replaced as a whole; merging would
  // leave frames of a longer earlier run among the new ones.
  EXPECT_EQ(Names(frames), std::set<std::string>{"frames.csv"});
  EXPECT_EQ(ReadFile(frames / "frames.csv"), "new");
  EXPECT_EQ(Names(dir_), std::set<std::string>{"frames"});

  // Unlike OutputFile, a folder output creates its missing parents. The same object is opened
  // again after its commit, so Commit must leave it ready for reuse.
  const fs::path fresh = dir_ / "deeper" / "fresh";
  ASSERT_TRUE(folder.Open(fresh, FramesName, "frames.csv", "frames")) << folder.error();
  std::ofstream(folder.partial() + "/000000.png") << "x";
  ASSERT_TRUE(folder.Commit()) << folder.error();
  EXPECT_EQ(Names(fresh), std::set<std::string>{"000000.png"});
}

// The earlier folder is checked again when the new one is swapped in: one that gained
// anything else during the run stays as it is, and the new folder is kept beside it.
TEST_F(OutputFileTest, FolderThatGainsFilesDuringTheRunStaysAndTheNewOneIsKept) {
  enum Start { kEarlierRun, kEmpty, kAbsentThenAFolder, kAbsentThenAFile };
  for (const Start start : {kEarlierRun, kEmpty, kAbsentThenAFolder, kAbsentThenAFile}) {
    SCOPED_TRACE(start);
    const fs::path frames = dir_ / ("f" + std::to_string(start));
    if (start == kEarlierRun) {
      fs::create_directories(frames);
      std::ofstream(frames / "frames.csv") << "old";
    } else if (start == kEmpty) {
      fs::create_directories(frames);
    }
    OutputFolder folder;
    ASSERT_TRUE(folder.Open(frames, FramesName, "frames.csv", "frames")) << folder.error();
    std::ofstream(folder.partial() + "/frames.csv") << "new";
    if (start == kAbsentThenAFile) {
      std::ofstream(frames) << "notes";
    } else {
      fs::create_directories(frames);
      std::ofstream(frames / "notes.txt") << "notes";
    }
    EXPECT_FALSE(folder.Commit());
    EXPECT_EQ(folder.error(), "cannot replace " + frames.string() +
                                  ": it gained other files during the run; the new frames are in " +
                                  frames.string() + ".new");
    EXPECT_EQ(ReadFile(frames.string() + ".new/frames.csv"), "new");
    if (start == kAbsentThenAFile) {
      EXPECT_EQ(ReadFile(frames), "notes");
    } else {
      EXPECT_EQ(ReadFile(frames / "notes.txt"), "notes");
      EXPECT_EQ(Names(frames).size(), start == kEarlierRun ? 2u : 1u);
    }
  }
  // Nothing else beside them: no partial left.
  for (const std::string& name : Names(dir_)) EXPECT_NE(name[0], '.') << name;
}

TEST_F(OutputFileTest, FileInAPartialFolderKeepsItsNameAndGoesWhenDropped) {
  OutputFolder folder;
  ASSERT_TRUE(folder.Open(dir_ / "frames", FramesName, "frames.csv", "frames"));
  const fs::path kept = fs::path(folder.partial()) / "000000.png";
  const fs::path dropped = fs::path(folder.partial()) / "000001.png";
  OutputFile a, b;
  // The second argument is the name to show in messages, so the user reads "frames/000000.png" and
  // not the path of the partial folder.
  ASSERT_TRUE(a.OpenInPartialFolder(kept, "frames/000000.png"));
  ASSERT_TRUE(b.OpenInPartialFolder(dropped, "frames/000001.png"));
  ASSERT_TRUE(a.Write("png", 3));
  ASSERT_TRUE(a.Commit());
  b.Discard();
  EXPECT_EQ(Names(folder.partial()), std::set<std::string>{"000000.png"});
  ASSERT_TRUE(folder.Commit());
  EXPECT_EQ(ReadFile(dir_ / "frames" / "000000.png"), "png");
  OutputFile missing;
  EXPECT_FALSE(missing.OpenInPartialFolder(dir_ / "gone" / "x.png", "frames/x.png"));
  EXPECT_EQ(missing.error(), "cannot write frames/x.png: No such file or directory");
}

TEST_F(OutputFileTest, FolderOfOtherFilesIsRefusedAndUntouched) {
  const fs::path photos = dir_ / "photos";
  fs::create_directories(photos);
  std::ofstream(photos / "holiday.jpg") << "x";
  std::ofstream(dir_ / "plain") << "x";
  // Names a frames run writes, but no frames.csv or not plain files: not a run's.
  const fs::path numbered = dir_ / "numbered", nested = dir_ / "nested";
  // This folder has a fitting file name but no frames.csv; the nested one has frames.csv, but its
  // 000001.png is a folder. Either is enough for a refusal.
  fs::create_directories(numbered);
  std::ofstream(numbered / "000001.png") << "x";
  fs::create_directories(nested / "000001.png");
  std::ofstream(nested / "frames.csv") << "x";
  OutputFolder folder;
  for (const fs::path& path : {numbered, nested}) {
    EXPECT_FALSE(folder.Open(path, FramesName, "frames.csv", "frames")) << path;
    EXPECT_TRUE(fs::exists(path / "000001.png"));
  }
  EXPECT_FALSE(folder.Open(photos, FramesName, "frames.csv", "frames"));
  EXPECT_EQ(folder.error(), photos.string() +
                                " holds other files; give a new or empty folder, or one of an "
                                "earlier run");
  EXPECT_FALSE(folder.Open(dir_ / "plain", FramesName, "frames.csv", "frames"));
  EXPECT_EQ(folder.error(),
            "cannot write frames to " + (dir_ / "plain").string() + ": Not a directory");
  // Refused calls must not leave a partial folder behind, so just the four names made by the test
  // remain.
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"nested", "numbered", "photos", "plain"}));
  EXPECT_EQ(Names(photos), std::set<std::string>{"holiday.jpg"});
}

TEST_F(OutputFileTest, DiscardedFolderLeavesTheEarlierOne) {
  const fs::path frames = dir_ / "frames";
  fs::create_directories(frames);
  std::ofstream(frames / "frames.csv") << "old";
  {
    OutputFolder folder;
    ASSERT_TRUE(folder.Open(frames, FramesName, "frames.csv", "frames"));
    std::ofstream(folder.partial() + "/frames.csv") << "new";
  }
  EXPECT_EQ(Names(dir_), std::set<std::string>{"frames"});
  EXPECT_EQ(ReadFile(frames / "frames.csv"), "old");
}

}  // namespace

// An output named through a symbolic link lands where the link points; the link stays.
TEST_F(OutputFileTest, LinksStayAndTheirTargetsAreReplaced) {
  fs::create_directories(dir_ / "elsewhere" / "frames");
  std::ofstream(dir_ / "elsewhere" / "frames" / "frames.csv") << "old";
  std::ofstream(dir_ / "elsewhere" / "a.wav") << "old";
  // The link target is relative to the folder holding the link, not to the working directory, and
  // must be resolved that way.
  fs::create_directory_symlink("elsewhere/frames", dir_ / "frames");
  fs::create_symlink("elsewhere/a.wav", dir_ / "a.wav");

  OutputFolder folder;
  ASSERT_TRUE(folder.Open(dir_ / "frames", FramesName, "frames.csv", "frames")) << folder.error();
  std::ofstream(folder.partial() + "/frames.csv") << "new";
  ASSERT_TRUE(folder.Commit()) << folder.error();
  OutputFile file;
  ASSERT_TRUE(file.Open(dir_ / "a.wav")) << file.error();
  ASSERT_TRUE(file.Write("new", 3));
  ASSERT_TRUE(file.Commit()) << file.error();

  // Renaming straight onto a link would put the new output in its place, so both names must still
  // be links after the commits.
  EXPECT_TRUE(fs::is_symlink(dir_ / "frames"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "a.wav"));
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"a.wav", "elsewhere", "frames"}));
  EXPECT_EQ(Names(dir_ / "elsewhere"), (std::set<std::string>{"a.wav", "frames"}));
  EXPECT_EQ(ReadFile(dir_ / "elsewhere" / "frames" / "frames.csv"), "new");
  EXPECT_EQ(ReadFile(dir_ / "elsewhere" / "a.wav"), "new");
}

// A frames run from inside its own folder would swap that folder away from under the
// working directory: refused, and the earlier run stays as it was.
TEST_F(OutputFileTest, FolderHoldingTheWorkingDirectoryIsRefused) {
  const fs::path frames = dir_ / "frames";
  fs::create_directories(frames);
  std::ofstream(frames / "frames.csv") << "old";
  // The working directory is shared by the whole process. It is restored at the end so that
  // TearDown does not delete the folder the process stands in and later tests start where they
  // expect.
  const fs::path before = fs::current_path();
  fs::current_path(frames);
  OutputFolder folder;
  // Three spellings of one folder: the check has to compare the folders themselves, not the text,
  // while the message repeats the path as it was given.
  for (const std::string& path : {std::string("."), frames.string(), std::string("../frames/")}) {
    EXPECT_FALSE(folder.Open(path, FramesName, "frames.csv", "frames")) << path;
    EXPECT_EQ(folder.error(), "cannot write frames to " + path + ": it holds the current folder");
  }
  fs::current_path(dir_);
  EXPECT_EQ(Names(dir_), std::set<std::string>{"frames"});
  EXPECT_EQ(ReadFile(frames / "frames.csv"), "old");
  // From outside, the same folder is replaced.
  ASSERT_TRUE(folder.Open("frames", FramesName, "frames.csv", "frames")) << folder.error();
  std::ofstream(folder.partial() + "/frames.csv") << "new";
  ASSERT_TRUE(folder.Commit()) << folder.error();
  fs::current_path(before);
  EXPECT_EQ(ReadFile(frames / "frames.csv"), "new");
}
