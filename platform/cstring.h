// CString: the library's own stand-in for MFC's wide string class, with the members the
// library uses. It holds wide text (wchar_t code points) in a std::wstring; unlike a C string
// it may hold NUL characters when built from a pointer and a count.
//
// Comparisons: `Compare` compares the whole texts (NULs included) by code point as unsigned
// values; `CompareNoCase` first folds the ASCII letters A-Z to a-z (as _wcsicmp does in the
// "C" locale) and compares the same way, so other letters (accented, Cyrillic, full-width)
// match only themselves.
// `Format` takes a printf-style wide format in the Windows convention: %s and %c name a wide
// string and a wide character (%hs and %hc a narrow one).
//
// Not synchronised: a CString may be read from several threads, changed only from one.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/atl_exception.h"
#include "platform/export.h"

class KXD_API CString {
 public:
  CString() = default;
  // A null pointer gives the empty text; otherwise the characters up to the first NUL.
  CString(const wchar_t* text);  // NOLINT: implicit, as MFC's
  // `count` characters from `text` (NULs included); a null text or a count <= 0 gives "".
  CString(const wchar_t* text, int count);
  // `count` copies of `ch`; a count <= 0 gives "".
  explicit CString(wchar_t ch, int count = 1);
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(const wchar_t* text);
  CString& operator=(wchar_t ch);

  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }

  // Throws CAtlException(E_INVALIDARG) for an index outside 0 .. GetLength() - 1.
  wchar_t GetAt(int index) const;
  // Any integer type, so that an index of type size_t is not ambiguous with the pointer
  // conversion below.
  template <typename Index, typename = std::enable_if_t<std::is_integral_v<Index>>>
  wchar_t operator[](Index index) const {
    if constexpr (std::is_signed_v<Index>) {
      if (index < 0) AtlThrow(E_INVALIDARG);
    }
    if (static_cast<unsigned long long>(index) >= static_cast<unsigned long long>(GetLength())) {
      AtlThrow(E_INVALIDARG);
    }
    return GetAt(static_cast<int>(index));
  }
  void SetAt(int index, wchar_t ch);

  // The text, NUL-terminated; never null.
  const wchar_t* GetString() const { return text_.c_str(); }
  operator const wchar_t*() const { return text_.c_str(); }  // NOLINT: as MFC's

  // Returns <0, 0 or >0 as this text sorts before, equal to or after `other`
  // (a null `other` counts as "").
  int Compare(const wchar_t* other) const;
  int Compare(const CString& other) const;
  int CompareNoCase(const wchar_t* other) const;
  int CompareNoCase(const CString& other) const;

  // Replaces the text by the formatted arguments (Windows conventions, see above).
  // A format the C library cannot render leaves the text empty.
  void Format(const wchar_t* format, ...);
  void FormatV(const wchar_t* format, va_list args);
  void AppendFormat(const wchar_t* format, ...);

  CString& operator+=(const CString& other);
  CString& operator+=(const wchar_t* other);
  CString& operator+=(wchar_t ch);

  // The first `count` characters, the last `count` characters, or from `first` on.
  // Out-of-range arguments are clamped, as MFC does.
  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;

  // Position of the first occurrence at or after `start`; -1 when there is none.
  int Find(wchar_t ch, int start = 0) const;
  int Find(const wchar_t* sub, int start = 0) const;

  // Replaces every occurrence, left to right without overlap; returns how many were
  // replaced. An empty or null `old_text` replaces nothing.
  int Replace(const wchar_t* old_text, const wchar_t* new_text);
  int Replace(wchar_t old_ch, wchar_t new_ch);

 private:
  std::wstring text_;
};

KXD_API CString operator+(const CString& a, const CString& b);
KXD_API CString operator+(const CString& a, const wchar_t* b);
KXD_API CString operator+(const wchar_t* a, const CString& b);
KXD_API CString operator+(const CString& a, wchar_t b);

inline bool operator==(const CString& a, const CString& b) { return a.Compare(b) == 0; }
inline bool operator==(const CString& a, const wchar_t* b) { return a.Compare(b) == 0; }
inline bool operator==(const wchar_t* a, const CString& b) { return b.Compare(a) == 0; }
inline bool operator!=(const CString& a, const CString& b) { return !(a == b); }
inline bool operator!=(const CString& a, const wchar_t* b) { return !(a == b); }
inline bool operator!=(const wchar_t* a, const CString& b) { return !(a == b); }
inline bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
