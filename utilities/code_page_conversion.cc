#include "utilities/code_page_conversion.h"

#include <cstring>
#include <cwchar>
#include <string_view>

#include "platform/codepage.h"

namespace Qarnel::Utilities {
namespace {

// The text up to its first zero, as the Windows conversions with length -1 read it.
std::string_view UpToZero(const std::string& s) { return std::string_view(s.c_str()); }
std::wstring_view UpToZero(const std::wstring& s) { return std::wstring_view(s.c_str()); }

}  // namespace

std::string Utf8ToAnsi(const std::string& utf8) {
  const std::wstring wide = platform::MultiByteToWide(platform::CP_UTF8, UpToZero(utf8));
  return platform::WideToMultiByte(platform::CP_ACP, UpToZero(wide));
}

std::string WideToNarrow(const std::wstring& text) {
  // Only a NUL encodes to a zero byte, so cutting the bytes at their first zero cuts the
  // text at its first NUL, without a pass over the wide text to find it.
  std::string bytes = platform::WideToMultiByte(platform::CP_GBK, text);
  const void* zero = std::memchr(bytes.data(), 0, bytes.size());
  if (zero != nullptr)
    bytes.resize(static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data()));
  return bytes;
}

std::wstring NarrowToWide(const std::string& text) {
  // Only a zero byte decodes to NUL, so the result holds none.
  return platform::MultiByteToWide(platform::CP_GBK, UpToZero(text));
}

wchar_t* OemToWide(wchar_t* buffer, int size, const char* text) {
  if (text == nullptr || buffer == nullptr || size <= 0) return buffer;
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  const std::size_t capacity = static_cast<std::size_t>(size) / sizeof(wchar_t);
  if (capacity == 0) return buffer;
  const std::wstring wide = platform::MultiByteToWide(platform::CP_OEMCP, text);
  const std::size_t n = wide.size() < capacity - 1 ? wide.size() : capacity - 1;
  std::wmemcpy(buffer, wide.data(), n);
  buffer[n] = L'\0';
  return buffer;
}

char* WideToAnsi(const wchar_t* text) {
  const std::string bytes = platform::WideToMultiByte(
      platform::CP_ACP, text == nullptr ? std::wstring_view() : std::wstring_view(text));
  char* out = new char[bytes.size() + 1];
  std::memcpy(out, bytes.data(), bytes.size());
  out[bytes.size()] = '\0';
  return out;
}

}  // namespace Qarnel::Utilities
