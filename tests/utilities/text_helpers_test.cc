/*
 * Pins down the small text helpers: splitting, replacing, erasing, trimming, case conversion,
 * searching in lists and converting between CString and std::wstring. Much of what the tables hold
 * is edge behaviour that callers can depend on, such as which splitter keeps empty pieces. Output
 * lists are often filled with an old entry first, because some helpers append to them and others
 * replace their content.
 */
#include "utilities/text_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Qarnel::Utilities;  // NOLINT: the toolbox under test
using Texts = std::vector<std::wstring>;

TEST(TextHelpersTest, SplitCStringDropsOnlyATrailingEmptyPiece) {
  struct Case {
    const wchar_t* text;
    Texts pieces;
  };
  // Inner and leading empty pieces stay and one trailing empty piece is dropped, so L"a," gives
  // one piece and L"," gives a single empty one.
  const Case kCases[] = {
      {L"a,b", {L"a", L"b"}}, {L"a,,b", {L"a", L"", L"b"}}, {L",a", {L"", L"a"}}, {L"a,", {L"a"}},
      {L",", {L""}},          {L"abc", {L"abc"}},
  };
  for (const auto& c : kCases) {
    std::vector<CString> out = {CString(L"old")};
    SplitCString(c.text, ',', out);
    Texts got;
    ConvertToWStringVector(out, got);
    EXPECT_EQ(got, c.pieces) << c.text;
  }
  std::vector<CString> out = {CString(L"old")};
  // An empty text leaves the output alone, while any other text in this test replaces the old
  // entry. A caller that reuses a list has to clear it first if it wants no pieces here.
  SplitCString(CString(), ',', out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], L"old");
  // A byte above 0x7F stands for U+FF80 to U+FFFF.
  SplitCString(L"a\uFF80b\u0080c", '\x80', out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], L"b\u0080c");
}

TEST(TextHelpersTest, SplitWStringAndSplitStringKeepEmptyPieces) {
  struct Case {
    const wchar_t* text;
    Texts pieces;
  };
  // Here n separators give n + 1 pieces, so L",," gives three and even an empty text gives one.
  // The pieces are appended after what the list already holds.
  const Case kWCases[] = {{L"a,", {L"a", L""}}, {L"", {L""}}, {L",,", {L"", L"", L""}}};
  for (const auto& c : kWCases) {
    Texts out = {L"old"};
    SplitWString(c.text, out, L',');
    Texts expected = {L"old"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(out, expected) << c.text;
  }
  // The second argument is a set of single separators. Neighbouring ones are not merged: L"a;b,,c"
  // gives an empty piece between b and c.
  const Case kSetCases[] = {
      {L"a;b,,c", {L"a", L"b", L"", L"c"}}, {L"", {L""}}, {L";", {L"", L""}}, {L"abc", {L"abc"}}};
  for (const auto& c : kSetCases) EXPECT_EQ(SplitString(c.text, L",;"), c.pieces) << c.text;
  EXPECT_EQ(SplitString(L"a,b", L""), Texts{L"a,b"});
}

TEST(TextHelpersTest, ReplaceAndEraseFamily) {
  struct Case {
    std::wstring (*op)(const std::wstring&, const std::wstring&, const std::wstring&);
    const wchar_t* text;
    const wchar_t* search;
    const wchar_t* format;
    const wchar_t* expected;
  };
  // In L"aaa" the pattern L"aa" matches at 0 and at 1, so the first and last replacements give ba
  // and ab. Inserted text is not searched again, or replacing a by aa would never end. An empty
  // pattern matches nothing.
  const Case kCases[] = {
      {ReplaceFirstCopy, L"aaa", L"aa", L"b", L"ba"},
      {ReplaceLastCopy, L"aaa", L"aa", L"b", L"ab"},
      {ReplaceAllCopy, L"aaa", L"a", L"aa", L"aaaaaa"},
      {ReplaceAllCopy, L"abc", L"", L"x", L"abc"},
      {ReplaceFirstCopy, L"abc", L"", L"x", L"abc"},
      {ReplaceLastCopy, L"abc", L"z", L"x", L"abc"},
      {ReplaceAllCopy, L"中a中", L"中", L"文", L"文a文"},
  };
  for (const auto& c : kCases) {
    const std::wstring text = c.text;
    EXPECT_EQ(c.op(text, c.search, c.format), c.expected) << c.text << " " << c.search;
    EXPECT_EQ(text, c.text);
  }
  std::wstring s = L"abcabc";
  EXPECT_EQ(EraseFirstCopy(s, L"bc"), L"aabc");
  EXPECT_EQ(EraseLastCopy(s, L"bc"), L"abca");
  EXPECT_EQ(EraseLastCopy(s, L""), L"abcabc");
  EXPECT_EQ(s, L"abcabc");
  // From here the calls edit s in place, and each expected value builds on the one before: abcabc,
  // abca, bca, bcA.
  EraseLast(s, L"bc");
  EXPECT_EQ(s, L"abca");
  EraseFirst(s, L"a");
  EXPECT_EQ(s, L"bca");
  ReplaceAll(s, L"a", L"A");
  EXPECT_EQ(s, L"bcA");
}

TEST(TextHelpersTest, TrimsBySetAndConvertsCase) {
  struct Case {
    void (*op)(std::wstring&, const std::wstring&);
    const wchar_t* text;
    const wchar_t* chars;
    const wchar_t* expected;
  };
  // The characters form a set and not a prefix or suffix: L"xy" strips y, x, x and y from
  // L"yxaxy". An empty set strips nothing, not even blanks.
  const Case kCases[] = {
      {Trim, L"xxaxx", L"x", L"a"},        {TrimLeft, L"xxaxx", L"x", L"axx"},
      {TrimRight, L"xxaxx", L"x", L"xxa"}, {Trim, L"xxx", L"x", L""},
      {TrimLeft, L"xxx", L"x", L""},       {TrimRight, L"xxx", L"x", L""},
      {Trim, L"xax", L"", L"xax"},         {Trim, L"yxaxy", L"xy", L"a"},
  };
  for (const auto& c : kCases) {
    std::wstring s = c.text;
    c.op(s, c.chars);
    EXPECT_EQ(s, c.expected) << c.text;
  }
  const std::wstring text = L"xxaxx";
  EXPECT_EQ(TrimCopy(text, L"x"), L"a");
  EXPECT_EQ(TrimLeftCopy(text, L"x"), L"axx");
  EXPECT_EQ(TrimRightCopy(text, L"x"), L"xxa");
  EXPECT_EQ(text, L"xxaxx");

  const std::wstring lower = L"abc";
  EXPECT_EQ(ToUpperCopy(lower), L"ABC");
  EXPECT_EQ(lower, L"abc");
  EXPECT_EQ(ToLowerCopy(L"ABC"), L"abc");
  std::wstring mixed = L"aB中";
  ToUpper(mixed);
  EXPECT_EQ(mixed, L"AB中");
  ToLower(mixed);
  EXPECT_EQ(mixed, L"ab中");
}

TEST(TextHelpersTest, ScannersPositionsAndConversions) {
  Texts names = {L"n0"}, others = {L"o0"};
  // Capital letters and underscores form name runs and everything else goes to the other list, so
  // L, *2+, W_ and 1 are sorted in turn. Both lists are appended to.
  SplitNameRuns(L"L*2+W_1", names, others);
  EXPECT_EQ(names, (Texts{L"n0", L"L", L"W_"}));
  EXPECT_EQ(others, (Texts{L"o0", L"*2+", L"1"}));
  names.clear();
  others.clear();
  SplitNameRuns(L"Ab", names, others);
  EXPECT_EQ(names, Texts{L"A"});
  EXPECT_EQ(others, Texts{L"b"});
  SplitNameRuns(L"", names, others);
  // An empty text adds no empty runs: the two entries are A and b from the call before.
  EXPECT_EQ(names.size() + others.size(), 2u);

  EXPECT_TRUE(ContainsString(L"", L""));
  EXPECT_TRUE(ContainsString(L"abc", L"bc"));
  EXPECT_FALSE(ContainsString(L"abc", L"BC"));

  const Texts list = {L"a", L"b", L"a"};
  EXPECT_EQ(IndexOfWString(L"a", list), 0);
  EXPECT_EQ(IndexOfWString(L"b", list), 1);
  EXPECT_EQ(IndexOfWString(L"A", list), -1);
  EXPECT_EQ(IndexOfWString(L"a", {}), -1);
  std::vector<CString> clist;
  ConvertToCStringVector(list, clist);
  ASSERT_EQ(clist.size(), 3u);
  EXPECT_EQ(IndexOfCString(L"a", clist), 0);
  EXPECT_EQ(IndexOfCString(L"b", clist), 1);
  EXPECT_EQ(IndexOfCString(L"c", clist), -1);
  EXPECT_EQ(IndexOfCString(L"a", {}), -1);

  CString target = L"old";
  // The result is the target itself, so calls can be chained. The text ends at the first zero
  // character: five characters with a zero in third place become ab.
  EXPECT_EQ(&WStringToCString(std::wstring(L"ab\0cd", 5), target), &target);
  EXPECT_EQ(target, L"ab");
  ConvertToCStringVector({std::wstring(L"x\0y", 3)}, clist);
  ASSERT_EQ(clist.size(), 1u);
  EXPECT_EQ(clist[0].GetLength(), 1);

  struct Case {
    double value;
    const wchar_t* text;
  };
  // There are always 16 digits after the point, padded with zeros, and no exponent for these
  // values.
  const Case kDoubles[] = {
      {1.5, L"1.5000000000000000"}, {-0.25, L"-0.2500000000000000"}, {0.1, L"0.1000000000000000"}};
  for (const auto& c : kDoubles) {
    std::wstring out = L"old";
    DoubleToWString(c.value, out);
    EXPECT_EQ(out, c.text);
  }
}

}  // namespace
