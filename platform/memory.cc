#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

std::size_t PageSize() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

void* MapFresh(std::size_t bytes, bool huge) {
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
  const std::size_t page = PageSize();
  bytes = (bytes + page - 1) & ~(page - 1);
  if (!huge) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  // Map a huge page more than asked and cut the mapping down to an aligned stretch.
  const std::size_t span = bytes + kHugePage;
  void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(p, aligned - start);
  const std::uintptr_t end = aligned + bytes;
  if (start + span > end) munmap(reinterpret_cast<void*>(end), start + span - end);
  return reinterpret_cast<void*>(aligned);
}

void Unmap(void* begin, std::size_t bytes) {
  if (begin == nullptr || bytes == 0) return;
  const std::size_t page = PageSize();
  munmap(begin, (bytes + page - 1) & ~(page - 1));
}

namespace {

// Set when the thread's kept mappings are gone (the thread is ending): mappings given back
// after that, by objects that outlive them, are unmapped at once.
thread_local bool t_kept_gone = false;

// The mappings a thread gave back, oldest first.
class KeptMappings {
 public:
  // The flag is a plain bool without a destructor, so it can still be read after this object is
  // gone, when later destructors on the thread give mappings back.
  ~KeptMappings() {
    for (const Kept& k : kept_) Unmap(k.begin, k.bytes);
    t_kept_gone = true;
  }

  void* Take(std::size_t bytes, bool huge) {
    // Searches from the newest entry, whose pages are the most likely to be still in memory. Size
    // and kind must match exactly, as the caller will give the mapping back under the same values.
    for (std::size_t i = kept_.size(); i-- > 0;) {
      if (kept_[i].bytes == bytes && kept_[i].huge == huge) {
        void* p = kept_[i].begin;
        Drop(i);
        return p;
      }
    }
    return nullptr;
  }

  void Give(void* begin, std::size_t bytes, bool huge) {
    if (bytes > kKeptMappingBytes) {
      Unmap(begin, bytes);
      return;
    }
    // Room by the mappings given back longest ago.
    while (!kept_.empty() && (total_ + bytes > kKeptMappingBytes || kept_.size() >= kMaxKept)) {
      Unmap(kept_.front().begin, kept_.front().bytes);
      Drop(0);
    }
#ifdef MADV_FREE
    // Small mappings stay as they are: marking them costs more than the memory is worth.
    if (bytes >= kMarkFreeBytes) madvise(begin, bytes, MADV_FREE);
#endif
    kept_.push_back({begin, bytes, huge});
    total_ += bytes;
  }

  std::size_t Bytes() const { return total_; }
  std::size_t Count() const { return kept_.size(); }

 private:
  static constexpr std::size_t kMaxKept = 256;
  static constexpr std::size_t kMarkFreeBytes = std::size_t{1} << 20;
  struct Kept {
    void* begin;
    std::size_t bytes;
    bool huge;
  };

  void Drop(std::size_t i) {
    total_ -= kept_[i].bytes;
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  std::vector<Kept> kept_;
  std::size_t total_ = 0;
};

// Callers check t_kept_gone first; once it is set, the object returned here has been destroyed.
KeptMappings& ThreadMappings() {
  thread_local KeptMappings kept;
  return kept;
}

// Rounding makes near sizes interchangeable: huge requests of 5 MiB and 6 MiB both become 6 MiB
// and can reuse each other's mapping.
std::size_t MappingSize(std::size_t bytes, bool huge) {
  const std::size_t unit = huge ? kHugePage : PageSize();
  return (bytes + unit - 1) & ~(unit - 1);
}

}  // namespace

void* TakeMapping(std::size_t bytes, bool huge) {
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
  bytes = MappingSize(bytes, huge);
  if (!t_kept_gone) {
    if (void* p = ThreadMappings().Take(bytes, huge)) return p;
  }
  return MapFresh(bytes, huge);
}

std::size_t KeptMappingBytes() { return t_kept_gone ? 0 : ThreadMappings().Bytes(); }

std::size_t KeptMappingCount() { return t_kept_gone ? 0 : ThreadMappings().Count(); }

void GiveMapping(void* begin, std::size_t bytes, bool huge) {
  if (begin == nullptr || bytes == 0) return;
  bytes = MappingSize(bytes, huge);
  if (t_kept_gone) {
    Unmap(begin, bytes);
    return;
  }
  ThreadMappings().Give(begin, bytes, huge);
}

FreshBuffer::FreshBuffer(std::size_t bytes, bool zeroed) {
  if (bytes == 0) bytes = 1;
  if (bytes >= kMapBytes) {
    huge_ = bytes >= kHugeBufferBytes;
    data_ = TakeMapping(bytes, huge_);
    if (data_ != nullptr && huge_) PrepareHugePages(data_, bytes);
    if (data_ != nullptr && zeroed) std::memset(data_, 0, bytes);
    mapped_ = true;
  } else {
    data_ = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
  }
  size_ = data_ ? bytes : 0;
}

FreshBuffer& FreshBuffer::operator=(FreshBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    data_ = other.data_;
    size_ = other.size_;
    mapped_ = other.mapped_;
    huge_ = other.huge_;
    // Clearing the pointer is enough to disarm `other`, since Free returns at once on null and
    // never looks at its flags.
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

void FreshBuffer::Free() {
  if (data_ == nullptr) return;
  if (mapped_) {
    GiveMapping(data_, size_, huge_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
}

void DiscardPages(void* begin, std::size_t bytes) {
  const std::uintptr_t page = PageSize();
  const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(begin);
  // Rounds inward to spare the bytes of neighbours on shared pages. With 4096-byte pages, 10000
  // bytes from address 5000 give the range 8192 to 12288, a single page.
  const std::uintptr_t first = (b + page - 1) & ~(page - 1);
  const std::uintptr_t last = (b + bytes) & ~(page - 1);
  if (last <= first) return;
  madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

namespace {

// Until when (steady clock, nanoseconds) huge pages are not asked for.
std::atomic<std::int64_t> g_huge_paused_until{0};

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void PrepareHugePages(void* begin, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it, harmlessly
#endif
  // 8 MiB of huge pages come in well under a millisecond when the system has them free; a
  // batch 10 times slower means the system is compacting memory for each.
  constexpr std::size_t kBatch = 4 * kHugePage;
  constexpr std::int64_t kSlowBatchNs = 4'000'000;
  const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(begin);
  std::uintptr_t first = (b + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (b + bytes) & ~(kHugePage - 1);
  while (first < last) {
    const std::int64_t start = NowNs();
    if (start < g_huge_paused_until.load(std::memory_order_relaxed)) break;
    const std::size_t n = std::min<std::size_t>(kBatch, last - first);
    void* p = reinterpret_cast<void*>(first);
    madvise(p, n, MADV_HUGEPAGE);
    madvise(p, n, MADV_POPULATE_WRITE);
    first += n;
    if (NowNs() - start > kSlowBatchNs) {
      g_huge_paused_until.store(NowNs() + static_cast<std::int64_t>(kHugePagePauseSeconds * 1e9),
                                std::memory_order_relaxed);
    }
  }
  // The rest (of a mapping asked for before) gets normal pages.
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_NOHUGEPAGE);
#else
  (void)begin;
  (void)bytes;
#endif
}

}  // namespace platform
