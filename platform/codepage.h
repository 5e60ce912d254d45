// Code-page conversion between wide text (wchar_t code points) and 8-bit text, in the manner
// of the Windows services WideCharToMultiByte and MultiByteToWideChar.
//
// Code pages: CP_UTF8 (65001) through the library's own UTF-8 codec; CP_ACP (0), CP_OEMCP (1)
// and 936 all mean code page 936 (GBK) as Windows has it, from the library's own table
// (platform/cp936_table.h): every pair of a lead byte 81..FE and a trail byte 40..FE but 7F
// has its character (the user-defined areas and the other cells that Windows maps to the
// private use area included), and so do the bytes 80 (the euro sign) and FF (U+F8F5). No
// locale and no system converter is consulted.
// - Wide to GBK: a character that GBK cannot hold (a lone surrogate too) becomes '?', the
//   code page's default character; no look-alike is taken for it.
// - GBK to wide: a lead byte that is not followed by a trail byte (one cut off at the end of
//   the text too) becomes U+FFFD. So decoding never fails.
// - UTF-8 follows platform/unicode.h (U+FFFD for malformed input and unencodable values).
// GBK goes through tables that the first GBK conversion of the process makes from the
// library's table; after that nothing is shared but those read-only tables, so every
// function here is safe to call from several threads at once.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr unsigned int CP_ACP = 0;
inline constexpr unsigned int CP_OEMCP = 1;
inline constexpr unsigned int CP_GBK = 936;
inline constexpr unsigned int CP_UTF8 = 65001;

// Returns true for the code pages this layer converts.
bool IsSupportedCodePage(unsigned int code_page);

// Converts `src_len` wide characters (-1: up to and including the terminator) into `dst`.
// With `dst_len` 0 answers the number of bytes needed (counted, not converted) and writes
// nothing. Returns the number of bytes written, straight into `dst` and nothing past them;
// 0 (and records the error with SetLastError) for an unknown code page, a null or empty
// source (EINVAL), a result above INT_MAX (EOVERFLOW), or a buffer too small for the whole
// result (ENOBUFS), in which case nothing is written. A buffer that holds the longest
// result the source can have (2 bytes a character in GBK, 4 in UTF-8) is filled in one
// pass; a smaller one is counted first.
int WideCharToMultiByte(unsigned int code_page, const wchar_t* src, int src_len, char* dst,
                        int dst_len);

// The same from `src_len` bytes (-1: up to and including the terminator) to wide characters;
// the longest result has one character a byte.
int MultiByteToWideChar(unsigned int code_page, const char* src, int src_len, wchar_t* dst,
                        int dst_len);

// Appends `text` converted to the code page to `out`. Returns false (appending nothing) only
// for an unknown code page. NUL characters are converted like any other.
bool AppendWideToMultiByte(unsigned int code_page, std::wstring_view text, std::string& out);
bool AppendMultiByteToWide(unsigned int code_page, std::string_view bytes, std::wstring& out);

// Whole-text forms; "" for an unknown code page.
std::string WideToMultiByte(unsigned int code_page, std::wstring_view text);
std::wstring MultiByteToWide(unsigned int code_page, std::string_view bytes);

}  // namespace platform
