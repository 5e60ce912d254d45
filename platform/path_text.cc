#include "platform/path_text.h"

#include "platform/unicode.h"

namespace platform {
namespace {

constexpr wchar_t kEscapeBase = 0xDC00;

bool IsEscape(wchar_t c) { return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF; }

// The length of the well-formed UTF-8 sequence that starts at `i`, or 0 when the byte there
// starts none (the lead bytes and second-byte ranges of the Unicode standard's table 3-7).
std::size_t SequenceLength(std::string_view bytes, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned lead = at(i);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned b = at(i + k);
    if (b < lo || b > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
  }
  return length;
}

}  // namespace

std::wstring PathFromBytes(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t end = i;
    while (end < bytes.size()) {
      const std::size_t length = SequenceLength(bytes, end);
      if (length == 0) break;
      end += length;
    }
    AppendFromUtf8(out, bytes.substr(i, end - i));
    if (end < bytes.size()) {
      out.push_back(static_cast<wchar_t>(kEscapeBase + static_cast<unsigned char>(bytes[end])));
      ++end;
    }
    i = end;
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
