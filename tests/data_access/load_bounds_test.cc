// Archives that are small on disk but ask for much memory or time when loaded: one long text
// named again and again by string references. A load copies at most the process's text bound
// out of its string tables beyond the text the file holds itself: honest files, which share
// long texts among many nodes, load back whole; hostile ones are refused with a text that names
// the bound, and free what they made (the sanitizer build checks that nothing leaks).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "data_access/archive_bytes.h"
#include "data_access/archiver.h"
#include "data_access/file_serialization.h"
#include "data_access/node.h"
#include "save_checks.h"
#include "scratch_dir.h"

namespace Qarnel::DataAccess {
namespace {

using testing::Bytes;
using testing::In;

// The refusal for a load whose string references would copy more than `bound` characters.
std::string TooMuchText(std::uint64_t bound) {
  return "ArchiverImpl::operator >> string references would copy more than the load text "
         "bound of " +
         std::to_string(bound) +
         " characters; a host raises it with Qarnel::DataAccess::SetLoadTextBound";
}

// Sets the process's load text bound for one test and puts the former one back.
class ScopedTextBound {
 public:
  explicit ScopedTextBound(std::uint64_t bound) : former_(GetLoadTextBound()) {
    SetLoadTextBound(bound);
  }
  ~ScopedTextBound() { SetLoadTextBound(former_); }
  ScopedTextBound(const ScopedTextBound&) = delete;
  ScopedTextBound& operator=(const ScopedTextBound&) = delete;

 private:
  std::uint64_t former_;
};

constexpr std::uint64_t kDefaultBound = std::uint64_t{256} << 20;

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
    std::uint64_t bound;  // 0: the default
    bool loads;
  };
  const Case kCases[] = {
      // Heavy reuse that an honest file may have: 11 million characters from 36 KB, and 35
      // million (140 MB) from 64 KB.
      {"36 KB, 1,000 names", 11000, 1000, 0, true},
      {"64 KB, 3,072 names", 11264, 3072, 0, true},
      // The same 64 KB under a host's bound of 16 M characters.
      {"64 KB, 3,072 names, bound 16 M", 11264, 3072, std::uint64_t{16} << 20, false},
      // 1 MB asking for 8.8 billion characters (35 GB): far beyond the default bound, refused
      // before the node's texts are copied.
      {"1 MB, 49,152 names", 180224, 49152, 0, false},
  };
  for (const auto& c : kCases) {
    const std::uint64_t bound = c.bound != 0 ? c.bound : kDefaultBound;
    ScopedTextBound scoped(bound);
    const std::string bytes = OneTextManyNames(c.units, c.names);
    try {
      std::unique_ptr<Node> node = Load(bytes);
      EXPECT_TRUE(c.loads) << c.what << ": loaded";
      ASSERT_NE(node, nullptr) << c.what;
      EXPECT_EQ(node->GetNodeAttributes().size(), c.names + 1u) << c.what;
      EXPECT_EQ(node->attribute(std::wstring(1, wchar_t(0x100))).size(), c.units) << c.what;
    } catch (const std::exception& e) {
      EXPECT_FALSE(c.loads) << c.what << ": " << e.what();
      EXPECT_EQ(e.what(), TooMuchText(bound)) << c.what;
    }
  }
}

TEST(LoadBoundsTest, TheBoundCountsEveryCopyOfTheLoad) {
  // The same text spread over many nodes, each of which holds it once: refused alike under a
  // host's bound, and the tree built so far is freed. Read back through a host's own string
  // reads, too.
  constexpr std::uint64_t kBound = std::uint64_t{16} << 20;
  ScopedTextBound scoped(kBound);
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
    EXPECT_EQ(e.what(), TooMuchText(kBound));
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
    EXPECT_EQ(e.what(), TooMuchText(kBound));
    // The first read is the file's own text; then the bound's worth of copies.
    EXPECT_EQ(reads, 1 + kBound / kUnits);
  }
}

TEST(LoadBoundsTest, AHostSetsTheBoundAndTheLargestLoadWithinItLoads) {
  EXPECT_EQ(GetLoadTextBound(), kDefaultBound);
  // One node whose names all refer to one text of 1,000 characters: the first setting is the
  // file's own text, each further one copies 1,000 characters (the names are the file's own).
  constexpr unsigned kUnits = 1000, kNames = 500;
  const std::string bytes = OneTextManyNames(kUnits, kNames);
  const std::uint64_t copies = std::uint64_t{kNames} * kUnits;
  struct Case {
    std::uint64_t bound;
    bool loads;
  };
  const Case kCases[] = {
      {copies, true}, {copies - 1, false}, {0, false}, {~std::uint64_t{0}, true}};
  for (const auto& c : kCases) {
    ScopedTextBound scoped(c.bound);
    EXPECT_EQ(GetLoadTextBound(), c.bound);
    try {
      std::unique_ptr<Node> node = Load(bytes);
      EXPECT_TRUE(c.loads) << c.bound;
      ASSERT_NE(node, nullptr) << c.bound;
      EXPECT_EQ(node->GetNodeAttributes().size(), kNames + 1u) << c.bound;
    } catch (const std::exception& e) {
      EXPECT_FALSE(c.loads) << c.bound << ": " << e.what();
      EXPECT_EQ(e.what(), TooMuchText(c.bound)) << c.bound;
    }
  }
  EXPECT_EQ(GetLoadTextBound(), kDefaultBound);
}

TEST(LoadBoundsTest, HonestFilesThatShareLongTextsLoadBack) {
  // Trees a host makes, saved with StreamToFile: many nodes that share one long value, which
  // the file holds once. Each must load back whole under the default bound. The largest holds
  // 264 million characters (about 1 GB), so each tree is built and saved, and loaded and
  // checked, by child processes of their own: this process never holds one of them, nor what
  // the sanitizer's allocator keeps of a freed one.
  struct Case {
    const char* what;
    unsigned nodes;
    unsigned attributes;  // per node, all with the shared value
    unsigned units;       // of the shared value
  };
  const Case kCases[] = {
      {"10,000 nodes sharing 2,000 characters", 10000, 1, 2000},
      {"200 nodes sharing 1,000,000 characters", 200, 1, 1000000},
      {"3,300 nodes x 20 attributes sharing 4,000 characters", 3300, 20, 4000},
  };
  kxd_test::ScratchDir dir;
  FileSerialization files;
  for (const auto& c : kCases) {
    const std::wstring path = dir.File(L"shared.kxd");
    auto value = [&] {
      std::wstring text(c.units, L'值');
      text[c.units / 2] = L'\U0001F600';  // a surrogate pair in the file
      return text;
    };
    const int saved = kxd_test::RunInChild([&] {
      const std::wstring shared = value();
      Node root;
      root.attribute(L"nodeType", L"Project");
      for (unsigned n = 0; n < c.nodes; ++n) {
        Node* node = new Node();
        for (unsigned a = 0; a < c.attributes; ++a) {
          node->attribute(L"a" + std::to_wstring(a), shared);
        }
        root.appendChild(node);
      }
      files.StreamToFile(&root, path);
      return 0;
    });
    ASSERT_EQ(saved, 0) << c.what << ": the save failed";
    const int loaded = kxd_test::RunInChild([&] {
      std::unique_ptr<Node> back;
      try {
        back.reset(files.StreamFromFlie(path));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", c.what, e.what());
        return 1;
      }
      if (back == nullptr || back->childCount() != c.nodes) return 2;
      const std::wstring shared = value();
      for (unsigned n = 0; n < c.nodes; ++n) {
        const Node* node = back->childAtIndex(n);
        for (unsigned a = 0; a < c.attributes; ++a) {
          if (node->attribute(L"a" + std::to_wstring(a)) != shared) return 3;
        }
      }
      return 0;
    });
    EXPECT_EQ(loaded, 0) << c.what << " (1: refused, 2: not the tree saved, 3: another value)";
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
