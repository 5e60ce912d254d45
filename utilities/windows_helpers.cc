/*
 * Turns the platform layer's wide strings and random bytes into CString results, handing over
 * pointer and length explicitly, and holds the path cut that GetExeFolder builds on.
 */
#include "utilities/windows_helpers.h"

#include <array>
#include <cstdint>

#include "platform/last_error.h"

namespace Qarnel::Utilities {

std::wstring FolderOfPath(const std::wstring& path) {
  const std::size_t last = path.rfind(L'/');
  if (last == std::wstring::npos) return std::wstring();
  // The + 1 keeps the separator: "/opt/app/run" has its last '/' at 8, so nine characters,
  // "/opt/app/", come back.
  return path.substr(0, last + 1);
}

CString GetExeFolder() {
  const std::wstring folder = FolderOfPath(platform::ExecutablePath());
  return CString(folder.data(), static_cast<int>(folder.size()));
}

CString GetModulePath(platform::HMODULE module) {
  const std::wstring path = platform::ModuleFilePath(module);
  return CString(path.data(), static_cast<int>(path.size()));
}

CString GetTempFolder() {
  const std::wstring path = platform::TempFolderPath();
  return CString(path.data(), static_cast<int>(path.size()));
}

CString GetLastErrorText() {
  const std::wstring text = platform::ErrorText(platform::GetLastError());
  return CString(text.data(), static_cast<int>(text.size()));
}

CString NewGuidText() {
  std::array<std::uint8_t, 16> bytes{};
  if (!platform::NewGuidBytes(bytes)) return CString();
  static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
  CString text(L'{');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits. Bytes go out in array
    // order, high digit first: 0x3F becomes "3F".
    if (i == 4 || i == 6 || i == 8 || i == 10) text += L'-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  text += L'}';
  return text;
}

platform::HICON ExtractShellIcon(unsigned int /*index*/) { return nullptr; }

}  // namespace Qarnel::Utilities
