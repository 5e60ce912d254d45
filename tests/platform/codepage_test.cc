/*
 * Checks the conversions between wide text and GBK or UTF-8, through both the string functions and
 * the Windows-style buffer functions. Small tables fix the expected results for ordinary text,
 * unmappable characters, broken bytes and user-defined pairs. Larger sweeps and random texts are
 * then compared with GbkReference, whose ok() must hold before it is used. The user-defined pairs
 * are checked on their own, so the exhaustive comparison leaves them out.
 */
#include "platform/codepage.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/gbk_reference.h"
#include "platform/last_error.h"

namespace {

using platform::CP_ACP;
using platform::CP_GBK;
using platform::CP_OEMCP;
using platform::CP_UTF8;

TEST(CodePageTest, GbkRoundTripsChineseText) {
  struct Case {
    std::wstring text;
    std::string gbk;
  };
  // Some literals are split because a hex escape swallows every hex digit after it: "\xD0"
  // followed directly by b would be read as one escape. The text with a zero inside is built with
  // an explicit length, or it would end at the zero.
  const Case kCases[] = {
      {L"中文", "\xD6\xD0\xCE\xC4"},
      {L"a中b文c",
       "a\xD6\xD0"
       "b\xCE\xC4"
       "c"},
      {L"测试€", "\xB2\xE2\xCA\xD4\x80"},
      {L"", ""},
      {std::wstring(L"x\0中", 3), std::string("x\0\xD6\xD0", 4)},
      {L"解析失败：位置 0123456789abcdefghij 行,列", ""},  // bytes checked by round trip only
  };
  for (unsigned int cp : {CP_ACP, CP_OEMCP, CP_GBK}) {
    for (const auto& c : kCases) {
      // An empty gbk means that only the round trip is checked.
      const std::string bytes = platform::WideToMultiByte(cp, c.text);
      if (!c.gbk.empty()) {
        EXPECT_EQ(bytes, c.gbk) << cp;
      }
      EXPECT_EQ(platform::MultiByteToWide(cp, bytes), c.text) << cp;
    }
  }
}

TEST(CodePageTest, CharactersGbkLacksBecomeTheDefaultCharacter) {
  struct Case {
    std::wstring text;
    std::string gbk;
  };
  // Each wide character without a GBK form gives exactly one '?'. The emoji does too, as wchar_t
  // holds a whole code point here, and so do values that are no valid characters.
  const Case kCases[] = {
      {L"\U0001F600", "?"},
      {L"a\u0E01b", "a?b"},
      {L"\u0E01\u0E02中", "??\xD6\xD0"},
      {std::wstring(1, static_cast<wchar_t>(0xD800)), "?"},  // a lone surrogate
      {std::wstring(1, static_cast<wchar_t>(0x110000)), "?"},
  };
  for (const auto& c : kCases) EXPECT_EQ(platform::WideToMultiByte(CP_ACP, c.text), c.gbk);
}

TEST(CodePageTest, UndecodableGbkBytesBecomeReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::wstring text;
  };
  // What matters is how many bytes one U+FFFD stands for. A lead byte before a byte that cannot be
  // a trail is replaced alone and the next byte is kept, so D6 20 gives U+FFFD and a space; A2 AB
  // has a possible trail, so both bytes go together.
  const Case kCases[] = {
      {"\xFF", L"\uFFFD"},
      {"a\xD6", L"a\uFFFD"},              // lead byte cut off at the end
      {"\xD6\x20x", L"\uFFFD x"},         // a lead byte before a byte that is no trail
      {"\xA2\xAB\xD6\xD0", L"\uFFFD中"},  // a well-formed pair that GBK leaves unassigned
      {"\xA1\x7F", L"\uFFFD\x7F"},        // 7F is no trail byte, not even after A1
      {"\xD6\xD0\x41\x42", L"中AB"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::MultiByteToWide(CP_ACP, c.bytes), c.text)
        << testing::PrintToString(c.bytes);
  }
  // A trail byte in the ASCII range is not taken for ASCII: the pair decodes as one.
  const std::wstring one = platform::MultiByteToWide(CP_ACP, "\x81\x40");
  // The size is asserted first because the next line indexes the text.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NE(one[0], L'@');
  EXPECT_EQ(platform::WideToMultiByte(CP_ACP, one), "\x81\x40");
}

TEST(CodePageTest, UserDefinedAreasMapToThePrivateUseAreaBothWays) {
  struct Case {
    std::string gbk;
    wchar_t code_point;
  };
  // Code points run on by 94 per lead in the first two areas and by 96 in the third. AF FE is E000
  // + 5 * 94 + 93 = E233. In the third area trails above 7F move down by one to close the gap, so
  // 7E gives E504 and 80 gives E505.
  const Case kCases[] = {
      {"\xAA\xA1", 0xE000}, {"\xAF\xFE", 0xE233},  // leads AA-AF, trails A1-FE
      {"\xF8\xA1", 0xE234}, {"\xFE\xFE", 0xE4C5},  // leads F8-FE, trails A1-FE
      {"\xA1\x40", 0xE4C6}, {"\xA7\xA0", 0xE765},  // leads A1-A7, trails 40-A0 but 7F
      {"\xAB\xA1", 0xE05E}, {"\xA1\x7E", 0xE504}, {"\xA1\x80", 0xE505}, {"\xA2\x40", 0xE526},
  };
  for (unsigned int cp : {CP_ACP, CP_OEMCP, CP_GBK}) {
    for (const auto& c : kCases) {
      const std::wstring wide(1, c.code_point);
      EXPECT_EQ(platform::MultiByteToWide(cp, c.gbk), wide) << testing::PrintToString(c.gbk);
      EXPECT_EQ(platform::WideToMultiByte(cp, wide), c.gbk)
          << std::hex << static_cast<unsigned>(c.code_point);
    }
  }
  EXPECT_EQ(platform::MultiByteToWide(CP_ACP, "a\xAA\xA1\xD6\xD0\xFE\xFE"), L"a\uE000中\uE4C5");
  // Past the areas the private use area has no GBK form.
  EXPECT_EQ(platform::WideToMultiByte(CP_ACP, L"\uE766\uF8FF"), "??");

  // The areas hold 1,894 pairs, each with a code point of its own, and nothing else maps
  // into U+E000..U+E765.
  std::wstring all;
  // Both texts grow in step, so the n-th pair belongs to the n-th code point and each whole text
  // can be converted and compared at once.
  std::string pairs;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const wchar_t c = kxd_test::UserDefinedCodePoint(lead, trail);
      if (c == 0) continue;
      all.push_back(c);
      pairs += {static_cast<char>(lead), static_cast<char>(trail)};
    }
  }
  // 6 * 94 + 7 * 94 + 7 * 96 = 1894, which is also the size of E000..E765. With no duplicates and
  // both ends reached, the range has no holes.
  ASSERT_EQ(all.size(), 1894u);
  std::wstring sorted = all;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted.front(), 0xE000);
  EXPECT_EQ(sorted.back(), 0xE765);
  // std::unique only finds neighbouring duplicates, hence the sort above.
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_TRUE(platform::MultiByteToWide(CP_GBK, pairs) == all);
  EXPECT_TRUE(platform::WideToMultiByte(CP_GBK, all) == pairs);
}

TEST(CodePageTest, EveryOtherPairAndCodePointAgreesWithIconv) {
  kxd_test::GbkReference iconv_936;
  ASSERT_TRUE(iconv_936.ok());
  // Every text of a byte from 80 to FF and any second byte.
  int compared = 0;
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned trail = 0x00; trail <= 0xFF; ++trail) {
      // iconv is not the measure for these pairs; the test above covers them.
      if (kxd_test::UserDefinedCodePoint(lead, trail) != 0) continue;
      // Built from a list of characters, so a second byte of 00 stays part of the text.
      const std::string bytes = {static_cast<char>(lead), static_cast<char>(trail)};
      ASSERT_EQ(platform::MultiByteToWide(CP_GBK, bytes), iconv_936.Decode(bytes))
          << std::hex << lead << " " << trail;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 128 * 256 - 1894);
  // Every code point but the private-use ones above, in one text.
  std::wstring all;
  for (unsigned c = 1; c <= 0x10FFFF; ++c) {
    // Surrogates stay in, as they too must become '?'.
    if (c < 0xE000 || c > 0xE765) all.push_back(static_cast<wchar_t>(c));
  }
  const std::string ours = platform::WideToMultiByte(CP_GBK, all);
  EXPECT_TRUE(ours == iconv_936.Encode(all));
  // Mapped or replaced by '?', every character comes back as exactly one.
  EXPECT_EQ(platform::MultiByteToWide(CP_GBK, ours).size(), all.size());
}

// Long texts are converted piece by piece: a pair must decode as one wherever it falls.
TEST(CodePageTest, LongTextsAgreeWithIconvWhereverAPairFalls) {
  kxd_test::GbkReference iconv_936;
  ASSERT_TRUE(iconv_936.ok());
  std::string body;
  // Every seventh piece lacks its D0, so its D6 takes the next 81 as trail and the 40 after it
  // stands alone as '@'. The pairs thus change alignment inside the text as well.
  for (int i = 0; i < 3000; ++i) body += i % 7 == 0 ? "\x81\x40\xD6" : "\x81\x40\xD6\xD0";
  // Each step of padding moves every pair by one byte, so a piece boundary at an even offset falls
  // before a pair in one round and inside it in another. The final AA is a lead byte cut off at
  // the end.
  for (std::size_t pad = 0; pad < 12; ++pad) {
    const std::string bytes = std::string(pad, 'a') + body + "\xAA";
    const std::wstring wide = platform::MultiByteToWide(CP_GBK, bytes);
    ASSERT_TRUE(wide == iconv_936.Decode(bytes)) << pad;
    ASSERT_TRUE(platform::WideToMultiByte(CP_GBK, wide) == iconv_936.Encode(wide)) << pad;
  }
}

// Random texts of every kind of piece, at every alignment: ASCII runs of any length around
// Chinese characters, user-defined pairs, unassigned pairs, stray and cut-off bytes.
TEST(CodePageTest, RandomTextsAgreeWithIconvBothWays) {
  kxd_test::GbkReference iconv_936;
  ASSERT_TRUE(iconv_936.ok());
  const char* const kPieces[] = {"\xD6\xD0", "\xB0\xA1", "\x81\x40", "\xAA\xA1", "\xA2\xAB",
                                 "\x80",     "\xFF",     "\xD6",     "\xD6\x7F", "\xA1"};
  const wchar_t kWide[] = {L'中',
                           L'\u20AC',
                           L'\uE000',
                           L'\uE765',
                           L'\u0E01',
                           L'\U0001F600',
                           static_cast<wchar_t>(0xD800),
                           L'\u00B7',
                           L'\uFFFD',
                           L'\0'};
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(12);
  for (int i = 0; i < 3000; ++i) {
    std::string bytes;
    std::wstring wide;
    while (bytes.size() < 80) {
      if (rng() % 2 == 0) {
        // Runs of 0 to 39 printable characters, 20 to 7E.
        const std::size_t n = rng() % 40;
        for (std::size_t k = 0; k < n; ++k) {
          bytes.push_back(static_cast<char>(0x20 + rng() % 0x5F));
          // Drawn separately from the byte above: wide is not the decoded form of bytes, and the
          // two directions are tested on unrelated texts.
          wide.push_back(static_cast<wchar_t>(0x20 + rng() % 0x5F));
        }
      } else {
        // Pieces can join with what follows: a lone A1 before an 'A' becomes the user-defined pair
        // A1 41. Both tables must keep ten entries to match the modulus.
        bytes += kPieces[rng() % 10];
        wide.push_back(kWide[rng() % 10]);
      }
    }
    ASSERT_TRUE(platform::MultiByteToWide(CP_GBK, bytes) == iconv_936.Decode(bytes))
        << testing::PrintToString(bytes);
    ASSERT_TRUE(platform::WideToMultiByte(CP_GBK, wide) == iconv_936.Encode(wide)) << i;
  }
}

TEST(CodePageTest, LongMixedTextsKeepEveryCharacter) {
  std::wstring text;
  for (int i = 0; i < 5000; ++i) {
    text += L"节点";
    text += std::wstring(static_cast<std::size_t>(i % 40), L'a');
    if (i % 97 == 0) text += L'\u0E01';
  }
  const std::string bytes = platform::WideToMultiByte(CP_ACP, text);
  // GBK loses U+0E01, so the expected text has '?' there; UTF-8 must return the original text
  // unchanged.
  std::wstring expected = text;
  for (wchar_t& c : expected)
    if (c == L'\u0E01') c = L'?';
  EXPECT_EQ(platform::MultiByteToWide(CP_ACP, bytes), expected);
  EXPECT_EQ(platform::MultiByteToWide(CP_UTF8, platform::WideToMultiByte(CP_UTF8, text)), text);
}

TEST(CodePageTest, WindowsFormsAnswerLengthsAndRefuseSmallBuffers) {
  const wchar_t* text = L"中a";
  // Without a buffer the call returns the size needed. A length of -1 counts the terminator: 2 + 1
  // + 1 bytes in GBK, 3 + 1 + 1 in UTF-8. An explicit length of 2 leaves the terminator out.
  EXPECT_EQ(platform::WideCharToMultiByte(CP_ACP, text, -1, nullptr, 0), 4);  // terminator too
  EXPECT_EQ(platform::WideCharToMultiByte(CP_ACP, text, 2, nullptr, 0), 3);
  EXPECT_EQ(platform::WideCharToMultiByte(CP_UTF8, text, -1, nullptr, 0), 5);
  char small[3] = {'x', 'x', 'x'};
  // Cleared first, so the error read below must come from this call.
  platform::SetLastError(0);
  EXPECT_EQ(platform::WideCharToMultiByte(CP_ACP, text, -1, small, 3), 0);
  EXPECT_EQ(platform::GetLastError(), ENOBUFS);
  EXPECT_EQ(std::string(small, 3), "xxx");  // nothing written
  char exact[4];
  ASSERT_EQ(platform::WideCharToMultiByte(CP_ACP, text, -1, exact, 4), 4);
  EXPECT_EQ(std::string(exact),
            "\xD6\xD0"
            "a");

  const char* bytes =
      "\xD6\xD0"
      "a";
  EXPECT_EQ(platform::MultiByteToWideChar(CP_ACP, bytes, -1, nullptr, 0), 3);
  wchar_t wide[3];
  ASSERT_EQ(platform::MultiByteToWideChar(CP_ACP, bytes, -1, wide, 3), 3);
  EXPECT_EQ(std::wstring(wide), L"中a");
  // Three bytes with an explicit length give one character and no terminator, so only the first
  // element is looked at.
  EXPECT_EQ(platform::MultiByteToWideChar(CP_UTF8, "\xE4\xB8\xAD", 3, wide, 3), 1);
  EXPECT_EQ(wide[0], L'中');

  struct Refused {
    unsigned int cp;
    const wchar_t* src;
    int src_len;
  };
  // In turn: a code page that is not supported, a null source, a zero length, and a negative
  // length other than -1.
  const Refused kRefused[] = {
      {1252, text, -1}, {CP_ACP, nullptr, -1}, {CP_ACP, text, 0}, {CP_ACP, text, -2}};
  for (const auto& r : kRefused) {
    platform::SetLastError(0);
    EXPECT_EQ(platform::WideCharToMultiByte(r.cp, r.src, r.src_len, nullptr, 0), 0) << r.cp;
    EXPECT_EQ(platform::GetLastError(), EINVAL) << r.cp;
  }
  EXPECT_EQ(platform::WideToMultiByte(1252, L"a"), "");
}

TEST(CodePageTest, ConvertsOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Not vector<bool>, which packs its elements into shared words: threads writing neighbouring
  // ones would race. The vector is sized beforehand and each thread writes its own slot.
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &ok] {
      const std::wstring text = L"线程" + std::wstring(static_cast<std::size_t>(t), L'x') + L"文本";
      bool all = true;
      for (int i = 0; i < 200; ++i) {
        all = all &&
              platform::MultiByteToWide(CP_ACP, platform::WideToMultiByte(CP_ACP, text)) == text;
      }
      ok[static_cast<std::size_t>(t)] = all;
    });
  }
  // The results may be read only after every thread has been joined.
  for (auto& th : threads) th.join();
  for (int v : ok) EXPECT_TRUE(v);
}

}  // namespace
