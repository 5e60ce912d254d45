/*
 * Checks CString's construction, element access, comparison, formatting, cutting and replacing.
 * The cases centre on the edges: null pointers, embedded zeros, counts and positions outside the
 * text, and empty search strings. Most of these give an empty or clipped result; reading a
 * character outside the text throws instead.
 */
#include "platform/cstring.h"

#include <gtest/gtest.h>

#include "platform/atl_exception.h"

namespace {

TEST(CStringTest, BuildsFromPointersCountsAndCharacters) {
  EXPECT_TRUE(CString(static_cast<const wchar_t*>(nullptr)).IsEmpty());
  // From a bare pointer the text ends at the first zero, giving length 2; with a count of 4 the
  // zero is kept and 'c' sits at index 3.
  const wchar_t with_nul[] = {L'a', L'b', 0, L'c', 0};
  EXPECT_EQ(CString(with_nul).GetLength(), 2);
  const CString counted(with_nul, 4);
  EXPECT_EQ(counted.GetLength(), 4);
  EXPECT_EQ(counted.GetAt(3), L'c');
  EXPECT_TRUE(CString(with_nul, -1).IsEmpty());
  EXPECT_EQ(CString(L'x', 3), L"xxx");
  CString s = L"abc";
  s = static_cast<const wchar_t*>(nullptr);
  EXPECT_TRUE(s.IsEmpty());
  // An empty string still points at a terminator, so its pointer can be passed on without a null
  // test.
  EXPECT_NE(static_cast<const wchar_t*>(s), nullptr);
  EXPECT_EQ(*s.GetString(), L'\0');
  s = L"中文";
  s = s.GetString() + 1;  // assignment from a pointer into the string itself
  EXPECT_EQ(s, L"文");
}

TEST(CStringTest, GetAtOutsideTheTextThrowsInvalidArgument) {
  const CString s = L"ab";
  EXPECT_EQ(s[1], L'b');
  EXPECT_EQ(s[std::size_t{0}], L'a');
  EXPECT_THROW(s[std::size_t{2}], CAtlException);
  // -1 becomes the largest size_t and must be refused, not wrapped back to a valid index.
  EXPECT_THROW(s[static_cast<std::size_t>(-1)], CAtlException);
  // Index 2 equals the length: the terminator is not readable this way.
  for (int index : {-1, 2, 100}) {
    try {
      s.GetAt(index);
      ADD_FAILURE() << index;
    } catch (const CAtlException& e) {
      EXPECT_EQ(e.m_hr, E_INVALIDARG) << index;
    }
  }
}

TEST(CStringTest, ComparesCodePointsAndFoldsOnlyAsciiLetters) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int exact;
    int no_case;
  };
  // '_' against "A" shows that folding goes to lower case: 5F is above 41 but below 61, so the
  // sign flips from 1 to -1. The accented pair keeps its order in both columns because it is not
  // ASCII.
  const Case kCases[] = {
      {L"abc", L"abc", 0, 0},      {L"abc", L"ABC", 1, 0},
      {L"ab", L"abc", -1, -1},     {L"", L"", 0, 0},
      {L"Name", L"name", -1, 0},   {L"\u00C9", L"\u00E9", -1, -1},
      {L"_", L"a", -1, -1},        {L"_", L"A", 1, -1},  // '_' lies between 'Z' and 'a'
      {L"\U0001F600", L"z", 1, 1}, {L"中", L"中", 0, 0},
  };
  // The table holds signs only, so the size of a result does not matter.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const auto& c : kCases) {
    const CString a = c.a;
    EXPECT_EQ(sign(a.Compare(c.b)), c.exact) << c.a << " " << c.b;
    EXPECT_EQ(sign(a.CompareNoCase(c.b)), c.no_case) << c.a << " " << c.b;
    EXPECT_EQ(sign(a.CompareNoCase(CString(c.b))), c.no_case) << c.a << " " << c.b;
  }
  EXPECT_EQ(CString(L"a").Compare(nullptr), 1);
  EXPECT_TRUE(CString(L"a") == L"a");
  EXPECT_TRUE(L"a" != CString(L"b"));
}

TEST(CStringTest, FormatUsesTheWindowsMeaningOfPercentS) {
  struct Case {
    CString got;
    const wchar_t* expected;
  };
  auto fmt = [](const wchar_t* f, auto... args) {
    CString s;
    s.Format(f, args...);
    return s;
  };
  // Here %s and %c take wide arguments, whereas standard wide printf takes %s as narrow; %hs and
  // %S ask for narrow text. A precision counts characters, so %.2s cuts "wide" to "wi".
  const Case kCases[] = {
      {fmt(L"解析失败：%s 位置：%u行,%u列", L"未关闭", 1u, 7u), L"解析失败：未关闭 位置：1行,7列"},
      {fmt(L"\"%s\"", L"a\"b"), L"\"a\"b\""},
      {fmt(L"[%5d|%-4x|%04X]", 42, 255, 0xab), L"[   42|ff  |00AB]"},
      {fmt(L"%c%lc%hs%.2s", L'中', L'x', "narrow", L"wide"), L"中xnarrowwi"},
      {fmt(L"%d%%", -5), L"-5%"},
      {fmt(L"%f", 2.5), L"2.500000"},
      {fmt(L"%ls|%S", L"w", "n"), L"w|n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.got, c.expected) << c.expected;
}

TEST(CStringTest, FormatGrowsForLongResults) {
  const std::wstring long_text(100000, L'字');
  CString s;
  s.Format(L"<%s>", long_text.c_str());
  // 100,000 characters plus the two brackets, with both ends checked for truncation.
  ASSERT_EQ(s.GetLength(), 100002);
  EXPECT_EQ(s.GetAt(0), L'<');
  EXPECT_EQ(s.GetAt(100001), L'>');
  s.AppendFormat(L"%d", 7);
  EXPECT_EQ(s.Right(2), L">7");
  // A narrow argument the C locale cannot decode fails the format: the text becomes empty.
  s.Format(L"%hs", "\xD6\xD0");
  EXPECT_TRUE(s.IsEmpty());
}

TEST(CStringTest, ConcatenatesAndCutsPieces) {
  CString s = L"ab";
  s += L"c";
  s += CString(L"d");
  s += L'e';
  EXPECT_EQ(s, L"abcde");
  EXPECT_EQ(L"<" + s + L">", L"<abcde>");
  EXPECT_EQ(s + L'!', L"abcde!");
  EXPECT_EQ(s.Left(2), L"ab");
  // Counts past the end are clipped, a start past the end gives empty text, and a negative start
  // is taken as 0 with the count unchanged.
  EXPECT_EQ(s.Left(99), L"abcde");
  EXPECT_EQ(s.Right(2), L"de");
  EXPECT_EQ(s.Mid(3), L"de");
  EXPECT_EQ(s.Mid(1, 2), L"bc");
  EXPECT_EQ(s.Mid(9), L"");
  EXPECT_EQ(s.Mid(-2, 2), L"ab");
  EXPECT_EQ(s.Find(L'c'), 2);
  EXPECT_EQ(s.Find(L"cd"), 2);
  EXPECT_EQ(s.Find(L'a', 1), -1);
  EXPECT_EQ(s.Find(L"zz"), -1);
}

TEST(CStringTest, ReplaceScansLeftToRightWithoutOverlap) {
  struct Case {
    const wchar_t* text;
    const wchar_t* from;
    const wchar_t* to;
    const wchar_t* expected;
    int count;
  };
  // After a match the scan resumes behind it in the original text. In "aaa" the match of "aa" at 0
  // leaves a single 'a', giving "ba" and a count of 1. Inserted text is not scanned again, so
  // replacing "a" by "aa" ends after three. An empty search string matches nothing.
  const Case kCases[] = {
      {L"a<QUOT>b<QUOT>", L"<QUOT>", L"\"", L"a\"b\"", 2},
      {L"aaa", L"aa", L"b", L"ba", 1},
      {L"aaa", L"a", L"aa", L"aaaaaa", 3},
      {L"abc", L"", L"x", L"abc", 0},
      {L"abc", L"b", L"", L"ac", 1},
      {L"abc", L"z", L"x", L"abc", 0},
  };
  for (const auto& c : kCases) {
    CString s = c.text;
    EXPECT_EQ(s.Replace(c.from, c.to), c.count) << c.text;
    EXPECT_EQ(s, c.expected) << c.text;
  }
  CString s = L"a.b.c";
  EXPECT_EQ(s.Replace(L'.', L'/'), 2);
  EXPECT_EQ(s, L"a/b/c");
}

}  // namespace
