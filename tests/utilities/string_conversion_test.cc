/*
 * Checks the readers that turn wide text into numbers, booleans and uuids, and the writers that go
 * the other way. The readers are measured against boost::lexical_cast, whose refusals two small
 * helpers turn into an empty optional, so that a test can compare the reader's fallback value with
 * value_or. The free functions for numbers trim blanks first and are compared with the trimming
 * helper, while StringConverter takes the text as it stands. Fixed tables then pin results that
 * the comparison alone would not settle. The last tests swap the process-wide locale to see digit
 * grouping, so the guard object has to exist before the conversions run.
 */
#include "utilities/string_conversion.h"

#include <gtest/gtest.h>

#include <boost/algorithm/string/trim.hpp>
#include <climits>
#include <cmath>
#include <limits>
#include <locale>
#include <optional>
#include <string>

namespace {

using namespace Qarnel::Utilities;  // NOLINT: the functions under test

// What boost::lexical_cast itself makes of a text: the oracle for the accepted forms.
template <typename T>
std::optional<T> Lexical(const std::wstring& text) {
  // A refused text becomes nullopt, which keeps "refused" apart from a zero that was really read.
  // Any other exception still escapes and fails the test.
  try {
    return boost::lexical_cast<T>(text);
  } catch (const boost::bad_lexical_cast&) {
    return std::nullopt;
  }
}

template <typename T>
std::optional<T> LexicalTrimmed(const std::wstring& text) {
  // Blanks go from both ends only: L" 42 " reaches Lexical as L"42", while the inner blank of L"1
  // 5" stays and makes the cast refuse it.
  return Lexical<T>(boost::algorithm::trim_copy(text, std::locale()));
}

// Texts that probe the number grammar: each reader must agree with lexical_cast on all.
const wchar_t* const kNumberTexts[] = {
    L"42",         L" 42 ",       L"\t2.5 ",     L"+7",          L"-7",          L"007",
    L"12.7",       L"-12.7",      L"1e3",        L"1E-2",        L"0x10",        L"",
    L"   ",        L"2147483647", L"2147483648", L"-2147483648", L"-2147483649", L"4294967295",
    L"4294967296", L"-1",         L"65535",      L"65536",       L"-65536",      L"1e",
    L"1e+",        L"+",          L"-",          L".5",          L"5.",          L".",
    L"1,5",        L"1 5",        L"Infinity",   L"-inf",        L"INF",         L"nan",
    L"-nan(ind)",  L"NaN",        L"1e400",      L"-1e400",      L"1e39",        L"1e-400",
    L"abc",        L"1a",         L"\u0661",     L"0",           L"-0",          L"+.5e+2",
    L"1e+2.5",     L"--1",        L"+-1"};

// lexical_cast's own reader of unsigned short multiplies in int, which overflows (undefined
// behaviour, reported by clang's sanitizer) on a long text with a non-digit in it: such texts
// never reach it, and read as 0.
TEST(StringConversionTest, LongTextsThatAreNoIntegersReadAsZero) {
  // StringToInt is left out on purpose: it falls back to reading a double, so L"12.34567" would
  // give 12 there and not 0.
  const wchar_t* const kTexts[] = {L"1,12345",  L"a 01289", L" 65535x", L"-.12345",
                                   L"12.34567", L"+-99999", L"1e+5000", L"99999999999 9"};
  for (const wchar_t* t : kTexts) {
    EXPECT_EQ(StringToUShort(t), 0) << t;
    EXPECT_EQ(StringConverter<unsigned short>::FromString(t), 0) << t;
    EXPECT_EQ(StringToUInt(t), 0u) << t;
    EXPECT_EQ(StringConverter<int>::FromString(t), 0) << t;
  }
  // Length alone must not refuse a text. Leading zeros may pad 65535 to any width, while the five
  // digits of 65536 are one past the range and read as 0.
  EXPECT_EQ(StringToUShort(L"0000000000065535"), 65535);
  EXPECT_EQ(StringToUShort(L"65536"), 0);
}

// Runs every probe text through the trimming readers and through the trimmed cast. Where the cast
// refuses, the reader must give zero, which value_or supplies.
TEST(StringConversionTest, TrimmingReadersAgreeWithLexicalCast) {
  for (const wchar_t* t : kNumberTexts) {
    const std::wstring text = t;
    const auto d = LexicalTrimmed<double>(text);
    // NaN is unequal to itself, so EXPECT_EQ would fail even when both sides read it; such texts
    // are compared through isnan.
    if (d && std::isnan(*d)) {
      EXPECT_TRUE(std::isnan(StringToDouble(text))) << t;
    } else {
      EXPECT_EQ(StringToDouble(text), d.value_or(0.0)) << t;
    }
    // L"0" and L"abc" both read as 0.0, and IsNumber is what tells them apart: it must be true
    // exactly when the trimmed cast to double succeeds.
    EXPECT_EQ(IsNumber(text), d.has_value()) << t;
    const auto f = LexicalTrimmed<float>(text);
    if (f && std::isnan(*f)) {
      EXPECT_TRUE(std::isnan(StringToFloat(text))) << t;
    } else {
      EXPECT_EQ(StringToFloat(text), f.value_or(0.0f)) << t;
    }
    EXPECT_EQ(StringToUInt(text), LexicalTrimmed<unsigned int>(text).value_or(0u)) << t;
    EXPECT_EQ(StringToUShort(text), LexicalTrimmed<unsigned short>(text).value_or(0)) << t;
    // Compared only where the cast to int succeeds. For L"12.7" the cast refuses but StringToInt
    // answers 12, and such texts have their own table in the next test.
    if (const auto i = LexicalTrimmed<int>(text)) {
      EXPECT_EQ(StringToInt(text), *i) << t;
    }
  }
}

TEST(StringConversionTest, StringToIntFallsBackToTruncatedDouble) {
  struct Case {
    const wchar_t* text;
    int value;
  };
  // The range is judged after the cut: 2147483647.9 becomes 2147483647 and fits, while 2147483648
  // does not and gives INT_MIN. An INT_MIN result can therefore mean either the real value or a
  // number out of range.
  const Case kCases[] = {
      {L" 42 ", 42},
      {L"+7", 7},
      {L"007", 7},
      {L"12.7", 12},
      {L"-12.7", -12},
      {L"1e3", 1000},
      {L" 42.0 ", 42},
      {L"0x10", 0},
      {L"", 0},
      {L"   ", 0},
      {L"abc", 0},
      {L"2147483647", 2147483647},
      {L"2147483648", INT_MIN},
      {L"3000000000", INT_MIN},
      {L"inf", INT_MIN},
      {L"nan", INT_MIN},
      {L"-2147483648", INT_MIN},
      {L"-2147483648.9", INT_MIN},
      {L"2147483647.9", 2147483647},
      {L"-0.5", 0},
      {L"1e", 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(StringToInt(c.text), c.value) << c.text;
}

// States the results as literals. The comparison with lexical_cast would still pass if reader and
// cast changed together; these lines would not.
TEST(StringConversionTest, SpelledOutReaderCases) {
  EXPECT_EQ(StringToDouble(L"\t2.5 "), 2.5);
  EXPECT_EQ(StringToDouble(L"1e"), 0.0);
  EXPECT_EQ(StringToDouble(L"1,5"), 0.0);
  EXPECT_EQ(StringToDouble(L"Infinity"), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(StringToDouble(L"-nan(ind)")));
  // Overflow is a refusal and not an infinity: 1e400 gives 0.0, although the word Infinity is
  // accepted.
  EXPECT_EQ(StringToDouble(L"1e400"), 0.0);
  // A minus sign on an unsigned reader wraps: -1 becomes 2^32 - 1 here and 2^16 - 1 for unsigned
  // short. The digits themselves must still fit the type, which is why 65536 gives 0.
  EXPECT_EQ(StringToUInt(L"-1"), 4294967295u);
  EXPECT_EQ(StringToUInt(L" 12 "), 12u);
  EXPECT_EQ(StringToUShort(L"65536"), 0);
  EXPECT_EQ(StringToUShort(L"-1"), 65535);
}

// A boolean is a run of digits worth 0 or 1, with leading zeros and a sign allowed, but a minus
// only before zero: -00 is accepted and -1 is not. Blanks are not trimmed here, unlike in the
// number readers.
TEST(StringConversionTest, BoolReadsOnlyDigitFormsAsLexicalCastDoes) {
  struct Case {
    const wchar_t* text;
    bool value;
    // Needed because an accepted L"0" and a refused L"2" both read as false; this column is
    // checked against the cast itself.
    bool accepted;
  };
  const Case kCases[] = {
      {L"1", true, true},       {L"01", true, true},   {L"+1", true, true},
      {L"001", true, true},     {L"0", false, true},   {L"-0", false, true},
      {L"+0", false, true},     {L"-00", false, true}, {L"true", false, false},
      {L"false", false, false}, {L"-1", false, false}, {L"2", false, false},
      {L"10", false, false},    {L"+", false, false},  {L" 1", false, false},
      {L"1 ", false, false},    {L"", false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(StringToBool(c.text), c.value) << c.text;
    EXPECT_EQ(Lexical<bool>(c.text).has_value(), c.accepted) << c.text;
    EXPECT_EQ(StringConverter<bool>::FromString(c.text), c.value) << c.text;
  }
  EXPECT_EQ(BoolToString(true), L"true");
  EXPECT_EQ(BoolToString(false), L"false");
  // The words written by BoolToString are not a form StringToBool reads, so this pair does not
  // round-trip. StringConverter writes the digit 1 and does, which matters when choosing how to
  // store a flag.
  EXPECT_FALSE(StringToBool(BoolToString(true)));
  EXPECT_EQ(StringConverter<bool>::ToString(true), L"1");
  EXPECT_TRUE(StringConverter<bool>::FromString(StringConverter<bool>::ToString(true)));
}

// The accepted form is 36 characters, with hyphens after 8, 12, 16 and 20 hex digits. Anything
// else gives the nil uuid instead of an exception.
TEST(StringConversionTest, UuidsReadInEitherCaseAndWriteLowerCase) {
  const std::wstring upper = L"01234567-89AB-CDEF-0123-456789ABCDEF";
  const boost::uuids::uuid id = StringToUuid(upper);
  EXPECT_FALSE(id.is_nil());
  // The bytes follow the text: the first two hex digits are data[0] and the last two are data[15],
  // with no swapping inside the groups.
  EXPECT_EQ(id.data[0], 0x01);
  EXPECT_EQ(id.data[15], 0xEF);
  EXPECT_EQ(UuidToString(id), L"01234567-89ab-cdef-0123-456789abcdef");
  EXPECT_EQ(StringToUuid(L"01234567-89ab-cdef-0123-456789abcdef"), id);
  EXPECT_EQ(StringConverter<boost::uuids::uuid>::ToString(id), UuidToString(id));
  // Each entry breaks one rule: braces, no hyphens, a leading blank, a digit too few, a digit too
  // many, a misplaced first hyphen at the right length, a letter beyond F, and no text at all.
  const wchar_t* kRefused[] = {
      L"{01234567-89AB-CDEF-0123-456789ABCDEF}", L"0123456789ABCDEF0123456789ABCDEF",
      L" 01234567-89AB-CDEF-0123-456789ABCDEF",  L"01234567-89AB-CDEF-0123-456789ABCDE",
      L"01234567-89AB-CDEF-0123-456789ABCDEFA",  L"0123456-789AB-CDEF-0123-456789ABCDEF",
      L"01234567-89AB-CDEF-0123-456789ABCDEG",   L""};
  for (const wchar_t* t : kRefused) {
    EXPECT_TRUE(StringToUuid(t).is_nil()) << t;
    EXPECT_FALSE(Lexical<boost::uuids::uuid>(t).has_value()) << t;
  }
}

TEST(StringConversionTest, IntegerWriters) {
  EXPECT_EQ(IntToString(0), L"0");
  EXPECT_EQ(IntToString(-42), L"-42");
  // INT_MIN has no positive counterpart in int, so a writer that negated the number before taking
  // its digits would overflow here.
  EXPECT_EQ(IntToString(INT_MIN), L"-2147483648");
  EXPECT_EQ(UIntToString(4294967295u), L"4294967295");
  EXPECT_EQ(UShortToString(65535), L"65535");
  EXPECT_EQ(StringConverter<int>::ToString(-5), L"-5");
  EXPECT_EQ(StringConverter<unsigned int>::ToString(7u), L"7");
}

TEST(StringConversionTest, DoubleToStringWithAndWithoutDecimals) {
  struct Case {
    double value;
    int decimals;
    bool trim;
    const wchar_t* text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // With decimals of 0 or more, 1e60 and infinity are written as ten thousand million, but large
  // negative values get no such ceiling. With -1 the text has up to 16 significant digits and may
  // use an exponent. A text longer than 255 characters is replaced by an empty one: 1.0 with 254
  // decimals needs 1 + 1 + 254 = 256.
  const Case kCases[] = {
      {2.5, 2, false, L"2.50"},
      {2.5, 2, true, L"2.5"},
      {2.0, 2, true, L"2"},
      {0.001, 2, true, L"0"},
      {5.0, 0, true, L"5"},
      {1e60, 2, false, L"10000000000.00"},
      {inf, 1, false, L"10000000000.0"},
      {-inf, 1, false, L"-inf"},
      {-1e60, 0, false, L"-999999999999999949387135297074018866963645011013410073083904"},
      {0.1, -1, false, L"0.1"},
      {1.0 / 3.0, -1, true, L"0.3333333333333333"},
      {1e20, -1, false, L"1e+20"},
      {123456789012345678.0, -1, false, L"1.234567890123457e+17"},
      {-1e300, 2, false, L""},  // would need 305 characters
      {1.0, 300, false, L""},
      {1.0, 254, false, L""},  // 256 characters
      {1.0, INT_MAX, false, L""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DoubleToString(c.value, c.decimals, c.trim), c.text)
        << c.value << " " << c.decimals << " " << c.trim;
  }
  // 255 characters is the longest text.
  EXPECT_EQ(DoubleToString(1.0, 253, false), L"1." + std::wstring(253, L'0'));
  // The text of full length is built and then trimmed: all 253 zeros go, and the bare point after
  // them.
  EXPECT_EQ(DoubleToString(1.0, 253, true), L"1");
}

TEST(StringConversionTest, FloatToStringShortForm) {
  struct Case {
    double value;
    int decimals;
    bool short_form;
    const wchar_t* text;
  };
  // The short form has six significant digits at most, so 1234567.891 becomes 1.23457e+06, yet it
  // still honours the decimals: 3.14159 with two gives 3.14. Decimals of -1 also give six digits,
  // where DoubleToString keeps sixteen. The length limit applies before shortening: 1.0 with 300
  // decimals is empty although its short form would be a single digit.
  const Case kCases[] = {
      {3.14159, 2, true, L"3.14"},
      {1234567.891, 2, false, L"1234567.89"},
      {1234567.891, 2, true, L"1.23457e+06"},
      {2.0, 3, true, L"2"},
      {0.1, -1, false, L"0.1"},
      {1234567.0, -1, false, L"1.23457e+06"},
      {1e60, 1, false, L"10000000000.0"},
      {1.0, 300, true, L""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FloatToString(c.value, c.decimals, c.short_form), c.text)
        << c.value << " " << c.decimals << " " << c.short_form;
  }
}

TEST(StringConversionTest, FixedStringsAndTrailingZeros) {
  // The old content shows that the output parameter is replaced and not appended to.
  std::wstring out = L"old";
  DoubleToFixedString(3.14159, out, 2);
  EXPECT_EQ(out, L"3.14");
  DoubleToFixedString(1e20, out, 0);
  EXPECT_EQ(out, L"100000000000000000000");

  struct Case {
    const wchar_t* before;
    const wchar_t* after;
  };
  // Zeros go only when they follow a decimal point, so L"100" stays whole. A point left bare goes
  // too, as in L"2.000" to L"2", unless it is the first character: L".0" becomes L"." and not an
  // empty text.
  const Case kCases[] = {
      {L"1.500", L"1.5"}, {L"2.000", L"2"}, {L"0.000", L"0"},      {L"-0.00", L"-0"},
      {L"10.0", L"10"},   {L"100", L"100"}, {L"100.50", L"100.5"}, {L"0.", L"0"},
      {L".0", L"."},      {L"", L""},       {L".", L"."},          {L"1.05", L"1.05"}};
  for (const auto& c : kCases) {
    std::wstring s = c.before;
    TrimTrailingZeros(s);
    EXPECT_EQ(s, c.after) << c.before;
    EXPECT_EQ(s.size(), std::wcslen(c.after)) << c.before;
    // The overload for a character array edits in place. The zero-filled buffer and the copy limit
    // of 15 guarantee a terminator.
    wchar_t buffer[16] = {};
    std::wcsncpy(buffer, c.before, 15);
    TrimTrailingZeros(buffer);
    EXPECT_EQ(std::wstring(buffer), c.after) << c.before;
  }
  // The cast selects the pointer overload, since a plain nullptr could mean either. A null pointer
  // has to be ignored, and returning from the call is the whole check.
  TrimTrailingZeros(static_cast<wchar_t*>(nullptr));
}

// StringConverter neither trims nor falls back through double: L" 1" is 0.0 here but 1.0 for
// StringToDouble, and L"1.5" as an int is 0 where StringToInt would give 1.
TEST(StringConversionTest, StringConverterUsesTheWholeTextUncut) {
  EXPECT_EQ(StringConverter<double>::FromString(L" 1"), 0.0);
  EXPECT_EQ(StringConverter<double>::FromString(L"1.5"), 1.5);
  EXPECT_EQ(StringConverter<int>::FromString(L"1.5"), 0);
  EXPECT_EQ(StringConverter<int>::FromString(L"-12"), -12);
  EXPECT_EQ(StringConverter<unsigned short>::FromString(L"70000"), 0);
  EXPECT_EQ(StringConverter<float>::FromString(L"1e39"), 0.0f);
  EXPECT_EQ(StringConverter<std::wstring>::FromString(L" any text "), L" any text ");
  EXPECT_TRUE(StringConverter<boost::uuids::uuid>::FromString(L"x").is_nil());

  struct Case {
    double value;
    const wchar_t* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Doubles are written with 17 significant digits and floats with 9, enough to read the same
  // value back; that is why 0.1 shows its tail. The sign of a NaN is kept.
  const Case kDoubles[] = {{0.1, L"0.10000000000000001"},
                           {1.5, L"1.5"},
                           {1e20, L"1e+20"},
                           {nan, L"nan"},
                           {-nan, L"-nan"},
                           {inf, L"inf"},
                           {-inf, L"-inf"}};
  for (const auto& c : kDoubles) EXPECT_EQ(StringConverter<double>::ToString(c.value), c.text);
  EXPECT_EQ(StringConverter<float>::ToString(0.1f), L"0.100000001");
}

// Makes a global locale whose numbers group digits as `grouping` says, with `separator`,
// and restores the previous one when it goes.
class ScopedGroupingLocale {
 public:
  // std::locale::global hands back the locale it replaces, which old_ keeps for the destructor.
  // The new locale owns the Grouping object and deletes it with its last copy, so there is no
  // delete here.
  ScopedGroupingLocale(std::string grouping, wchar_t separator)
      : old_(std::locale::global(
            std::locale(std::locale::classic(), new Grouping(std::move(grouping), separator)))) {}
  // Guards have to end in the reverse order of their making, or an older locale would be put back
  // too early. Block scope ensures this.
  ~ScopedGroupingLocale() { std::locale::global(old_); }
  // A copy would restore the old locale a second time, at some later moment.
  ScopedGroupingLocale(const ScopedGroupingLocale&) = delete;
  ScopedGroupingLocale& operator=(const ScopedGroupingLocale&) = delete;

 private:
  // Overrides the separator and the group sizes and nothing else, so the decimal point stays the
  // default '.' of numpunct.
  struct Grouping : std::numpunct<wchar_t> {
    Grouping(std::string grouping, wchar_t separator)
        : grouping_(std::move(grouping)), separator_(separator) {}
    wchar_t do_thousands_sep() const override { return separator_; }
    // Each character is a group size given as a number, counted from the last digit, and the last
    // size repeats.
    std::string do_grouping() const override { return grouping_; }
    std::string grouping_;
    wchar_t separator_;
  };
  std::locale old_;
};

TEST(GroupingLocaleTest, IntegerWritersInsertTheLocalesSeparator) {
  // Must come before the writers, which pick up the global locale when they are called.
  const ScopedGroupingLocale locale("\3", L',');
  EXPECT_EQ(UIntToString(1234567u), L"1,234,567");
  EXPECT_EQ(UShortToString(65535), L"65,535");
  EXPECT_EQ(StringConverter<int>::ToString(-1234), L"-1,234");
  EXPECT_EQ(IntToString(1234567), L"1234567");  // never grouped
}

// The integer readers take the separator only where the grouping puts one, counted from the
// last digit (the leftmost group may be shorter), as the floating-point reader does.
TEST(GroupingLocaleTest, IntegerReadersTakeSeparatorsOnlyWhereTheGroupingPutsThem) {
  struct Case {
    std::string grouping;
    wchar_t separator;
    const wchar_t* text;
    bool accepted;
    long long value;  // when accepted
  };
  const std::string kThrees = "\3";
  const std::string kIndian = "\3\2";         // 12,34,567
  // The value 0x7F is CHAR_MAX where char is signed, which numpunct takes as "no further
  // grouping". So 1234,567 is right and 1,234,567 is not.
  const std::string kFirstOnly("\3\x7F", 2);  // one group of three, then no more separators
  // Refused texts carry the value 0. In the grouping of 3 then 2, 4,29,49,67,295 has 295 last,
  // then pairs, then a shorter leftmost group; 42949,67,295 fails because its leftmost group is
  // longer than two.
  const Case kCases[] = {
      {kThrees, L',', L"1,000", true, 1000},
      {kThrees, L',', L"1,000,000", true, 1000000},
      {kThrees, L',', L"100,000", true, 100000},
      {kThrees, L',', L"0,001", true, 1},
      {kThrees, L',', L"-1,234", true, -1234},
      {kThrees, L',', L"+1,234", true, 1234},
      {kThrees, L',', L" 4,294,967,295 ", true, 4294967295},
      {kThrees, L',', L"1234567", true, 1234567},  // no separator at all
      {kThrees, L',', L"1000,000", false, 0},
      {kThrees, L',', L"1,0000", false, 0},
      {kThrees, L',', L"1,00", false, 0},
      {kThrees, L',', L"12,34", false, 0},
      {kThrees, L',', L"1,,000", false, 0},
      {kThrees, L',', L",100", false, 0},
      {kThrees, L',', L"1,000,", false, 0},
      {kThrees, L',', L"-,100", false, 0},
      {kThrees, L',', L"1,000,00", false, 0},
      {kIndian, L',', L"4,29,49,67,295", true, 4294967295},
      {kIndian, L',', L"12,34,567", true, 1234567},
      {kIndian, L',', L"1,00,000", true, 100000},
      {kIndian, L',', L"10,000", true, 10000},
      {kIndian, L',', L"42949,67,295", false, 0},
      {kIndian, L',', L"100,000", false, 0},
      {kIndian, L',', L"1,234,567", false, 0},
      {kIndian, L',', L"1,23,4567", false, 0},
      {kFirstOnly, L',', L"1234,567", true, 1234567},
      {kFirstOnly, L',', L"1,234,567", false, 0},
      {kFirstOnly, L',', L"1,23", false, 0},
      {kThrees, L'\u00A0', L"65\u00A0535", true, 65535},
      {kThrees, L'\u00A0', L"6\u00A05535", false, 0},
      {kThrees, L'\u00A0', L"65,535", false, 0},  // a comma is no separator here
  };
  for (const auto& c : kCases) {
    // Made anew in each round, so the previous case's locale is put back before the next one is
    // set.
    const ScopedGroupingLocale locale(c.grouping, c.separator);
    const std::wstring text = c.text;
    // The floating-point reader of the standard library is the judge of the positions.
    EXPECT_EQ(IsNumber(text), c.accepted) << c.text;
    const long long v = c.accepted ? c.value : 0;
    const auto fits = [&](long long lo, long long hi) { return v >= lo && v <= hi; };
    // Refused and out of range differ for this reader: 1000,000 gives 0, while the accepted
    // 4,294,967,295 does not fit an int and gives INT_MIN.
    EXPECT_EQ(StringToInt(text), fits(INT_MIN, INT_MAX) ? v : (c.accepted ? INT_MIN : 0)) << c.text;
    // Negative values whose magnitude fits wrap around: -1,234 becomes 4294967296 - 1234 =
    // 4294966062.
    EXPECT_EQ(StringToUInt(text), fits(0, UINT_MAX) ? static_cast<unsigned int>(v)
                                  : fits(-static_cast<long long>(UINT_MAX), -1)
                                      ? static_cast<unsigned int>(v)
                                      : 0u)
        << c.text;
    // The same wrap in 16 bits turns -1,234 into 65536 - 1234 = 64302, while 1,234,567 is too
    // large and gives 0.
    EXPECT_EQ(StringToUShort(text), fits(-65535, 65535) ? static_cast<unsigned short>(v) : 0)
        << c.text;
    // The lexical conversions without trimming read the same forms.
    if (text.front() != L' ') {
      // No fallback through double in this converter, so an accepted number beyond int gives 0
      // here and not the INT_MIN of StringToInt.
      EXPECT_EQ(StringConverter<int>::FromString(text), fits(INT_MIN, INT_MAX) ? v : 0) << c.text;
      EXPECT_EQ(StringConverter<unsigned int>::FromString(text), StringToUInt(text)) << c.text;
      EXPECT_EQ(StringConverter<unsigned short>::FromString(text), StringToUShort(text)) << c.text;
    }
  }
}

}  // namespace
