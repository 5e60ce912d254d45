#include "xml/xml_string_pool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "platform/memory.h"

namespace Qarnel {
namespace Utilities {

// A page header; the data area follows it. The links of the page list live in the header, so
// a page is unlinked without a search.
struct CXmlStringPool::Page {
  Page* prev;
  Page* next;
  CXmlStringPool* pool;  // the pool the page belongs to
  std::size_t used;      // see the class comment; for a page of its own the block size
  std::size_t freed;     // bytes of blocks given back
  std::size_t capacity;  // bytes of the data area
  bool mapped;           // cut from a mapping (else from the heap)
  char* Data() { return reinterpret_cast<char*>(this + 1); }
};

// The head of a mapping that pages are cut from.
struct alignas(16) CXmlStringPool::Arena {
  Arena* next;
  std::size_t bytes;
};

struct CXmlStringPool::Block {
  std::uint32_t offset;  // from the start of the page's data area; kHeapBlock: from the heap
  std::uint32_t size;    // header included; 0 when kBigBlock or more
};

namespace {
constexpr std::uint32_t kHeapBlock = 0xFFFFFFFFu;

// The mappings double from this size up to the largest; from the huge size on they are
// backed by huge pages.
constexpr std::size_t kFirstArena = 1u << 20;
constexpr std::size_t kLargestArena = 64u << 20;
constexpr std::size_t kHugeArena = 4u << 20;
}  // namespace

CXmlStringPool::Page* CXmlStringPool::NewPageMemory(std::size_t data, bool shared) {
  const std::size_t full = sizeof(Page) + kPageData;
  void* p = nullptr;
  bool mapped = false;
  if (!shared || data != kPageData || heap_shared_ < kHeapPageBytes) {
    if (data > SIZE_MAX - sizeof(Page)) return nullptr;
    p = std::malloc(sizeof(Page) + data);
    if (p != nullptr) {
      reserved_ += sizeof(Page) + data;
      if (shared) heap_shared_ += sizeof(Page) + data;
    }
  } else if (spare_pages_ != nullptr) {
    p = spare_pages_;
    spare_pages_ = spare_pages_->next;
    mapped = true;
  } else {
    if (static_cast<std::size_t>(arena_end_ - arena_next_) < full) {
      const std::size_t size =
          arena_count_ >= 8 ? kLargestArena : std::min(kLargestArena, kFirstArena << arena_count_);
      const bool huge = size >= kHugeArena;
      Arena* arena = static_cast<Arena*>(platform::TakeMapping(size, huge));
      if (arena == nullptr) return nullptr;
      arena_end_ = reinterpret_cast<char*>(arena) + size;
      arena_prepared_ = huge ? reinterpret_cast<char*>(arena) : arena_end_;
      PrepareArena(reinterpret_cast<char*>(arena), sizeof(Arena));
      arena->next = arenas_;
      arena->bytes = size;
      arenas_ = arena;
      ++arena_count_;
      reserved_ += size;
      arena_next_ = reinterpret_cast<char*>(arena + 1);
    }
    p = arena_next_;
    arena_next_ += full;
    PrepareArena(static_cast<char*>(p), full);
    mapped = true;
  }
  if (p != nullptr) {
    std::memset(p, 0, sizeof(Page));
    static_cast<Page*>(p)->mapped = mapped;
    static_cast<Page*>(p)->capacity = data;
  }
  return static_cast<Page*>(p);
}

void CXmlStringPool::PrepareArena(char* p, std::size_t bytes) {
  // Huge pages a few at a time, as the pages are cut.
  constexpr std::size_t kStep = 4 * platform::kHugePage;
  while (p + bytes > arena_prepared_ && arena_prepared_ < arena_end_) {
    const std::size_t n = std::min<std::size_t>(kStep, arena_end_ - arena_prepared_);
    platform::PrepareHugePages(arena_prepared_, n);
    arena_prepared_ += n;
  }
}

void CXmlStringPool::ReleasePage(Page* page) {
  if (!page->mapped) {
    reserved_ -= sizeof(Page) + page->capacity;
    std::free(page);
    return;
  }
  // The data area goes back to the system; the header stays to link the spare pages.
  platform::DiscardPages(page->Data(), kPageData);
  page->next = spare_pages_;
  spare_pages_ = page;
}

CXmlStringPool::CXmlStringPool(std::size_t first_page) {
  static_assert(sizeof(Block) == kBlockHeader, "block header");
  static_assert(kMinPageData % kBlockHeader == 0 && kPageData % kMinPageData == 0, "page sizes");
  first_page = std::clamp(first_page, kMinPageData, kPageData) & ~(kBlockHeader - 1);
  Page* page = NewPageMemory(first_page, true);
  // The first page is assumed to succeed, as the heap failing here fails everything else.
  if (page == nullptr) throw std::bad_alloc();
  Append(page);
  current_ = page;
  current_data_ = page->Data();
  used_ = 0;
  capacity_ = first_page;
  next_capacity_ = std::min(kPageData, 2 * first_page);
}

CXmlStringPool::~CXmlStringPool() {
  for (Page* p = first_; p != nullptr;) {
    Page* next = p->next;
    if (!p->mapped) std::free(p);
    p = next;
  }
  for (Arena* a = arenas_; a != nullptr;) {
    Arena* next = a->next;
    platform::GiveMapping(a, a->bytes, a->bytes >= kHugeArena);
    a = next;
  }
}

void CXmlStringPool::Append(Page* page) {
  page->pool = this;
  page->prev = last_;
  page->next = nullptr;
  if (last_)
    last_->next = page;
  else
    first_ = page;
  last_ = page;
  ++page_count_;
}

void CXmlStringPool::InsertBeforeLast(Page* page) {
  page->pool = this;
  page->next = last_;
  page->prev = last_->prev;
  if (last_->prev)
    last_->prev->next = page;
  else
    first_ = page;
  last_->prev = page;
  ++page_count_;
}

void CXmlStringPool::Unlink(Page* page) {
  if (page->prev)
    page->prev->next = page->next;
  else
    first_ = page->next;
  if (page->next)
    page->next->prev = page->prev;
  else
    last_ = page->prev;
  --page_count_;
}

const void* CXmlStringPool::GetCurrentPageData() const { return current_->Data(); }

const void* CXmlStringPool::PageDataOf(const wchar_t* text) {
  const Block* block = reinterpret_cast<const Block*>(text) - 1;
  return reinterpret_cast<const char*>(block) - block->offset;
}

void* CXmlStringPool::NewPage(std::size_t size, Page** out) {
  const bool own = size > kOwnPageAbove;
  // A new shared page is the next size, or the first size of the doubling rule that holds
  // the block.
  std::size_t capacity = own ? size : next_capacity_;
  while (capacity < size) capacity *= 2;
  if (!own && capacity > kPageData) capacity = kPageData;
  Page* page = NewPageMemory(capacity, !own);
  if (page == nullptr) return nullptr;
  if (own) {
    InsertBeforeLast(page);
    page->used = size;
  } else {
    current_->used = used_;
    Append(page);
    current_ = page;
    current_data_ = page->Data();
    used_ = size;
    capacity_ = capacity;
    next_capacity_ = std::min(kPageData, 2 * capacity);
    page->used = size;
  }
  *out = page;
  return page->Data();
}

wchar_t* CXmlStringPool::AllocateStringSlow(std::size_t n) {
  if (n > (SIZE_MAX - 2 * kBlockHeader) / sizeof(wchar_t)) return nullptr;
  const std::size_t size = BlockSize(n);
  char* start;
  char* data;
  if (used_ + size <= capacity_) {
    data = current_->Data();
    start = data + used_;
    used_ += size;
  } else {
    Page* page;
    start = static_cast<char*>(NewPage(size, &page));
    if (start == nullptr) return nullptr;
    data = start;
  }
  Block* block = reinterpret_cast<Block*>(start);
  block->offset = static_cast<std::uint32_t>(start - data);
  block->size = size >= kBigBlock ? 0 : static_cast<std::uint32_t>(size);
  return reinterpret_cast<wchar_t*>(block + 1);
}

wchar_t* CXmlStringPool::AllocateSharedString(std::size_t n) {
  wchar_t* text = AllocateString(n);
  // Its page is never released for it: the block stays counted as used.
  if (text != nullptr) (reinterpret_cast<Block*>(text) - 1)->offset = kSharedOffset;
  return text;
}

CXmlStringPool* CXmlStringPool::OwnerOf(const void* object) {
  const Block* block = static_cast<const Block*>(object) - 1;
  if (block->offset == kHeapBlock) return nullptr;
  const char* data = reinterpret_cast<const char*>(block) - block->offset;
  return (reinterpret_cast<const Page*>(data) - 1)->pool;
}

void* CXmlStringPool::AllocateRaw(std::size_t bytes) {
  if (used_ + bytes <= capacity_) {
    void* p = current_->Data() + used_;
    used_ += bytes;
    return p;
  }
  Page* page;
  return NewPage(bytes, &page);
}

void* CXmlStringPool::AllocateHeapObject(std::size_t bytes) {
  if (bytes > SIZE_MAX - sizeof(Block)) return nullptr;
  Block* block = static_cast<Block*>(std::malloc(sizeof(Block) + bytes));
  if (block == nullptr) return nullptr;
  block->offset = kHeapBlock;
  block->size = 0;
  return block + 1;
}

void CXmlStringPool::FreeObject(void* object) {
  if (object == nullptr) return;
  Block* block = static_cast<Block*>(object) - 1;
  if (block->offset == kHeapBlock) {
    std::free(block);
    return;
  }
  char* data = reinterpret_cast<char*>(block) - block->offset;
  Page* page = reinterpret_cast<Page*>(data) - 1;
  page->pool->FreeBlock(page, block->size ? block->size : page->used);
}

void CXmlStringPool::FreeString(const wchar_t* text) {
  if (text == nullptr) return;
  const Block* block = reinterpret_cast<const Block*>(text) - 1;
  if (block->offset == kSharedOffset) return;  // lives as long as the pool
  char* data = const_cast<char*>(reinterpret_cast<const char*>(block)) - block->offset;
  Page* page = reinterpret_cast<Page*>(data) - 1;
  std::size_t size = block->size;
  if (size == 0) size = page->used;
  FreeBlock(page, size);
}

void CXmlStringPool::FreeBlock(Page* page, std::size_t size) {
  if (page == current_) page->used = used_;
  page->freed += size;
  if (page->freed != page->used) return;
  if (page == last_) {
    page->freed = 0;
    page->used = 0;
    used_ = 0;
    return;
  }
  Unlink(page);
  ReleasePage(page);
}

bool CanReuseXmlString(std::size_t required, const wchar_t* old) {
  if (old == nullptr) return true;
  const std::size_t old_len = std::wcslen(old);
  return old_len >= required && (old_len < 32 || old_len - required < old_len / 2);
}

bool AssignXmlString(CXmlStringPool* pool, wchar_t** slot, const wchar_t* text, std::size_t len) {
  wchar_t* old = *slot;
  if (len == 0) {
    if (old) pool->FreeString(old);
    *slot = nullptr;
    return true;
  }
  if (old && !CXmlStringPool::IsShared(old)) {
    const std::size_t old_len = std::wcslen(old);
    if (old_len >= len && (old_len < 32 || old_len - len < old_len / 2)) {
      std::memmove(old, text, len * sizeof(wchar_t));
      old[len] = 0;
      return true;
    }
  }
  wchar_t* fresh = pool->AllocateString(len + 1);
  if (fresh == nullptr) return false;
  std::memcpy(fresh, text, len * sizeof(wchar_t));
  fresh[len] = 0;
  if (old) pool->FreeString(old);
  *slot = fresh;
  return true;
}

bool AssignXmlString(CXmlStringPool* pool, wchar_t** slot, const wchar_t* text) {
  return AssignXmlString(pool, slot, text, std::wcslen(text));
}

}  // namespace Utilities
}  // namespace Qarnel
