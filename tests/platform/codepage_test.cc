#include "platform/codepage.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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
  const Case kCases[] = {
      {L"\U0001F600", "?"},
      {L"a\u0E01b", "a?b"},
      {L"\u0E01\u0E02中", "??\xD6\xD0"},
      {std::wstring(1, static_cast<wchar_t>(0xD800)), "?"},  // a lone surrogate
      {std::wstring(1, static_cast<wchar_t>(0x110000)), "?"},
      // Windows' best-fit look-alikes are not taken: U+00B2 is no '2', U+00A5 no A3A4.
      {L"\u00B2\u00A5\u00C0", "???"},
  };
  for (const auto& c : kCases) EXPECT_EQ(platform::WideToMultiByte(CP_ACP, c.text), c.gbk);
}

TEST(CodePageTest, UndecodableGbkBytesBecomeReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::wstring text;
  };
  const Case kCases[] = {
      {"a\xD6", L"a\uFFFD"},        // lead byte cut off at the end
      {"\xD6\x20x", L"\uFFFD x"},   // a lead byte before a byte that is no trail
      {"\xA1\x7F", L"\uFFFD\x7F"},  // 7F is no trail byte, not even after A1
      {"\xD6\xD0\x41\x42", L"中AB"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::MultiByteToWide(CP_ACP, c.bytes), c.text)
        << testing::PrintToString(c.bytes);
  }
  // A trail byte in the ASCII range is not taken for ASCII: the pair decodes as one.
  const std::wstring one = platform::MultiByteToWide(CP_ACP, "\x81\x40");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NE(one[0], L'@');
  EXPECT_EQ(platform::WideToMultiByte(CP_ACP, one), "\x81\x40");
}

TEST(CodePageTest, UserDefinedAreasMapToThePrivateUseAreaBothWays) {
  struct Case {
    std::string gbk;
    wchar_t code_point;
  };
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
  // Past the areas and the 255 cells after them, the private use area has no GBK form but
  // U+F8F5 (the byte FF).
  EXPECT_EQ(platform::WideToMultiByte(CP_ACP, L"\uE865\uF8F4\uF8F6\uF8FF"), "????");

  // The areas hold 1,894 pairs, each with a code point of its own, and nothing else maps
  // into U+E000..U+E765.
  std::wstring all;
  std::string pairs;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const wchar_t c = kxd_test::UserDefinedCodePoint(lead, trail);
      if (c == 0) continue;
      all.push_back(c);
      pairs += {static_cast<char>(lead), static_cast<char>(trail)};
    }
  }
  ASSERT_EQ(all.size(), 1894u);
  std::wstring sorted = all;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted.front(), 0xE000);
  EXPECT_EQ(sorted.back(), 0xE765);
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_TRUE(platform::MultiByteToWide(CP_GBK, pairs) == all);
  EXPECT_TRUE(platform::WideToMultiByte(CP_GBK, all) == pairs);
}

// The cells that the GB2312 rows leave unassigned, and FF alone, map as on Windows.
TEST(CodePageTest, WindowsCellsAndTheByteFFMapBothWays) {
  kxd_test::GbkReference iconv_936;
  ASSERT_TRUE(iconv_936.ok());
  // The runs follow each other from U+E766 to U+E864, each within one lead byte, on pairs
  // that iconv's CP936 leaves unmapped.
  std::wstring all;
  std::string pairs;
  wchar_t next = 0xE766;
  for (const auto& run : kxd_test::kWindowsCells) {
    EXPECT_EQ(static_cast<unsigned>(run.code_point), static_cast<unsigned>(next))
        << std::hex << run.first;
    EXPECT_EQ(run.first >> 8, run.last >> 8) << std::hex << run.first;
    for (unsigned pair = run.first; pair <= run.last; ++pair) {
      const std::string bytes = {static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)};
      EXPECT_EQ(kxd_test::UserDefinedCodePoint(pair >> 8, pair & 0xFF), 0) << std::hex << pair;
      EXPECT_TRUE(iconv_936.IconvEncode(std::wstring(1, next)).empty())
          << std::hex << static_cast<unsigned>(next);
      EXPECT_TRUE(iconv_936.IconvDecode(bytes).empty()) << std::hex << pair;
      all.push_back(next++);
      pairs += bytes;
    }
  }
  EXPECT_EQ(all.size(), 255u);
  EXPECT_EQ(next, 0xE865);

  struct Case {
    std::string gbk;
    std::wstring wide;
  };
  const Case kCases[] = {
      {"\xA2\xAB", L"\uE766"},
      {"\xA2\xB0", L"\uE76B"},
      {"\xA6\xF3", L"\uE796"},
      {"\xA8\xBC\xA8\xBF", L"\uE7C7\uE7C8"},
      {"\xD7\xFA\xD7\xFE", L"\uE810\uE814"},
      {"\xFE\x50\xFE\x7E\xFE\x80\xFE\xA0", L"\uE815\uE843\uE844\uE864"},
      {"\xFF", L"\uF8F5"},
      {"a\xFF\xFF"
       "b",
       L"a\uF8F5\uF8F5b"},
      {"\xD6\xD0\xA2\xAB\xFE\x50\xFF", L"中\uE766\uE815\uF8F5"},
      {pairs, all},
  };
  for (unsigned int cp : {CP_ACP, CP_OEMCP, CP_GBK}) {
    for (const auto& c : kCases) {
      EXPECT_TRUE(platform::MultiByteToWide(cp, c.gbk) == c.wide) << testing::PrintToString(c.gbk);
      EXPECT_TRUE(platform::WideToMultiByte(cp, c.wide) == c.gbk) << testing::PrintToString(c.gbk);
      wchar_t wide[1024];
      EXPECT_EQ(platform::MultiByteToWideChar(cp, c.gbk.data(), static_cast<int>(c.gbk.size()),
                                              wide, 1024),
                static_cast<int>(c.wide.size()));
      EXPECT_TRUE(std::wstring(wide, c.wide.size()) == c.wide) << testing::PrintToString(c.gbk);
    }
  }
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

// Holds one Windows-style call, `call(src, src_len, dst, dst_len)`, to writing exactly the
// result into buffers of the size the size query answers and larger, and nothing at all
// into one element fewer.
template <typename Src, typename Dst, typename Call>
void ExpectOnlyTheResultWritten(const std::basic_string<Src>& src,
                                const std::basic_string<Dst>& expected, int largest, Call call,
                                const std::string& label) {
  const Dst untouched = static_cast<Dst>(0x5A);
  const int src_len = static_cast<int>(src.size());
  const int need = call(src.data(), src_len, nullptr, 0);
  ASSERT_EQ(need, static_cast<int>(expected.size())) << label;
  for (const int room : {need, need + 17, largest}) {
    std::vector<Dst> buffer(static_cast<std::size_t>(room) + 8, untouched);
    ASSERT_EQ(call(src.data(), src_len, buffer.data(), room), need) << label;
    ASSERT_TRUE(std::basic_string<Dst>(buffer.data(), expected.size()) == expected) << label;
    ASSERT_EQ(std::count(buffer.begin() + need, buffer.end(), untouched),
              static_cast<long>(buffer.size()) - need)
        << label;
  }
  // Exactly the size asked for, on the heap, where a write past it is caught.
  std::unique_ptr<Dst[]> exact(new Dst[static_cast<std::size_t>(need)]);
  ASSERT_EQ(call(src.data(), src_len, exact.get(), need), need) << label;
  // One element too few (a length of 0 would ask for the size).
  if (need == 1) return;
  std::vector<Dst> small(static_cast<std::size_t>(need) - 1 + 8, untouched);
  platform::SetLastError(0);
  ASSERT_EQ(call(src.data(), src_len, small.data(), need - 1), 0) << label;
  ASSERT_EQ(platform::GetLastError(), ENOBUFS) << label;
  ASSERT_EQ(std::count(small.begin(), small.end(), untouched), static_cast<long>(small.size()))
      << label;
}

// The Windows-style calls write into the caller's buffer: exactly the result, within the
// length the size query answers, and nothing at all into a buffer one element too small.
// Texts of every length up to 300, with ASCII runs of any length between the other pieces,
// so that every probe of several characters at once meets the end of a text and a buffer.
TEST(CodePageTest, WindowsFormsWriteTheResultAndNothingElse) {
  const char* const kPieces[] = {
      "\xD6\xD0", "\x81\x40",     "\xA2\xAB",         "\x80", "\xFF", "\xD6",
      "\xD6\x7F", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xC3"};
  const wchar_t kWide[] = {L'中',
                           L'\u20AC',
                           L'\uE000',
                           L'\uF8F5',
                           L'\u0E01',
                           L'\U0001F600',
                           static_cast<wchar_t>(0xD800),
                           L'\0',
                           L'\u00B7'};
  std::mt19937 rng(18);
  for (int i = 0; i < 4000; ++i) {
    const std::size_t target = rng() % 300;
    std::string bytes;
    std::wstring wide;
    while (bytes.size() < target) {
      if (rng() % 2 == 0) {
        for (std::size_t k = rng() % 70; k > 0; --k) {
          bytes.push_back(static_cast<char>(0x20 + rng() % 0x5F));
          wide.push_back(static_cast<wchar_t>(0x20 + rng() % 0x5F));
        }
      } else {
        bytes += kPieces[rng() % 10];
        wide.push_back(kWide[rng() % 9]);
      }
    }
    for (unsigned int cp : {CP_GBK, CP_UTF8}) {
      const std::string label = std::to_string(cp) + " " + testing::PrintToString(bytes);
      if (!wide.empty()) {
        ExpectOnlyTheResultWritten(
            wide, platform::WideToMultiByte(cp, wide), 4 * static_cast<int>(wide.size()),
            [cp](const wchar_t* src, int src_len, char* dst, int dst_len) {
              return platform::WideCharToMultiByte(cp, src, src_len, dst, dst_len);
            },
            label);
      }
      if (!bytes.empty()) {
        ExpectOnlyTheResultWritten(
            bytes, platform::MultiByteToWide(cp, bytes), static_cast<int>(bytes.size()),
            [cp](const char* src, int src_len, wchar_t* dst, int dst_len) {
              return platform::MultiByteToWideChar(cp, src, src_len, dst, dst_len);
            },
            label);
      }
      ASSERT_FALSE(HasFatalFailure()) << label;
    }
  }
}

// The size query counts without converting: it must answer what the conversion makes, for
// runs of bytes that could each start a pair (where only the order decides which do) of
// every length, across the 64-byte steps of the count, and for characters at the edges of
// the ideograph block that the count takes without look-ups.
TEST(CodePageTest, SizeQueriesCountWhatTheConversionsMake) {
  const unsigned char kBytes[] = {0x81, 0xA1, 0xFE, 0x40, 0x7E, 0x7F, 0x80,
                                  0xFF, 0x20, 0x41, 0xD6, 0xD0, 0x00};
  const std::uint32_t kChars[] = {0x41,     0x4DFF,     0x4E00, 0x4E01, 0x9FA5, 0x9FA6,
                                  0x20AC,   0xF8F5,     0xE000, 0xFFFD, 0xD800, 0x0E01,
                                  0x110000, 0xFFFFFFFF, 0x3002, 0xFF0C, 0x00B7, 0x0080};
  std::mt19937 rng(936);
  for (int i = 0; i < 20000; ++i) {
    const std::size_t length = 1 + rng() % 400;
    std::string bytes;
    // Mostly bytes that could be lead and trail bytes, so that long ambiguous runs occur.
    const unsigned spread = 1 + rng() % (sizeof kBytes);
    for (std::size_t k = 0; k < length; ++k)
      bytes.push_back(static_cast<char>(kBytes[rng() % spread]));
    ASSERT_EQ(platform::MultiByteToWideChar(CP_GBK, bytes.data(), static_cast<int>(bytes.size()),
                                            nullptr, 0),
              static_cast<int>(platform::MultiByteToWide(CP_GBK, bytes).size()))
        << testing::PrintToString(bytes);
    std::wstring wide;
    for (std::size_t k = 0; k < length / 4 + 1; ++k) {
      wide.push_back(static_cast<wchar_t>(kChars[rng() % (sizeof kChars / sizeof kChars[0])]));
    }
    ASSERT_EQ(platform::WideCharToMultiByte(CP_GBK, wide.data(), static_cast<int>(wide.size()),
                                            nullptr, 0),
              static_cast<int>(platform::WideToMultiByte(CP_GBK, wide).size()))
        << i;
  }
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
