// The small file layer of the library: an open file handle with the calls the XML documents
// need (open or create, size, read, write, seek, set end, close). Paths are wide text and go
// to the file system by PathToBytes (platform/path_text.h), so any name the system holds can
// be opened. Every failed call records its errno with SetLastError (platform/last_error.h),
// as the Windows file calls set the thread's last error.
//
// A File is used by one thread at a time. The failure seam (ScopedFileFailure) is for tests:
// while one is alive, the named call fails with the given errno on every thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

class File {
 public:
  File() = default;
  // Closes the file if it is open.
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading. Returns false (last error set) when it cannot.
  bool OpenForRead(std::wstring_view path);
  // Opens a file for writing, making it when missing; an existing file keeps its bytes.
  bool OpenForWrite(std::wstring_view path);
  bool IsOpen() const { return fd_ >= 0; }

  // Stores the file's size in bytes. Returns false on failure.
  bool Size(std::uint64_t* size);
  // Moves the file position to `offset` bytes from the start.
  bool Seek(std::uint64_t offset);
  // Cuts the file at the current position.
  bool SetEnd();
  // Reads up to `size` bytes, stopping early only at the end of the file; stores the count.
  bool Read(void* data, std::size_t size, std::size_t* done);
  // Writes all `size` bytes. Returns false when the system wrote fewer.
  bool Write(const void* data, std::size_t size);
  // Closes the handle (once). Returns false when the system reports a failure.
  bool Close();

 private:
  int fd_ = -1;
};

// The calls that ScopedFileFailure can make fail.
enum class FileCall { kOpen, kSize, kSeek, kSetEnd, kRead, kWrite, kClose };

// While alive, every `call` fails with `error` (an errno value) instead of reaching the system.
class ScopedFileFailure {
 public:
  ScopedFileFailure(FileCall call, int error);
  ~ScopedFileFailure();
  ScopedFileFailure(const ScopedFileFailure&) = delete;
  ScopedFileFailure& operator=(const ScopedFileFailure&) = delete;

 private:
  FileCall call_;
};

}  // namespace platform
