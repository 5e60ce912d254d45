// Text between wide strings and the 8-bit encodings of the application's files: UTF-8, the
// ANSI and OEM code pages and the Chinese (Simplified) encoding of the "chs" locale. On this
// platform the ANSI, OEM and "chs" encodings are all GBK (code page 936), converted through
// platform/codepage.h without any system locale: a character GBK cannot hold becomes '?',
// and undecodable bytes become U+FFFD.
//
// None of these functions changes the C library's locale (no setlocale), so they are safe
// to call from several threads and leave a host's locale as it was.
#pragma once

#include <string>

namespace Qarnel::Utilities {

// The UTF-8 text up to its first zero byte, in the ANSI code page.
std::string Utf8ToAnsi(const std::string& utf8);

// The wide text up to its first NUL in the "chs" encoding (GBK): two bytes per Chinese
// character.
std::string WideToNarrow(const std::wstring& text);

// The GBK text up to its first zero byte as wide text.
std::wstring NarrowToWide(const std::string& text);

// Converts the zero-terminated OEM-code-page `text` into `buffer`, whose size the caller
// gives in bytes. A null text returns the buffer untouched; otherwise the first `size` bytes
// are cleared and as much of the text as fits is written, always followed by a NUL within
// `size` bytes (nothing at all when `size` holds less than one wide character).
// Returns `buffer`.
wchar_t* OemToWide(wchar_t* buffer, int size, const char* text);

// Returns a new zero-terminated array (release with delete[]) holding `text` in the ANSI
// code page. A null text gives an array holding only the terminator.
char* WideToAnsi(const wchar_t* text);

}  // namespace Qarnel::Utilities
