/*
 * Keeps wide text in one std::wstring and builds the string operations on it. ViewOf turns a null
 * pointer into empty text for assignment, comparison, search and appending. The comparisons share
 * CompareViews and differ only in the fold they pass. Left and Right come down to Mid, which does
 * the clamping, and the formatting calls meet in FormatV, which translates the format before
 * printing. Positions are int at the interface, so negative values are dealt with before the cast
 * to size_t.
 */
#include "platform/cstring.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <new>

#include "platform/atl_exception.h"

namespace {

std::wstring_view ViewOf(const wchar_t* text) {
  return text == nullptr ? std::wstring_view() : std::wstring_view(text);
}

// Folding goes to lower case, which decides how letters sort against the characters between Z and
// a: '_' (0x5F) comes before 'B' here, because 'B' (0x42) is compared as 'b' (0x62).
wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c + (L'a' - L'A') : c; }

// The first differing character decides; when one text is a prefix of the other, the shorter sorts
// first, so "ab" against "abc" gives -1. The casts matter where wchar_t is signed: without them a
// value with the top bit set would sort before all others.
template <typename Fold>
int CompareViews(std::wstring_view a, std::wstring_view b, Fold fold) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<std::uint32_t>(fold(a[i]));
    const auto y = static_cast<std::uint32_t>(fold(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Rewrites a Windows-convention wide format for glibc: in a wide printf there, %s and %c
// are narrow, so a bare %s/%c becomes %ls/%lc and %hs/%hc becomes %s/%c.
std::wstring TranslateFormat(const wchar_t* format) {
  std::wstring out;
  for (const wchar_t* p = format; *p != L'\0'; ++p) {
    out.push_back(*p);
    if (*p != L'%') continue;
    ++p;
    if (*p == L'%') {
      out.push_back(*p);
      continue;
    }
    // Flags, width, precision.
    while (*p != L'\0' && std::wcschr(L"-+ #0123456789.*", *p) != nullptr) out.push_back(*p++);
    bool narrow = false;
    // The h is left out of the output, since a plain %s is already narrow for glibc. Flags and
    // width have been copied by now, so "%-10hs" becomes "%-10s" and "%-10s" becomes "%-10ls".
    if (*p == L'h' && (p[1] == L's' || p[1] == L'c' || p[1] == L'S' || p[1] == L'C')) {
      narrow = true;
      ++p;
    } else if ((*p == L'l' || *p == L'w') && (p[1] == L's' || p[1] == L'c')) {
      ++p;  // already wide
    }
    // A format that ends inside a conversion, such as "abc%5", must stop here: the loop's ++p
    // would otherwise step over the terminator and read on.
    if (*p == L'\0') break;
    switch (*p) {
      case L's':
      case L'c':
        if (!narrow) out.push_back(L'l');
        out.push_back(*p);
        break;
      case L'S':  // Windows: the other width than the format's, so narrow here
      case L'C':
        out.push_back(*p == L'S' ? L's' : L'c');
        break;
      default:
        // Other conversions are copied as they stand. For "%ld" only the l is handled here; the d
        // follows as an ordinary character on the next round.
        out.push_back(*p);
    }
  }
  return out;
}

}  // namespace

CString::CString(const wchar_t* text) : text_(ViewOf(text)) {}

CString::CString(const wchar_t* text, int count) {
  if (text != nullptr && count > 0) text_.assign(text, static_cast<std::size_t>(count));
}

CString::CString(wchar_t ch, int count) {
  if (count > 0) text_.assign(static_cast<std::size_t>(count), ch);
}

CString& CString::operator=(const wchar_t* text) {
  text_ = ViewOf(text);  // safe also when text points into text_ (assign copies first)
  return *this;
}

CString& CString::operator=(wchar_t ch) {
  text_.assign(1, ch);
  return *this;
}

wchar_t CString::GetAt(int index) const {
  if (index < 0 || index >= GetLength()) AtlThrow(E_INVALIDARG);
  return text_[static_cast<std::size_t>(index)];
}

void CString::SetAt(int index, wchar_t ch) {
  if (index < 0 || index >= GetLength()) AtlThrow(E_INVALIDARG);
  text_[static_cast<std::size_t>(index)] = ch;
}

int CString::Compare(const wchar_t* other) const {
  return CompareViews(text_, ViewOf(other), [](wchar_t c) { return c; });
}

int CString::Compare(const CString& other) const {
  return CompareViews(text_, other.text_, [](wchar_t c) { return c; });
}

int CString::CompareNoCase(const wchar_t* other) const {
  return CompareViews(text_, ViewOf(other), FoldAscii);
}

int CString::CompareNoCase(const CString& other) const {
  return CompareViews(text_, other.text_, FoldAscii);
}

void CString::Format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::AppendFormat(const wchar_t* format, ...) {
  // FormatV clears its target first, so the new piece is built in a separate object. The present
  // text survives, and the arguments may still point into it.
  CString piece;
  va_list args;
  va_start(args, format);
  piece.FormatV(format, args);
  va_end(args);
  text_ += piece.text_;
}

void CString::FormatV(const wchar_t* format, va_list args) {
  text_.clear();
  if (format == nullptr) return;
  const std::wstring fmt = TranslateFormat(format);
  // A wide memory stream takes a result of any length in one pass; vswprintf into a fixed
  // buffer could not tell a short buffer from a conversion error.
  wchar_t* buffer = nullptr;
  std::size_t size = 0;
  FILE* stream = open_wmemstream(&buffer, &size);
  if (stream == nullptr) throw std::bad_alloc();
  const int n = std::vfwprintf(stream, fmt.c_str(), args);
  // The stream must be closed before buffer and size are read, because closing flushes the last
  // characters and brings both up to date. The size counts wide characters, so NULs inside the
  // result are kept.
  const bool closed = std::fclose(stream) == 0;
  if (n >= 0 && closed && buffer != nullptr) text_.assign(buffer, size);
  // The stream allocates the buffer with malloc and leaves it to the caller, so it is freed on
  // failure as well.
  std::free(buffer);
}

CString& CString::operator+=(const CString& other) {
  text_ += other.text_;
  return *this;
}

CString& CString::operator+=(const wchar_t* other) {
  text_ += ViewOf(other);
  return *this;
}

CString& CString::operator+=(wchar_t ch) {
  text_.push_back(ch);
  return *this;
}

CString CString::Left(int count) const { return Mid(0, count); }

CString CString::Right(int count) const {
  if (count <= 0) return CString();
  if (count >= GetLength()) return *this;
  return Mid(GetLength() - count, count);
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  if (first >= GetLength() || count == 0) return CString();
  // Comparing with the remaining length avoids computing first + count, which could overflow. For
  // "abcdef", Mid(4) arrives with a count of 6; only 2 characters remain, so the result is "ef".
  if (count > GetLength() - first) count = GetLength() - first;
  return CString(text_.data() + first, count);
}

int CString::Find(wchar_t ch, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  const std::size_t at = text_.find(ch, static_cast<std::size_t>(start));
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const wchar_t* sub, int start) const {
  // Unlike the character search, a start equal to the length is allowed: an empty or null `sub` is
  // found there, while a longer one gives -1.
  if (start < 0 || start > GetLength()) return -1;
  const std::size_t at = text_.find(ViewOf(sub), static_cast<std::size_t>(start));
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::Replace(const wchar_t* old_text, const wchar_t* new_text) {
  // This view may point into the text itself, which works because text_ stays unchanged until the
  // final swap.
  const std::wstring_view from = ViewOf(old_text);
  if (from.empty()) return 0;
  const std::wstring to(ViewOf(new_text));  // a copy: new_text may point into this text
  std::wstring out;
  int count = 0;
  std::size_t pos = 0;
  while (true) {
    const std::size_t at = text_.find(from, pos);
    if (at == std::wstring::npos) break;
    if (count == 0) out.reserve(text_.size());
    out.append(text_, pos, at - pos);
    out += to;
    // The search goes on behind the match in the old text, so inserted text is never searched
    // again. Replacing "aa" by "b" in "aaa" matches at 0, continues at 2, and gives "ba" with a
    // count of 1.
    pos = at + from.size();
    ++count;
  }
  if (count == 0) return 0;
  out.append(text_, pos, std::wstring::npos);
  text_.swap(out);
  return count;
}

int CString::Replace(wchar_t old_ch, wchar_t new_ch) {
  int count = 0;
  for (wchar_t& c : text_) {
    if (c == old_ch) {
      c = new_ch;
      ++count;
    }
  }
  return count;
}

CString operator+(const CString& a, const CString& b) {
  CString out(a);
  out += b;
  return out;
}

CString operator+(const CString& a, const wchar_t* b) {
  CString out(a);
  out += b;
  return out;
}

CString operator+(const wchar_t* a, const CString& b) {
  CString out(a);
  out += b;
  return out;
}

CString operator+(const CString& a, wchar_t b) {
  CString out(a);
  out += b;
  return out;
}
