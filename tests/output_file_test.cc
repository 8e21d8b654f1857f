// Output files and folders: nothing under the final name until complete, nothing left
// after a failure, and leftovers of dead runs removed by the next one.
#include "host/output_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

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
  // Patches bytes 4 to 7 after 300,008 bytes have been written, more than the buffer holds, so the
  // header has to be changed behind data already passed on.
  ASSERT_TRUE(file.WriteAt(4, "1234", 4));
  EXPECT_FALSE(fs::exists(path));
  // Before the commit the folder holds just the partial file. PartialName returns a full path, so
  // the folder and the slash after it are cut off to compare bare names.
  EXPECT_EQ(Names(dir_),
            std::set<std::string>{PartialName(path, getpid()).substr(dir_.string().size() + 1)});
  ASSERT_TRUE(file.Commit()) << file.error();
  EXPECT_EQ(Names(dir_), std::set<std::string>{"a.wav"});
  EXPECT_EQ(ReadFile(path), "RIFF1234" + big);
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
  // OutputFile does not create missing parent folders, so the failure already comes from Open.
  EXPECT_FALSE(missing.Open(dir_ / "no" / "x.png"));
  EXPECT_EQ(missing.error(),
            "cannot write " + (dir_ / "no" / "x.png").string() + ": No such file or directory");
  fs::create_directories(dir_ / "taken");
  OutputFile onto_folder;
  // A folder in the way does not stop Open, because the data goes to the partial name. The clash
  // appears when Commit moves the file to its final name, and the failed Commit must remove the
  // partial file itself: the object is still alive when the names are checked.
  ASSERT_TRUE(onto_folder.Open(dir_ / "taken"));
  ASSERT_TRUE(onto_folder.Write("x", 1));
  EXPECT_FALSE(onto_folder.Commit());
  EXPECT_EQ(onto_folder.error(), "cannot write " + (dir_ / "taken").string() + ": Is a directory");
  EXPECT_EQ(Names(dir_), std::set<std::string>{"taken"});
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

TEST_F(OutputFileTest, LeftoversOfDeadRunsGoAndNothingElse) {
  const fs::path path = dir_ / "show.mp4";
  const pid_t dead = DeadPid();
  // Process 1 is running as long as the system is, so its partial file counts as live. The last
  // three names each break the pattern in one way: an id that is not a number, no leading dot and
  // id, or no .partial ending.
  const std::string kept[] = {PartialName(path, 1),                   // a running process's
                              PartialName(dir_ / "other.mp4", dead),  // another output's
                              ".show.mp4.x12.partial", "show.mp4.partial",
                              ".show.mp4." + std::to_string(dead)};
  for (const std::string& name : kept) {
    // PartialName gives absolute paths while the other names are bare, so the first character
    // decides whether the test folder is put in front.
    std::ofstream(name.front() == '/' ? fs::path(name) : dir_ / name) << "x";
  }
  // Three leftovers of the dead process must go: the plain partial file, one with the extra tag
  // "wav", and a "frames" folder that is not empty and so needs a recursive removal.
  std::ofstream(PartialName(path, dead)) << "x";
  std::ofstream(PartialName(path, dead, "wav")) << "x";
  fs::create_directories(PartialName(path, dead, "frames"));
  std::ofstream(PartialName(path, dead, "frames") + "/000001.png") << "x";
  const size_t before = Names(dir_).size();
  OutputFile file;
  ASSERT_TRUE(file.Open(path));
  file.Discard();
  // Eight names existed before and five are left. The new file's own partial does not count, since
  // Discard has removed it.
  EXPECT_EQ(Names(dir_).size(), before - 3);
  for (const std::string& name : kept) {
    EXPECT_TRUE(fs::exists(name.front() == '/' ? fs::path(name) : dir_ / name)) << name;
  }
}

TEST_F(OutputFileTest, RegisteredPartialsAreRemovedOnRequest) {
  const fs::path path = dir_ / "a.png";
  OutputFile file;
  ASSERT_TRUE(file.Open(path));
  // The file is still open and neither committed nor discarded here, so its partial must have been
  // registered by Open. The destructor later runs with the partial already gone.
  intro::host::RemoveRegisteredPartials();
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
