// The general text toolbox over the library's two wide string types, CString and
// std::wstring: conversion between them, splitting, positions in vectors, a double as
// fixed text, and thin wrappers over Boost.StringAlgo for case conversion, trimming by a
// set of characters, and replacing or erasing the first, last or every occurrence of a text.
//
// Every search, comparison and set test is exact on code points and case-sensitive; only
// the case conversions and DoubleToWString read the global std::locale. No state, no locks.
// Each StringAlgo operation has an in-place form and a copy form (…Copy) that leaves its
// argument as it was.
#pragma once

#include <string>
#include <vector>

#include "platform/cstring.h"

namespace Qarnel::Utilities {

// Assigns the text of `source` up to its first NUL to `target`; returns `target`.
CString& WStringToCString(const std::wstring& source, CString& target);

// Empty `target`, then append one element per source element (each up to its first NUL).
void ConvertToCStringVector(const std::vector<std::wstring>& source, std::vector<CString>& target);
void ConvertToWStringVector(const std::vector<CString>& source, std::vector<std::wstring>& target);

// Cuts `text` at `separator` (a byte widened as a signed 8-bit value: 0x80..0xFF stand for
// U+FF80..U+FFFF) into `out`, which is emptied first. An empty text leaves `out` untouched;
// a separator at the start or two in a row give an empty piece, one at the end gives none.
void SplitCString(const CString& text, char separator, std::vector<CString>& out);

// Appends the pieces of `text` between `separator`s to `out`: n separators give n + 1
// pieces, empty ones included; an empty text gives one empty piece.
void SplitWString(const std::wstring& text, std::vector<std::wstring>& out,
                  const wchar_t& separator);

// Position of the first element equal to `value`; -1 when there is none.
int IndexOfCString(const CString& value, const std::vector<CString>& list);
int IndexOfWString(const std::wstring& value, const std::vector<std::wstring>& list);

// `out` = the value in fixed notation with 16 digits after the point (1.5 gives
// 1.5000000000000000), in the global locale.
void DoubleToWString(double value, std::wstring& out);

// Cuts `text` at every character of the set `separators`: n separator characters give
// n + 1 items, empty items included; an empty text gives one empty item.
std::vector<std::wstring> SplitString(const std::wstring& text, const std::wstring& separators);

// Appends the maximal runs of name characters (A-Z and '_') to `names` and the maximal runs
// of all other characters to `others`, in text order; neither is emptied first.
void SplitNameRuns(const std::wstring& text, std::vector<std::wstring>& names,
                   std::vector<std::wstring>& others);

// True when `part` occurs in `text` (always for an empty part).
bool ContainsString(const std::wstring& text, const std::wstring& part);

// Case conversion by std::ctype<wchar_t> of the global locale.
void ToLower(std::wstring& text);
std::wstring ToLowerCopy(const std::wstring& text);
void ToUpper(std::wstring& text);
std::wstring ToUpperCopy(const std::wstring& text);

// Removes the leading / trailing / both runs of characters that occur in `chars`.
void TrimLeft(std::wstring& text, const std::wstring& chars);
std::wstring TrimLeftCopy(const std::wstring& text, const std::wstring& chars);
void TrimRight(std::wstring& text, const std::wstring& chars);
std::wstring TrimRightCopy(const std::wstring& text, const std::wstring& chars);
void Trim(std::wstring& text, const std::wstring& chars);
std::wstring TrimCopy(const std::wstring& text, const std::wstring& chars);

// Replace or erase the leftmost, the rightmost or every occurrence of `search` (exact match;
// an empty search matches nothing). ReplaceAll scans left to right without overlap and does
// not search the inserted text again.
void ReplaceFirst(std::wstring& text, const std::wstring& search, const std::wstring& format);
std::wstring ReplaceFirstCopy(const std::wstring& text, const std::wstring& search,
                              const std::wstring& format);
void ReplaceLast(std::wstring& text, const std::wstring& search, const std::wstring& format);
std::wstring ReplaceLastCopy(const std::wstring& text, const std::wstring& search,
                             const std::wstring& format);
void ReplaceAll(std::wstring& text, const std::wstring& search, const std::wstring& format);
std::wstring ReplaceAllCopy(const std::wstring& text, const std::wstring& search,
                            const std::wstring& format);
void EraseFirst(std::wstring& text, const std::wstring& search);
std::wstring EraseFirstCopy(const std::wstring& text, const std::wstring& search);
void EraseLast(std::wstring& text, const std::wstring& search);
std::wstring EraseLastCopy(const std::wstring& text, const std::wstring& search);

}  // namespace Qarnel::Utilities
