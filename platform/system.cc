#include "platform/system.h"

#include <dlfcn.h>
#include <errno.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/last_error.h"
#include "platform/unicode.h"

namespace platform {

std::wstring ExecutablePath() {
  std::vector<char> buffer(4096);
  while (true) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      SetLastError(errno);
      return std::wstring();
    }
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return FromUtf8(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    if (buffer.size() >= (std::size_t{1} << 20)) {  // no real path is this long
      SetLastError(ENAMETOOLONG);
      return std::wstring();
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring ModuleFilePath(HMODULE module) {
  if (module == nullptr) return ExecutablePath();
  Dl_info info{};
  if (dladdr(module, &info) == 0 || info.dli_fname == nullptr) {
    SetLastError(EINVAL);
    return std::wstring();
  }
  return FromUtf8(info.dli_fname);
}

std::wstring TempFolderPath() {
  const char* dir = std::getenv("TMPDIR");
  std::wstring path = (dir != nullptr && *dir != '\0') ? FromUtf8(dir) : std::wstring(L"/tmp/");
  if (path.back() != L'/') path.push_back(L'/');
  return path;
}

bool NewGuidBytes(std::array<std::uint8_t, 16>& bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(errno);
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return true;
}

}  // namespace platform
