/*
 * Checks the conversions between UTF-8, wide and GBK text against fixed byte sequences, in both
 * directions where a reverse function is used here. Further tests cover characters that GBK lacks,
 * malformed input, embedded zeros and the process locale. The last one surrounds OemToWide's
 * output with guard values to see how far it writes into the caller's buffer.
 */
#include "utilities/code_page_conversion.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace Qarnel::Utilities;  // NOLINT: the functions under test

TEST(CodePageConversionTest, ChineseTextsRoundTripThroughGbk) {
  struct Case {
    std::wstring wide;
    std::string utf8;
    std::string gbk;
  };
  const Case kCases[] = {
      {L"中文", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
      {L"模板管理", "\xE6\xA8\xA1\xE6\x9D\xBF\xE7\xAE\xA1\xE7\x90\x86",
       "\xC4\xA3\xB0\xE5\xB9\xDC\xC0\xED"},
      {L"a1-中", "a1-\xE4\xB8\xAD", "a1-\xD6\xD0"},
      {L"", "", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.gbk);
    EXPECT_EQ(WideToNarrow(c.wide), c.gbk);
    EXPECT_EQ(NarrowToWide(c.gbk), c.wide);
    // WideToAnsi returns an array that the caller owns and must release with delete[], which the
    // unique_ptr does here.
    std::unique_ptr<char[]> ansi(WideToAnsi(c.wide.c_str()));
    EXPECT_EQ(std::string(ansi.get()), c.gbk);
  }
}

TEST(CodePageConversionTest, ChineseCharactersTakeTwoBytes) {
  EXPECT_EQ(WideToNarrow(L"用户工程模板").size(), 12u);
  EXPECT_EQ(NarrowToWide(WideToNarrow(L"用户工程模板")), L"用户工程模板");
}

TEST(CodePageConversionTest, WhatGbkLacksBecomesTheDefaultCharacter) {
  // The literal is split because a hex escape takes in every hex digit that follows: the b would
  // become part of \x80. The four UTF-8 bytes give one question mark, so replacement goes by
  // character, not by byte.
  EXPECT_EQ(Utf8ToAnsi("a\xF0\x9F\x98\x80"
                       "b"),
            "a?b");                                                // U+1F600
  EXPECT_EQ(Utf8ToAnsi("\xE0\xB8\x81\xE4\xB8\xAD"), "?\xD6\xD0");  // U+0E01 then 中
  EXPECT_EQ(WideToNarrow(L"x\u0E01中"), "x?\xD6\xD0");
  std::unique_ptr<char[]> ansi(WideToAnsi(L"\U0001F600"));
  EXPECT_STREQ(ansi.get(), "?");
  // Malformed UTF-8 becomes U+FFFD, which GBK lacks as well.
  EXPECT_EQ(Utf8ToAnsi("a\xFF"
                       "b"),
            "a?b");
  // A GBK lead byte before a byte that is no trail byte becomes U+FFFD.
  EXPECT_EQ(NarrowToWide("a\xD6 b"), L"a\uFFFD b");
}

TEST(CodePageConversionTest, TextsEndAtTheirFirstZero) {
  // The explicit length keeps the zero and the text behind it in the string; without it the
  // constructor itself would stop at "ab".
  EXPECT_EQ(Utf8ToAnsi(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(WideToNarrow(std::wstring(L"ab\0cd", 5)), "ab");
  EXPECT_EQ(NarrowToWide(std::string("ab\0cd", 5)), L"ab");
  std::unique_ptr<char[]> empty(WideToAnsi(L""));
  EXPECT_EQ(empty[0], '\0');
  std::unique_ptr<char[]> null_text(WideToAnsi(nullptr));
  EXPECT_EQ(null_text[0], '\0');
}

TEST(CodePageConversionTest, TheLocaleIsLeftAsItWas) {
  // Copied into a string, because a later setlocale call may overwrite the text behind the
  // returned pointer.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  WideToNarrow(L"中");
  EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), before);
  NarrowToWide("\xD6\xD0");
  EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), before);
}

TEST(CodePageConversionTest, OemToWideStaysWithinTheGivenSize) {
  constexpr wchar_t kGuard = 0x5A5A;
  wchar_t buffer[8];
  auto fill = [&] {
    for (wchar_t& c : buffer) c = kGuard;
  };

  fill();
  EXPECT_EQ(OemToWide(buffer, sizeof buffer, nullptr), buffer);
  for (wchar_t c : buffer) EXPECT_EQ(c, kGuard) << "a null text leaves the buffer untouched";

  fill();
  OemToWide(buffer, sizeof buffer, "");
  for (wchar_t c : buffer) EXPECT_EQ(c, 0) << "an empty text clears size bytes";

  struct Case {
    const char* text;
    int size;  // in bytes
    const wchar_t* expected;
    int untouched_from;  // first unit that must keep the guard
  };
  // The size counts bytes and includes the terminator: room for 4 units cuts "abcdef" to three
  // characters. With 2 bytes more, no further whole character fits where wchar_t has 4 bytes, and
  // the guard check skips the partly covered unit 4.
  const Case kCases[] = {
      {"\xD6\xD0\xCE\xC4", 4 * sizeof(wchar_t), L"中文", 4},
      {"abc", 4 * sizeof(wchar_t), L"abc", 4},
      {"abcdef", 4 * sizeof(wchar_t), L"abc", 4},  // cut to fit, with its terminator
      {"abcdef", 4 * sizeof(wchar_t) + 2, L"abc", 5},
      {"abc", static_cast<int>(sizeof(wchar_t)), L"", 1},
  };
  for (const auto& c : kCases) {
    fill();
    EXPECT_EQ(OemToWide(buffer, c.size, c.text), buffer);
    EXPECT_EQ(std::wstring(buffer), c.expected) << c.text << " " << c.size;
    for (int i = c.untouched_from; i < 8; ++i) EXPECT_EQ(buffer[i], kGuard) << c.text << " " << i;
  }
  fill();
  OemToWide(buffer, 2, "abc");  // less than one wide character: nothing written as text
  EXPECT_EQ(buffer[1], kGuard);
  // Zero and negative sizes need no new fill, since the unit checked afterwards still holds its
  // guard from before.
  OemToWide(buffer, 0, "abc");
  OemToWide(buffer, -5, "abc");
  EXPECT_EQ(buffer[1], kGuard);
}

}  // namespace
