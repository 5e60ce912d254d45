/*
 * Pins the mapping between file-system byte strings and wide text. Well-formed UTF-8 decodes to
 * its characters, and a byte outside it becomes 0xDC00 plus its value, so the way back restores
 * the exact bytes. A fixed table checks both directions, an exhaustive and a random sweep check
 * the round trip alone, and the last test compares with the plain UTF-8 codec.
 */
#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/unicode.h"

namespace {

using platform::PathFromBytes;
using platform::PathToBytes;

std::wstring Wide(std::initializer_list<unsigned> code_points) {
  std::wstring out;
  for (unsigned c : code_points) out.push_back(static_cast<wchar_t>(c));
  return out;
}

TEST(PathTextTest, BytesThatAreNotUtf8BecomeEscapesAndComeBack) {
  struct Case {
    std::string bytes;
    std::wstring wide;
  };
  // For example 0xFF gives 0xDC00 + 0xFF = 0xDCFF. A sequence cut short gives one escape per byte,
  // and the '/' behind it stays a separator.
  const Case kCases[] = {
      {"", L""},
      {"/tmp/a b", L"/tmp/a b"},
      {"/opt/\xE4\xB8\xAD\xE6\x96\x87/", L"/opt/中文/"},
      {"\xF0\x9F\x98\x80", L"\U0001F600"},
      {"\xFF", Wide({0xDCFF})},
      {"a\x80z", Wide({'a', 0xDC80, 'z'})},
      {"\xE4\xB8", Wide({0xDCE4, 0xDCB8})},                          // cut short
      {"\xE4\xB8/", Wide({0xDCE4, 0xDCB8, '/'})},                    // cut short before ASCII
      {"\xC0\xAF", Wide({0xDCC0, 0xDCAF})},                          // overlong '/'
      {"\xED\xA0\x80", Wide({0xDCED, 0xDCA0, 0xDC80})},              // an encoded surrogate
      {"\xED\xB2\x80", Wide({0xDCED, 0xDCB2, 0xDC80})},              // an encoded escape
      {"\xF4\x90\x80\x80", Wide({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},  // above U+10FFFF
      {"\xE4\xB8\xAD\xFF\xE6\x96\x87", Wide({0x4E2D, 0xDCFF, 0x6587})},
      {"\xD6\xD0\xCE\xC4", Wide({0xDCD6, 0xDCD0, 0xDCCE, 0xDCC4})},  // GBK bytes of 中文
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PathFromBytes(c.bytes), c.wide) << testing::PrintToString(c.bytes);
    EXPECT_EQ(PathToBytes(c.wide), c.bytes) << testing::PrintToString(c.bytes);
  }
}

TEST(PathTextTest, EveryByteStringComesBackUnchanged) {
  // All texts of one and two bytes, then random ones biased towards UTF-8 lead bytes.
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      const std::string bytes = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(PathToBytes(PathFromBytes(bytes)), bytes) << a << " " << b;
    }
  }
  // The fixed seed repeats the same texts in each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  const unsigned char kPieces[] = {0x41, 0x80, 0xBF, 0xC2, 0xDF, 0xE0, 0xED,
                                   0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x9F};
  for (int i = 0; i < 20000; ++i) {
    std::string bytes;
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) {
      bytes.push_back(static_cast<char>(rng() % 3 == 0 ? rng() % 256 : kPieces[rng() % 14]));
    }
    ASSERT_EQ(PathToBytes(PathFromBytes(bytes)), bytes) << testing::PrintToString(bytes);
  }
}

TEST(PathTextTest, WideTextWithoutEscapesIsItsUtf8) {
  const std::wstring kTexts[] = {L"/home/用户/项目.xml", L"C:x", L"\U0010FFFF", L"\u00E9\u00FF"};
  for (const auto& text : kTexts) {
    EXPECT_EQ(PathToBytes(text), platform::ToUtf8(text));
    EXPECT_EQ(PathFromBytes(PathToBytes(text)), text);
  }
  // What no file-system name can give (other surrogates, values past U+10FFFF) is written as
  // U+FFFD, as the UTF-8 codec writes it.
  EXPECT_EQ(PathToBytes(Wide({'a', 0xD800, 'b'})),
            "a\xEF\xBF\xBD"
            "b");
  // One below 0xDC80, the lowest escape: a byte under 0x80 is valid by itself and needs none.
  EXPECT_EQ(PathToBytes(Wide({0xDC7F})), "\xEF\xBF\xBD");
  EXPECT_EQ(PathToBytes(Wide({0x110000})), "\xEF\xBF\xBD");
}

}  // namespace
