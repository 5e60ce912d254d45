/*
 * Answers questions about the running process from Linux and the dynamic loader instead of the
 * Windows API. A module lookup walks the loaded objects with MatchModule as the callback and a
 * ModuleSearch as the shared state, and falls back to ExecutablePath for null or the main program.
 * Failed path lookups and GUID requests record an error code before they return an empty string or
 * false.
 */
#include "platform/system.h"

#include <errno.h>
#include <link.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/last_error.h"
#include "platform/path_text.h"

namespace platform {

std::wstring ExecutablePath() {
  std::vector<char> buffer(4096);
  while (true) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      SetLastError(errno);
      return std::wstring();
    }
    // readlink cuts a long target short without an error and adds no terminator, so only a count
    // below the buffer size proves that the path is whole.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return PathFromBytes(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    if (buffer.size() >= (std::size_t{1} << 20)) {  // no real path is this long
      SetLastError(ENAMETOOLONG);
      return std::wstring();
    }
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

// Finds the loaded object one of whose segments holds an address.
struct ModuleSearch {
  std::uintptr_t address = 0;
  bool found = false;
  bool is_main_program = false;
  std::string name;
};

int MatchModule(dl_phdr_info* info, std::size_t /*size*/, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    // Subtracting after the first test avoids overflow in start + p_memsz. With start 0x1000 and
    // size 0x200, 0x11FF matches and 0x1200 does not.
    if (search->address >= start && search->address - start < segment.p_memsz) {
      search->found = true;
      // The first object listed is the program itself, named "" (its loader knows it only by
      // the name it was started with).
      search->is_main_program = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
      if (!search->is_main_program) search->name = info->dlpi_name;
      // A nonzero result ends dl_iterate_phdr's walk.
      return 1;
    }
  }
  return 0;
}

}  // namespace

std::wstring ModuleFilePath(HMODULE module) {
  if (module == nullptr) return ExecutablePath();
  ModuleSearch search;
  search.address = reinterpret_cast<std::uintptr_t>(module);
  dl_iterate_phdr(MatchModule, &search);
  if (!search.found) {
    SetLastError(EINVAL);
    return std::wstring();
  }
  if (search.is_main_program) return ExecutablePath();
  return PathFromBytes(search.name);
}

std::wstring TempFolderPath() {
  const char* dir = std::getenv("TMPDIR");
  std::wstring path =
      (dir != nullptr && *dir != '\0') ? PathFromBytes(dir) : std::wstring(L"/tmp/");
  if (path.back() != L'/') path.push_back(L'/');
  return path;
}

bool NewGuidBytes(std::array<std::uint8_t, 16>& bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may deliver fewer bytes than asked, so each pass requests only the remainder.
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(errno);
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  // Only the high four bits change: 0xAB becomes 0x4B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return true;
}

}  // namespace platform
