#include "utilities/code_list.h"

#include <cstdint>

#include "utilities/string_conversion.h"
#include "utilities/text_helpers.h"

namespace Qarnel::Utilities {
namespace {

// Appends k in decimal, as IntToString writes it ("%d"), without a formatted-output call per
// code: a range may hold millions of codes.
void AppendDecimal(std::int64_t k, std::wstring& out) {
  wchar_t digits[24];
  std::size_t n = 0;
  std::uint64_t magnitude =
      k < 0 ? 0 - static_cast<std::uint64_t>(k) : static_cast<std::uint64_t>(k);
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (k < 0) out += L'-';
  while (n > 0) out += digits[--n];
}

// Appends the codes of one range item to `out`. `added` counts what the ranges of one list
// have appended so far; a code that would take it past the bound is refused.
void AppendCodeRange(const std::wstring& item, std::wstring& out, std::size_t& added) {
  const std::size_t npos = std::wstring::npos;
  const std::size_t p = item.find(L'-');
  const std::size_t t = p == npos ? npos : item.find(L'~', p);
  const std::size_t q = t == npos ? npos : item.find(L'-', t);

  const std::wstring prefix = p == npos ? std::wstring() : item.substr(0, p + 1);
  const int from =
      p == npos ? StringToInt(item) : StringToInt(item.substr(p + 1, t == npos ? npos : t - p - 1));
  const int to = q == npos ? StringToInt(item) : StringToInt(item.substr(q + 1));

  // 64-bit counting, so that a last number of INT_MAX ends the loop.
  for (std::int64_t k = from; k <= to; ++k) {
    const std::size_t before = out.size();
    out += prefix;
    AppendDecimal(k, out);
    out += L',';
    added += out.size() - before;
    if (added > kMaxExpandedCodeListLength) throw CodeListTooLong();
  }
}

}  // namespace

CodeListTooLong::CodeListTooLong()
    : std::length_error("the ranges of a code list expand to more than " +
                        std::to_string(kMaxExpandedCodeListLength) + " characters") {}

std::wstring ExpandCodeRange(const std::wstring& item) {
  std::wstring result;
  std::size_t added = 0;
  AppendCodeRange(item, result, added);
  return result;
}

void ExpandCodeList(std::wstring& codes) {
  const std::vector<std::wstring> items = SplitString(codes, L",");
  std::wstring expanded;
  std::size_t added = 0;  // by the ranges; plain items are copied whatever their length
  for (const std::wstring& item : items) {
    if (item.find(L'~') != std::wstring::npos) {
      AppendCodeRange(item, expanded, added);
    } else {
      expanded += item;
      expanded += L',';
    }
  }
  if (!expanded.empty()) expanded.pop_back();
  codes.swap(expanded);
}

void TokenizeString(const std::wstring& text, std::vector<std::wstring>& out,
                    const std::wstring& delimiters) {
  const std::size_t npos = std::wstring::npos;
  std::size_t start = text.find_first_not_of(delimiters);
  while (start != npos) {
    const std::size_t end = text.find_first_of(delimiters, start);
    out.emplace_back(text, start, end == npos ? npos : end - start);
    if (end == npos) break;
    start = text.find_first_not_of(delimiters, end);
  }
}

}  // namespace Qarnel::Utilities
