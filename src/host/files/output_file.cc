#include "host/files/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/terminal.h"

namespace intro::host {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBufferSize = 256 * 1024;
constexpr size_t kRandomLength = 6;
constexpr char kRandomAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The tags partial names carry: a recording's sound and chapters, and an earlier
// folder moved aside.
constexpr const char* kTags[] = {"wav", "txt", "old"};
// What a partial name adds to the stem: ".", ".PID" (up to ten digits), ".RANDOM",
// ".TAG" and ".partial".
constexpr size_t kPartialExtra = 1 + 11 + 1 + kRandomLength + 4 + 8;

// The folder and the name of `path`, trailing slashes ignored.
void Split(const std::string& path, std::string* folder, std::string* name) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    *folder = "";
    *name = p;
  } else {
    *folder = p.substr(0, slash + 1);
    *name = p.substr(slash + 1);
  }
}

// The longest name the folder takes.
size_t NameMax(const std::string& folder) {
  const long max = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return max > 0 ? static_cast<size_t>(max) : NAME_MAX;
}

// The start of every partial name of `name`: the name cut so that the longest partial
// name still fits a folder entry.
std::string Stem(const std::string& folder, const std::string& name) {
  const size_t max = NameMax(folder);
  return name.substr(0, max > kPartialExtra ? max - kPartialExtra : 1);
}

// Six letters and digits nobody can guess.
std::string RandomPart() {
  unsigned char bytes[kRandomLength];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet (early boot): the name is still unique with O_EXCL, only guessable.
    static unsigned counter = 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32) ^
                   (++counter * 0x9E3779B97F4A7C15ull);
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ull + 1442695040888963407ull;
      b ^= static_cast<unsigned char>(mix >> 56);
    }
  }
  std::string out;
  for (unsigned char b : bytes) out += kRandomAlphabet[b % (sizeof kRandomAlphabet - 1)];
  return out;
}

// The process's file-creation mask, read without changing it.
mode_t CreationMask() {
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Umask:", 0) == 0)
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    const mode_t old = umask(022);
    umask(old);
    return old;
  }();
  return mask;
}

// The mode an output takes at its final name: that of the file or folder it replaces,
// else what a newly created one would get.
mode_t FinalMode(const std::string& path, bool folder) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))) {
    return st.st_mode & 0777;
  }
  return (folder ? 0777 : 0666) & ~CreationMask();
}

// Where a symbolic link at `path` points, so that the output replaces the file or
// folder it names (or makes it, for a link to nothing yet) and the link stays; `path`
// itself when it is no link.
std::string LinkTarget(const std::string& path) {
  fs::path at = path;
  std::error_code error;
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(at, error)); ++hops) {
    const fs::path target = fs::read_symlink(at, error);
    if (error) return path;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  if (at == fs::path(path)) return path;
  // The folders on the way resolved too, as for any name the link gives.
  const fs::path resolved = fs::weakly_canonical(at, error);
  return error ? at.string() : resolved.string();
}

// Whether another process holds `fd`'s file (a run still writing it, perhaps one this
// process cannot see, in another PID namespace).
bool Held(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return false;
  return errno == EWOULDBLOCK || errno == EINTR;
}

// Whether `pid` may still run (a process of another user counts).
bool Running(pid_t pid) { return pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH; }

// The process id in `entry` when it has exactly the shape of a partial name of `stem`
// (".STEM.PID.RANDOM[.TAG].partial"); 0 otherwise.
pid_t PartialShape(const std::string& entry, const std::string& stem) {
  const std::string prefix = "." + stem + ".";
  const std::string suffix = ".partial";
  if (entry.size() <= prefix.size() + suffix.size() || !entry.starts_with(prefix) ||
      !entry.ends_with(suffix)) {
    return 0;
  }
  const std::string rest =
      entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
  const size_t dot = rest.find('.');
  if (dot == std::string::npos) return 0;
  const std::string number = rest.substr(0, dot);
  if (number.empty() || number.size() > 10 || number[0] == '0' ||
      number.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  const std::string random = rest.substr(dot + 1, kRandomLength);
  if (random.size() != kRandomLength ||
      random.find_first_not_of(kRandomAlphabet) != std::string::npos) {
    return 0;
  }
  const std::string tag = rest.substr(dot + 1 + kRandomLength);
  bool known = tag.empty();
  for (const char* t : kTags) known |= tag == std::string(".") + t;
  const long long pid = std::stoll(number);
  return known && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// The entries of the open folder `dir` when it holds nothing but regular files whose
// names `names` accepts (owned by this user too, when `own`); false otherwise.
bool OnlyNamedFiles(int dir, NameTest names, bool own, std::vector<std::string>* entries) {
  const int listing = dup(dir);
  DIR* d = listing >= 0 ? fdopendir(listing) : nullptr;
  if (d == nullptr) {
    if (listing >= 0) close(listing);
    return false;
  }
  rewinddir(d);
  bool ours = true;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (!names(name) || fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || (own && st.st_uid != geteuid())) {
      ours = false;
      break;
    }
    entries->push_back(name);
  }
  closedir(d);
  return ours;
}

// Removes the folder `path` (open as `dir`) and the listed files in it; false when
// the folder could not go (something else appeared in it).
bool RemoveFolder(const std::string& path, int dir, const std::vector<std::string>& entries) {
  for (const std::string& name : entries) unlinkat(dir, name.c_str(), 0);
  return rmdir(path.c_str()) == 0;
}

// Removes the leftover `entry` of folder `folder` if it is ours and dead.
void RemoveLeftover(const std::string& folder, const std::string& entry, NameTest folder_names) {
  const std::string path = folder + entry;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  struct stat again {};
  const bool candidate = fstat(fd, &st) == 0 && st.st_uid == geteuid() &&
                         (S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && folder_names != nullptr));
  if (candidate && !Held(fd) && lstat(path.c_str(), &again) == 0 && again.st_ino == st.st_ino &&
      again.st_dev == st.st_dev) {
    if (S_ISREG(st.st_mode)) {
      unlink(path.c_str());
    } else if (std::vector<std::string> entries; OnlyNamedFiles(fd, folder_names, true, &entries)) {
      RemoveFolder(path, fd, entries);
    }
  }
  close(fd);
}

// Creates a new partial of `path` with `tag`, open for reading and writing and locked;
// -1 on failure (errno says why).
int CreatePartial(const std::string& path, const std::string& tag, PartialGuard* guard) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    guard->Guard(PartialName(path, getpid(), RandomPart(), tag));
    const int fd =
        open(guard->name().c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    const int reason = errno;
    guard->Release();  // someone else's name, or none
    errno = reason;
    if (reason != EEXIST) return -1;
  }
  return -1;
}

// Why `path` cannot take an output's name: a folder there, or a name too long for its
// folder; 0 when it can.
int RefusedName(const std::string& path) {
  std::string dir, name;
  Split(path, &dir, &name);
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  if (name.size() > NameMax(dir)) return ENAMETOOLONG;
  return 0;
}

// Whether the folder `path` is where a file system is mounted (no rename can move it).
bool MountPoint(const std::string& path) {
  struct statx sx {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_INO, &sx) == 0 &&
      (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  struct stat here {};
  struct stat parent {};
  return stat(path.c_str(), &here) == 0 && stat((path + "/..").c_str(), &parent) == 0 &&
         (here.st_dev != parent.st_dev || here.st_ino == parent.st_ino);
}

}  // namespace

std::string PartialName(const std::string& path, pid_t pid, const std::string& random,
                        const std::string& tag) {
  std::string folder, name;
  Split(path, &folder, &name);
  return folder + "." + Stem(folder, name) + "." + std::to_string(pid) + "." + random +
         (tag.empty() ? "" : "." + tag) + ".partial";
}

void RemoveLeftovers(const std::string& path, NameTest folder_names) {
  std::string folder, name;
  Split(path, &folder, &name);
  const std::string stem = Stem(folder, name);
  std::vector<std::string> dead;
  {
    DIR* d = opendir(folder.empty() ? "." : folder.c_str());
    if (d == nullptr) return;
    while (const dirent* e = readdir(d)) {
      const pid_t pid = PartialShape(e->d_name, stem);
      if (pid > 0 && !Running(pid)) dead.emplace_back(e->d_name);
    }
    closedir(d);
  }
  for (const std::string& entry : dead) RemoveLeftover(folder, entry, folder_names);
}

std::string WriteError(const std::string& shown) {
  return "cannot write " + shown + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR && PendingSignal() == 0) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void PartialGuard::Guard(const std::string& name) {
  Remove();
  name_ = name;
  slot_ = RegisterPartial(name_);
}

void PartialGuard::Remove() {
  if (name_.empty()) return;
  unlink(name_.c_str());
  Release();
}

void PartialGuard::Release() {
  UnregisterPartial(slot_);
  slot_ = -1;
  name_.clear();
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, bool sync, const std::string& shown) {
  Discard();
  path_ = LinkTarget(path);
  shown_ = Quoted(shown.empty() ? path : shown);
  kind_ = Kind::kRenamed;
  sync_ = sync;
  error_.clear();
  if (const int refused = RefusedName(path_); refused != 0) return FailWith(refused);
  CreationMask();  // read once, before any thread writes files
  RemoveLeftovers(path_);
  fd_ = CreatePartial(path_, "", &partial_);
  if (fd_ < 0) return Fail();
  buffer_.reserve(kBufferSize);
  return true;
}

bool OutputFile::OpenScratch(const std::string& path, const std::string& tag,
                             const std::string& shown) {
  Discard();
  path_ = LinkTarget(path);
  shown_ = Quoted(shown);
  kind_ = Kind::kScratch;
  sync_ = false;
  error_.clear();
  std::string folder, name;
  Split(path_, &folder, &name);
  // Nameless, it goes with the process however that ends.
  fd_ = open(folder.empty() ? "." : folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    fd_ = CreatePartial(path_, tag, &partial_);  // a file system without nameless files
  }
  if (fd_ < 0) return Fail();
  buffer_.reserve(kBufferSize);
  return true;
}

bool OutputFile::OpenInPartialFolder(const std::string& path, const std::string& shown) {
  Discard();
  path_ = path;
  shown_ = Quoted(shown);
  sync_ = false;
  kind_ = Kind::kInPartialFolder;
  error_.clear();
  fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) return Fail();
  buffer_.reserve(kBufferSize);
  return true;
}

bool OutputFile::Write(const void* data, size_t size) {
  if (fd_ < 0 || failed()) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (buffer_.size() + size > kBufferSize) {
    if (!Flush()) return false;
    if (size >= kBufferSize) return WriteAll(fd_, bytes, size) || Fail();
  }
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  return true;
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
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
  if (kind_ == Kind::kScratch) return true;  // complete, and open for its reader
  if (kind_ == Kind::kRenamed) {
    // The final mode before the name, the data on the disk before the name points at
    // it; the file stays open (and locked) until it has its name.
    if (fchmod(fd_, FinalMode(path_, false)) != 0 || (sync_ && fsync(fd_) != 0) ||
        rename(partial_.name().c_str(), path_.c_str()) != 0) {
      Fail();
      Discard();
      return false;
    }
    partial_.Release();
    close(fd_);  // after a successful fsync nothing is left for close to report
    fd_ = -1;
    return true;
  }
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!closed) {
    Fail();
    unlink(path_.c_str());
    return false;
  }
  return true;
}

void OutputFile::Discard() {
  const bool was_open = fd_ >= 0;
  if (was_open) close(fd_);
  fd_ = -1;
  if (was_open && kind_ == Kind::kInPartialFolder) unlink(path_.c_str());
  buffer_.clear();
  partial_.Remove();
}

bool OutputFile::Flush() {
  if (buffer_.empty()) return true;
  const bool ok = WriteAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok || Fail();
}

bool OutputFile::FailWith(int error_number) {
  errno = error_number;
  return Fail();
}

bool OutputFile::FailWith(const std::string& reason) {
  if (error_.empty()) error_ = "cannot write " + shown_ + ": " + reason;
  return false;
}

bool OutputFile::Fail() {
  if (error_.empty()) error_ = WriteError(shown_);
  return false;
}

OutputFolder::~OutputFolder() { Discard(); }

bool OutputFolder::Fail(const std::string& reason) {
  error_ = "cannot write " + what_ + " to " + shown_ + ": " + reason;
  return false;
}

bool OutputFolder::Open(const std::string& path, Ours ours, const std::string& marker,
                        const std::string& what) {
  Discard();
  shown_ = Quoted(path);
  what_ = what;
  ours_ = ours;
  marker_ = marker;
  std::error_code error;
  // "." and "dir/.." name their folder only through the working directory.
  path_ = fs::absolute(path, error).lexically_normal().string();
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
  const std::string unlinked = path_;
  path_ = LinkTarget(path_);
  linked_ = path_ != unlinked;
  given_ = path;
  while (given_.size() > 1 && given_.back() == '/') given_.pop_back();
  error_.clear();
  // The swap would leave the working directory a removed folder.
  const fs::path here = fs::current_path(error);
  const fs::path inside = here.lexically_relative(fs::weakly_canonical(path_, error));
  if (!here.empty() && !inside.empty() && *inside.begin() != "..") {
    return Fail("it holds the current folder");
  }
  const fs::file_status status = fs::status(path_, error);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) return Fail(std::strerror(ENOTDIR));
    if (MountPoint(path_)) return Fail("it is a mount point; give a folder inside it");
    const int dir = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return Fail(std::strerror(errno));
    std::vector<std::string> entries;
    const bool named = OnlyNamedFiles(dir, ours_, false, &entries);
    close(dir);
    if (!named ||
        (!entries.empty() && std::find(entries.begin(), entries.end(), marker) == entries.end())) {
      error_ = shown_ + " holds other files; give a new or empty folder, or one of an earlier run";
      return false;
    }
  }
  std::string folder, name;
  Split(path_, &folder, &name);
  if (name.size() > NameMax(folder)) return Fail(std::strerror(ENAMETOOLONG));
  if (!folder.empty()) fs::create_directories(folder, error);
  CreationMask();
  RemoveLeftovers(path_, ours_);
  // A folder of a random name made afresh, this user's alone until it takes its name.
  for (int attempt = 0; attempt < 100 && partial_.empty(); ++attempt) {
    const std::string candidate = PartialName(path_, getpid(), RandomPart());
    if (mkdir(candidate.c_str(), 0700) == 0) {
      partial_ = candidate;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (partial_.empty()) return Fail(std::strerror(errno));
  lock_ = open(partial_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (lock_ >= 0) flock(lock_, LOCK_EX | LOCK_NB);
  return true;
}

bool OutputFolder::Commit() {
  if (partial_.empty()) return false;
  chmod(partial_.c_str(), FinalMode(path_, true));
  if (!Swap()) {
    Discard();
    return false;
  }
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
  partial_.clear();
  return error_.empty();
}

// Puts the new folder at the path. An earlier folder there is swapped out in one step
// where the system can, so the path never lacks a folder, and removed only if it
// still is one of an earlier run; otherwise it is swapped back.
bool OutputFolder::Swap() {
  if (renameat2(AT_FDCWD, partial_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EEXIST && errno != ENOTEMPTY && errno != EINVAL && errno != ENOSYS) {
    return Fail(std::strerror(errno));
  }
  // The earlier folder, where the check of it looks.
  std::string old = partial_;
  bool exchanged =
      renameat2(AT_FDCWD, partial_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) == 0;
  if (!exchanged) {
    if (errno != EINVAL && errno != ENOSYS) return Fail(std::strerror(errno));
    // No exchange on this file system: the earlier folder is moved aside first.
    old = PartialName(path_, getpid(), RandomPart(), "old");
    std::error_code error;
    const bool had_old = fs::exists(fs::symlink_status(path_, error));
    if (had_old && rename(path_.c_str(), old.c_str()) != 0) return Fail(std::strerror(errno));
    if (rename(partial_.c_str(), path_.c_str()) != 0) {
      const int reason = errno;
      if (had_old) rename(old.c_str(), path_.c_str());
      return Fail(std::strerror(reason));
    }
    if (!had_old) return true;
  }
  const int dir = open(old.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  std::vector<std::string> entries;
  const bool named = dir >= 0 && OnlyNamedFiles(dir, ours_, false, &entries);
  const bool earlier_run = named && (entries.empty() || std::find(entries.begin(), entries.end(),
                                                                  marker_) != entries.end());
  const bool removed = earlier_run && RemoveFolder(old, dir, entries);
  if (dir >= 0) close(dir);
  if (removed) return true;
  // Not (or no longer) an earlier run's: the path gets back what it held, and the new
  // folder is kept beside it.
  if (exchanged) {
    renameat2(AT_FDCWD, old.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE);
  } else {
    rename(path_.c_str(), partial_.c_str());
    rename(old.c_str(), path_.c_str());
  }
  return KeepAside("it gained other files during the run");
}

bool OutputFolder::KeepAside(const std::string& why) {
  std::string folder, name;
  Split(path_, &folder, &name);
  const std::string stem = folder + name.substr(0, NameMax(folder) - 8);
  for (int n = 1; n < 100; ++n) {
    const std::string kept = stem + ".new" + (n > 1 ? std::to_string(n) : "");
    if (renameat2(AT_FDCWD, partial_.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
      partial_.clear();
      // Beside the folder as it was given, unless that was through a link.
      std::string given_folder, given_name, shown_kept = kept;
      Split(given_, &given_folder, &given_name);
      if (!linked_ && given_name != "." && given_name != "..") {
        shown_kept = given_folder + fs::path(kept).filename().string();
      }
      error_ = "cannot replace " + shown_ + ": " + why + "; the new " + what_ + " are in " +
               Quoted(shown_kept);
      return false;
    }
    if (errno != EEXIST && errno != ENOTEMPTY) break;
  }
  return Fail(why);
}

void OutputFolder::Discard() {
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
  if (partial_.empty()) return;
  std::error_code error;
  fs::remove_all(partial_, error);
  partial_.clear();
}

}  // namespace intro::host
