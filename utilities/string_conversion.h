// Conversions between wide texts and numbers, truth values and uuids, and formatters of
// floating-point values with a chosen number of decimals. The grammar of every reader is
// boost::lexical_cast's: the whole text must be used. StringToDouble, StringToFloat,
// StringToInt, StringToUInt, StringToUShort and IsNumber first cut white space (by the global
// locale) at both ends; StringToBool, StringToUuid and StringConverter<T>::FromString do not.
//
// Nothing here throws: every failure, exhausted memory included, gives 0, 0.0, false, the
// nil uuid or an empty text. No state and no locks; the readers and stream writers read the
// global std::locale, the printf-style formatters the C library's current locale.
#pragma once

#include <boost/lexical_cast.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <string>
#include <type_traits>

namespace Qarnel::Utilities {

double StringToDouble(const std::wstring& text) noexcept;
float StringToFloat(const std::wstring& text) noexcept;
// An integer text gives its value; a floating-point text its value truncated toward zero,
// and -2147483648 when that is outside int's range, infinite or NaN; anything else 0.
int StringToInt(const std::wstring& text) noexcept;
// "-1" gives 4294967295 / 65535 (the complement), as lexical_cast reads it.
unsigned int StringToUInt(const std::wstring& text) noexcept;
unsigned short StringToUShort(const std::wstring& text) noexcept;
// True when the cut text reads as a double (nan, inf and infinity included).
bool IsNumber(const std::wstring& text) noexcept;
// Digit forms only: 1, 01, +1 are true; 0, -0, +0 false; "true" fails (false).
bool StringToBool(const std::wstring& text) noexcept;
// The 36-character form, digits in either case; anything else gives the nil uuid.
boost::uuids::uuid StringToUuid(const std::wstring& text) noexcept;

// "%d": a leading '-' when negative, never grouped.
std::wstring IntToString(int value) noexcept;
std::wstring UIntToString(unsigned int value) noexcept;
std::wstring UShortToString(unsigned short value) noexcept;
// 36 characters in lower case.
std::wstring UuidToString(const boost::uuids::uuid& value) noexcept;
// "true" or "false" (which StringToBool does not read back).
std::wstring BoolToString(bool value) noexcept;

// decimals < 0: general notation with 16 significant digits (trim unused). decimals >= 0:
// "%0.<decimals>lf", a value above 1e50 (+inf too) written as 1e10, then trailing zeros
// trimmed when `trim` is set. A result longer than 255 characters gives "".
std::wstring DoubleToString(double value, int decimals, bool trim) noexcept;
// decimals < 0: general notation with 6 significant digits. decimals >= 0: "%0.<decimals>f"
// with the same replacement above 1e50; with `short_form` that text is read back and
// written by "%g". A result longer than 255 characters gives "".
std::wstring FloatToString(double value, int decimals, bool short_form) noexcept;
// `out` = the value in fixed notation with `precision` digits after the point.
void DoubleToFixedString(double value, std::wstring& out, int precision) noexcept;

// When the text holds a '.', removes trailing '0's from its end (passing over NULs) and
// the '.' where the scan meets it; the first character always stays. 1.500 gives 1.5,
// 2.000 gives 2, 100 stays 100. The array form writes NULs in place; the string form is
// shortened to end where its text now ends.
void TrimTrailingZeros(wchar_t* text) noexcept;
void TrimTrailingZeros(std::wstring& text) noexcept;

namespace detail {

// Checks an integer text by the integer grammar of boost::lexical_cast: an optional sign,
// then one or more digits; under a global locale whose numbers group digits, the locale's
// separator may stand between them where the grouping puts it (counted from the last digit,
// each group has the grouping's number of digits, its last value repeating, and the leftmost
// group may be shorter; a value of 0 or CHAR_MAX ends the grouping). Returns false for any
// other text. When the text holds separators, stores it without them in `digits`; otherwise
// leaves `digits` empty.
bool CheckIntegerText(const std::wstring& text, std::wstring& digits);

// boost::lexical_cast to T. An integer text (int, unsigned int, unsigned short) must pass
// CheckIntegerText first, so that separators stand only where the grouping puts them and
// lexical_cast only ever sees digits.
template <typename T>
T LexicalFrom(const std::wstring& text) {
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    std::wstring digits;
    if (!CheckIntegerText(text, digits)) throw boost::bad_lexical_cast();
    if (!digits.empty()) return boost::lexical_cast<T>(digits);
  }
  return boost::lexical_cast<T>(text);
}

}  // namespace detail

// By-value conversions with boost::lexical_cast, the whole text and no cutting of blanks.
// ToString writes doubles with 17 and floats with 9 significant digits ("%.*g"), bools as
// 1 or 0, and nan, -nan, inf, -inf for values that are not finite.
template <typename T>
struct StringConverter {
  static T FromString(std::wstring text) noexcept {
    try {
      return detail::LexicalFrom<T>(text);
    } catch (...) {
      return T();
    }
  }
  static std::wstring ToString(T value) noexcept {
    try {
      return boost::lexical_cast<std::wstring>(value);
    } catch (...) {
      return std::wstring();
    }
  }
};

template <>
struct StringConverter<std::wstring> {
  static std::wstring FromString(std::wstring text) noexcept { return text; }
};

}  // namespace Qarnel::Utilities
