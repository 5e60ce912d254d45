// The small file layer of the library: an open file handle with the calls the XML documents
// need (open or create, size, read, write, seek, set end, close), and SavingFile, through which
// every save of the library writes (node files, XML documents, node trees as XML) so that a
// save replaces its file only when it is complete. Paths are wide text and go to the file
// system by PathToBytes (platform/path_text.h), so any name the system holds can be opened.
// Every failed call records its errno with SetLastError (platform/last_error.h), as the
// Windows file calls set the thread's last error.
//
// A File or SavingFile is used by one thread at a time. The failure seam (ScopedFileFailure)
// is for tests: while one is alive, the named call fails with the given errno on every thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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
  // Returns whether a Write failed since the file was opened.
  bool WriteFailed() const { return writeError_ != 0; }
  // Closes the handle (once). Returns false when the system reports a failure.
  bool Close();

 private:
  friend class SavingFile;

  int fd_ = -1;
  int writeError_ = 0;  // the errno of the first failed Write since the file was opened
};

// A save of one file. Open makes a temporary file beside the target, the bytes go into it
// through Output(), and Commit flushes it to the disk and renames it over the target, so that
// the target is replaced whole or not at all: a save that fails or is abandoned (an exception,
// a host's failure, a full disk) leaves the target byte for byte as it was and removes the
// temporary. The new file keeps the target's permission bits and owner; a symbolic link keeps
// pointing at the file it named, which is the one replaced.
//
// Where no temporary can stand in for the target, the save writes the target in place (made
// when missing, its old bytes cut first), as saves always did, so that every save that worked
// still works: a folder that takes no new file (though the file is writable), a target with
// several hard links (they must all see the save) or none left (deleted while open), one whose
// owner the new file could not keep, or one that is not a regular file (a device, a pipe). A
// disk that is full when the temporary is made fails the save instead: nothing is cut.
class SavingFile {
 public:
  SavingFile() = default;
  // Abandons a save that was not committed.
  ~SavingFile();
  SavingFile(const SavingFile&) = delete;
  SavingFile& operator=(const SavingFile&) = delete;

  // Starts a save of the file at `path` (up to a first NUL). Returns false (last error set)
  // when the target cannot be written: a missing folder, a file or folder without write
  // permission, a folder as the target. Nothing is made or changed then.
  bool Open(std::wstring_view path);
  bool IsOpen() const { return file_.IsOpen(); }
  // Whether the save writes the target in place (see above).
  bool InPlace() const { return inPlace_; }

  // The file that the save's bytes go to.
  File& Output() { return file_; }

  // Ends the save. Returns true when every byte was written and the target now holds them;
  // false (last error set) when a write, the flush to the disk, the close or the rename
  // failed: the temporary is removed and the target is as it was (in place, the target holds
  // what was written).
  bool Commit();
  // Ends the save without replacing the target; the temporary is removed.
  void Abandon();

 private:
  bool OpenInPlace(const std::string& target);

  File file_;
  std::string target_;     // the file replaced, symbolic links followed
  std::string temporary_;  // beside it; empty in place
  bool inPlace_ = false;
};

// The calls that ScopedFileFailure can make fail. kMakeTemp is the making of a save's
// temporary file, kSync its flush to the disk and kRename its rename over the target.
enum class FileCall {
  kOpen,
  kSize,
  kSeek,
  kSetEnd,
  kRead,
  kWrite,
  kClose,
  kMakeTemp,
  kSync,
  kRename
};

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
