// The string allocator of one XML document. Every name and value of the document's tree lives
// here: small blocks are cut out of large pages taken from the C heap, each page counts the
// bytes given back, and a page goes back to the heap once all its blocks are given back.
// Single strings are never freed to the heap; destroying the pool frees every page at once.
// The document's nodes, attributes and lists are cut from the same pages (AllocateObject), so
// the tree must be deleted before its pool.
//
// Layout (in memory only, never stored): a shared page is a header followed by a data area of
// kPageData bytes; a page of its own holds exactly one large block. Every block starts with a
// header (its offset from the page's data area and its size, 0 when the size is kBigBlock or
// more) followed by the NUL-terminated characters. wchar_t is 4 bytes here, so every byte size
// is twice that of the 2-byte-character layout the format was designed for; the rules in
// characters stay the same (a string of 4094 characters with its NUL still fills a block of the
// own-page threshold exactly).
//
// Page sizes: a pool made for a document starts with a page sized to what the document is
// expected to hold (a small document takes memory in proportion to its size), and each new
// shared page is twice the last one up to the full data area of kPageData bytes. The rules
// above apply with the current page's own size in place of kPageData.
//
// Where the pages come from: the first pages (up to kHeapPageBytes) from the C heap, so that a
// small document costs no mapping of its own; after them, shared pages are cut in turn from
// mappings that double in size (1 MiB up to 64 MiB, large ones backed by huge pages), taken
// from and given back to the thread's kept mappings (platform/memory.h), so that a large
// document costs a few system calls and few page faults; pages of their own come from the C
// heap. A page of a mapping released while the pool lives goes back to the system at once (its
// memory reads as zeros) and is cut again for the next page; the mappings go when the pool goes.
//
// Not thread-safe: a pool belongs to one document and is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Qarnel {
namespace Utilities {

class CXmlElement;

class CXmlStringPool {
 public:
  // Byte sizes of the layout (scaled by the width of wchar_t).
  static constexpr std::size_t kScale = sizeof(wchar_t) / 2;
  static constexpr std::size_t kPageData = 32768 * kScale;     // data area of a shared page
  static constexpr std::size_t kOwnPageAbove = 8192 * kScale;  // larger blocks get own pages
  static constexpr std::size_t kBlockHeader = 4 * kScale;      // block header and alignment
  static constexpr std::size_t kBigBlock = 65536 * kScale;     // size field 0 from here on

  // The smallest first page, and the shared pages taken from the heap before mappings.
  static constexpr std::size_t kMinPageData = 1024;
  static constexpr std::size_t kHeapPageBytes = std::size_t{1} << 20;

  // Makes the empty pool with one current page of `first_page` bytes of data (rounded into
  // kMinPageData to kPageData).
  explicit CXmlStringPool(std::size_t first_page = kPageData);
  // Frees every page; pointers into the pool become invalid.
  ~CXmlStringPool();
  CXmlStringPool(const CXmlStringPool&) = delete;
  CXmlStringPool& operator=(const CXmlStringPool&) = delete;

  // Returns room for `n` characters (terminator counted), not written, or null when the heap
  // is exhausted.
  wchar_t* AllocateString(std::size_t n) {
    if (n <= kInlineChars) {
      const std::size_t size = BlockSize(n);
      if (used_ + size <= capacity_) {
        std::uint32_t* header = reinterpret_cast<std::uint32_t*>(current_data_ + used_);
        header[0] = static_cast<std::uint32_t>(used_);
        header[1] = static_cast<std::uint32_t>(size);
        used_ += size;
        return reinterpret_cast<wchar_t*>(header + 2);
      }
    }
    return AllocateStringSlow(n);
  }
  // Gives back a string from AllocateString; null is ignored.
  void FreeString(const wchar_t* text);
  // Returns `bytes` bytes without a block header, from the current page while they fit.
  void* AllocateRaw(std::size_t bytes);

  // Room for `n` characters (terminator counted) of a string that several slots share (the
  // names and short values a load meets again and again), cut from the pages like any other:
  // it is never freed on its own nor written in place; AssignXmlString replaces it with a
  // block of the slot's own (copy on write), FreeString ignores it, and it goes with the
  // pool. Null when the heap is exhausted.
  wchar_t* AllocateSharedString(std::size_t n);
  // Whether `text` (from this or any pool) is such a shared string.
  static bool IsShared(const wchar_t* text) {
    return text != nullptr && reinterpret_cast<const std::uint32_t*>(text)[-2] == kSharedOffset;
  }

  // Blocks for the tree's own objects (nodes, attributes, lists and their arrays), so that a
  // document of many small objects costs few heap calls: `bytes` bytes, 8-aligned, after a
  // block header, cut from the pages like strings; null when the heap is exhausted.
  void* AllocateObject(std::size_t bytes) {
    return AllocateString((bytes + sizeof(wchar_t) - 1) / sizeof(wchar_t));
  }
  // The same layout from the C heap, for objects made without a pool.
  static void* AllocateHeapObject(std::size_t bytes);
  // Gives back a block of AllocateObject (to its pool) or of AllocateHeapObject (to the heap).
  static void FreeObject(void* object);

  // Returns the block size for a string of `n` characters, terminator counted.
  static std::size_t BlockSize(std::size_t n) {
    return (n * sizeof(wchar_t) + 2 * kBlockHeader - 1) & ~(kBlockHeader - 1);
  }

  // The pool an object of AllocateObject belongs to; null for one of AllocateHeapObject.
  static CXmlStringPool* OwnerOf(const void* object);
  // Noted by a list of this pool's tree that takes an item made elsewhere (another pool, the
  // heap, a derived class): then the tree must be deleted item by item before the pool goes.
  // Without such items, a whole tree of this pool's objects goes with the pool itself.
  void NoteForeignItem() { foreign_ = true; }
  bool HasForeignItems() const { return foreign_; }

  // The slot where the document keeps the node it answers as its document element: when a
  // node of this pool's tree is deleted while the slot holds it, the slot is cleared.
  void WatchDocumentElement(CXmlElement** slot) { watched_ = slot; }
  void NoteNodeDeleted(const CXmlElement* node) {
    if (watched_ != nullptr && *watched_ == node) *watched_ = nullptr;
  }

  // Introspection for tests: number of pages, bytes used on the current page and its size,
  // the bytes of memory the pool holds (pages and mappings), and the page (its data area)
  // that holds `text` (not a shared string).
  std::size_t GetPageCount() const { return page_count_; }
  std::size_t GetUsed() const { return used_; }
  std::size_t GetCurrentPageSize() const { return capacity_; }
  std::size_t GetReservedBytes() const { return reserved_; }
  const void* GetCurrentPageData() const;
  static const void* PageDataOf(const wchar_t* text);

 private:
  struct Page;
  struct Block;

  struct Arena;

  // A page of `data` bytes of data area with its header cleared; the data area is not
  // zero-filled, since every block is written before it is read. `shared`: a page that blocks
  // are cut from (from the mappings once the heap gave kHeapPageBytes), else a page of its own.
  Page* NewPageMemory(std::size_t data, bool shared);
  // Huge pages for the newest mapping up to p + bytes (when it is a huge one).
  void PrepareArena(char* p, std::size_t bytes);
  // Gives a page's memory back: to the heap, or to the system and the list of pages to cut.
  void ReleasePage(Page* page);

  // Strings up to this length take the inline road of AllocateString.
  static constexpr std::size_t kInlineChars = 1024;
  // The offset field of a shared string's block.
  static constexpr std::uint32_t kSharedOffset = 0xFFFFFFFEu;

  wchar_t* AllocateStringSlow(std::size_t n);
  void* NewPage(std::size_t size, Page** page);
  void FreeBlock(Page* page, std::size_t size);
  void Append(Page* page);
  void InsertBeforeLast(Page* page);
  void Unlink(Page* page);

  Page* first_ = nullptr;  // doubly linked list of pages; the current page is the last
  Page* last_ = nullptr;
  std::size_t page_count_ = 0;
  Page* current_ = nullptr;
  char* current_data_ = nullptr;   // the current page's data area
  std::size_t used_ = 0;           // bytes of the current page's data area handed out
  std::size_t capacity_ = 0;       // the current page's data area
  std::size_t next_capacity_ = 0;  // of the next shared page
  std::size_t heap_shared_ = 0;    // bytes of shared pages taken from the heap
  std::size_t reserved_ = 0;       // bytes of heap pages and mappings held
  bool foreign_ = false;
  CXmlElement** watched_ = nullptr;

  Arena* arenas_ = nullptr;  // the mappings, newest first
  std::size_t arena_count_ = 0;
  char* arena_next_ = nullptr;  // where the next page is cut from the newest mapping
  char* arena_end_ = nullptr;
  char* arena_prepared_ = nullptr;  // huge pages asked for up to here
  Page* spare_pages_ = nullptr;     // released pages of the mappings, to be cut again
};

// Stores `text` into `*slot` (a name or value pointer of a node or attribute) by the pool's
// one rule: the empty text frees the old string and leaves null; an old string is reused in
// place when the new text fits and is not much shorter (see CanReuseXmlString); otherwise a new
// block is taken and the old one given back. Returns false only when a new block cannot be had,
// and then the slot and its old string are unchanged.
bool AssignXmlString(CXmlStringPool* pool, wchar_t** slot, const wchar_t* text);
// Same, for a text of `len` characters that need not be NUL-terminated at `text + len`.
bool AssignXmlString(CXmlStringPool* pool, wchar_t** slot, const wchar_t* text, std::size_t len);

// The length test of AssignXmlString's reuse: true for null; otherwise the old string is at
// least `required` characters long and either shorter than 32 characters or not shortened by
// half or more. (AssignXmlString never writes over a shared string, whatever its length.)
bool CanReuseXmlString(std::size_t required, const wchar_t* old);

}  // namespace Utilities
}  // namespace Qarnel
