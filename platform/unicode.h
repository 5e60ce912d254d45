// Conversions between wide text in memory and its UTF-16 and UTF-8 byte forms.
//
// wchar_t is 32 bits here and holds code points. At byte boundaries the forms are exact:
// - UTF-16: a code point above U+FFFF becomes a surrogate pair, and a valid pair reads back as
//   one code point; a lone surrogate passes through as one unit in both directions, so any
//   UTF-16 text round-trips unchanged. A value above U+10FFFF is written as U+FFFD.
// - UTF-8: well-formed sequences decode to their code point; every malformed, overlong,
//   surrogate or truncated sequence decodes to one U+FFFD per maximal bad subpart (as Windows
//   and the Unicode standard do). Surrogates and values above U+10FFFF encode as U+FFFD.
// All functions are pure and safe to call from several threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Returns the number of UTF-16 code units `s` takes.
std::size_t Utf16Length(std::wstring_view s);

// Appends `s` to `out` as UTF-16LE bytes (2 bytes per unit, low byte first).
void AppendUtf16LE(std::string& out, std::wstring_view s);

// Writes `s` as UTF-16LE into `dst`, which must hold 2 * Utf16Length(s) bytes; returns the
// number of bytes written.
std::size_t EncodeUtf16LE(std::wstring_view s, char* dst);

// Decodes `units` UTF-16LE code units (2 * units bytes at `bytes`) and appends them to `out`.
void AppendFromUtf16LE(std::wstring& out, const char* bytes, std::size_t units);

// Decodes `units` UTF-16LE code units into `dst`, which must have room for `units` elements
// (never more are needed); returns the number of code points written.
std::size_t DecodeUtf16LE(const char* bytes, std::size_t units, wchar_t* dst);

// The same for UTF-16BE code units (high byte first).
std::size_t DecodeUtf16BE(const char* bytes, std::size_t units, wchar_t* dst);

// Same as AppendFromUtf16LE, for code units already in memory.
void AppendFromUtf16(std::wstring& out, const char16_t* units, std::size_t count);

// Returns `s` as UTF-16 code units / from UTF-16 code units.
std::u16string ToUtf16(std::wstring_view s);
std::wstring FromUtf16(std::u16string_view s);

// Returns the number of UTF-8 bytes `s` takes.
std::size_t Utf8Length(std::wstring_view s);

// Appends `s` to `out` as UTF-8.
void AppendUtf8(std::string& out, std::wstring_view s);

// Writes `s` as UTF-8 into `dst`, which must hold 4 * s.size() bytes (or Utf8Length(s));
// returns the number of bytes written.
std::size_t EncodeUtf8(std::wstring_view s, char* dst);

// Decodes UTF-8 bytes and appends the code points to `out`.
void AppendFromUtf8(std::wstring& out, std::string_view bytes);

// Decodes UTF-8 bytes into `dst`, which must have room for bytes.size() code points (never
// more are needed); returns the number written.
std::size_t DecodeUtf8(std::string_view bytes, wchar_t* dst);

std::string ToUtf8(std::wstring_view s);
std::wstring FromUtf8(std::string_view bytes);

// Reads one multi-byte UTF-8 sequence at `p` (its lead byte is 0x80 or above, and p < end).
// Well-formed: stores the code point in `cp`, moves `p` past the sequence and answers true.
// Malformed, overlong, a surrogate, above U+10FFFF or cut short: moves `p` past the maximal
// bad subpart (at least one byte) and answers false. The lead byte gives the length and the
// allowed range of the second byte (Unicode table 3-7).
inline bool DecodeUtf8Sequence(const unsigned char*& p, const unsigned char* end, char32_t& cp) {
  const unsigned c = *p++;
  int need;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return false;
  }
  for (int i = 0; i < need; ++i) {
    if (p >= end || *p < lo || *p > hi) return false;
    cp = (cp << 6) | (*p & 0x3F);
    ++p;
    lo = 0x80;
    hi = 0xBF;
  }
  return true;
}

}  // namespace platform
