// Checks for tests of saves, shared by every suite that saves files: a file's bytes and mode, a
// folder's entries (a failed save must leave no temporary behind), and work done in a child
// process, for limits that bind a whole process (the file size limit) or for another user.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/unicode.h"

namespace kxd_test {

// The whole content of the file at `path` ("" when it cannot be read).
inline std::string ReadFile(const std::wstring& path) {
  std::ifstream in(platform::ToUtf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in `folder`, sorted, without "." and "..".
inline std::vector<std::string> FolderEntries(const std::wstring& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(platform::ToUtf8(folder).c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The stat of `path` (lstat when `link` is true); st_ino 0 when it does not exist.
inline struct stat StatOf(const std::wstring& path, bool link = false) {
  struct stat st {};
  const std::string bytes = platform::ToUtf8(path);
  if ((link ? lstat(bytes.c_str(), &st) : stat(bytes.c_str(), &st)) != 0) st = {};
  return st;
}

// Runs `body` in a forked child and returns what it returns (its exit status), or -1 when the
// child did not exit normally. The child ends with _exit: nothing of the test runs twice.
inline int RunInChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int status = 100;
    try {
      status = body();
    } catch (...) {
      status = 101;
    }
    _exit(status);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// For a child: files this process writes stop at `bytes`; a write past it fails with EFBIG
// instead of killing the process (SIGXFSZ ignored), as on a disk that is full.
inline void LimitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// The unprivileged user and group that BecomeNobody takes.
inline constexpr uid_t kNobody = 65534;

// For a child of a test run as root: becomes the unprivileged user kNobody, so that permission
// bits apply. Returns false when that cannot be done (not run as root).
inline bool BecomeNobody() { return setgid(kNobody) == 0 && setuid(kNobody) == 0; }

}  // namespace kxd_test
