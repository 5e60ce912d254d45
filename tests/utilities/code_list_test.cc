/*
 * Checks how lists such as "A-1~A-3,B-2" are written out code by code, and how text is cut into
 * pieces. Tables hold the small cases, while generated texts of millions of characters probe the
 * length bound from both sides. ExpandCodeList changes its argument in place, so the tests hand it
 * a copy and, after a refusal, compare that copy with the source. ExpandCodeRange handles a single
 * item and returns its result.
 */
#include "utilities/code_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utilities/string_conversion.h"

namespace {

using Qarnel::Utilities::CodeListTooLong;
using Qarnel::Utilities::ExpandCodeList;
using Qarnel::Utilities::ExpandCodeRange;
using Qarnel::Utilities::kMaxExpandedCodeListLength;
using Qarnel::Utilities::TokenizeString;

TEST(CodeListTest, ExpandsRangesByPosition) {
  struct Case {
    const wchar_t* before;
    const wchar_t* after;
  };
  // The rows fix the odd cases. Codes take the start's prefix, so "A-8~B-11" stays with A, and
  // leading zeros go. A part without a usable number counts as 0: "A-1~3" runs from 1 to 0 and
  // gives nothing, while "A-0~3" gives "A-0". A range that gives nothing at the end also takes the
  // comma before it, but an empty plain item keeps its comma.
  const Case kCases[] = {
      {L"A-1~A-3,B-2", L"A-1,A-2,A-3,B-2"},
      {L"A-01~A-03", L"A-1,A-2,A-3"},
      {L"A-8~B-11", L"A-8,A-9,A-10,A-11"},
      {L"A-5~A-5", L"A-5"},
      {L"A-3~A-1", L""},
      {L"B-2,A-3~A-1", L"B-2"},
      {L"A-1~A-3,,B", L"A-1,A-2,A-3,,B"},
      {L"", L""},
      {L",", L","},
      {L"A-1.9~A-3", L"A-1,A-2,A-3"},
      {L"A-~A-2", L"A-0,A-1,A-2"},
      {L"A--2~A-0", L"A--2,A--1,A-0"},
      {L"A-1~3", L""},
      {L"A-0~3", L"A-0"},
      {L"1~A-3", L""},
      {L"1~3", L"0"},
      {L"A-B-1~A-B-3", L"A-0"},
      {L"A- 1 ~A- 2", L"A-1,A-2"},
      {L" A-1~A-2", L" A-1, A-2"},  // a blank before the "-" belongs to the prefix
      {L"中-9~中-11,x", L"中-9,中-10,中-11,x"},
      {L"A-2147483646~A-2147483647", L"A-2147483646,A-2147483647"},
      {L"A-2147483647~A-2147483647", L"A-2147483647"},
      {L"A--2147483648~A--2147483647", L"A--2147483648,A--2147483647"},
  };
  for (const auto& c : kCases) {
    std::wstring codes = c.before;
    ExpandCodeList(codes);
    EXPECT_EQ(codes, c.after) << c.before;
  }
}

TEST(CodeListTest, CodesAreWrittenAsIntToStringWritesThem) {
  // The lowest int is written as a subtraction because 2147483648 does not fit an int literal.
  for (int k : {0, 7, -7, 10, 99, 100, 2147483647, -2147483647 - 1}) {
    const std::wstring n = Qarnel::Utilities::IntToString(k);
    // Equal ends give one code, so for -7 the item "C--7~C--7" must come back as "C--7,".
    EXPECT_EQ(ExpandCodeRange(L"C-" + n + L"~C-" + n), L"C-" + n + L",") << k;
  }
}

TEST(CodeListTest, RangeItemGivesEachCodeWithAComma) {
  // The comma after the last code stays here; ExpandCodeList drops it at the end of a list.
  EXPECT_EQ(ExpandCodeRange(L"X-1~X-3"), L"X-1,X-2,X-3,");
  EXPECT_EQ(ExpandCodeRange(L"X-3~X-1"), L"");
}

TEST(CodeListTest, RefusesListsThatGrowPastTheBound) {
  // In the third text a range of 300,001 codes takes 2,588,899 characters with its commas. One
  // stays below the bound of 4,194,304, but two reach 5,177,798.
  const wchar_t* kHuge[] = {
      L"A-1~A-2147483647", L"A--2147483648~A-2147483647",
      L"A-0~A-300000,B-0~B-300000,C-0~C-300000",  // each range fits, together they do not
  };
  for (const wchar_t* text : kHuge) {
    std::wstring codes = text;
    EXPECT_THROW(ExpandCodeList(codes), CodeListTooLong) << text;
    EXPECT_EQ(codes, text) << "left as it was";
  }
  // The refusal must also be catchable as std::length_error.
  EXPECT_THROW(ExpandCodeRange(L"A-0~A-2147483647"), std::length_error);
  // A long prefix reaches the bound with few codes.
  std::wstring prefix(100000, L'P');
  // Each code is over 100,000 characters long, so the 42nd of the 100 codes already passes the
  // bound.
  std::wstring codes = prefix + L"-1~-100";
  EXPECT_THROW(ExpandCodeList(codes), CodeListTooLong);

  // Just below the bound still expands.
  std::wstring big = L"A-0~A-99999";
  ExpandCodeList(big);
  EXPECT_LT(big.size(), kMaxExpandedCodeListLength);
  EXPECT_EQ(big.substr(big.size() - 8), L",A-99999");
}

// The bound counts only what the ranges add: a plain item never makes the list longer.
TEST(CodeListTest, PlainListsAreAcceptedAtAndPastTheBound) {
  const std::wstring kItem = std::wstring(63, L'C') + L',';  // few items, so the test stays fast
  auto plain_list = [&](std::size_t length) {
    std::wstring list;
    while (list.size() + kItem.size() < length) list += kItem;
    // The loop stops with 1 to 64 characters still to fill, so the list gets its exact length and
    // its last item is never empty.
    list.append(length - list.size(), L'Z');
    return list;
  };
  for (std::size_t length : {kMaxExpandedCodeListLength - 1, kMaxExpandedCodeListLength,
                             kMaxExpandedCodeListLength + 1, 2 * kMaxExpandedCodeListLength}) {
    const std::wstring list = plain_list(length);
    std::wstring codes = list;
    ASSERT_NO_THROW(ExpandCodeList(codes)) << length;
    // Comparing inside EXPECT_TRUE keeps a failure from printing millions of characters.
    EXPECT_TRUE(codes == list) << length << ": a plain list comes back as it was";
  }
  for (std::size_t length : {kMaxExpandedCodeListLength, kMaxExpandedCodeListLength + 1}) {
    std::wstring codes = plain_list(length) + L",";
    ExpandCodeList(codes);
    EXPECT_EQ(codes.size(), length + 1) << "an empty last item keeps its comma";
  }
}

TEST(CodeListTest, RangesMayAddExactlyTheBound) {
  // 8 codes of a prefix of 524,286 characters, each with one digit and a comma: 2^22.
  const std::wstring prefix = std::wstring(524285, L'P') + L'-';
  // The end is just "-7", because the codes take their prefix from the start.
  const std::wstring at_bound = prefix + L"0~-7";
  const std::wstring range = ExpandCodeRange(at_bound);
  EXPECT_EQ(range.size(), kMaxExpandedCodeListLength);
  EXPECT_EQ(range.substr(range.size() - 4), L"P-7,");

  std::wstring codes = at_bound;
  ASSERT_NO_THROW(ExpandCodeList(codes));
  EXPECT_EQ(codes.size(), kMaxExpandedCodeListLength - 1);  // the final comma goes

  // Plain items around it do not count.
  const std::wstring plain = std::wstring(kMaxExpandedCodeListLength, L'Q');
  codes = plain + L"," + at_bound + L"," + plain;
  ASSERT_NO_THROW(ExpandCodeList(codes));
  // The first plain item and its comma give the bound plus 1, the range with its eight commas
  // gives the bound, and the last plain item gives it once more.
  EXPECT_EQ(codes.size(), 3 * kMaxExpandedCodeListLength + 1);
  EXPECT_TRUE(codes.compare(0, plain.size() + 1, plain + L",") == 0);

  // One code more, or one character more per code, is past the bound.
  const std::wstring kPast[] = {prefix + L"0~-8", L"X" + prefix + L"0~-7",
                                at_bound + L"," + L"A-1~A-1"};
  // The excess is a ninth code of 524,288 characters, then one character in each of 8 codes, then
  // the 4 characters of "A-1,".
  for (const std::wstring& text : kPast) {
    std::wstring refused = text;
    EXPECT_THROW(ExpandCodeList(refused), CodeListTooLong) << text.size();
    EXPECT_TRUE(refused == text) << "left as it was";
  }
  EXPECT_THROW(ExpandCodeRange(prefix + L"0~-8"), CodeListTooLong);
}

TEST(CodeListTest, TokenizeKeepsNonEmptyRunsAndEarlierItems) {
  struct Case {
    const wchar_t* text;
    const wchar_t* delimiters;
    std::vector<std::wstring> pieces;
  };
  const Case kCases[] = {
      {L",a,,b,", L",", {L"a", L"b"}},
      {L"a;b,c", L",;", {L"a", L"b", L"c"}},
      {L"abc", L"", {L"abc"}},
      {L"", L"", {}},
      {L"", L",", {}},
      {L",,,", L",", {}},
      {L"one", L",", {L"one"}},
  };
  for (const auto& c : kCases) {
    // The item already in the vector shows that TokenizeString appends and does not clear.
    std::vector<std::wstring> out = {L"earlier"};
    TokenizeString(c.text, out, c.delimiters);
    std::vector<std::wstring> expected = {L"earlier"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(out, expected) << c.text;
  }
}

}  // namespace
