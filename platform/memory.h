// Memory that a large load needs, taken from and given back to the system directly:
// - fresh mappings for large buffers and for the pages of the XML string pools, asked to be
//   backed by huge pages when they are large, so that touching them costs a few faults
//   instead of one per 4 KiB page;
// - giving the pages that a buffer no longer needs back to the system while the buffer
//   lives on (the XML loader hands back the text it has parsed).
// All functions are safe to call from several threads.
#pragma once

#include <cstddef>

namespace platform {

// The size of a memory page.
std::size_t PageSize();

// The stretch that huge pages cover.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Returns `bytes` (above 0) of fresh, zero-filled memory mapped for this caller alone, or null
// when the system refuses. With `huge`, the mapping starts on a huge-page boundary, for the
// caller to back with huge pages (PrepareHugePages) as it comes to use it. Give it back with
// Unmap and the same size.
void* MapFresh(std::size_t bytes, bool huge);
void Unmap(void* begin, std::size_t bytes);

// Mappings that a thread uses again and again (the pages of XML documents, the buffers of
// their loads): TakeMapping answers one of the same size and kind that the calling thread gave
// back earlier, whose pages are then most likely still there (no page faults, no zeroing),
// else a fresh one (MapFresh); its contents are undefined. GiveMapping keeps a mapping for the
// thread's next TakeMapping while all the thread keeps stays within kKeptMappingBytes (large
// ones, 1 MiB and more, with their pages marked free, so that the system may take them when it
// needs memory); what does not fit goes back to the system at once, the mappings given back
// longest ago first. What a thread keeps is unmapped when it ends; a mapping given back after
// that (by an object destroyed later in the thread's or the process's exit) is unmapped at once.
// 60 MiB of mappings; with what the heap keeps besides (a document's first MiB of pages comes
// from it), a thread measured at 64 MB resident after its documents were freed.
inline constexpr std::size_t kKeptMappingBytes = std::size_t{60} << 20;
void* TakeMapping(std::size_t bytes, bool huge);
void GiveMapping(void* begin, std::size_t bytes, bool huge);

// What the calling thread keeps for its next TakeMapping: bytes and mappings.
std::size_t KeptMappingBytes();
std::size_t KeptMappingCount();

// A large buffer that its owner frees: a mapping of TakeMapping (huge pages from
// kHugeBufferBytes on, PrepareHugePages) when it is large, from the heap when it is small.
class FreshBuffer {
 public:
  static constexpr std::size_t kMapBytes = std::size_t{1} << 20;
  static constexpr std::size_t kHugeBufferBytes = std::size_t{4} << 20;

  FreshBuffer() = default;
  // `data()` is null when the memory cannot be had. Zero-filled when `zeroed`.
  explicit FreshBuffer(std::size_t bytes, bool zeroed = true);
  ~FreshBuffer() { Free(); }
  FreshBuffer(FreshBuffer&& other) noexcept { *this = static_cast<FreshBuffer&&>(other); }
  FreshBuffer& operator=(FreshBuffer&& other) noexcept;
  FreshBuffer(const FreshBuffer&) = delete;
  FreshBuffer& operator=(const FreshBuffer&) = delete;

  void* data() const { return data_; }
  std::size_t size() const { return size_; }
  void Free();

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  bool huge_ = false;
};

// Tells the system that the whole pages inside [begin, begin + bytes) of a writable buffer
// are no longer needed; they read as zeros afterwards. Partial pages at either end are kept.
// Failure is harmless and ignored.
void DiscardPages(void* begin, std::size_t bytes);

// Backs the whole 2 MiB stretches of [begin, begin + bytes) with huge pages and makes them
// present, a few stretches at a time, while the system hands huge pages out quickly (a few
// page faults instead of one per 4 KiB page). When one batch comes slowly (the system had to
// compact memory to make them), the rest, and every caller for the next kHugePagePause, gets
// normal pages as it touches them. Harmless when the system does not support huge pages.
inline constexpr double kHugePagePauseSeconds = 10;
void PrepareHugePages(void* begin, std::size_t bytes);

}  // namespace platform
