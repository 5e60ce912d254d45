#include "utilities/string_conversion.h"

#include <algorithm>
#include <boost/algorithm/string/trim.hpp>
#include <climits>
#include <cmath>
#include <cwchar>
#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>

namespace Qarnel::Utilities {
namespace {

constexpr std::size_t kFormatBuffer = 256;

template <typename T>
bool ReadTrimmed(const std::wstring& text, T& value) {
  try {
    value = detail::LexicalFrom<T>(boost::algorithm::trim_copy(text, std::locale()));
    return true;
  } catch (...) {
    return false;
  }
}

template <typename T>
T ReadTrimmedOr(const std::wstring& text, T fallback) {
  T value{};
  return ReadTrimmed(text, value) ? value : fallback;
}

template <typename T>
std::wstring Lexical(const T& value) noexcept {
  try {
    return boost::lexical_cast<std::wstring>(value);
  } catch (...) {
    return std::wstring();
  }
}

// Formats one double with a printf format into 256 characters; "" when it does not fit.
std::wstring FormatDouble(const wchar_t* format, double value) {
  wchar_t buffer[kFormatBuffer];
  const int n = std::swprintf(buffer, kFormatBuffer, format, value);
  if (n < 0 || static_cast<std::size_t>(n) >= kFormatBuffer) return std::wstring();
  return std::wstring(buffer, static_cast<std::size_t>(n));
}

// The fixed format with `decimals` decimals ("%0.2lf"), or "" when its text cannot fit in
// 255 characters whatever the value (the decimals alone would not fit).
std::wstring FixedFormat(int decimals, const wchar_t* suffix) {
  if (decimals > static_cast<int>(kFormatBuffer)) return std::wstring();
  return L"%0." + IntToString(decimals) + suffix;
}

double ReplaceHuge(double value) { return value > 1e50 ? 1e10 : value; }

std::wstring GeneralNotation(double value, int precision) {
  std::wostringstream stream;
  stream << std::setprecision(precision) << value;
  return stream.str();
}

}  // namespace

namespace detail {

bool CheckIntegerText(const std::wstring& text, std::wstring& digits) {
  digits.clear();
  const std::size_t start = (!text.empty() && (text[0] == L'+' || text[0] == L'-')) ? 1 : 0;
  // The separator, when the global locale groups digits (as the standard library's readers
  // decide it: a first group size above 0 and below CHAR_MAX).
  std::string grouping;
  wchar_t separator = 0;
  const std::locale locale;
  if (locale != std::locale::classic()) {
    const auto& punct = std::use_facet<std::numpunct<wchar_t>>(locale);
    grouping = punct.grouping();
    const auto first = static_cast<signed char>(grouping.empty() ? 0 : grouping[0]);
    const wchar_t sep = punct.thousands_sep();
    const bool odd = (sep >= L'0' && sep <= L'9') || sep == L'+' || sep == L'-';
    if (first > 0 && first != CHAR_MAX && !odd) separator = sep;
  }

  // Digits per group, left to right; the last one follows the last separator.
  std::vector<std::size_t> groups;
  std::size_t run = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c >= L'0' && c <= L'9') {
      ++run;
    } else if (separator != 0 && c == separator) {
      if (run == 0) return false;  // a separator first, or two in a row
      groups.push_back(run);
      run = 0;
    } else {
      return false;
    }
  }
  if (groups.empty()) return run > 0;
  groups.push_back(run);

  // The grouping value for the group `from_right` places left of the last one.
  auto size_at = [&](std::size_t from_right) -> int {
    const std::size_t k = std::min(from_right, grouping.size() - 1);
    const auto g = static_cast<signed char>(grouping[k]);
    return (g <= 0 || g == CHAR_MAX) ? -1 : g;  // -1: no limit, no further separators
  };
  const std::size_t count = groups.size();
  for (std::size_t from_right = 0; from_right + 1 < count; ++from_right) {
    const int size = size_at(from_right);
    if (size < 0 || groups[count - 1 - from_right] != static_cast<std::size_t>(size)) {
      return false;
    }
  }
  const int leftmost = size_at(count - 1);
  if (leftmost >= 0 && groups[0] > static_cast<std::size_t>(leftmost)) return false;

  digits.reserve(text.size());
  for (wchar_t c : text) {
    if (c != separator) digits.push_back(c);
  }
  return true;
}

}  // namespace detail

double StringToDouble(const std::wstring& text) noexcept { return ReadTrimmedOr(text, 0.0); }

float StringToFloat(const std::wstring& text) noexcept { return ReadTrimmedOr(text, 0.0f); }

int StringToInt(const std::wstring& text) noexcept {
  int value = 0;
  if (ReadTrimmed(text, value)) return value;
  double real = 0.0;
  if (!ReadTrimmed(text, real)) return 0;
  // Outside int's range (and for inf and NaN) the value is INT_MIN, as the 32-bit
  // conversion of an unrepresentable double gives it.
  if (!(real > -2147483649.0 && real < 2147483648.0)) return INT_MIN;
  return static_cast<int>(std::trunc(real));
}

unsigned int StringToUInt(const std::wstring& text) noexcept { return ReadTrimmedOr(text, 0u); }

unsigned short StringToUShort(const std::wstring& text) noexcept {
  return ReadTrimmedOr(text, static_cast<unsigned short>(0));
}

bool IsNumber(const std::wstring& text) noexcept {
  double value = 0.0;
  return ReadTrimmed(text, value);
}

bool StringToBool(const std::wstring& text) noexcept {
  return StringConverter<bool>::FromString(text);
}

boost::uuids::uuid StringToUuid(const std::wstring& text) noexcept {
  return StringConverter<boost::uuids::uuid>::FromString(text);
}

std::wstring IntToString(int value) noexcept {
  try {
    wchar_t buffer[kFormatBuffer];
    const int n = std::swprintf(buffer, kFormatBuffer, L"%d", value);
    return std::wstring(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  } catch (...) {
    return std::wstring();
  }
}

std::wstring UIntToString(unsigned int value) noexcept { return Lexical(value); }

std::wstring UShortToString(unsigned short value) noexcept { return Lexical(value); }

std::wstring UuidToString(const boost::uuids::uuid& value) noexcept { return Lexical(value); }

std::wstring BoolToString(bool value) noexcept {
  try {
    return value ? L"true" : L"false";
  } catch (...) {
    return std::wstring();
  }
}

std::wstring DoubleToString(double value, int decimals, bool trim) noexcept {
  try {
    if (decimals < 0) return GeneralNotation(value, 16);
    const std::wstring format = FixedFormat(decimals, L"lf");
    if (format.empty()) return std::wstring();
    std::wstring text = FormatDouble(format.c_str(), ReplaceHuge(value));
    if (trim) TrimTrailingZeros(text);
    return text;
  } catch (...) {
    return std::wstring();
  }
}

std::wstring FloatToString(double value, int decimals, bool short_form) noexcept {
  try {
    if (decimals < 0) return GeneralNotation(value, 6);
    const std::wstring format = FixedFormat(decimals, L"f");
    if (format.empty()) return std::wstring();
    const std::wstring text = FormatDouble(format.c_str(), ReplaceHuge(value));
    if (!short_form || text.empty()) return text;
    return FormatDouble(L"%g", StringToDouble(text));
  } catch (...) {
    return std::wstring();
  }
}

void DoubleToFixedString(double value, std::wstring& out, int precision) noexcept {
  try {
    std::wostringstream stream;
    stream << std::fixed << std::setprecision(precision) << value;
    out = stream.str();
  } catch (...) {
    // `out` stays as it was.
  }
}

void TrimTrailingZeros(wchar_t* text) noexcept {
  if (text == nullptr || std::wcschr(text, L'.') == nullptr) return;
  const std::size_t length = std::wcslen(text);
  for (std::size_t i = length - 1; i >= 1; --i) {
    if (text[i] == L'\0') continue;
    if (text[i] == L'0') {
      text[i] = L'\0';
      continue;
    }
    if (text[i] == L'.') text[i] = L'\0';
    break;
  }
}

void TrimTrailingZeros(std::wstring& text) noexcept {
  if (text.find(L'.') == std::wstring::npos) return;
  // The text ends at its first NUL, as the array form reads it.
  const std::size_t end = std::wcslen(text.c_str());
  text.resize(end);
  TrimTrailingZeros(text.data());
  text.resize(std::wcslen(text.c_str()));
}

}  // namespace Qarnel::Utilities
