// Hostile archives that are small on disk but ask for much memory or time when loaded: one long
// text named again and again by string references. The loads must stay linear in the bytes
// read: they either load within the bound or are refused with the archiver's own error, and
// free what they made (the sanitizer build checks that nothing leaks).
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "data_access/archive_bytes.h"
#include "data_access/archiver.h"
#include "data_access/node.h"

namespace Qarnel::DataAccess {
namespace {

using testing::Bytes;
using testing::In;

constexpr char kTooMuchText[] =
    "ArchiverImpl::operator >> string references expand beyond the bound for the bytes read";

std::unique_ptr<Node> Load(const std::string& bytes) {
  auto in = In(bytes);
  Archiver ar(in);
  return std::unique_ptr<Node>(dynamic_cast<Node*>(ar.ReadObject(nullptr)));
}

// A root node whose first attribute holds a text of `units` characters and whose `names`
// further attributes, each with a name of its own, all refer back to that text: about
// 2 * units + 14 * names bytes that ask for (names + 1) * units characters.
std::string OneTextManyNames(unsigned units, unsigned names) {
  Bytes b;
  b.header().newNode(true).u32(names + 1).newWide("v").u32(0xFFFFFFFF).u32(units);
  for (unsigned i = 0; i < units; ++i) b.u16('x');
  for (unsigned i = 0; i < names; ++i) {
    b.u32(0xFFFFFFFF).u32(1).u16(0x100 + i);  // a new one-character name (no surrogates)
    b.u32(1);                                 // the long text, string number 1
  }
  return b.u32(0).str();
}

TEST(LoadBoundsTest, TextReusedByManyNamesLoadsWithinTheBoundOrIsRefused) {
  struct Case {
    const char* what;
    unsigned units;
    unsigned names;
    bool loads;
  };
  const Case kCases[] = {
      // Heavy reuse that an honest file may have: 11 million characters from 36 KB.
      {"36 KB, 1,000 names", 11000, 1000, true},
      // 64 KB asking for 35 million characters (140 MB), and 1 MB asking for 8.8 billion
      // (35 GB): beyond the floor and far beyond what their bytes allow.
      {"64 KB, 3,072 names", 11264, 3072, false},
      {"1 MB, 49,152 names", 180224, 49152, false},
  };
  for (const auto& c : kCases) {
    const std::string bytes = OneTextManyNames(c.units, c.names);
    try {
      std::unique_ptr<Node> node = Load(bytes);
      EXPECT_TRUE(c.loads) << c.what << ": loaded";
      ASSERT_NE(node, nullptr) << c.what;
      EXPECT_EQ(node->GetNodeAttributes().size(), c.names + 1u) << c.what;
      EXPECT_EQ(node->attribute(std::wstring(1, wchar_t(0x100))).size(), c.units) << c.what;
    } catch (const std::exception& e) {
      EXPECT_FALSE(c.loads) << c.what << ": " << e.what();
      EXPECT_STREQ(e.what(), kTooMuchText) << c.what;
    }
  }
}

TEST(LoadBoundsTest, TheBoundCountsEveryCopyOfTheLoad) {
  // The same text spread over many nodes, each of which holds it once: refused alike, and the
  // tree built so far is freed. Read back through a host's own string reads, too.
  Bytes b;
  constexpr unsigned kUnits = 20000, kNodes = 1500;
  b.header().newNode(true).u32(1).newWide("v").u32(0xFFFFFFFF).u32(kUnits);
  for (unsigned i = 0; i < kUnits; ++i) b.u16('y');
  b.u32(kNodes);
  for (unsigned i = 0; i < kNodes; ++i) b.newNode(false).u32(1).u32(0).u32(1).u32(0);
  try {
    Load(b.str());
    ADD_FAILURE() << "loaded";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), kTooMuchText);
  }

  // A host that reads the same text again and again through the archive's own operator.
  Bytes strings;
  strings.header().u32(0xFFFFFFFF).u32(kUnits);
  for (unsigned i = 0; i < kUnits; ++i) strings.u16('q');
  for (unsigned i = 0; i < kNodes; ++i) strings.u32(0);
  auto in = In(strings.str());
  Archiver ar(in);
  std::wstring text;
  unsigned reads = 0;
  try {
    for (; reads <= kNodes; ++reads) ar >> text;
    ADD_FAILURE() << "read every copy";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), kTooMuchText);
    EXPECT_GT(reads, 700u);  // the floor: 16 million characters
  }
}

TEST(LoadBoundsTest, OneNameSetAgainAndAgainLoadsInLinearTime) {
  // One name set a million times to a text of 512 K characters (a 9 MB file): copying the
  // text for each setting takes over a minute; the last value wins and is copied once.
  constexpr unsigned kUnits = 512 * 1024, kSettings = 1000000;
  Bytes b;
  b.header().newNode(true).u32(kSettings + 1).newWide("k").u32(0xFFFFFFFF).u32(kUnits);
  for (unsigned i = 0; i < kUnits; ++i) b.u16('z');
  for (unsigned i = 0; i < kSettings; ++i) b.u32(0).u32(1);
  b.u32(0);
  std::unique_ptr<Node> node = Load(b.str());
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->GetNodeAttributes().size(), 1u);
  EXPECT_EQ(node->attribute(L"k"), std::wstring(kUnits, L'z'));
  ASSERT_EQ(node->GetAttributeVec().size(), 1u);
  EXPECT_EQ(node->GetAttributeVec()[0].value, node->attribute(L"k").c_str());
}

TEST(LoadBoundsTest, CopyNodeIsNotBounded) {
  // copyNode reads bytes it wrote itself from a tree that already holds every copy.
  Node root;
  const std::wstring text(20000, L'c');
  for (int i = 0; i < 1000; ++i) {
    Node* child = new Node();
    child->attribute(L"text", text);
    root.appendChild(child);
  }
  std::unique_ptr<Node> copy(root.copyNode());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->childCount(), 1000u);
  EXPECT_EQ(copy->lastChild()->attribute(L"text"), text);
}

}  // namespace
}  // namespace Qarnel::DataAccess
