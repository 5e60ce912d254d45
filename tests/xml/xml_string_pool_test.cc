#include "xml/xml_string_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace Qarnel::Utilities {
namespace {

using Pool = CXmlStringPool;

TEST(XmlStringPoolTest, BlockSizesFollowTheCharacterRule) {
  // 4 + 2n rounded up to 4 in the 2-byte layout; every byte doubles with 4-byte wchar_t.
  struct Case {
    std::size_t n;
    std::size_t size;
  };
  const Case kCases[] = {{1, 16}, {2, 16}, {3, 24}, {4094, 16384}, {4095, 16392}};
  for (const auto& c : kCases) EXPECT_EQ(Pool::BlockSize(c.n), c.size) << c.n;
}

TEST(XmlStringPoolTest, FreeingEveryBlockOfTheCurrentPageRewindsIt) {
  Pool pool;
  wchar_t* a = pool.AllocateString(5);
  wchar_t* b = pool.AllocateString(10);
  wchar_t* c = pool.AllocateString(3);
  EXPECT_EQ(pool.GetUsed(), Pool::BlockSize(5) + Pool::BlockSize(10) + Pool::BlockSize(3));
  pool.FreeString(b);
  pool.FreeString(a);
  pool.FreeString(nullptr);
  pool.FreeString(c);
  EXPECT_EQ(pool.GetUsed(), 0u);
  wchar_t* d = pool.AllocateString(7);
  EXPECT_EQ(d, a);  // offset 0 of the same page again
  EXPECT_EQ(pool.GetPageCount(), 1u);
}

TEST(XmlStringPoolTest, ThresholdOfPagesOfTheirOwn) {
  Pool pool;
  // A large block still goes into the current page while it fits.
  wchar_t* inside = pool.AllocateString(4095);
  EXPECT_EQ(Pool::PageDataOf(inside), pool.GetCurrentPageData());
  pool.AllocateString(4095);
  pool.AllocateString(4095);
  wchar_t* small = pool.AllocateString(10);
  const std::size_t used = pool.GetUsed();
  // 4095 characters need more than the threshold: when they do not fit they get a page of
  // their own, and the current page keeps its count.
  wchar_t* big = pool.AllocateString(4095);
  EXPECT_EQ(pool.GetPageCount(), 2u);
  EXPECT_EQ(pool.GetUsed(), used);
  EXPECT_NE(Pool::PageDataOf(big), pool.GetCurrentPageData());
  EXPECT_EQ(Pool::PageDataOf(small), pool.GetCurrentPageData());
  pool.FreeString(big);  // releases its page
  EXPECT_EQ(pool.GetPageCount(), 1u);
  // 4094 characters fill a block of exactly the threshold: a new current page.
  wchar_t* fits = pool.AllocateString(4094);
  EXPECT_EQ(Pool::PageDataOf(fits), pool.GetCurrentPageData());
  EXPECT_NE(Pool::PageDataOf(small), pool.GetCurrentPageData());
  EXPECT_EQ(pool.GetPageCount(), 2u);
  EXPECT_EQ(pool.GetUsed(), 16384u);
}

TEST(XmlStringPoolTest, ThresholdBlockThatDoesNotFitStartsANewCurrentPage) {
  Pool pool;
  const void* first = pool.GetCurrentPageData();
  // Leave less room on the shared page than one threshold block.
  for (int i = 0; i < 3; ++i) pool.AllocateString(4094);
  pool.AllocateString(10);
  wchar_t* next = pool.AllocateString(4094);
  EXPECT_EQ(pool.GetPageCount(), 2u);
  EXPECT_NE(pool.GetCurrentPageData(), first);
  EXPECT_EQ(Pool::PageDataOf(next), pool.GetCurrentPageData());
  EXPECT_EQ(pool.GetUsed(), Pool::BlockSize(4094));
}

TEST(XmlStringPoolTest, RetiredPageIsReleasedWhenAllItsBlocksAreFreed) {
  Pool pool;
  std::vector<wchar_t*> first_page;
  const void* first = pool.GetCurrentPageData();
  while (pool.GetCurrentPageData() == first) {
    wchar_t* s = pool.AllocateString(100);
    if (Pool::PageDataOf(s) == first) first_page.push_back(s);
  }
  EXPECT_EQ(pool.GetPageCount(), 2u);
  for (wchar_t* s : first_page) pool.FreeString(s);
  EXPECT_EQ(pool.GetPageCount(), 1u);
}

TEST(XmlStringPoolTest, HugeBlockHasSizeFieldZeroAndFreesItsPage) {
  Pool pool;
  const std::size_t n = Pool::kBigBlock / sizeof(wchar_t);  // block reaches the big size
  wchar_t* huge = pool.AllocateString(n);
  ASSERT_NE(huge, nullptr);
  const std::uint32_t* header = reinterpret_cast<const std::uint32_t*>(huge) - 2;
  EXPECT_EQ(header[1], 0u);
  EXPECT_EQ(pool.GetPageCount(), 2u);
  pool.FreeString(huge);
  EXPECT_EQ(pool.GetPageCount(), 1u);
}

TEST(XmlStringPoolTest, AssignReusesOrReallocatesByTheLengthRule) {
  Pool pool;
  wchar_t* slot = nullptr;
  const std::wstring forty(40, L'x');
  ASSERT_TRUE(AssignXmlString(&pool, &slot, forty.c_str()));
  wchar_t* block = slot;
  struct Case {
    std::size_t len;
    bool in_place;
  };
  // 25 over 40 in place (15 < 20); then 30 over the 25 needs a new block (measured length);
  // 15 over 40 is a new block (25 is not below 20); 1 over 31 is always in place.
  ASSERT_TRUE(AssignXmlString(&pool, &slot, std::wstring(25, L'y').c_str()));
  EXPECT_EQ(slot, block);
  EXPECT_EQ(std::wstring(slot), std::wstring(25, L'y'));
  ASSERT_TRUE(AssignXmlString(&pool, &slot, std::wstring(30, L'z').c_str()));
  EXPECT_NE(slot, block);
  ASSERT_TRUE(AssignXmlString(&pool, &slot, forty.c_str()));
  block = slot;
  ASSERT_TRUE(AssignXmlString(&pool, &slot, std::wstring(15, L'q').c_str()));
  EXPECT_NE(slot, block);
  ASSERT_TRUE(AssignXmlString(&pool, &slot, std::wstring(31, L'r').c_str()));
  block = slot;
  ASSERT_TRUE(AssignXmlString(&pool, &slot, L"s"));
  EXPECT_EQ(slot, block);
  EXPECT_STREQ(slot, L"s");
}

TEST(XmlStringPoolTest, EmptyTextLeavesANullSlot) {
  Pool pool;
  wchar_t* slot = nullptr;
  EXPECT_TRUE(AssignXmlString(&pool, &slot, L""));
  EXPECT_EQ(slot, nullptr);
  ASSERT_TRUE(AssignXmlString(&pool, &slot, L"abc"));
  const std::size_t used = pool.GetUsed();
  EXPECT_TRUE(AssignXmlString(&pool, &slot, L""));
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(pool.GetUsed(), 0u);  // the only block was freed, the page rewound
  (void)used;
}

TEST(XmlStringPoolTest, SharedStringsAreCopiedOnWriteAndNeverFreed) {
  Pool pool;
  wchar_t* shared = pool.AllocateSharedString(6);
  ASSERT_NE(shared, nullptr);
  std::wcscpy(shared, L"names");
  EXPECT_TRUE(Pool::IsShared(shared));
  wchar_t* own = pool.AllocateString(6);
  EXPECT_FALSE(Pool::IsShared(own));
  EXPECT_FALSE(Pool::IsShared(nullptr));
  // Two slots share the string; writing one of them, even with a text that would fit in
  // place, gives it a block of its own and leaves the other as it was.
  wchar_t* a = shared;
  wchar_t* b = shared;
  ASSERT_TRUE(AssignXmlString(&pool, &a, L"nam"));
  EXPECT_NE(a, shared);
  EXPECT_STREQ(a, L"nam");
  EXPECT_STREQ(b, L"names");
  // Freeing it is ignored: its block stays counted on its page.
  const std::size_t used = pool.GetUsed();
  pool.FreeString(b);
  EXPECT_EQ(pool.GetUsed(), used);
  EXPECT_TRUE(AssignXmlString(&pool, &b, L""));
  EXPECT_EQ(b, nullptr);
  EXPECT_STREQ(shared, L"names");
}

TEST(XmlStringPoolTest, PagesFromMappingsFollowTheSameRules) {
  // Enough pages to come from several mappings; releasing a retired page and cutting new ones
  // keeps the count as the rules say.
  Pool pool;
  std::vector<std::vector<wchar_t*>> pages(1);
  const void* page = pool.GetCurrentPageData();
  for (int i = 0; i < 200000; ++i) {
    wchar_t* s = pool.AllocateString(60);
    ASSERT_NE(s, nullptr);
    if (pool.GetCurrentPageData() != page) {
      page = pool.GetCurrentPageData();
      pages.emplace_back();
    }
    std::fill(s, s + 59, L'p');
    s[59] = 0;
    pages.back().push_back(s);
  }
  const std::size_t count = pool.GetPageCount();
  EXPECT_EQ(count, pages.size());
  for (wchar_t* s : pages[3]) pool.FreeString(s);
  EXPECT_EQ(pool.GetPageCount(), count - 1);
  for (wchar_t* s : pages[5]) EXPECT_EQ(std::wstring(s), std::wstring(59, L'p'));
}

TEST(XmlStringPoolTest, CanReuseMatchesTheAssignRule) {
  struct Case {
    std::size_t old_len, required;
    bool reuse;
  };
  const Case kCases[] = {{40, 25, true}, {40, 15, false}, {31, 1, true}, {32, 16, false},
                         {32, 17, true}, {10, 11, false}, {0, 0, true}};
  for (const auto& c : kCases) {
    const std::wstring old(c.old_len, L'a');
    EXPECT_EQ(CanReuseXmlString(c.required, old.c_str()), c.reuse)
        << c.old_len << " " << c.required;
  }
  EXPECT_TRUE(CanReuseXmlString(100, nullptr));
}

}  // namespace
}  // namespace Qarnel::Utilities
