/*
 * Converts path names both ways, carrying bytes that are not valid UTF-8 as escape values from
 * 0xDC80 to 0xDCFF. The byte 0xFF becomes 0xDCFF, and subtracting kEscapeBase gives 0xFF again.
 */
#include "platform/path_text.h"

#include "platform/unicode.h"

namespace platform {
namespace {

constexpr wchar_t kEscapeBase = 0xDC00;

bool IsEscape(wchar_t c) { return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF; }

}  // namespace

std::wstring PathFromBytes(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    if (*p < 0x80) {
      out.push_back(static_cast<wchar_t>(*p++));
      continue;
    }
    // A well-formed sequence becomes its character; any other byte stands for itself.
    const unsigned char* next = p;
    char32_t cp = 0;
    if (DecodeUtf8Sequence(next, end, cp)) {
      out.push_back(static_cast<wchar_t>(cp));
      p = next;
    } else {
      out.push_back(static_cast<wchar_t>(kEscapeBase + *p++));
    }
  }
  return out;
}

std::string PathToBytes(std::wstring_view path) {
  std::string out;
  out.reserve(path.size());
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t end = i;
    while (end < path.size() && !IsEscape(path[end])) ++end;
    // Only the run without escapes goes to the encoder, which would turn them into U+FFFD.
    AppendUtf8(out, path.substr(i, end - i));
    while (end < path.size() && IsEscape(path[end])) {
      out.push_back(static_cast<char>(path[end] - kEscapeBase));
      ++end;
    }
    i = end;
  }
  return out;
}

}  // namespace platform
