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

}  // namespace platform
