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
// Where the pages come from: the first shared page from the C heap, so that a small document
// costs one heap block; later ones are cut in turn from fresh mappings that double in size
// (large ones backed by huge pages), so that a large document costs a few system calls and
// few page faults. A page released while the pool lives goes back to the system at once (its
// memory reads as zeros) and is cut again for the next page; the mappings go when the pool
// goes.
//
// Not thread-safe: a pool belongs to one document and is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Qarnel {
namespace Utilities {

class CXmlStringPool {
 public:
  // Byte sizes of the layout (scaled by the width of wchar_t).
  static constexpr std::size_t kScale = sizeof(wchar_t) / 2;
  static constexpr std::size_t kPageData = 32768 * kScale;     // data area of a shared page
  static constexpr std::size_t kOwnPageAbove = 8192 * kScale;  // larger blocks get own pages
  static constexpr std::size_t kBlockHeader = 4 * kScale;      // block header and alignment
  static constexpr std::size_t kBigBlock = 65536 * kScale;     // size field 0 from here on

  // Makes the empty pool with one current page.
  CXmlStringPool();
  // Frees every page; pointers into the pool become invalid.
  ~CXmlStringPool();
  CXmlStringPool(const CXmlStringPool&) = delete;
  CXmlStringPool& operator=(const CXmlStringPool&) = delete;

  // Returns room for `n` characters (terminator counted), not written, or null when the heap
  // is exhausted.
  wchar_t* AllocateString(std::size_t n);
  // Gives back a string from AllocateString; null is ignored.
  void FreeString(const wchar_t* text);
  // Returns `bytes` bytes without a block header, from the current page while they fit.
  void* AllocateRaw(std::size_t bytes);

  // Blocks for the tree's own objects (nodes, attributes, lists and their arrays), so that a
  // document of many small objects costs few heap calls: `bytes` bytes, 8-aligned, after a
  // block header, cut from the pages like strings; null when the heap is exhausted.
  void* AllocateObject(std::size_t bytes);
  // The same layout from the C heap, for objects made without a pool.
  static void* AllocateHeapObject(std::size_t bytes);
  // Gives back a block of AllocateObject (to its pool) or of AllocateHeapObject (to the heap).
  static void FreeObject(void* object);

  // Returns the block size for a string of `n` characters, terminator counted.
  static std::size_t BlockSize(std::size_t n) {
    return (n * sizeof(wchar_t) + 2 * kBlockHeader - 1) & ~(kBlockHeader - 1);
  }

  // Introspection for tests: number of pages, bytes used on the current page, and the page
  // (its data area) that holds `text`.
  std::size_t GetPageCount() const { return page_count_; }
  std::size_t GetUsed() const { return used_; }
  const void* GetCurrentPageData() const;
  static const void* PageDataOf(const wchar_t* text);

 private:
  struct Page;
  struct Block;

  struct Arena;

  // A page with its header cleared; the data area is not zero-filled, since every block is
  // written before it is read. A shared page comes from the mappings once the heap gave the
  // first one.
  Page* NewPageMemory(std::size_t bytes);
  // Gives a page's memory back: to the heap, or to the system and the list of pages to cut.
  void ReleasePage(Page* page);

  void* NewPage(std::size_t size, Page** page);
  void FreeBlock(Page* page, std::size_t size);
  void Append(Page* page);
  void InsertBeforeLast(Page* page);
  void Unlink(Page* page);

  Page* first_ = nullptr;  // doubly linked list of pages; the current page is the last
  Page* last_ = nullptr;
  std::size_t page_count_ = 0;
  Page* current_ = nullptr;
  std::size_t used_ = 0;  // bytes of the current page's data area handed out

  Arena* arenas_ = nullptr;  // the mappings, newest first
  std::size_t arena_count_ = 0;
  char* arena_next_ = nullptr;  // where the next page is cut from the newest mapping
  char* arena_end_ = nullptr;
  Page* spare_pages_ = nullptr;  // released pages of the mappings, to be cut again
};

// Stores `text` into `*slot` (a name or value pointer of a node or attribute) by the pool's
// one rule: the empty text frees the old string and leaves null; an old string is reused in
// place when the new text fits and is not much shorter (see CanReuseXmlString); otherwise a new
// block is taken and the old one given back. Returns false only when a new block cannot be had,
// and then the slot and its old string are unchanged.
bool AssignXmlString(CXmlStringPool* pool, wchar_t** slot, const wchar_t* text);
// Same, for a text of `len` characters that need not be NUL-terminated at `text + len`.
bool AssignXmlString(CXmlStringPool* pool, wchar_t** slot, const wchar_t* text, std::size_t len);

// The reuse test of AssignXmlString: true for null; otherwise the old string is at least
// `required` characters long and either shorter than 32 characters or not shortened by half
// or more.
bool CanReuseXmlString(std::size_t required, const wchar_t* old);

}  // namespace Utilities
}  // namespace Qarnel
