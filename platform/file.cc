#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/last_error.h"
#include "platform/path_text.h"

namespace platform {
namespace {

constexpr int kCalls = 10;
std::atomic<int> g_failures[kCalls];

// Answers true (and records the error) when a test made `call` fail.
bool Injected(FileCall call) {
  int error = g_failures[static_cast<int>(call)].load(std::memory_order_relaxed);
  if (error == 0) return false;
  SetLastError(error);
  return true;
}

bool Fail() {
  SetLastError(errno);
  return false;
}

int OpenPath(std::wstring_view path, int flags) {
  if (Injected(FileCall::kOpen)) return -1;
  std::string bytes = PathToBytes(path);
  // An embedded NUL would end the path early at c_str() and open a different file, so such a path
  // is refused.
  if (bytes.find('\0') != std::string::npos) {
    SetLastError(EINVAL);
    return -1;
  }
  int fd;
  do {
    fd = ::open(bytes.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) SetLastError(errno);
  return fd;
}

}  // namespace

File::~File() { Close(); }

bool File::OpenForRead(std::wstring_view path) {
  Close();
  writeError_ = 0;
  fd_ = OpenPath(path, O_RDONLY);
  if (fd_ < 0) return false;
  struct stat st;
  // A folder opens for reading on Linux but not as a file on Windows: refuse it here.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    SetLastError(EISDIR);
    return false;
  }
  return true;
}

bool File::OpenForWrite(std::wstring_view path) {
  Close();
  writeError_ = 0;
  fd_ = OpenPath(path, O_WRONLY | O_CREAT);
  return fd_ >= 0;
}

bool File::Size(std::uint64_t* size) {
  if (Injected(FileCall::kSize)) return false;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Fail();
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool File::Seek(std::uint64_t offset) {
  if (Injected(FileCall::kSeek)) return false;
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return Fail();
  return true;
}

bool File::SetEnd() {
  if (Injected(FileCall::kSetEnd)) return false;
  off_t here = ::lseek(fd_, 0, SEEK_CUR);
  if (here < 0 || ::ftruncate(fd_, here) != 0) return Fail();
  return true;
}

bool File::Read(void* data, std::size_t size, std::size_t* done) {
  *done = 0;
  if (Injected(FileCall::kRead)) return false;
  char* p = static_cast<char*>(data);
  while (*done < size) {
    // On an error, `*done` still tells how many bytes arrived before it.
    ssize_t n = ::read(fd_, p + *done, size - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    if (n == 0) break;
    *done += static_cast<std::size_t>(n);
  }
  return true;
}

bool File::Write(const void* data, std::size_t size) {
  if (Injected(FileCall::kWrite)) {
    if (writeError_ == 0) writeError_ = GetLastError();
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (writeError_ == 0) writeError_ = errno;
      return Fail();
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool File::Close() {
  if (fd_ < 0) return true;
  int fd = fd_;
  // Cleared before closing, so a later call or the destructor does nothing even when this close
  // fails.
  fd_ = -1;
  // The real descriptor is closed even for an injected failure, so tests do not leak it.
  if (Injected(FileCall::kClose)) {
    ::close(fd);
    return false;
  }
  if (::close(fd) != 0) return Fail();
  return true;
}

// ---------------------------------------------------------------------------------------------
// SavingFile

namespace {

// Symbolic links followed before a save gives up, as the system's own limit.
constexpr int kMaxLinks = 40;

// Follows the symbolic links that `path` names, so that it names the file they end at (which
// may not exist yet). Returns false (last error ELOOP) for a loop of links.
bool FollowLinks(std::string& path) {
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string link(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256, '\0');
    ssize_t n;
    while ((n = ::readlink(path.c_str(), link.data(), link.size())) >= 0 &&
           static_cast<std::size_t>(n) == link.size()) {
      link.resize(link.size() * 2);
    }
    if (n <= 0) return true;  // changed meanwhile: the open follows what is there now
    link.resize(static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    path = link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
  }
  SetLastError(ELOOP);
  return false;
}

// A name for a temporary beside `base`, hidden, unlikely to be taken, within the length of a
// file name.
std::string TemporaryName(const std::string& folder, const std::string& base) {
  static std::atomic<std::uint64_t> counter{0};
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x = counter.fetch_add(1, std::memory_order_relaxed) ^
                    (static_cast<std::uint64_t>(::getpid()) << 40) ^
                    static_cast<std::uint64_t>(now.tv_nsec) ^
                    (static_cast<std::uint64_t>(now.tv_sec) << 20);
  x += 0x9e3779b97f4a7c15ull;  // splitmix64
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  x ^= x >> 31;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(x));
  return folder + "." + base.substr(0, 200) + suffix;
}

// Asks the system to put the folder's entries on the disk; a failure changes nothing.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

SavingFile::~SavingFile() { Abandon(); }

bool SavingFile::Open(std::wstring_view path) {
  Abandon();
  path = path.substr(0, path.find(L'\0'));
  if (Injected(FileCall::kOpen)) return false;
  std::string target = PathToBytes(path);
  if (target.empty()) {
    SetLastError(ENOENT);
    return false;
  }
  // What is not one regular file of one name (a device, a pipe, a file with more names or none
  // left, as the system's own names for open files give them) is written through the name.
  struct stat given;
  if (::stat(target.c_str(), &given) == 0 && (!S_ISREG(given.st_mode) || given.st_nlink != 1)) {
    return OpenInPlace(target);
  }
  if (!FollowLinks(target)) return false;
  const std::size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = target.substr(folder.size());
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (base.empty() || (!exists && errno != ENOENT)) return OpenInPlace(target);
  if (exists) {
    if (!S_ISREG(old.st_mode) || old.st_nlink != 1) return OpenInPlace(target);
    // A file that may not be written is not replaced either.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      SetLastError(errno);
      return false;
    }
  }

  int fd = -1;
  int error = 0;
  std::string temporary;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    if (Injected(FileCall::kMakeTemp)) {
      error = GetLastError();
      break;
    }
    temporary = TemporaryName(folder, base);
    // A new file gets the mode an open of the target would give it; a replacement is kept
    // private until it has the target's owner and mode.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    error = fd < 0 ? errno : 0;
    if (fd < 0 && error != EEXIST && error != EINTR) break;
  }
  if (fd < 0) {
    // A full disk fails the save: in place, the target's bytes would be cut before the writes
    // found that out. Otherwise (a folder that takes no new file) the target is written in
    // place; a missing target in such a folder then fails as it always did.
    if (error == ENOSPC || error == EDQUOT || error == EIO) {
      SetLastError(error);
      return false;
    }
    return OpenInPlace(target);
  }
  if (exists) {
    struct stat made;
    bool same = ::fstat(fd, &made) == 0;
    same = same && ((made.st_uid == old.st_uid && made.st_gid == old.st_gid) ||
                    ::fchown(fd, old.st_uid, old.st_gid) == 0);
    same = same && ::fchmod(fd, old.st_mode & 07777) == 0;
    if (!same) {
      ::close(fd);
      ::unlink(temporary.c_str());
      return OpenInPlace(target);
    }
  }
  file_.fd_ = fd;
  file_.writeError_ = 0;
  target_ = std::move(target);
  temporary_ = std::move(temporary);
  inPlace_ = false;
  return true;
}

bool SavingFile::OpenInPlace(const std::string& target) {
  int fd;
  do {
    fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetLastError(errno);
    return false;
  }
  file_.fd_ = fd;
  file_.writeError_ = 0;
  target_ = target;
  temporary_.clear();
  inPlace_ = true;
  if (file_.Seek(0)) file_.SetEnd();  // a failing truncation is ignored, as it always was
  return true;
}

bool SavingFile::Commit() {
  if (!file_.IsOpen()) {
    SetLastError(EBADF);
    return false;
  }
  int error = file_.writeError_;
  if (inPlace_) {
    if (!file_.Close() && error == 0) error = GetLastError();
    Abandon();
    if (error == 0) return true;
    SetLastError(error);
    return false;
  }
  if (error == 0) {
    if (Injected(FileCall::kSync)) {
      error = GetLastError();
    } else if (::fsync(file_.fd_) != 0) {
      error = errno;
    }
  }
  if (error == 0 && !file_.Close()) error = GetLastError();
  if (error == 0) {
    if (Injected(FileCall::kRename)) {
      error = GetLastError();
    } else if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
      error = errno;
    } else {
      temporary_.clear();
      SyncFolder(target_.substr(0, target_.rfind('/') + 1));
    }
  }
  Abandon();
  if (error == 0) return true;
  SetLastError(error);
  return false;
}

void SavingFile::Abandon() {
  if (file_.fd_ >= 0) {
    ::close(file_.fd_);
    file_.fd_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  target_.clear();
  inPlace_ = false;
}

ScopedFileFailure::ScopedFileFailure(FileCall call, int error) : call_(call) {
  g_failures[static_cast<int>(call)].store(error, std::memory_order_relaxed);
}

ScopedFileFailure::~ScopedFileFailure() {
  // Stores 0, not the earlier value, so two objects for the same call do not nest: the first one
  // destroyed ends the failure for both.
  g_failures[static_cast<int>(call_)].store(0, std::memory_order_relaxed);
}

}  // namespace platform
