// The archiver's lookup tables, built for trees of millions of nodes: open-addressing hash
// tables that number objects by address and wide strings by content, and a pool that keeps the
// characters of recorded wide strings in one block instead of one allocation per string.
// Library-internal; single-threaded like the archiver that owns them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Qarnel::DataAccess {

// Wide texts recorded in the order in which they were first seen; number k is the k-th one.
// The characters live in blocks that never move, so growing the pool copies nothing.
class WidePool {
 public:
  std::size_t size() const { return spans_.size(); }
  std::wstring_view at(std::size_t k) const { return spans_[k]; }
  void push_back(std::wstring_view s) {
    if (s.size() > room_) {
      const std::size_t size = std::max(kBlock, s.size());
      blocks_.push_back(std::make_unique<wchar_t[]>(size));
      next_ = blocks_.back().get();
      room_ = size;
    }
    std::copy(s.begin(), s.end(), next_);
    spans_.emplace_back(next_, s.size());
    next_ += s.size();
    room_ -= s.size();
  }

 private:
  static constexpr std::size_t kBlock = 1 << 18;
  std::vector<std::unique_ptr<wchar_t[]>> blocks_;
  std::vector<std::wstring_view> spans_;
  wchar_t* next_ = nullptr;
  std::size_t room_ = 0;
};

// Numbers wide strings by content: Find answers the number of a text seen before or gives the
// next number to a new one.
class WideStringIndex {
 public:
  std::uint32_t Find(std::wstring_view s, bool& isNew) {
    const std::uint64_t hash = Hash(s);
    const auto check = static_cast<std::uint32_t>(hash >> 32);
    if ((pool_.size() + 1) * 2 > slots_.size()) Grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.number == kEmpty) {
        isNew = true;
        slot = {check, static_cast<std::uint32_t>(pool_.size())};
        pool_.push_back(s);
        return slot.number;
      }
      if (slot.check == check && pool_.at(slot.number) == s) {
        isNew = false;
        return slot.number;
      }
    }
  }
  std::size_t size() const { return pool_.size(); }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  struct Slot {
    std::uint32_t check = 0;  // the hash's high half
    std::uint32_t number = kEmpty;
  };

  static std::uint64_t Hash(std::wstring_view s) {
    // Two characters per step; texts here are short names and values.
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ s.size();
    std::size_t i = 0;
    for (; i + 2 <= s.size(); i += 2) {
      const std::uint64_t pair =
          static_cast<std::uint32_t>(s[i]) |
          (static_cast<std::uint64_t>(static_cast<std::uint32_t>(s[i + 1])) << 32);
      h = (h ^ pair) * 0xff51afd7ed558ccdull;
      h ^= h >> 32;
    }
    if (i < s.size()) h = (h ^ static_cast<std::uint32_t>(s[i])) * 0xff51afd7ed558ccdull;
    h ^= h >> 29;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 32);
  }

  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint32_t n = 0; n < pool_.size(); ++n) {
      const std::uint64_t hash = Hash(pool_.at(n));
      std::size_t i = hash & mask;
      while (slots_[i].number != kEmpty) i = (i + 1) & mask;
      slots_[i] = {static_cast<std::uint32_t>(hash >> 32), n};
    }
  }

  std::vector<Slot> slots_;
  WidePool pool_;
};

// Numbers objects by address. Number 0 stands for null from the start.
class ObjectIndex {
 public:
  std::uint32_t Find(const void* p, bool& isNew) {
    if (p == nullptr) {
      isNew = false;
      return 0;
    }
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Hash(p) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.key == nullptr) {
        isNew = true;
        slot = {p, static_cast<std::uint32_t>(++count_)};
        return slot.number;
      }
      if (slot.key == p) {
        isNew = false;
        return slot.number;
      }
    }
  }
  // Asks the processor to fetch the slot where `p` would be looked up first.
  void Prefetch(const void* p) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[Hash(p) & (slots_.size() - 1)]);
  }
  // Entries, null included.
  std::size_t size() const { return count_ + 1; }
  // Forgets the object numbered last (the one just added).
  void EraseLast(const void* p) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = Hash(p) & mask;
    while (slots_[i].key != p) i = (i + 1) & mask;
    slots_[i].key = nullptr;
    --count_;
    // Re-insert the run that follows, so that lookups never stop early.
    for (std::size_t j = (i + 1) & mask; slots_[j].key != nullptr; j = (j + 1) & mask) {
      Slot moved = slots_[j];
      slots_[j].key = nullptr;
      std::size_t k = Hash(moved.key) & mask;
      while (slots_[k].key != nullptr) k = (k + 1) & mask;
      slots_[k] = moved;
    }
  }

 private:
  struct Slot {
    const void* key = nullptr;
    std::uint32_t number = 0;
  };

  static std::size_t Hash(const void* p) {
    auto v = reinterpret_cast<std::uintptr_t>(p);
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdull;
    return static_cast<std::size_t>(v ^ (v >> 32));
  }

  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.key == nullptr) continue;
      std::size_t i = Hash(slot.key) & mask;
      while (slots_[i].key != nullptr) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace Qarnel::DataAccess
