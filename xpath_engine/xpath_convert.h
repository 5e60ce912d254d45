// XPath 1.0's conversions between numbers and strings, and UTF-8 for error texts and dumps.
#pragma once

#include <string>
#include <string_view>

namespace xpath::detail {

// XPath's string(number): NaN, Infinity, -Infinity, integers without a point, everything
// else in plain decimal with the fewest digits that read back as the same number.
std::wstring NumberToString(double value);

// XPath's number(string): optional white space, an optional '-', digits with an optional
// point (or a point and digits), optional white space; anything else is NaN.
double StringToNumber(std::wstring_view text);

// Code points to UTF-8 (characters that are no code point become U+FFFD).
std::string ToUtf8(std::wstring_view text);

// XPath's round(): the nearest integer, halves towards positive infinity.
double RoundHalfUp(double value);

}  // namespace xpath::detail
