/*
 * Wraps a POSIX descriptor in calls that return false and record an errno value when they fail.
 * Each system operation first asks Injected, so that a test can force its failure through the
 * shared g_failures table. Opening closes any file held before, and fd_ is -1 whenever nothing is
 * open. Read and Write loop over partial transfers and interrupted calls.
 */
#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/last_error.h"
#include "platform/path_text.h"

namespace platform {
namespace {

// Must equal the number of FileCall values, which index the table directly. An entry of 0 means
// that the call is not made to fail.
constexpr int kCalls = 7;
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
  fd_ = OpenPath(path, O_RDONLY);
  if (fd_ < 0) return false;
  struct stat st;
  // A folder opens for reading on Linux but not as a file on Windows: refuse it here.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    // Resetting the descriptor keeps the destructor from closing the same number again, which
    // another open may have received by then.
    fd_ = -1;
    SetLastError(EISDIR);
    return false;
  }
  return true;
}

bool File::OpenForWrite(std::wstring_view path) {
  Close();
  // Without O_TRUNC, writing 60 bytes over a 100-byte file leaves the old last 40 until SetEnd is
  // called at position 60.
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
  if (Injected(FileCall::kWrite)) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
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

ScopedFileFailure::ScopedFileFailure(FileCall call, int error) : call_(call) {
  g_failures[static_cast<int>(call)].store(error, std::memory_order_relaxed);
}

ScopedFileFailure::~ScopedFileFailure() {
  // Stores 0, not the earlier value, so two objects for the same call do not nest: the first one
  // destroyed ends the failure for both.
  g_failures[static_cast<int>(call_)].store(0, std::memory_order_relaxed);
}

}  // namespace platform
