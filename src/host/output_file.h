// Output files that are whole or absent: each is written under a hidden partial name
// beside its final path and renamed into place only once it is complete. A partial
// name carries the writer's process id, so a later run can tell and remove what a
// killed run left behind.
#ifndef INTRO_HOST_OUTPUT_FILE_H_
#define INTRO_HOST_OUTPUT_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace intro::host {

// The partial name of `path` for process `pid`: ".NAME.PID[.TAG].partial" in the same
// folder.
std::string PartialName(const std::string& path, pid_t pid, const std::string& tag = "");

// Removes the partial files and folders of `path` whose process no longer runs.
void RemoveLeftovers(const std::string& path);

// "cannot write PATH: REASON" for the current errno.
std::string WriteError(const std::string& path);

// Makes `partial` the file `path`: flushed to the disk when `sync`, then renamed.
bool CommitPartial(const std::string& partial, const std::string& path, bool sync,
                   std::string* error);

// Partial names the process removes when a signal ends it at once (async-signal-safe
// removal; the table is only changed with signals blocked).
void RegisterPartial(const std::string& partial);
void UnregisterPartial(const std::string& partial);
void RemoveRegisteredPartials();  // async-signal-safe

// One output file, buffered. Nothing appears under the final name before Commit; the
// destructor removes an uncommitted file. The first failure is kept in error().
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the partial file for `path` (`sync`: Commit flushes it to the disk).
  // Messages name the file as `shown` (default: `path`).
  bool Open(const std::string& path, bool sync = true, const std::string& shown = "");
  // For a file in a folder that is itself partial (an OutputFolder's): written under
  // its own name, as the folder takes its name only once complete.
  bool OpenInPartialFolder(const std::string& path, const std::string& shown);
  bool is_open() const { return fd_ >= 0; }
  bool Write(const void* data, size_t size);
  // Overwrites bytes already written (a header completed at the end).
  bool WriteAt(uint64_t offset, const void* data, size_t size);
  bool Commit();
  void Discard();
  // Records a failure found by the writer (an errno value); returns false.
  bool FailWith(int error_number);
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  bool Flush();
  bool Fail();

  int fd_ = -1;
  bool sync_ = true;
  bool in_place_ = false;
  std::string path_, shown_, partial_, error_;
  std::vector<uint8_t> buffer_;
};

// An output folder, filled under a partial name and swapped in by Commit. A folder
// already at the path is replaced only if it is empty or an earlier run's output:
// plain files only, `marker` among them, and every name one `ours` accepts. The
// destructor removes an uncommitted folder.
class OutputFolder {
 public:
  using Ours = bool (*)(const std::string& name);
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
  std::string path_, shown_, what_, partial_, error_;
};

}  // namespace intro::host

#endif  // INTRO_HOST_OUTPUT_FILE_H_
