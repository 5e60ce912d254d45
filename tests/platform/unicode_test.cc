/*
 * Pins the conversions between wide text, in which one wchar_t holds a whole code point, and UTF-8
 * and UTF-16. The two encodings treat a lone surrogate differently: UTF-16 carries it through
 * unchanged, while UTF-8 writes U+FFFD in its place. The length functions are checked against the
 * encoders' real output, and malformed UTF-8 is checked for the exact number of replacement
 * characters.
 */
#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Makes strings with zero bytes inside, at which construction from a plain literal would stop.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

TEST(UnicodeTest, Utf16LERoundTripsPairsAndLoneSurrogates) {
  struct Case {
    std::wstring text;
    std::string bytes;
  };
  // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
  // 0x200, give 0xDE00, stored low byte first as 3D D8 00 DE.
  const Case kCases[] = {
      {L"", ""},
      {L"A", Bytes({0x41, 0})},
      {L"中", Bytes({0x2D, 0x4E})},
      {std::wstring(1, 0x1F600), Bytes({0x3D, 0xD8, 0x00, 0xDE})},
      {std::wstring(1, 0xD800), Bytes({0x00, 0xD8})},                 // lone high surrogate
      {std::wstring(1, 0xDC00) + L"x", Bytes({0x00, 0xDC, 'x', 0})},  // lone low surrogate
  };
  for (const auto& c : kCases) {
    std::string out;
    platform::AppendUtf16LE(out, c.text);
    EXPECT_EQ(out, c.bytes) << c.bytes.size();
    EXPECT_EQ(platform::Utf16Length(c.text) * 2, c.bytes.size());
    std::wstring back;
    platform::AppendFromUtf16LE(back, c.bytes.data(), c.bytes.size() / 2);
    EXPECT_EQ(back, c.text);
    // The big-endian form is the same units with their bytes swapped.
    std::string be = c.bytes;
    for (std::size_t i = 0; i + 1 < be.size(); i += 2) std::swap(be[i], be[i + 1]);
    // One wchar_t per unit is always enough, since a pair shrinks to one character. The resize
    // then cuts the text to the count the decoder returns: 2 units of U+1F600 leave 1.
    std::wstring from_be(be.size() / 2, L'\0');
    from_be.resize(platform::DecodeUtf16BE(be.data(), be.size() / 2, from_be.data()));
    EXPECT_EQ(from_be, c.text);
  }
}

TEST(UnicodeTest, Utf16HighSurrogateAtEndStaysOneUnit) {
  // 0xD83D would open a pair, but the text ends before a second half.
  const char16_t units[] = {u'a', 0xD83D};
  EXPECT_EQ(platform::FromUtf16(std::u16string_view(units, 2)),
            std::wstring(L"a") + wchar_t(0xD83D));
}

TEST(UnicodeTest, ValuesBeyondUnicodeBecomeReplacement) {
  std::wstring bad(1, static_cast<wchar_t>(0x110000));
  EXPECT_EQ(platform::ToUtf16(bad), std::u16string(1, 0xFFFD));
  EXPECT_EQ(platform::ToUtf8(bad), "\xEF\xBF\xBD");
  EXPECT_EQ(platform::ToUtf8(std::wstring(1, 0xD800)), "\xEF\xBF\xBD");
}

TEST(UnicodeTest, Utf8DecodesWellFormedText) {
  const std::wstring text = std::wstring(L"ab中文") + wchar_t(0x1F600) + L"0123456789é";
  const std::string utf8 = platform::ToUtf8(text);
  EXPECT_EQ(utf8.size(), platform::Utf8Length(text));
  EXPECT_EQ(platform::FromUtf8(utf8), text);
}

TEST(UnicodeTest, Utf8MalformedSequencesGiveOneReplacementPerBadPart) {
  struct Case {
    std::string bytes;
    std::wstring text;
  };
  const std::wstring R(1, 0xFFFD);
  // A cut-short but so far valid start counts as one bad part, so E4 B8 gives one U+FFFD. A0 may
  // not follow ED, so ED is bad alone and A0 and 80 are strays: three in all.
  const Case kCases[] = {
      {"\xC0\xAF", R + R},  // overlong lead byte, then a stray continuation
      {"\xE4\xB8"
       "A",
       R + L"A"},                           // truncated three-byte sequence
      {"\xED\xA0\x80", R + R + R},          // encoded surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\xE4", R},                          // ends inside a sequence
      {"\x80", R},
  };
  for (const auto& c : kCases) EXPECT_EQ(platform::FromUtf8(c.bytes), c.text) << c.bytes.size();
}

TEST(UnicodeTest, Utf8RunsOfThreeByteSequencesMeetEveryOtherForm) {
  // The fast path for CJK runs must hand overlong forms, surrogates and truncation to the
  // checked path, and give back exactly what the checked path gives.
  const std::wstring R(1, 0xFFFD);
  struct Case {
    std::string bytes;
    std::wstring text;
  };
  // Each case opens with E4 B8 AD, a valid three-byte sequence, so that the awkward bytes come
  // after a run has begun.
  const Case kCases[] = {
      {"\xE4\xB8\xAD\xE6\x96\x87"
       "a\xE4\xB8\xAD",
       L"中文a中"},
      {"\xE4\xB8\xAD\xE0\x80\x80", L"中" + R + R + R},  // overlong after a run
      {"\xE4\xB8\xAD\xED\xA0\x80", L"中" + R + R + R},  // surrogate after a run
      {"\xE4\xB8\xAD\xE4\xB8", L"中" + R},              // truncated at the end
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", L"中" + std::wstring(1, 0x1F600)},
  };
  for (const auto& c : kCases) EXPECT_EQ(platform::FromUtf8(c.bytes), c.text) << c.bytes.size();
}

TEST(UnicodeTest, EncodeUtf8WritesWhatUtf8LengthCounts) {
  const std::wstring text = std::wstring(L"a中") + wchar_t(0x1F600) + wchar_t(0xD800) + L"é";
  // EncodeUtf8 is given no buffer size. Four bytes per character is the most UTF-8 needs, so this
  // cannot overflow.
  std::string buffer(4 * text.size(), '\0');
  const std::size_t n = platform::EncodeUtf8(text, buffer.data());
  EXPECT_EQ(n, platform::Utf8Length(text));
  EXPECT_EQ(buffer.substr(0, n), platform::ToUtf8(text));
  // The lone 0xD800 does not survive: it was encoded as EF BF BD and comes back as U+FFFD.
  EXPECT_EQ(platform::FromUtf8(buffer.substr(0, n)),
            std::wstring(L"a中") + wchar_t(0x1F600) + wchar_t(0xFFFD) + L"é");
}

}  // namespace
