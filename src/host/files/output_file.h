// Output files that are whole or absent: each is written under a hidden partial name
// beside its final path and renamed into place only once it is complete. A partial is
// created afresh (never through a name someone else placed there), readable by this
// user alone until it takes its final name, and carries the writer's process id and a
// random part, so a later run can tell and remove what a killed run left behind.
#ifndef INTRO_HOST_FILES_OUTPUT_FILE_H_
#define INTRO_HOST_FILES_OUTPUT_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace intro::host {

// Whether a name is one a folder output writes (a frames run's NNNNNN.png, frames.csv).
using NameTest = bool (*)(const std::string& name);

// The partial name of `path` for process `pid`: ".STEM.PID.RANDOM[.TAG].partial" in the
// same folder, STEM the final name cut short where the partial name would not fit.
std::string PartialName(const std::string& path, pid_t pid, const std::string& random,
                        const std::string& tag = "");

// Removes what killed runs of this program left beside `path`, and nothing else:
// entries of exactly the partial shape, owned by this user, whose process is gone and
// which no run holds (locked); regular files, and with `folder_names`, folders that
// hold nothing but regular files with names it accepts.
void RemoveLeftovers(const std::string& path, NameTest folder_names = nullptr);

// "cannot write SHOWN: REASON" for the current errno.
std::string WriteError(const std::string& shown);

// Writes all of `data` to `fd`, short writes continued; false with errno set when it
// cannot (EINTR once a signal has asked the program to end).
bool WriteAll(int fd, const void* data, size_t size);

// A partial file's name, registered for removal at a signal and removed with the
// guard, unless released once the file has taken its final name.
class PartialGuard {
 public:
  PartialGuard() = default;
  ~PartialGuard() { Remove(); }
  PartialGuard(const PartialGuard&) = delete;
  PartialGuard& operator=(const PartialGuard&) = delete;

  // Guards `name` from now on (registered before the file is made, so that no signal
  // finds it unguarded).
  void Guard(const std::string& name);
  const std::string& name() const { return name_; }
  bool empty() const { return name_.empty(); }
  // Removes the file and forgets the name.
  void Remove();
  // Forgets the name and leaves whatever it names (renamed away, or never made).
  void Release();

 private:
  std::string name_;
  int slot_ = -1;
};

// One output file, buffered. Nothing appears under the final name before Commit; the
// destructor removes an uncommitted file. The first failure is kept in error().
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the partial file for `path` (`sync`: Commit flushes it to the disk). A
  // folder at `path`, or a name longer than the folder takes, is refused here.
  // Messages name the file as `shown` (default: `path`).
  bool Open(const std::string& path, bool sync = true, const std::string& shown = "");
  // A working file beside `path` that never takes a name of its own (an encoder's
  // input): nameless where the file system allows, else a partial tagged `tag`. Commit
  // completes it and keeps it open for fd(); it goes with the OutputFile.
  bool OpenScratch(const std::string& path, const std::string& tag, const std::string& shown);
  // For a file in a folder that is itself partial (an OutputFolder's): written under
  // its own name, as the folder takes its name only once complete.
  bool OpenInPartialFolder(const std::string& path, const std::string& shown);
  bool is_open() const { return fd_ >= 0; }
  // The open file (for a child process that writes or reads it); -1 when closed.
  int fd() const { return fd_; }
  bool Write(const void* data, size_t size);
  // Overwrites bytes already written (a header completed at the end).
  bool WriteAt(uint64_t offset, const void* data, size_t size);
  bool Commit();
  void Discard();
  // Records a failure found by the writer (an errno value); returns false.
  bool FailWith(int error_number);
  // Records a failure in the writer's words ("cannot write SHOWN: REASON"); returns false.
  bool FailWith(const std::string& reason);
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  const std::string& shown() const { return shown_; }

 private:
  bool Flush();
  bool Fail();

  enum class Kind { kRenamed, kInPartialFolder, kScratch };
  int fd_ = -1;
  bool sync_ = true;
  Kind kind_ = Kind::kRenamed;
  std::string path_, shown_, error_;
  PartialGuard partial_;
  std::vector<uint8_t> buffer_;
};

// An output folder, filled under a partial name and swapped in by Commit. A folder
// already at the path is replaced only if it is empty or an earlier run's output:
// plain files only, `marker` among them, and every name one `ours` accepts. Commit
// checks that again before the earlier folder goes; one that gained anything else
// stays, and the new folder is kept beside it under a name the error gives. The
// destructor removes an uncommitted folder.
class OutputFolder {
 public:
  using Ours = NameTest;
  OutputFolder() = default;
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // Messages say "cannot write WHAT to PATH: REASON".
  bool Open(const std::string& path, Ours ours, const std::string& marker, const std::string& what);
  // Where the files go until Commit.
  const std::string& partial() const { return partial_; }
  bool Commit();
  void Discard();
  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& reason);
  bool Swap();
  // Keeps the new folder (now at the partial name) under a visible name beside the
  // path and says where; returns false.
  bool KeepAside(const std::string& why);

  std::string path_, shown_, what_, partial_, error_, marker_;
  std::string given_;    // the path as given, for naming a folder beside it
  bool linked_ = false;  // given through a symbolic link
  Ours ours_ = nullptr;
  int lock_ = -1;  // the partial folder, held for as long as it is being filled
};

}  // namespace intro::host

#endif  // INTRO_HOST_FILES_OUTPUT_FILE_H_
