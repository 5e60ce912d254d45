#include "xml/xml_fast_parser.h"

#include <array>
#include <chrono>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <cwchar>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/memory.h"
#include "platform/system.h"
#include "platform/unicode.h"
#include "xml/xml_document.h"
#include "xml/xml_element.h"
#include "xml/xml_parser.h"
#include "xml/xml_string_pool.h"
#include "xml/xml_text.h"

namespace Qarnel {
namespace Utilities {
namespace {

// Thrown inside the parser to leave for the slow road; never escapes ParseXmlFast.
struct Fallback {};

// The steps of every attribute are inlined into the attribute loop.
#define KXD_FAST_INLINE inline __attribute__((always_inline))

inline unsigned Code(char c) { return static_cast<unsigned char>(c); }
inline unsigned Code(char16_t c) { return c; }

inline std::uint8_t ClassOf(unsigned c) { return c < 128 ? kXmlCharClasses[c] : 0xC0; }
inline bool IsNameStart(unsigned c) { return ClassOf(c) & kXmlNameStart; }
inline bool IsNameChar(unsigned c) { return ClassOf(c) & kXmlNameChar; }
inline bool IsBlank(unsigned c) { return c < 128 && (kXmlCharClasses[c] & kXmlBlank); }

// The number of characters the units [p, e) decode to, for well-formed text.
inline std::size_t CountChars(const char* p, const char* e) {
  std::size_t continuation = 0;
  for (const char* q = p; q < e; ++q) continuation += (Code(*q) & 0xC0) == 0x80;
  return static_cast<std::size_t>(e - p) - continuation;
}
inline std::size_t CountChars(const char16_t* p, const char16_t* e) {
  std::size_t n = 0;
  for (const char16_t* q = p; q < e; ++q, ++n) {
    if (*q >= 0xD800 && *q <= 0xDBFF && q + 1 < e && q[1] >= 0xDC00 && q[1] <= 0xDFFF) ++q;
  }
  return n;
}

// Decodes [p, e) into `out` (room for CountChars); false at malformed UTF-8, which the slow
// road turns into replacement characters.
inline bool DecodeChars(const char* p, const char* e, wchar_t* out) {
  const unsigned char* q = reinterpret_cast<const unsigned char*>(p);
  const unsigned char* end = reinterpret_cast<const unsigned char*>(e);
  while (q < end) {
    const unsigned c = *q;
    if (c < 0x80) {
      *out++ = static_cast<wchar_t>(c);
      ++q;
      continue;
    }
    char32_t cp;
    if (!platform::DecodeUtf8Sequence(q, end, cp)) return false;
    *out++ = static_cast<wchar_t>(cp);
  }
  return true;
}
inline bool DecodeChars(const char16_t* p, const char16_t* e, wchar_t* out) {
  for (; p < e; ++p) {
    const unsigned u = *p;
    if (u >= 0xD800 && u <= 0xDBFF && p + 1 < e && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      *out++ = static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (p[1] - 0xDC00));
      ++p;
    } else {
      *out++ = static_cast<wchar_t>(u);
    }
  }
  return true;
}

// A growable array of trivially copyable items in mappings of the thread (TakeMapping), so
// that a load asks the C heap for nothing large: a heap left full of small free blocks by
// another library would make the first large request sort them all out first. New items are
// zero bytes.
template <class T>
class CXmlScratch {
 public:
  static_assert(std::is_trivially_copyable_v<T>, "scratch items are copied as bytes");

  CXmlScratch() = default;
  explicit CXmlScratch(std::size_t n) { resize(n); }
  ~CXmlScratch() { platform::GiveMapping(data_, capacity_ * sizeof(T), Huge(capacity_)); }
  CXmlScratch(const CXmlScratch&) = delete;
  CXmlScratch& operator=(const CXmlScratch&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }
  void push_back(const T& item) {
    if (size_ == capacity_) Reserve(size_ + 1);
    data_[size_++] = item;
  }
  void pop_back() { --size_; }
  void clear() { size_ = 0; }
  void resize(std::size_t n) {
    if (n > capacity_) Reserve(n);
    if (n > size_) std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
    size_ = n;
  }
  void append(const T* items, std::size_t n) {
    if (size_ + n > capacity_) Reserve(size_ + n);
    std::memcpy(static_cast<void*>(data_ + size_), items, n * sizeof(T));
    size_ += n;
  }
  void swap(CXmlScratch& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  void Reserve(std::size_t n) {
    std::size_t capacity = capacity_ ? capacity_ : (std::size_t{4} << 10) / sizeof(T);
    while (capacity < n) {
      if (capacity > SIZE_MAX / 2 / sizeof(T)) throw std::bad_alloc();
      capacity *= 2;
    }
    T* data = static_cast<T*>(platform::TakeMapping(capacity * sizeof(T), Huge(capacity)));
    if (data == nullptr) throw std::bad_alloc();
    if (Huge(capacity)) platform::PrepareHugePages(data, capacity * sizeof(T));
    if (size_) std::memcpy(static_cast<void*>(data), data_, size_ * sizeof(T));
    platform::GiveMapping(data_, capacity_ * sizeof(T), Huge(capacity_));
    data_ = data;
    capacity_ = capacity;
  }

  // Large arrays are backed by huge pages, as the load's other large buffers.
  static bool Huge(std::size_t capacity) {
    return capacity * sizeof(T) >= platform::FreshBuffer::kHugeBufferBytes;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Widens ASCII units.
template <class Unit>
inline void WidenAscii(const Unit* p, const Unit* e, wchar_t* out) {
  for (; p < e; ++p) *out++ = static_cast<wchar_t>(Code(*p));
}

inline std::uint64_t Load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline std::uint32_t Load4(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A hash of the n bytes at p, reading no byte outside them.
inline std::uint64_t HashBytes(const char* p, std::size_t n) {
  constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full;
  std::uint64_t h = (n + 1) * k1;
  if (n >= 8) {
    const char* e = p + n;
    for (; p + 8 < e; p += 8) {
      h = (h ^ Load8(p)) * k2;
      h ^= h >> 31;
    }
    h = (h ^ Load8(e - 8)) * k2;
  } else if (n >= 4) {
    h = (h ^ ((static_cast<std::uint64_t>(Load4(p)) << 32) | Load4(p + n - 4))) * k2;
  } else if (n > 0) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    h = (h ^ (u[0] | (u[n / 2] << 8) | (static_cast<std::uint64_t>(u[n - 1]) << 16))) * k2;
  }
  return h ^ (h >> 29);
}

// The first 16 bytes of the n bytes at p (fewer are padded with zeros), read inside them.
inline void Head(const char* p, std::size_t n, std::uint64_t* a, std::uint64_t* b) {
  if (n >= 16) {
    *a = Load8(p);
    *b = Load8(p + 8);
  } else if (n > 8) {
    *a = Load8(p);
    *b = Load8(p + n - 8) >> (8 * (16 - n));
  } else if (n == 8) {
    *a = Load8(p);
    *b = 0;
  } else if (n >= 4) {
    *a = Load4(p) | (static_cast<std::uint64_t>(Load4(p + n - 4)) << (8 * (n - 4)));
    *b = 0;
  } else {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    }
    *a = v;
    *b = 0;
  }
}

// A direct-mapped memory of runs of the text (names, values) and the shared strings made of
// them. A slot keeps the run's first 16 bytes and points at the run in the text (which lives
// as long as the parse) for the rest.
template <class Unit, unsigned kBits>
class CXmlRunCache {
 public:
  // Runs longer than this are not looked up.
  static constexpr std::size_t kMaxBytes = 64;

  // Small documents get a small table; one that keeps looking gets the full one.
  CXmlRunCache() : slots_(std::size_t{1} << kFirstBits), shift_(64 - kFirstBits) {}

  struct Found {
    wchar_t* text;  // the run's string, or null when the slot held another run
    void* slot;     // the run's slot, or null for a run too long
  };
  // `readable` is how many bytes from p on may be read (the text goes on after the run).
  // A run looked up in two steps, so that its slot is on its way from memory while other
  // work goes on: Locate (which asks for the slot's memory), then Find.
  struct Key {
    const char* raw;
    std::uint64_t a, b, bytes;
    void* slot;  // null for a run too long
  };
  KXD_FAST_INLINE Key Locate(const Unit* p, const Unit* e, std::size_t readable) {
    if (--until_full_ == 0) Enlarge();
    Key k;
    k.bytes = static_cast<std::size_t>(e - p) * sizeof(Unit);
    k.raw = reinterpret_cast<const char*>(p);
    if (k.bytes <= 8 && readable >= 8) {
      k.a = Load8(k.raw) & Mask(k.bytes);
      k.b = 0;
    } else if (k.bytes <= 16 && readable >= 16) {
      k.a = Load8(k.raw);
      k.b = Load8(k.raw + 8) & Mask(k.bytes - 8);
    } else if (k.bytes <= kMaxBytes) {
      Head(k.raw, k.bytes, &k.a, &k.b);
    } else {
      k.slot = nullptr;
      return k;
    }
    std::uint64_t h =
        (k.a ^ (k.b * 0xC2B2AE3D27D4EB4Full) ^ (k.bytes << 57)) * 0x9E3779B97F4A7C15ull;
    if (k.bytes > 16) h = (h ^ HashBytes(k.raw + 16, k.bytes - 16)) * 0x9E3779B97F4A7C15ull;
    k.slot = &slots_[h >> shift_];
    __builtin_prefetch(k.slot, 1);
    return k;
  }
  KXD_FAST_INLINE Found Find(const Key& k) {
    if (k.slot == nullptr) return {nullptr, nullptr};
    Slot& slot = *static_cast<Slot*>(k.slot);
    if (((slot.a ^ k.a) | (slot.b ^ k.b) |
         ((slot.tail ^ (k.bytes << kLengthShift)) >> kLengthShift)) == 0 &&
        slot.text != nullptr &&
        (k.bytes <= 16 || std::memcmp(Raw(slot) + 16, k.raw + 16, k.bytes - 16) == 0)) {
      return {slot.text, &slot};
    }
    slot = {k.a, k.b, nullptr, (k.bytes << kLengthShift) | reinterpret_cast<std::uintptr_t>(k.raw)};
    return {nullptr, &slot};
  }

  // Fills the slot that Find answered for a run it did not know.
  static void Put(void* slot, wchar_t* text) { static_cast<Slot*>(slot)->text = text; }

 private:
  static constexpr unsigned kFirstBits = kBits < 8 ? kBits : 8;

  __attribute__((noinline)) void Enlarge() {
    CXmlScratch<Slot> full(std::size_t{1} << kBits);
    full.swap(slots_);
    shift_ = 64 - kBits;
  }

  // The low n bytes of a word (n up to 8).
  static std::uint64_t Mask(std::size_t n) {
    return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  }

  // A slot is 32 bytes, so that it never spans two cache lines: the run's address in the
  // text shares a word with its length (addresses of the text stay below 2^57, see
  // ParseXmlFast).
  static constexpr unsigned kLengthShift = 57;
  struct Slot {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    wchar_t* text = nullptr;  // null: empty
    std::uint64_t tail = 0;   // the length above kLengthShift, the address below
  };
  static_assert(sizeof(Slot) == 32, "slots fill cache lines exactly");
  static_assert(kMaxBytes < (std::uint64_t{1} << (64 - kLengthShift)),
                "lengths fit above the address");
  static const char* Raw(const Slot& slot) {
    return reinterpret_cast<const char*>(
        static_cast<std::uintptr_t>(slot.tail & ((std::uint64_t{1} << kLengthShift) - 1)));
  }
  CXmlScratch<Slot> slots_;
  unsigned shift_;
  std::size_t until_full_ = 4096;  // lookups before the table is enlarged
};

}  // namespace

// The names of one load, each stored once as a shared string of the pool. A document with
// more distinct names than the table takes stores the rest as strings of their own. The table
// places names by a hash keyed per process (XmlNameHash), so no file can aim its names at one
// place; should a file still crowd them (the key guessed), a lookup looks at no more than
// kXmlNameTableMaxProbes slots, a name not found within them is its node's own, and after
// kMaxCrowded such lookups the table stops sharing for the rest of the load.
template <class Unit>
class CXmlNameTable {
 public:
  static constexpr std::size_t kMaxNames = 1u << 14;
  static constexpr std::size_t kMaxCrowded = 64;

  explicit CXmlNameTable(CXmlStringPool* pool, const XmlNameKey& key = XmlProcessNameKey())
      : pool_(pool), key_(key), slots_(256) {}

  // The stored name for the units [p, e) (a non-empty run of name characters).
  wchar_t* Get(const Unit* p, const Unit* e) {
    const std::size_t n = static_cast<std::size_t>(e - p);
    if (!sharing_) return Own(p, e);
    const std::uint64_t h = XmlNameHash(key_, reinterpret_cast<const char*>(p), n * sizeof(Unit));
    const std::uint32_t tag = static_cast<std::uint32_t>(h >> 32);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    for (std::size_t looked = 1;; ++looked, i = (i + 1) & mask) {
      ++probes_;
      if (looked > longest_) longest_ = looked;
      const Slot& slot = slots_[i];
      if (slot.text == nullptr) break;
      if (slot.tag == tag && slot.length == n &&
          std::memcmp(keys_.data() + slot.key, p, n * sizeof(Unit)) == 0) {
        return slot.text;
      }
      if (looked == kXmlNameTableMaxProbes) {
        if (++crowded_ >= kMaxCrowded) sharing_ = false;
        return Own(p, e);
      }
    }
    if (count_ >= kMaxNames) return Own(p, e);
    const std::size_t chars = CountChars(p, e);
    wchar_t* text = pool_->AllocateSharedString(chars + 1);
    if (text == nullptr) throw Fallback();
    if (!DecodeChars(p, e, text)) throw Fallback();
    text[chars] = 0;
    if (4 * (count_ + 1) > slots_.size()) {
      Grow();
      if (!Place(h)) return text;  // stays shared, found no more
      i = place_;
    }
    slots_[i] = {tag, static_cast<std::uint32_t>(n), keys_.size(), text};
    keys_.append(p, n);
    ++count_;
    return text;
  }

  XmlNameTableFigures Figures() const { return {probes_, longest_, count_, sharing_}; }

 private:
  struct Slot {
    std::uint32_t tag = 0;  // the hash's high half
    std::uint32_t length = 0;
    std::size_t key = 0;  // offset in keys_
    wchar_t* text = nullptr;
  };

  wchar_t* Own(const Unit* p, const Unit* e) {
    const std::size_t chars = CountChars(p, e);
    wchar_t* text = pool_->AllocateString(chars + 1);
    if (text == nullptr) throw Fallback();
    if (!DecodeChars(p, e, text)) throw Fallback();
    text[chars] = 0;
    return text;
  }

  // The first free slot within reach of `h` into place_; false when there is none.
  bool Place(std::uint64_t h) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    for (std::size_t looked = 0; looked < kXmlNameTableMaxProbes; ++looked, i = (i + 1) & mask) {
      if (slots_[i].text == nullptr) {
        place_ = i;
        return true;
      }
    }
    return false;
  }

  // Doubles the table; every name is found again from its own hash.
  void Grow() {
    CXmlScratch<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (std::size_t k = 0; k < old.size(); ++k) {
      const Slot& s = old[k];
      if (s.text == nullptr) continue;
      const std::uint64_t h = XmlNameHash(key_, reinterpret_cast<const char*>(keys_.data() + s.key),
                                          s.length * sizeof(Unit));
      // A name that finds no place within reach is found no more; its string stays.
      if (Place(h)) slots_[place_] = s;
    }
  }

  CXmlStringPool* pool_;
  XmlNameKey key_;
  CXmlScratch<Slot> slots_;
  CXmlScratch<Unit> keys_;
  std::size_t count_ = 0;
  std::size_t place_ = 0;
  std::size_t probes_ = 0;
  std::size_t longest_ = 0;
  std::size_t crowded_ = 0;
  bool sharing_ = true;
};

template <class Unit>
class CXmlFastParser {
  using NameCache = CXmlRunCache<Unit, 11>;
  using ValueCache = CXmlRunCache<Unit, 13>;
  using NameKey = typename NameCache::Key;
  using ValueKey = typename ValueCache::Key;

 public:
  CXmlFastParser(CXmlDocument* document, const Unit* end, char32_t end_char, unsigned options)
      : pool_(document->m_pPool),
        root_(document->m_pRoot),
        end_(end),
        end_char_(end_char),
        options_(options),
        names_(document->m_pPool) {
    for (unsigned c = 0; c < 256; ++c) {
      classes_[c] = ClassOf(c);
      stops_[c] = c == 0 || c == '"' || c == '\'' || c == '&';
    }
  }

  XmlFastResult Run(const Unit* text) {
    try {
      Parse(text);
    } catch (const Fallback&) {
      return XmlFastResult::kFallback;
    }
    return XmlFastResult::kDone;
  }

 private:
  // An open node: an element between its tags, or a declaration or instruction that holds the
  // nodes after it. Its children wait in kids_ from `kids` on until it closes.
  struct Frame {
    CXmlElement* node;
    std::size_t kids;
    const Unit* name;  // the units of an element's name, for its end tag
    std::size_t name_length;
    bool held;
  };

  [[noreturn]] static void Leave() { throw Fallback(); }

  // The class of a unit (units of 128 and above are name characters).
  std::uint8_t Class(Unit u) const {
    if constexpr (sizeof(Unit) == 1) {
      return classes_[static_cast<unsigned char>(u)];
    } else {
      return u < 128 ? classes_[u] : 0xC0;
    }
  }
  // Whether a unit may end an attribute value: NUL, either quote, '&'.
  bool ValueStop(Unit u) const {
    if constexpr (sizeof(Unit) == 1) {
      return stops_[static_cast<unsigned char>(u)];
    } else {
      return u < 128 && stops_[u];
    }
  }
  // How many bytes from p on may be read.
  std::size_t Readable(const Unit* p) const {
    return static_cast<std::size_t>(end_ - p) * sizeof(Unit);
  }

  // A zero unit is the end of the text only where the text ends.
  void AtZero(const Unit* s) const {
    if (s != end_) Leave();
  }

  CXmlElement* Cursor() const { return frames_.back().node; }
  bool CursorIsRoot() const { return frames_.size() == 1; }

  CXmlElement* NewNode(int kind, wchar_t* name) {
    CXmlElement* node = new (pool_) CXmlElement();
    node->m_nType = kind;
    node->m_pName = name;
    node->m_pParent = Cursor();
    node->m_pPool = pool_;
    kids_.push_back(node);
    return node;
  }

  // Gives the children waiting since `from` to `node` in a list of their exact number.
  void Close(CXmlElement* node, std::size_t from) {
    const std::size_t n = kids_.size() - from;
    if (n == 0) return;
    if (n >= 0xFFFFFFFFu) Leave();
    CXmlElements* list = new (pool_) CXmlElements();
    list->m_pOwner = node;
    list->m_pArrayPool = pool_;
    void* data = pool_->AllocateObject(n * sizeof(CXmlElement*));
    if (data == nullptr) throw std::bad_alloc();
    std::memcpy(data, kids_.data() + from, n * sizeof(CXmlElement*));
    list->m_pData = static_cast<CXmlElement**>(data);
    list->m_nCount = list->m_nCapacity = static_cast<unsigned>(n);
    node->m_pChildren = list;
    kids_.resize(from);
  }

  void Push(CXmlElement* node, const Unit* name, std::size_t length, bool held) {
    frames_.push_back({node, kids_.size(), name, length, held});
  }

  void Pop() {
    Frame& f = frames_.back();
    Close(f.node, f.kids);
    frames_.pop_back();
  }

  // Gives the attributes read for `node` to it in a list of their exact number.
  void SetAttributes(CXmlElement* node) {
    const std::size_t n = attrs_.size();
    if (n == 0) return;
    if (n >= 0xFFFFFFFFu) Leave();
    CXmlAttributes* list = new (pool_) CXmlAttributes();
    list->m_pOwner = node;
    list->m_pArrayPool = pool_;
    void* data = pool_->AllocateObject(n * sizeof(CXmlAttribute*));
    if (data == nullptr) throw std::bad_alloc();
    CXmlAttribute** items = static_cast<CXmlAttribute**>(data);
    for (std::size_t i = 0; i < n; ++i) {
      CXmlAttribute* a = new (pool_) CXmlAttribute();
      a->m_pName = attrs_[i].name;
      a->m_pValue = attrs_[i].value;
      a->m_pOwner = node;
      items[i] = a;
    }
    list->m_pData = items;
    list->m_nCount = list->m_nCapacity = static_cast<unsigned>(n);
    node->m_pAttributes = list;
    attrs_.clear();
  }

  // The decoded units [p, e) in scratch_, followed by `stop` and a NUL, for a converter.
  wchar_t* ToScratch(const Unit* p, const Unit* e, wchar_t stop) {
    const std::size_t chars = CountChars(p, e);
    scratch_.resize(chars + 2);
    if (!DecodeChars(p, e, scratch_.data())) Leave();
    scratch_[chars] = stop;
    scratch_[chars + 1] = 0;
    return scratch_.data();
  }

  // The shared string of a name.
  KXD_FAST_INLINE wchar_t* Name(const Unit* p, const Unit* e) {
    return Name(p, e, name_cache_.Locate(p, e, Readable(p)));
  }
  KXD_FAST_INLINE wchar_t* Name(const Unit* p, const Unit* e, const NameKey& key) {
    const auto found = name_cache_.Find(key);
    if (found.text != nullptr) return found.text;
    return NewName(p, e, found.slot);
  }

  __attribute__((noinline)) wchar_t* NewName(const Unit* p, const Unit* e, void* slot) {
    wchar_t* text = names_.Get(p, e);
    // Only a shared string may be handed to other nodes (a name past the table's limit is a
    // node's own, which a rename may write over).
    if (slot != nullptr && CXmlStringPool::IsShared(text)) name_cache_.Put(slot, text);
    return text;
  }

  // The string of an attribute value: null for the empty text, as AssignXmlString stores it;
  // one that the load met before (up to the cache's length) is shared.
  KXD_FAST_INLINE wchar_t* Value(const Unit* p, const Unit* e, bool references, bool ascii,
                                 wchar_t quote, const ValueKey& key) {
    if (p == e) return nullptr;
    const auto found = value_cache_.Find(key);
    if (found.text != nullptr) return found.text;
    return NewValue(p, e, references, ascii, quote, found.slot, found.slot != nullptr);
  }

  __attribute__((noinline)) wchar_t* NewValue(const Unit* p, const Unit* e, bool references,
                                              bool ascii, wchar_t quote, void* slot, bool shared) {
    wchar_t* value;
    if (references) {
      wchar_t* s = ToScratch(p, e, quote);
      XmlConvertResult run;
      if (ConvertAttrRefs(s, quote, &run) == nullptr) Leave();
      const std::size_t n = static_cast<std::size_t>(run.value_end - s);
      if (n == 0) return nullptr;  // a reference to NUL came first
      value = shared ? pool_->AllocateSharedString(n + 1) : pool_->AllocateString(n + 1);
      if (value == nullptr) Leave();
      std::memcpy(value, s, n * sizeof(wchar_t));
      value[n] = 0;
    } else {
      const std::size_t chars = ascii ? static_cast<std::size_t>(e - p) : CountChars(p, e);
      value = shared ? pool_->AllocateSharedString(chars + 1) : pool_->AllocateString(chars + 1);
      if (value == nullptr) Leave();
      if (ascii) {
        WidenAscii(p, e, value);
      } else if (!DecodeChars(p, e, value)) {
        Leave();
      }
      value[chars] = 0;
    }
    if (slot != nullptr) value_cache_.Put(slot, value);
    return value;
  }

  const Unit* SkipBlanks(const Unit* s) {
    while (Class(*s) & kXmlBlank) ++s;
    return s;
  }

  // The same for runs that are often long (the line ends and indentation between tags),
  // many units at a time.
  const Unit* SkipBlankRun(const Unit* s) {
#if defined(__SSE2__)
    while (Readable(s) >= 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      __m128i blank;
      if constexpr (sizeof(Unit) == 1) {
        blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')),
                                          _mm_cmpeq_epi8(x, _mm_set1_epi8('\t'))),
                             _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')),
                                          _mm_cmpeq_epi8(x, _mm_set1_epi8('\r'))));
      } else {
        blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, _mm_set1_epi16(' ')),
                                          _mm_cmpeq_epi16(x, _mm_set1_epi16('\t'))),
                             _mm_or_si128(_mm_cmpeq_epi16(x, _mm_set1_epi16('\n')),
                                          _mm_cmpeq_epi16(x, _mm_set1_epi16('\r'))));
      }
      const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu;
      if (other != 0) return s + __builtin_ctz(other) / sizeof(Unit);
      s += 16 / sizeof(Unit);
    }
#endif
    return SkipBlanks(s);
  }

  const Unit* NameEnd(const Unit* s) {
#if defined(__SSE2__)
    if constexpr (sizeof(Unit) == 1) {
      // Sixteen bytes at a time while they may be read: a byte ends a name when it is below
      // '(' (and not 128 or above), '/', '<' to '?', or '\\'.
      while (Readable(s) >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i low = _mm_and_si128(_mm_cmplt_epi8(x, _mm_set1_epi8(0x28)),
                                          _mm_cmpgt_epi8(x, _mm_set1_epi8(-1)));
        const __m128i other =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('/')),
                                      _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))),
                         _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xFC))),
                                        _mm_set1_epi8('<')));
        const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, other)));
        if (stop != 0) return s + __builtin_ctz(stop);
        s += 16;
      }
    } else {
      // Eight units at a time, by the same rule.
      while (Readable(s) >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i low = _mm_and_si128(_mm_cmplt_epi16(x, _mm_set1_epi16(0x28)),
                                          _mm_cmpgt_epi16(x, _mm_set1_epi16(-1)));
        const __m128i other = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(x, _mm_set1_epi16('/')),
                         _mm_cmpeq_epi16(x, _mm_set1_epi16('\\'))),
            _mm_cmpeq_epi16(_mm_and_si128(x, _mm_set1_epi16(static_cast<short>(0xFFFC))),
                            _mm_set1_epi16('<')));
        const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, other)));
        if (stop != 0) return s + __builtin_ctz(stop) / 2;
        s += 8;
      }
    }
#endif
    while (Class(*s) & kXmlNameChar) ++s;
    return s;
  }

  // The end of an attribute value from `s`: the first `quote`, noting a '&' or a unit of 128
  // and above on the way; null at a zero unit.
  const Unit* ValueEnd(const Unit* s, unsigned quote, bool* references, bool* ascii) {
    unsigned high = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(Unit) == 1) {
      const __m128i q = _mm_set1_epi8(static_cast<char>(quote));
      const __m128i amp = _mm_set1_epi8('&');
      const __m128i zero = _mm_setzero_si128();
      while (Readable(s) >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(x, q), _mm_cmpeq_epi8(x, amp)), _mm_cmpeq_epi8(x, zero))));
        const unsigned sign = static_cast<unsigned>(_mm_movemask_epi8(x));
        if (stop == 0) {
          high |= sign;
          s += 16;
          continue;
        }
        const unsigned at = static_cast<unsigned>(__builtin_ctz(stop));
        high |= sign & ((1u << at) - 1);
        s += at;
        const unsigned c = Code(*s);
        if (c == quote) {
          *ascii = high == 0;
          return s;
        }
        if (c == 0) return nullptr;
        *references = true;  // '&'
        ++s;
      }
      high = high ? 0x80 : 0;
    } else {
      const __m128i q = _mm_set1_epi16(static_cast<short>(quote));
      const __m128i amp = _mm_set1_epi16('&');
      const __m128i zero = _mm_setzero_si128();
      const __m128i ascii_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
      while (Readable(s) >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, q), _mm_cmpeq_epi16(x, amp)),
                         _mm_cmpeq_epi16(x, zero))));
        const unsigned wide = ~static_cast<unsigned>(_mm_movemask_epi8(
                                  _mm_cmpeq_epi16(_mm_and_si128(x, ascii_bits), zero))) &
                              0xFFFFu;
        if (stop == 0) {
          high |= wide;
          s += 8;
          continue;
        }
        const unsigned at = static_cast<unsigned>(__builtin_ctz(stop));
        high |= wide & ((1u << at) - 1);
        s += at / 2;
        const unsigned c = Code(*s);
        if (c == quote) {
          *ascii = high == 0;
          return s;
        }
        if (c == 0) return nullptr;
        *references = true;  // '&'
        ++s;
      }
      high = high ? 0x80 : 0;
    }
#endif
    for (;; ++s) {
      const Unit u = *s;
      if (ValueStop(u)) {
        const unsigned v = Code(u);
        if (v == quote) break;
        if (v == 0) return nullptr;
        *references |= v == '&';
      }
      high |= Code(u);
    }
    *ascii = high < 0x80;
    return s;
  }

  // The attribute list of the node under the cursor up to its '>' or "/>"; `slash` is the '?'
  // that ends an instruction's content, which the slow road reads as '/'.
  const Unit* ParseAttributes(const Unit* s, const Unit* slash) {
    CXmlElement* node = Cursor();
    for (;;) {
      s = SkipBlanks(s);
      const unsigned c = s == slash ? '/' : Code(*s);
      if (IsNameStart(c) && s != slash) {
        const Unit* name = s;
        s = NameEnd(s);
        if (*s == 0 || s[1] == 0) Leave();
        const Unit* name_end = s;
        const NameKey name_key = name_cache_.Locate(name, name_end, Readable(name));
        unsigned t = Code(*s++);
        if (IsBlank(t)) {
          s = SkipBlanks(s);
          if (*s == 0 || s == slash) Leave();
          t = Code(*s++);
        }
        if (t != '=') Leave();
        s = SkipBlanks(s);
        const unsigned quote = Code(*s);
        if ((quote != '"' && quote != '\'') || s == slash) Leave();
        const Unit* value = ++s;
        bool references = false;
        bool ascii = false;
        s = ValueEnd(s, quote, &references, &ascii);
        if (s == nullptr) Leave();
        if (slash >= value && slash <= s) Leave();  // the slow road's '/' inside the value
        const ValueKey value_key = value_cache_.Locate(value, s, Readable(value));
        wchar_t* name_text = Name(name, name_end, name_key);
        attrs_.push_back({name_text, Value(value, s, references, ascii, static_cast<wchar_t>(quote),
                                           value_key)});
        ++s;
        if (IsNameStart(Code(*s))) Leave();
      } else if (slash != nullptr && s != slash) {
        // An instruction's content that ends before its "?>": the slow road reads on over the
        // '/' it wrote there.
        Leave();
      } else if (c == '/') {
        SetAttributes(node);
        if (s[1] == '>') {
          if (!frames_.back().held) Pop();
          return s + 2;
        }
        if (s[1] == 0 && end_char_ == '>') {
          AtZero(s + 1);
          Pop();
          return s + 1;
        }
        Leave();
      } else if (c == '>') {
        SetAttributes(node);
        return s + 1;
      } else {
        Leave();
      }
    }
  }

  const Unit* ParseEndTag(const Unit* s) {
    if (CursorIsRoot() || frames_.back().held) Leave();
    const Frame& f = frames_.back();
    ++s;
    // Unit by unit: the text's zero at its end differs from every unit of a name.
    for (std::size_t i = 0; i < f.name_length; ++i) {
      if (s[i] != f.name[i]) Leave();
    }
    s += f.name_length;
    if (IsNameChar(Code(*s))) Leave();
    Pop();
    s = SkipBlanks(s);
    if (*s == '>') return s + 1;
    if (*s == 0 && end_char_ == '>') {
      AtZero(s);
      return s;
    }
    Leave();
  }

  // Scans for the "?>" of an instruction (or "?" at the end when the last character was '>');
  // answers the '?'.
  const Unit* InstructionEnd(const Unit* s) {
    for (;; ++s) {
      if (*s == 0) Leave();
      if (*s == '?' && (s[1] == '>' || (s[1] == 0 && end_char_ == '>'))) {
        if (s[1] == 0) AtZero(s + 1);
        return s;
      }
    }
  }

  const Unit* ParseInstruction(const Unit* s) {
    ++s;
    if (!IsNameStart(Code(*s))) Leave();
    const Unit* target = s;
    s = NameEnd(s);
    if (*s == 0) Leave();
    const bool declaration = s - target == 3 && (Code(target[0]) | 0x20) == 'x' &&
                             (Code(target[1]) | 0x20) == 'm' && (Code(target[2]) | 0x20) == 'l';
    const bool keep = declaration ? (options_ & kXmlKeepDeclaration) != 0
                                  : (options_ & kXmlKeepInstructions) != 0;
    if (!keep) {
      const Unit* q = InstructionEnd(s);
      return q[1] == '>' ? q + 2 : q + 1;
    }
    if (declaration && !CursorIsRoot()) Leave();
    CXmlElement* node =
        NewNode(declaration ? kXmlKindDeclaration : kXmlKindInstruction, Name(target, s));
    const unsigned t = Code(*s);
    if (t == '?') {
      if (s[1] == '>') return s + 2;
      if (s[1] == 0 && end_char_ == '>') {
        AtZero(s + 1);
        return s + 1;
      }
      Leave();
    }
    if (!IsBlank(t)) Leave();
    s = SkipBlanks(s + 1);
    if (*s == 0) Leave();
    const Unit* slash = InstructionEnd(s);
    // The content is read as an attribute list whose "/>" leaves the node open.
    Push(node, nullptr, 0, true);
    return ParseAttributes(s, slash);
  }

  // Comments and CDATA sections, which both option sets skip; DOCTYPE takes the slow road.
  const Unit* ParseMarkupDeclaration(const Unit* s) {
    ++s;
    Unit close;
    const Unit* body;
    if (*s == '-') {
      if (s[1] != '-') Leave();
      close = '-';
      body = s + 2;
    } else if (*s == '[') {
      static const char kCdata[] = "CDATA[";
      for (int i = 0; i < 6; ++i) {
        if (Code(s[1 + i]) != static_cast<unsigned>(kCdata[i])) Leave();
      }
      close = ']';
      body = s + 7;
    } else {
      Leave();
    }
    for (const Unit* p = body;; ++p) {
      if (*p == 0) Leave();
      if (p[0] == close && p[1] == close) {
        if (p[2] == '>') return p + 3;
        if (p[2] == 0 && end_char_ == '>') {
          AtZero(p + 2);
          return p + 2;
        }
      }
    }
  }

  // One text run from `s` (not at '<'): a value of the node under the cursor, or dropped at
  // document level. Answers where parsing goes on: after the '<' that ends the run, or at the
  // end of the text (then `*at_end` is set).
  const Unit* ParseText(const Unit* s, bool* at_end) {
    const Unit* t = SkipBlankRun(s);
    if (*t == '<') return t + 1;  // blanks before markup are not text
    if (CursorIsRoot()) {
      while (*t != 0 && *t != '<') ++t;
      if (*t == 0) {
        AtZero(t);
        *at_end = true;
        return t;
      }
      return t + 1;
    }
    bool references = false;
    for (; *t != '<'; ++t) {
      if (*t == 0) {
        AtZero(t);
        break;
      }
      references |= *t == '&';
    }
    wchar_t* run = ToScratch(s, t, '<');
    std::size_t length = scratch_.size() - 2;
    if (references) {
      XmlConvertResult converted;
      ConvertTextRefs(run, &converted);
      length = static_cast<std::size_t>(converted.value_end - run);
    }
    if (!AssignXmlString(pool_, &Cursor()->m_pValue, run, length)) Leave();
    if (*t == 0) {
      *at_end = true;
      return t;
    }
    return t + 1;
  }

  void Parse(const Unit* s) {
    Push(root_, nullptr, 0, false);
    for (;;) {
      if (*s == 0) {
        AtZero(s);
        break;
      }
      if (*s != '<') {
        bool at_end = false;
        s = ParseText(s, &at_end);
        if (at_end) break;
      } else {
        ++s;
      }
      // After a '<'.
      const unsigned c = Code(*s);
      if (IsNameStart(c)) {
        const Unit* name = s;
        s = NameEnd(s);
        CXmlElement* node = NewNode(kXmlKindElement, Name(name, s));
        const std::size_t length = static_cast<std::size_t>(s - name);
        const unsigned t = Code(*s);
        if (t == '>') {
          Push(node, name, length, false);
          ++s;
        } else if (IsBlank(t)) {
          Push(node, name, length, false);
          s = ParseAttributes(s + 1, nullptr);
        } else if (t == '/') {
          if (s[1] == '>') {
            s += 2;
          } else if (s[1] == 0 && end_char_ == '>') {
            AtZero(s + 1);
            ++s;
          } else {
            Leave();
          }
        } else {
          Leave();
        }
      } else if (c == '/') {
        s = ParseEndTag(s);
      } else if (c == '?') {
        s = ParseInstruction(s);
      } else if (c == '!') {
        s = ParseMarkupDeclaration(s);
      } else {
        Leave();
      }
    }
    // The end: only declarations and instructions may still be open.
    while (frames_.size() > 1) {
      if (!frames_.back().held) Leave();
      Pop();
    }
    Close(root_, frames_.back().kids);
  }

  struct PendingAttribute {
    wchar_t* name;
    wchar_t* value;
  };

  CXmlStringPool* pool_;
  CXmlElement* root_;
  const Unit* end_;
  char32_t end_char_;
  unsigned options_;
  CXmlNameTable<Unit> names_;
  NameCache name_cache_;
  ValueCache value_cache_;
  CXmlScratch<Frame> frames_;
  CXmlScratch<CXmlElement*> kids_;
  CXmlScratch<PendingAttribute> attrs_;
  CXmlScratch<wchar_t> scratch_;
  std::uint8_t classes_[256];
  bool stops_[256];
};

namespace {

inline std::uint64_t Rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void SipRound(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = Rotl(v1, 13);
  v1 ^= v0;
  v0 = Rotl(v0, 32);
  v2 += v3;
  v3 = Rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = Rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = Rotl(v1, 17);
  v1 ^= v2;
  v2 = Rotl(v2, 32);
}

XmlNameKey MakeProcessKey() {
  std::array<std::uint8_t, 16> bytes{};
  XmlNameKey key{};
  if (platform::NewGuidBytes(bytes)) {
    std::memcpy(&key.k0, bytes.data(), 8);
    std::memcpy(&key.k1, bytes.data() + 8, 8);
  }
  // Without the system's randomness, the addresses this process was given and the time.
  key.k0 ^= reinterpret_cast<std::uintptr_t>(&key) * 0x9E3779B97F4A7C15ull;
  key.k1 ^=
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) *
          0xC2B2AE3D27D4EB4Full ^
      reinterpret_cast<std::uintptr_t>(&MakeProcessKey);
  return key;
}

}  // namespace

XmlNameKey XmlProcessNameKey() {
  static const XmlNameKey key = MakeProcessKey();
  return key;
}

// SipHash-1-3: a keyed hash that a file cannot aim without the key.
std::uint64_t XmlNameHash(const XmlNameKey& key, const char* p, std::size_t n) {
  std::uint64_t v0 = key.k0 ^ 0x736F6D6570736575ull;
  std::uint64_t v1 = key.k1 ^ 0x646F72616E646F6Dull;
  std::uint64_t v2 = key.k0 ^ 0x6C7967656E657261ull;
  std::uint64_t v3 = key.k1 ^ 0x7465646279746573ull;
  const char* end = p + (n & ~std::size_t{7});
  for (; p < end; p += 8) {
    const std::uint64_t m = Load8(p);
    v3 ^= m;
    SipRound(v0, v1, v2, v3);
    v0 ^= m;
  }
  std::uint64_t b = static_cast<std::uint64_t>(n) << 56;
  for (std::size_t i = 0; i < (n & 7); ++i) {
    b |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  }
  v3 ^= b;
  SipRound(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xFF;
  SipRound(v0, v1, v2, v3);
  SipRound(v0, v1, v2, v3);
  SipRound(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

XmlNameTableFigures RunXmlNameTable(CXmlStringPool* pool, const XmlNameKey& key,
                                    const std::vector<std::string>& names,
                                    std::vector<const wchar_t*>* texts) {
  CXmlNameTable<char> table(pool, key);
  for (const std::string& name : names) {
    texts->push_back(table.Get(name.data(), name.data() + name.size()));
  }
  return table.Figures();
}

bool XmlFastParseSupports(unsigned options) {
  return options == kXmlParseFileOptions || options == kXmlParseStringOptions;
}

template <class Unit>
XmlFastResult ParseXmlFast(const Unit* text, const Unit* end, char32_t end_char,
                           CXmlDocument* document, unsigned options) {
  if (!XmlFastParseSupports(options)) return XmlFastResult::kFallback;
  // The run memory keeps addresses of the text in 57 bits.
  if (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(end)) >> 57 != 0) {
    return XmlFastResult::kFallback;
  }
  CXmlFastParser<Unit> parser(document, end, end_char, options);
  return parser.Run(text);
}

template XmlFastResult ParseXmlFast<char>(const char*, const char*, char32_t, CXmlDocument*,
                                          unsigned);
template XmlFastResult ParseXmlFast<char16_t>(const char16_t*, const char16_t*, char32_t,
                                              CXmlDocument*, unsigned);

}  // namespace Utilities
}  // namespace Qarnel
