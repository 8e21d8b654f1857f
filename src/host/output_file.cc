/*
 * Output collects under a hidden name and takes its final one by a rename in Commit. A writer
 * calls Open, then writes, then Commit; Discard, which the destructors also call, drops whatever
 * was not committed. File writes pass through a buffer, and the first failure is kept as a message
 * that makes later writes and Commit fail. A fixed table of partial file names lets a signal
 * handler unlink them, and both Open methods first clear what dead processes left beside the path.
 */
#include "host/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace intro::host {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBufferSize = 256 * 1024;

// The folder and the name of `path`, trailing slashes ignored.
void Split(const std::string& path, std::string* folder, std::string* name) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // The folder keeps its slash, so folder + name is the path again: "out/run/" gives "out/" and
  // "run", while plain "run" gives "" and "run".
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    *folder = "";
    *name = p;
  } else {
    *folder = p.substr(0, slash + 1);
    *name = p.substr(slash + 1);
  }
}

// The registered partial names, fixed-size so a signal handler can walk them.
constexpr int kSlots = 16;
// A slot whose first byte is 0 is free, which is how static storage starts out. The longest name
// that fits has 4095 characters and its terminator.
char registered[kSlots][4096];

// Keeps signals off the calling thread while it lives, so no handler running there meets a
// half-copied name. The destructor restores the former mask rather than unblocking everything.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// Where a symbolic link at `path` points, so that the output replaces the file or
// folder it names and the link stays; `path` itself when it is no link to anything.
std::string LinkTarget(const std::string& path) {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
  const fs::path target = fs::canonical(path, error);
  return error ? path : target.string();
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so one is supplied for the message.
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string PartialName(const std::string& path, pid_t pid, const std::string& tag) {
  std::string folder, name;
  Split(path, &folder, &name);
  return folder + "." + name + "." + std::to_string(pid) + (tag.empty() ? "" : "." + tag) +
         ".partial";
}

void RemoveLeftovers(const std::string& path) {
  std::string folder, name;
  Split(path, &folder, &name);
  const std::string prefix = "." + name + ".";
  const std::string suffix = ".partial";
  std::error_code error;
  fs::directory_iterator it(folder.empty() ? "." : folder, error);
  if (error) return;
  for (const fs::directory_entry& entry : it) {
    const std::string entry_name = entry.path().filename().string();
    // The length test stops prefix and suffix from sharing characters: for "a", ".a.partial"
    // matches both ".a." and ".partial" but has no room for a process id.
    if (entry_name.size() <= prefix.size() + suffix.size() ||
        entry_name.compare(0, prefix.size(), prefix) != 0 ||
        entry_name.compare(entry_name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string rest =
        entry_name.substr(prefix.size(), entry_name.size() - prefix.size() - suffix.size());
    const size_t digits = rest.find_first_not_of("0123456789");
    const std::string number = rest.substr(0, digits);
    // For "a.png", ".a.png.1234.old.partial" leaves "1234.old", hence the number 1234 followed by
    // a dot. Nine digits at most keep the value within an int pid.
    if (number.empty() || number.size() > 9 ||
        (digits != std::string::npos && rest[digits] != '.')) {
      continue;
    }
    const pid_t pid = static_cast<pid_t>(std::stol(number));
    // Signal 0 only probes. Any error but ESRCH, such as EPERM, means the process exists, so its
    // partial stays. The test for pid > 0 keeps kill from addressing a process group.
    if (pid == getpid() || (pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH))) continue;
    fs::remove_all(entry.path(), error);
  }
}

// Reads errno, so call it before anything else can change that.
std::string WriteError(const std::string& path) {
  return "cannot write " + path + ": " + std::strerror(errno);
}

bool CommitPartial(const std::string& partial, const std::string& path, bool sync,
                   std::string* error) {
  if (sync) {
    // The data goes to the disk before the rename; otherwise a crash could leave the final name on
    // a file whose contents never arrived. On failure the partial is left to the caller.
    const int fd = open(partial.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    if (!synced) {
      *error = WriteError(path);
      return false;
    }
  }
  if (rename(partial.c_str(), path.c_str()) != 0) {
    *error = WriteError(path);
    return false;
  }
  return true;
}

void RegisterPartial(const std::string& partial) {
  // A name that is too long, or that finds all 16 slots taken, is left out of the table; only the
  // removal on a signal is lost to it.
  if (partial.size() >= sizeof registered[0]) return;
  SignalsBlocked blocked;
  for (char* slot : registered) {
    if (slot[0] == 0) {
      std::memcpy(slot, partial.c_str(), partial.size() + 1);
      return;
    }
  }
}

void UnregisterPartial(const std::string& partial) {
  SignalsBlocked blocked;
  for (char* slot : registered) {
    if (partial == slot) slot[0] = 0;
  }
}

// Meant for a signal handler: it takes no lock, allocates nothing and calls only unlink.
void RemoveRegisteredPartials() {
  for (char* slot : registered) {
    if (slot[0] != 0) unlink(slot);
  }
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, bool sync, const std::string& shown) {
  Discard();
  path_ = LinkTarget(path);
  shown_ = shown.empty() ? path : shown;
  in_place_ = false;
  sync_ = sync;
  error_.clear();
  RemoveLeftovers(path_);
  partial_ = PartialName(path_, getpid());
  // Registered before the file is created, so a signal between the two steps leaves nothing
  // behind; unlinking a name that does not exist yet does no harm.
  RegisterPartial(partial_);
  fd_ = open(partial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error_ = WriteError(shown_);
    UnregisterPartial(partial_);
    return false;
  }
  buffer_.reserve(kBufferSize);
  return true;
}

bool OutputFile::OpenInPartialFolder(const std::string& path, const std::string& shown) {
  Discard();
  // Both names are the same here, so Commit has nothing to rename and Discard unlinks the file
  // itself. The name is not registered.
  path_ = partial_ = path;
  shown_ = shown;
  sync_ = false;
  in_place_ = true;
  error_.clear();
  fd_ = open(partial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error_ = WriteError(shown_);
    partial_.clear();
    return false;
  }
  buffer_.reserve(kBufferSize);
  return true;
}

bool OutputFile::Write(const void* data, size_t size) {
  if (fd_ < 0 || failed()) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Flushing first keeps the bytes in order. With 200000 bytes waiting, 100000 more would pass
  // 262144, so the old ones go out and the new ones are buffered; a block of 300000 would then go
  // straight to the file.
  if (buffer_.size() + size > kBufferSize) {
    if (!Flush()) return false;
    if (size >= kBufferSize) return WriteAll(fd_, bytes, size) || Fail();
  }
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  return true;
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  // The flush comes first because the bytes to overwrite may still be in the buffer, and would
  // later be written over the correction. pwrite leaves the file position alone, so Write goes on
  // appending at the end.
  if (fd_ < 0 || failed() || !Flush()) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = pwrite(fd_, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return Fail();
    }
    bytes += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::Commit() {
  if (fd_ < 0 || failed() || !Flush()) {
    Discard();
    return false;
  }
  if (sync_ && fsync(fd_) != 0) Fail();
  // The descriptor is given up even when close reports an error, so it is not closed again.
  if (close(fd_) != 0) Fail();  // the first failure is the one kept
  fd_ = -1;
  std::string ignored;
  // Already synced above, hence false. The message is dropped because it names the resolved path;
  // Fail words one with the name the user gave.
  if (!failed() && !in_place_ && !CommitPartial(partial_, path_, false, &ignored)) Fail();
  if (failed()) {
    Discard();
    return false;
  }
  UnregisterPartial(partial_);
  // An empty partial_ marks the file as committed. For a file written in place it held the final
  // name, which the destructor would otherwise unlink.
  partial_.clear();
  return true;
}

void OutputFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  buffer_.clear();
  if (!partial_.empty()) {
    unlink(partial_.c_str());
    UnregisterPartial(partial_);
    partial_.clear();
  }
}

bool OutputFile::Flush() {
  if (buffer_.empty()) return true;
  const bool ok = WriteAll(fd_, buffer_.data(), buffer_.size());
  // Cleared on failure too: part of it may have been written, and a second attempt would repeat
  // those bytes.
  buffer_.clear();
  return ok || Fail();
}

bool OutputFile::FailWith(int error_number) {
  errno = error_number;
  return Fail();
}

bool OutputFile::Fail() {
  // Later failures are often consequences of the first, so its message stays. The false result
  // lets callers write "ok || Fail()".
  if (error_.empty()) error_ = WriteError(shown_);
  return false;
}

OutputFolder::~OutputFolder() { Discard(); }

bool OutputFolder::Open(const std::string& path, Ours ours, const std::string& marker,
                        const std::string& what) {
  Discard();
  shown_ = path;
  what_ = what;
  std::error_code error;
  // "." and "dir/.." name their folder only through the working directory.
  path_ = fs::absolute(path, error).lexically_normal().string();
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
  // Done after the slashes are stripped, since a trailing slash makes the system look through the
  // link instead of at it.
  path_ = LinkTarget(path_);
  error_.clear();
  // The swap would leave the working directory a removed folder.
  const fs::path here = fs::current_path(error);
  // Seen from /u/out, the current folder /u/out/sub is "sub" and /u/out itself is ".", both
  // refused; /u/other is "../other" and passes.
  const fs::path inside = here.lexically_relative(fs::weakly_canonical(path_, error));
  if (!here.empty() && !inside.empty() && *inside.begin() != "..") {
    error_ = "cannot write " + what + " to " + shown_ + ": it holds the current folder";
    return false;
  }
  const fs::file_status status = fs::status(path_, error);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) {
      errno = ENOTDIR;
      error_ = WriteError(what + " to " + shown_);
      return false;
    }
    bool empty = true, marked = false;
    for (fs::directory_iterator it(path_, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      empty = false;
      marked |= name == marker;
      std::error_code kind_error;
      // is_regular_file follows links, so links are tested separately. One foreign entry ends the
      // search and cancels a marker already seen.
      if (!ours(name) || !it->is_regular_file(kind_error) || it->is_symlink(kind_error)) {
        marked = false;
        break;
      }
    }
    // A listing that broke off is not judged here; the system's own reason is reported below.
    if (!error && !empty && !marked) {
      error_ = shown_ + " holds other files; give a new or empty folder, or one of an earlier run";
      return false;
    }
    if (error) {
      errno = error.value();
      error_ = WriteError(what + " to " + shown_);
      return false;
    }
  }
  std::string folder, name;
  Split(path_, &folder, &name);
  if (!folder.empty()) fs::create_directories(folder, error);
  RemoveLeftovers(path_);
  partial_ = PartialName(path_, getpid());
  // RemoveLeftovers spares this process's own id, so a folder left by an earlier process with the
  // same id is removed here; mkdir would fail on it.
  fs::remove_all(partial_, error);
  if (mkdir(partial_.c_str(), 0777) != 0) {
    error_ = WriteError(what + " to " + shown_);
    partial_.clear();
    return false;
  }
  return true;
}

bool OutputFolder::Commit() {
  if (partial_.empty()) return false;
  // Swap the new folder with an earlier one in one step where the system can, so the
  // path never lacks a folder; otherwise move the earlier one aside first.
  if (renameat2(AT_FDCWD, partial_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) != 0) {
    // The exchange also fails when nothing is at the path yet, so a first run comes through here
    // with had_old false and needs just one rename.
    std::error_code error;
    const std::string old = PartialName(path_, getpid(), "old");
    const bool had_old = fs::exists(path_, error);
    if ((had_old && rename(path_.c_str(), old.c_str()) != 0) ||
        rename(partial_.c_str(), path_.c_str()) != 0) {
      // The message is made before the earlier folder is moved back, as that rename can change
      // errno.
      error_ = WriteError(what_ + " to " + shown_);
      if (had_old) rename(old.c_str(), path_.c_str());
      Discard();
      return false;
    }
    fs::remove_all(old, error);
    partial_.clear();
    return true;
  }
  Discard();  // now the earlier folder
  return true;
}

void OutputFolder::Discard() {
  // After Commit the name is empty, so the destructor leaves the finished folder alone.
  if (partial_.empty()) return;
  std::error_code error;
  fs::remove_all(partial_, error);
  partial_.clear();
}

}  // namespace intro::host
