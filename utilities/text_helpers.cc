/*
 * Splits, searches, converts and edits wide texts with plain functions that share no state. The
 * CString side and SplitWString use hand-written loops, while SplitString and the case, trim,
 * replace and erase functions hand the work to Boost.StringAlgo. The copy forms of trim, replace
 * and erase pass through OnCopy to their in-place partner, so a change to the in-place form
 * reaches both. No function here catches exceptions, so memory exhaustion reaches the caller.
 */
#include "utilities/text_helpers.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/erase.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <cstdint>
#include <iomanip>
#include <sstream>

namespace Qarnel::Utilities {
namespace {

// The text of a CString up to its first NUL, as std::wstring.
std::wstring TextOf(const CString& s) { return std::wstring(s.GetString()); }

// Plain ASCII range test, independent of the locale: lower-case letters, digits and accented
// capitals do not count as name characters.
bool IsNameChar(wchar_t c) { return (c >= L'A' && c <= L'Z') || c == L'_'; }

// Appends the maximal runs of characters for which `keep(c)` holds.
template <typename Keep>
void AppendRuns(const std::wstring& text, std::vector<std::wstring>& out, Keep keep) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!keep(text[i])) {
      ++i;
      continue;
    }
    // The character at i has already passed `keep`, so a run holds at least one character and the
    // outer loop always advances.
    const std::size_t start = i;
    while (i < text.size() && keep(text[i])) ++i;
    out.emplace_back(text, start, i - start);
  }
}

// Runs an in-place operation on a copy.
template <typename Op>
std::wstring OnCopy(const std::wstring& text, Op op) {
  // The operation sees only the copy, so the caller's text is unchanged even when `op` throws
  // halfway.
  std::wstring copy = text;
  op(copy);
  return copy;
}

}  // namespace

CString& WStringToCString(const std::wstring& source, CString& target) {
  // The bare pointer carries no length, which is why the text ends at the first NUL.
  target = source.c_str();
  return target;
}

void ConvertToCStringVector(const std::vector<std::wstring>& source, std::vector<CString>& target) {
  target.clear();
  target.reserve(source.size());
  for (const auto& s : source) target.emplace_back(s.c_str());
}

void ConvertToWStringVector(const std::vector<CString>& source, std::vector<std::wstring>& target) {
  target.clear();
  target.reserve(source.size());
  for (const auto& s : source) target.push_back(TextOf(s));
}

void SplitCString(const CString& text, char separator, std::vector<CString>& out) {
  // This test must stay ahead of the clear: with an empty text the caller keeps whatever pieces
  // `out` already held.
  if (text.IsEmpty()) return;
  out.clear();
  // Widened as on a 16-bit wchar_t: the signed byte's two's complement in 16 bits.
  const auto search = static_cast<wchar_t>(
      static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<signed char>(separator))));
  // The scan is bounded by the length and not by a NUL, so a NUL inside the text is an ordinary
  // character.
  const wchar_t* data = text.GetString();
  const int length = text.GetLength();
  int start = 0;
  while (true) {
    int at = start;
    while (at < length && data[at] != search) ++at;
    // No separator is left, so the rest is the last piece. It is never empty here, because a start
    // at the end of the text has already returned.
    if (at == length) {
      out.emplace_back(data + start, length - start);
      return;
    }
    out.emplace_back(data + start, at - start);
    start = at + 1;
    // Drops the empty piece after a closing separator: "a;b;" has length 4, the second cut sets
    // start to 4, and the result is "a" and "b". A lone ";" still gives one empty piece.
    if (start == length) return;
  }
}

void SplitWString(const std::wstring& text, std::vector<std::wstring>& out,
                  const wchar_t& separator) {
  std::size_t start = 0;
  while (true) {
    // After a closing separator `start` equals the text's size, which find accepts and answers
    // with npos. The branch below then adds an empty piece, so "a;" gives "a" and "", unlike
    // SplitCString.
    const std::size_t at = text.find(separator, start);
    if (at == std::wstring::npos) {
      out.emplace_back(text, start, std::wstring::npos);
      return;
    }
    out.emplace_back(text, start, at - start);
    start = at + 1;
  }
}

int IndexOfCString(const CString& value, const std::vector<CString>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].Compare(value) == 0) return static_cast<int>(i);
  }
  return -1;
}

int IndexOfWString(const std::wstring& value, const std::vector<std::wstring>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Compares full lengths, so characters after an embedded NUL count too.
    if (list[i] == value) return static_cast<int>(i);
  }
  return -1;
}

void DoubleToWString(double value, std::wstring& out) {
  std::wostringstream stream;
  // Digits beyond the sixteenth decimal are rounded away: 1e-17 becomes sixteen zeros after the
  // point.
  stream << std::fixed << std::setprecision(16) << value;
  out = stream.str();
}

std::vector<std::wstring> SplitString(const std::wstring& text, const std::wstring& separators) {
  std::vector<std::wstring> items;
  // Without compression, adjacent separators keep the empty item between them: "a,;b" cut at ",;"
  // gives "a", "" and "b".
  boost::algorithm::split(items, text, boost::algorithm::is_any_of(separators),
                          boost::algorithm::token_compress_off);
  if (items.empty()) items.emplace_back();  // an empty text is one empty item
  return items;
}

void SplitNameRuns(const std::wstring& text, std::vector<std::wstring>& names,
                   std::vector<std::wstring>& others) {
  // Two passes with opposite tests put every character in exactly one list: "AB+C1" adds "AB" and
  // "C" to names, "+" and "1" to others. How the two kinds alternated is not recorded.
  AppendRuns(text, names, IsNameChar);
  AppendRuns(text, others, [](wchar_t c) { return !IsNameChar(c); });
}

bool ContainsString(const std::wstring& text, const std::wstring& part) {
  return text.find(part) != std::wstring::npos;
}

// Each wchar_t maps to exactly one wchar_t, so the length never changes. The locale object is made
// per call and follows later changes of the global locale.
void ToLower(std::wstring& text) { boost::algorithm::to_lower(text, std::locale()); }
std::wstring ToLowerCopy(const std::wstring& text) {
  return boost::algorithm::to_lower_copy(text, std::locale());
}
void ToUpper(std::wstring& text) { boost::algorithm::to_upper(text, std::locale()); }
std::wstring ToUpperCopy(const std::wstring& text) {
  return boost::algorithm::to_upper_copy(text, std::locale());
}

void TrimLeft(std::wstring& text, const std::wstring& chars) {
  boost::algorithm::trim_left_if(text, boost::algorithm::is_any_of(chars));
}
std::wstring TrimLeftCopy(const std::wstring& text, const std::wstring& chars) {
  return OnCopy(text, [&](std::wstring& s) { TrimLeft(s, chars); });
}
void TrimRight(std::wstring& text, const std::wstring& chars) {
  boost::algorithm::trim_right_if(text, boost::algorithm::is_any_of(chars));
}
std::wstring TrimRightCopy(const std::wstring& text, const std::wstring& chars) {
  return OnCopy(text, [&](std::wstring& s) { TrimRight(s, chars); });
}
// Only the ends are cut: "-a-b-" with "-" gives "a-b". An empty set removes nothing.
void Trim(std::wstring& text, const std::wstring& chars) {
  boost::algorithm::trim_if(text, boost::algorithm::is_any_of(chars));
}
std::wstring TrimCopy(const std::wstring& text, const std::wstring& chars) {
  return OnCopy(text, [&](std::wstring& s) { Trim(s, chars); });
}

void ReplaceFirst(std::wstring& text, const std::wstring& search, const std::wstring& format) {
  boost::algorithm::replace_first(text, search, format);
}
std::wstring ReplaceFirstCopy(const std::wstring& text, const std::wstring& search,
                              const std::wstring& format) {
  return OnCopy(text, [&](std::wstring& s) { ReplaceFirst(s, search, format); });
}
// Overlapping matches show the difference from ReplaceFirst: in "aaa", replacing "aa" by "b" gives
// "ab" here and "ba" there.
void ReplaceLast(std::wstring& text, const std::wstring& search, const std::wstring& format) {
  boost::algorithm::replace_last(text, search, format);
}
std::wstring ReplaceLastCopy(const std::wstring& text, const std::wstring& search,
                             const std::wstring& format) {
  return OnCopy(text, [&](std::wstring& s) { ReplaceLast(s, search, format); });
}
// `format` is inserted literally, with no placeholders. An empty one erases every occurrence.
void ReplaceAll(std::wstring& text, const std::wstring& search, const std::wstring& format) {
  boost::algorithm::replace_all(text, search, format);
}
std::wstring ReplaceAllCopy(const std::wstring& text, const std::wstring& search,
                            const std::wstring& format) {
  return OnCopy(text, [&](std::wstring& s) { ReplaceAll(s, search, format); });
}
void EraseFirst(std::wstring& text, const std::wstring& search) {
  boost::algorithm::erase_first(text, search);
}
std::wstring EraseFirstCopy(const std::wstring& text, const std::wstring& search) {
  return OnCopy(text, [&](std::wstring& s) { EraseFirst(s, search); });
}
// Erasing "." from "a.b.c" gives "a.bc", where EraseFirst gives "ab.c".
void EraseLast(std::wstring& text, const std::wstring& search) {
  boost::algorithm::erase_last(text, search);
}
std::wstring EraseLastCopy(const std::wstring& text, const std::wstring& search) {
  return OnCopy(text, [&](std::wstring& s) { EraseLast(s, search); });
}

}  // namespace Qarnel::Utilities
