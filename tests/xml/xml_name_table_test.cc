// The names a load meets are stored once in a table keyed per process. Whatever names a file
// holds, a lookup looks at a bounded number of slots, and every lookup answers the name.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "xml/xml_fast_parser.h"
#include "xml/xml_string_pool.h"

namespace Qarnel::Utilities {
namespace {

constexpr XmlNameKey kKey = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};

// `count` distinct names of letters whose hashes under `key` agree in their low `bits` bits.
std::vector<std::string> CollidingNames(const XmlNameKey& key, std::size_t count, unsigned bits) {
  std::mt19937_64 rng(7);
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  std::set<std::string> seen;
  std::vector<std::string> names;
  std::uint64_t target = 0;
  while (names.size() < count) {
    std::string name = "n";
    for (int i = 0; i < 8; ++i) name += static_cast<char>('a' + rng() % 26);
    const std::uint64_t h = XmlNameHash(key, name.data(), name.size()) & mask;
    if (names.empty()) target = h;
    if (h == target && seen.insert(name).second) names.push_back(name);
  }
  return names;
}

// Runs `rounds` passes over `names` and checks that every lookup answered its name.
XmlNameTableFigures LookUpAll(CXmlStringPool* pool, const std::vector<std::string>& names,
                              int rounds, std::vector<const wchar_t*>* texts) {
  std::vector<std::string> sequence;
  for (int r = 0; r < rounds; ++r) sequence.insert(sequence.end(), names.begin(), names.end());
  const XmlNameTableFigures figures = RunXmlNameTable(pool, kKey, sequence, texts);
  EXPECT_EQ(texts->size(), sequence.size());
  for (std::size_t i = 0; i < texts->size(); ++i) {
    EXPECT_EQ(std::wstring((*texts)[i]), platform::FromUtf8(sequence[i])) << sequence[i];
  }
  return figures;
}

TEST(XmlNameTableTest, CollidingNamesCostABoundedNumberOfProbes) {
  // Names that agree in every bit that places them, each met five times.
  struct Case {
    std::size_t names;
    unsigned bits;
  };
  const Case kCases[] = {{40, 12}, {200, 12}, {600, 12}};
  for (const auto& c : kCases) {
    const std::vector<std::string> names = CollidingNames(kKey, c.names, c.bits);
    CXmlStringPool pool;
    std::vector<const wchar_t*> texts;
    const XmlNameTableFigures f = LookUpAll(&pool, names, 5, &texts);
    EXPECT_LE(f.longest, kXmlNameTableMaxProbes) << c.names;
    EXPECT_LE(f.probes, texts.size() * kXmlNameTableMaxProbes) << c.names;
  }
}

TEST(XmlNameTableTest, TheLargestHonestSetOfNamesIsSharedWhole) {
  // As many distinct names as a load shares, in random order: each is stored once, and every
  // later lookup answers that one string.
  std::mt19937 rng(11);
  std::set<std::string> seen;
  std::vector<std::string> names;
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-";
  while (names.size() < (1u << 14)) {
    std::string name(1, kChars[rng() % 53]);
    for (int i = static_cast<int>(rng() % 12); i > 0; --i) name += kChars[rng() % 65];
    if (seen.insert(name).second) names.push_back(name);
  }
  CXmlStringPool pool;
  std::vector<const wchar_t*> texts;
  const XmlNameTableFigures f = LookUpAll(&pool, names, 3, &texts);
  EXPECT_EQ(f.shared, names.size());
  EXPECT_TRUE(f.sharing);
  EXPECT_LE(f.longest, kXmlNameTableMaxProbes);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(texts[i], texts[i + names.size()]) << names[i];
    EXPECT_EQ(texts[i], texts[i + 2 * names.size()]) << names[i];
    EXPECT_TRUE(CXmlStringPool::IsShared(texts[i])) << names[i];
  }
}

}  // namespace
}  // namespace Qarnel::Utilities
