/*
 * Converts between doubles and XPath number text, encodes wide text as UTF-8 and rounds to
 * integers. The functions share no state, and text that is no number gives NaN instead of an
 * error.
 */
#include "xpath_engine/xpath_convert.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace xpath::detail {

std::wstring NumberToString(double value) {
  if (std::isnan(value)) return L"NaN";
  if (std::isinf(value)) return value > 0 ? L"Infinity" : L"-Infinity";
  // Also catches negative zero, which would otherwise print with a minus sign.
  if (value == 0) return L"0";
  // The shortest text that reads back as the value, in plain decimal; 1e308 in fixed form
  // needs 309 digits, so the buffer is sized for the worst case.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return L"NaN";
  // to_chars writes no terminator, so r.ptr marks the end; the ASCII characters widen one by one.
  return std::wstring(buf, r.ptr);
}

// The grammar is checked by hand so that strtod never sees forms it would accept but XPath does
// not: "1e3", "+5" and "0x10" give NaN. " -.5 " trims to "-.5", with no integer digit and one
// fraction digit, and gives -0.5.
double StringToNumber(std::wstring_view s) {
  auto space = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; };
  size_t b = 0, e = s.size();
  while (b < e && space(s[b])) ++b;
  while (e > b && space(s[e - 1])) --e;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (b == e) return nan;
  std::string digits;
  digits.reserve(e - b);
  size_t p = b;
  if (s[p] == L'-') digits.push_back(s[p++]);
  size_t int_digits = 0, frac_digits = 0;
  while (p < e && s[p] >= L'0' && s[p] <= L'9') {
    digits.push_back(static_cast<char>(s[p++]));
    ++int_digits;
  }
  if (p < e && s[p] == L'.') {
    digits.push_back('.');
    ++p;
    while (p < e && s[p] >= L'0' && s[p] <= L'9') {
      digits.push_back(static_cast<char>(s[p++]));
      ++frac_digits;
    }
  }
  // Leftover characters, as in "1 2", or no digit at all, as in "-" or ".", mean NaN; "5." passes.
  if (p != e || int_digits + frac_digits == 0) return nan;
  return std::strtod(digits.c_str(), nullptr);
}

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    // Going through unsigned turns a negative wchar_t into a huge value, which the range test
    // below replaces.
    auto c = static_cast<unsigned long>(static_cast<unsigned int>(wc));
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // U+20AC becomes E2 82 AC: the top 4 bits, then 6 and 6.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

double RoundHalfUp(double v) {
  if (std::isnan(v) || std::isinf(v)) return v;
  // Keeps the sign of zero; the general path would turn -0.3 into -1 + 1, a positive zero.
  if (v < 0 && v >= -0.5) return -0.0;
  const double f = std::floor(v);
  // Comparing the fraction avoids adding 0.5 to v, which can itself round up just below a half.
  // For -2.5, f is -3 and the fraction 0.5, giving -2.
  return v - f >= 0.5 ? f + 1 : f;
}

}  // namespace xpath::detail
