#include "platform/memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(MemoryTest, MappingsGivenBackAreTakenAgainBySize) {
  const std::size_t bytes = 3u << 20;
  char* a = static_cast<char*>(TakeMapping(bytes, true));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % kHugePage, 0u);
  std::memset(a, 7, bytes);
  GiveMapping(a, bytes, true);
  // The same size and kind comes back; another size is a mapping of its own.
  char* b = static_cast<char*>(TakeMapping(bytes, true));
  EXPECT_EQ(b, a);
  char* c = static_cast<char*>(TakeMapping(bytes, false));
  EXPECT_NE(c, a);
  c[0] = 1;
  GiveMapping(b, bytes, true);
  GiveMapping(c, bytes, false);
  EXPECT_EQ(TakeMapping(0, false), nullptr);
  GiveMapping(nullptr, bytes, false);  // ignored
}

TEST(MemoryTest, FreshBuffersAreZeroWhenAskedAndGoBackToTheThread) {
  for (std::size_t bytes :
       {std::size_t{100}, FreshBuffer::kMapBytes + 5, FreshBuffer::kHugeBufferBytes + 5}) {
    void* first;
    {
      FreshBuffer dirty(bytes, false);
      ASSERT_NE(dirty.data(), nullptr) << bytes;
      first = dirty.data();
      std::memset(dirty.data(), 0xAB, bytes);
    }
    FreshBuffer clean(bytes);
    ASSERT_EQ(clean.size(), bytes);
    if (bytes >= FreshBuffer::kMapBytes) {
      EXPECT_EQ(clean.data(), first) << bytes;
    }
    const char* p = static_cast<const char*>(clean.data());
    for (std::size_t i = 0; i < bytes; i += 4093) EXPECT_EQ(p[i], 0) << bytes << " " << i;
    EXPECT_EQ(p[bytes - 1], 0);
    FreshBuffer moved = static_cast<FreshBuffer&&>(clean);
    EXPECT_EQ(clean.data(), nullptr);
    EXPECT_EQ(moved.size(), bytes);
  }
}

// Whether [p, p + bytes) is still mapped.
bool Mapped(void* p, std::size_t bytes) {
  std::vector<unsigned char> pages(bytes / PageSize() + 1);
  return mincore(p, bytes, pages.data()) == 0;
}

TEST(MemoryTest, AThreadKeepsAtMostTheCapAndUnmapsTheRestAtOnce) {
  std::thread([] {
    struct Case {
      std::size_t bytes;
      int count;
      bool huge;
    };
    // Given back in turn: more than the cap in all, a mapping larger than the cap, a mix.
    const Case kCases[] = {{8u << 20, 20, false},
                           {6u << 20, 15, true},
                           {kKeptMappingBytes + (1u << 20), 1, false},
                           {300u << 10, 400, false}};
    for (const auto& c : kCases) {
      std::vector<char*> given;
      for (int i = 0; i < c.count; ++i) {
        char* p = static_cast<char*>(TakeMapping(c.bytes, c.huge));
        ASSERT_NE(p, nullptr);
        p[0] = 1;  // resident
        p[c.bytes - 1] = 1;
        given.push_back(p);
      }
      for (char* p : given) GiveMapping(p, c.bytes, c.huge);
      EXPECT_LE(KeptMappingBytes(), kKeptMappingBytes) << c.bytes;
      // The mappings given back first went back to the system; the last one is kept.
      EXPECT_FALSE(Mapped(given.front(), c.bytes)) << c.bytes;
      if (c.bytes <= kKeptMappingBytes) {
        EXPECT_TRUE(Mapped(given.back(), c.bytes)) << c.bytes;
      }
      std::size_t kept = 0;
      for (char* p : given) kept += Mapped(p, c.bytes) ? 1 : 0;
      EXPECT_EQ(kept, KeptMappingCount()) << c.bytes;
      // Empty the cache for the next case.
      while (KeptMappingCount() > 0) Unmap(TakeMapping(c.bytes, c.huge), c.bytes);
    }
  }).join();
}

TEST(MemoryTest, MappingsOutliveTheThreadThatKeptThem) {
  // Given back after the thread's kept mappings went (as a static object's would be): they
  // are unmapped at once, and taking still works.
  struct LateGiver {
    void* p = nullptr;
    ~LateGiver() { GiveMapping(p, 1u << 20, false); }
  };
  std::thread t([] {
    thread_local LateGiver late;
    late.p = TakeMapping(1u << 20, false);
    GiveMapping(TakeMapping(1u << 20, false), 1u << 20, false);
  });
  t.join();
}

}  // namespace
}  // namespace platform
