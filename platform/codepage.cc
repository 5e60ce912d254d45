#include "platform/codepage.h"

#include <errno.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/cp936_table.h"
#include "platform/last_error.h"
#include "platform/unicode.h"

namespace platform {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;
constexpr char kDefaultChar = '?';

// GBK's byte ranges: lead bytes 81..FE, trail bytes 40..FE but 7F.
constexpr unsigned kFirstLead = 0x81;
constexpr unsigned kLastLead = 0xFE;
constexpr unsigned kFirstTrail = 0x40;
constexpr unsigned kLastTrail = 0xFE;

// The block of ideographs that code page 936 holds whole, each as a pair.
constexpr std::uint32_t kFirstIdeograph = 0x4E00;
constexpr std::uint32_t kLastIdeograph = 0x9FA5;

inline bool IsLead(unsigned b) { return b >= kFirstLead && b <= kLastLead; }
inline bool IsTrail(unsigned b) { return b >= kFirstTrail && b <= kLastTrail && b != 0x7F; }
// Index of the pair (lead, any second byte) for a first byte of 80 or above.
inline std::size_t PairIndex(unsigned lead, unsigned trail) { return (lead - 0x80) << 8 | trail; }

// Code page 936 in the forms the converters look up, made once per process from the
// library's table (platform/cp936_table.cc). The table gives every byte sequence its own code
// point, so the encoder is the decoder's inverse.
struct GbkTables {
  GbkTables();

  // Code point of each pair of a byte 80..FF and any byte (PairIndex), 0 when it has none:
  // so a single look-up also tells that the first byte is a lead byte and the second a trail.
  char16_t pair_code[0x80 * 0x100] = {};
  // Code point of each byte 80..FF alone (80, the euro sign, and FF), 0 when it has none.
  char16_t single_code[0x80] = {};
  // GBK bytes of each code point of the basic plane in the order they are written, the
  // first in the low eight bits: one byte below 0x100 (the default character for a code
  // point that GBK lacks), else a lead byte and then a trail byte (never 0).
  std::uint16_t gbk_form[0x10000];
  // True when every ideograph of kFirstIdeograph..kLastIdeograph has a pair, which lets a
  // count take them without looking them up.
  bool ideographs_whole = false;
};

GbkTables::GbkTables() {
  std::fill(std::begin(gbk_form), std::end(gbk_form), static_cast<std::uint16_t>(kDefaultChar));
  for (unsigned lead = 0; lead < kCp936Leads; ++lead) {
    for (unsigned trail = 0; trail < kCp936Trails; ++trail) {
      const char16_t c = kCp936Pairs[lead][trail];
      if (c == 0) continue;
      const unsigned l = kCp936FirstLead + lead, t = kCp936FirstTrail + trail;
      pair_code[PairIndex(l, t)] = c;
      gbk_form[c] = static_cast<std::uint16_t>(t << 8 | l);
    }
  }
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    const char16_t c = kCp936Bytes[b - 0x80];
    single_code[b - 0x80] = c;
    if (c != 0) gbk_form[c] = static_cast<std::uint16_t>(b);
  }
  for (unsigned c = 0; c < 0x80; ++c) gbk_form[c] = static_cast<std::uint16_t>(c);
  ideographs_whole = true;
  for (std::uint32_t c = kFirstIdeograph; c <= kLastIdeograph; ++c) {
    ideographs_whole = ideographs_whole && gbk_form[c] >= 0x100;
  }
}

const GbkTables& Tables() {
  static const GbkTables tables;
  return tables;
}

bool IsGbk(unsigned int code_page) {
  return code_page == CP_ACP || code_page == CP_OEMCP || code_page == CP_GBK;
}

// Texts are converted in pieces of this many characters (or bytes), each written straight
// into the output, which is reserved once: its memory is written once, and no scratch
// buffer is needed.
constexpr std::size_t kPiece = 4096;

// True when the sixteen characters at `src` are all ASCII.
inline bool AllAscii16(const wchar_t* src) {
#if defined(__SSE2__)
  const auto* in = reinterpret_cast<const __m128i*>(src);
  const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(in), _mm_loadu_si128(in + 1)),
                                   _mm_or_si128(_mm_loadu_si128(in + 2), _mm_loadu_si128(in + 3)));
  const __m128i high = _mm_and_si128(any, _mm_set1_epi32(~0x7F));
  return _mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) == 0xFFFF;
#else
  std::uint32_t any = 0;
  for (int k = 0; k < 16; ++k) any |= static_cast<std::uint32_t>(src[k]);
  return any < 0x80;
#endif
}

// When the sixteen characters at `src` are all ASCII, writes them as bytes to `dst` and
// returns true; else returns false and writes nothing.
inline bool CopyAscii16(const wchar_t* src, char* dst) {
  if (!AllAscii16(src)) return false;
#if defined(__SSE2__)
  const auto* in = reinterpret_cast<const __m128i*>(src);
  // Every lane is below 0x80, so the saturating packs keep the values.
  const __m128i bytes =
      _mm_packus_epi16(_mm_packs_epi32(_mm_loadu_si128(in), _mm_loadu_si128(in + 1)),
                       _mm_packs_epi32(_mm_loadu_si128(in + 2), _mm_loadu_si128(in + 3)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), bytes);
#else
  for (int k = 0; k < 16; ++k) dst[k] = static_cast<char>(src[k]);
#endif
  return true;
}

// When the 64 bytes at `src` are all ASCII, widens them into `dst` and returns true; else
// returns false and writes nothing.
inline bool WidenAscii64(const unsigned char* src, wchar_t* dst) {
#if defined(__SSE2__)
  const auto* in = reinterpret_cast<const __m128i*>(src);
  const __m128i v[4] = {_mm_loadu_si128(in), _mm_loadu_si128(in + 1), _mm_loadu_si128(in + 2),
                        _mm_loadu_si128(in + 3)};
  if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(v[0], v[1]), _mm_or_si128(v[2], v[3]))) != 0) {
    return false;
  }
  const __m128i zero = _mm_setzero_si128();
  auto* out = reinterpret_cast<__m128i*>(dst);
  for (int k = 0; k < 4; ++k) {
    const __m128i lo = _mm_unpacklo_epi8(v[k], zero);
    const __m128i hi = _mm_unpackhi_epi8(v[k], zero);
    _mm_storeu_si128(out + 4 * k, _mm_unpacklo_epi16(lo, zero));
    _mm_storeu_si128(out + 4 * k + 1, _mm_unpackhi_epi16(lo, zero));
    _mm_storeu_si128(out + 4 * k + 2, _mm_unpacklo_epi16(hi, zero));
    _mm_storeu_si128(out + 4 * k + 3, _mm_unpackhi_epi16(hi, zero));
  }
  return true;
#else
  std::uint64_t any = 0;
  for (int k = 0; k < 8; ++k) {
    std::uint64_t word;
    std::memcpy(&word, src + 8 * k, 8);
    any |= word;
  }
  if (any & 0x8080808080808080ull) return false;
  for (int k = 0; k < 64; ++k) dst[k] = static_cast<wchar_t>(src[k]);
  return true;
#endif
}

// Widens the sixteen bytes at `src` into `dst` and returns how many of them, from the first,
// are ASCII.
inline unsigned WidenAsciiPrefix16(const unsigned char* src, wchar_t* dst) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v));
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(v, zero);
  const __m128i hi = _mm_unpackhi_epi8(v, zero);
  auto* out = reinterpret_cast<__m128i*>(dst);
  _mm_storeu_si128(out, _mm_unpacklo_epi16(lo, zero));
  _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(lo, zero));
  _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(hi, zero));
  _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(hi, zero));
  return static_cast<unsigned>(__builtin_ctz(mask | 0x10000));
#else
  unsigned n = 0;
  while (n < 16 && src[n] < 0x80) ++n;
  for (unsigned k = 0; k < 16; ++k) dst[k] = static_cast<wchar_t>(src[k]);
  return n;
#endif
}

// Encodes `count` characters into `dst`, which has room for their GBK form (2 * count bytes
// always do); returns the bytes written. Nothing is written past that form.
std::size_t EncodeGbk(const wchar_t* src, std::size_t count, char* dst, const GbkTables& t) {
  char* out = dst;
  const wchar_t* end = src + count;
  // U+FFFF is no character: its form is the default character, as for anything above.
  auto form = [&t](wchar_t w) -> unsigned {
    return t.gbk_form[std::min<std::uint32_t>(static_cast<std::uint32_t>(w), 0xFFFF)];
  };
  // While more characters follow, ASCII sixteen at a time, or else characters one by one,
  // each writing two bytes whatever its form and moving `out` past its own: a stray second
  // byte lands where the next character's bytes will stand.
  while (end - src > 16) {
    if (CopyAscii16(src, out)) {
      src += 16;
      out += 16;
      continue;
    }
    for (const wchar_t* stop = src + 16; src < stop; ++src) {
      const unsigned f = form(*src);
      const std::uint16_t bytes = static_cast<std::uint16_t>(f);
      std::memcpy(out, &bytes, 2);
      out += 1 + (f >= 0x100);
    }
  }
  // The last few, each writing only its own bytes.
  for (; src < end; ++src) {
    const unsigned f = form(*src);
    *out++ = static_cast<char>(f);
    if (f >= 0x100) *out++ = static_cast<char>(f >> 8);
  }
  return static_cast<std::size_t>(out - dst);
}

// Decodes up to `count` bytes into `dst`, which has room for what they decode to (`count`
// characters always do); returns the characters written and stores the bytes taken in
// `*taken`. Nothing is written past what they decode to. Unless `last` is set, a lead byte
// at the very end is left for the next piece, whose first byte may be its trail.
std::size_t DecodeGbk(const unsigned char* src, std::size_t count, bool last, wchar_t* dst,
                      std::size_t* taken, const GbkTables& t) {
  wchar_t* out = dst;
  const unsigned char* start = src;
  const unsigned char* end = src + count;
  while (src < end) {
    // ASCII, the common case: 64 bytes at a time while all are ASCII, then sixteen at a
    // time, where the sixteen are widened whatever they are and `out` moves past those that
    // were ASCII. Every two bytes make at least one character, so while 32 bytes are left
    // the sixteen land where the text's own characters will stand.
    while (end - src >= 64 && WidenAscii64(src, out)) {
      src += 64;
      out += 64;
    }
    while (end - src >= 32) {
      const unsigned ascii = WidenAsciiPrefix16(src, out);
      src += ascii;
      out += ascii;
      if (ascii < 16) break;
    }
    // The bytes up to the next ASCII one: two assigned pairs at a time while there are,
    // then pair by pair.
    while (end - src >= 4) {
      const unsigned b0 = src[0], b1 = src[2];
      if (b0 < 0x80 || b1 < 0x80) break;
      const char16_t c0 = t.pair_code[PairIndex(b0, src[1])];
      const char16_t c1 = t.pair_code[PairIndex(b1, src[3])];
      if (c0 == 0 || c1 == 0) break;
      out[0] = static_cast<wchar_t>(c0);
      out[1] = static_cast<wchar_t>(c1);
      out += 2;
      src += 4;
    }
    while (src < end) {
      const unsigned b = *src;
      if (b < 0x80) break;
      if (end - src >= 2) {
        const char16_t c = t.pair_code[PairIndex(b, src[1])];
        if (c != 0) {
          *out++ = static_cast<wchar_t>(c);
          src += 2;
          continue;
        }
        // A pair that the table leaves unassigned (code page 936 has none): one U+FFFD, as
        // GbkDecodedLength counts it.
        if (IsLead(b) && IsTrail(src[1])) {
          *out++ = kReplacement;
          src += 2;
          continue;
        }
      } else if (IsLead(b) && !last) {
        goto done;
      }
      // 80 and FF, a lead byte before a byte that is no trail, or one cut off at the end.
      const char16_t c = t.single_code[b - 0x80];
      *out++ = c != 0 ? static_cast<wchar_t>(c) : kReplacement;
      ++src;
    }
    // A few ASCII bytes at the end.
    if (end - src < 32) {
      while (src < end && *src < 0x80) *out++ = static_cast<wchar_t>(*src++);
    }
  }
done:
  *taken = static_cast<std::size_t>(src - start);
  return static_cast<std::size_t>(out - dst);
}

void AppendWideToGbk(std::wstring_view text, std::string& out) {
  const GbkTables& t = Tables();
  out.reserve(out.size() + 2 * text.size());
  for (std::size_t i = 0; i < text.size(); i += kPiece) {
    const std::size_t count = std::min(kPiece, text.size() - i);
    const std::size_t old = out.size();
    out.resize(old + 2 * count);
    out.resize(old + EncodeGbk(text.data() + i, count, out.data() + old, t));
  }
}

void AppendGbkToWide(std::string_view bytes, std::wstring& out) {
  const GbkTables& t = Tables();
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  out.reserve(out.size() + bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // A piece that is not the last holds kPiece bytes, so it always takes some.
    const std::size_t count = std::min(kPiece, bytes.size() - i);
    const bool last = i + count == bytes.size();
    const std::size_t old = out.size();
    out.resize(old + count);
    std::size_t taken = 0;
    out.resize(old + DecodeGbk(src + i, count, last, out.data() + old, &taken, t));
    i += taken;
  }
}

}  // namespace

bool IsSupportedCodePage(unsigned int code_page) {
  return IsGbk(code_page) || code_page == CP_UTF8;
}

bool AppendWideToMultiByte(unsigned int code_page, std::wstring_view text, std::string& out) {
  if (code_page == CP_UTF8) {
    AppendUtf8(out, text);
    return true;
  }
  if (!IsGbk(code_page)) return false;
  AppendWideToGbk(text, out);
  return true;
}

bool AppendMultiByteToWide(unsigned int code_page, std::string_view bytes, std::wstring& out) {
  if (code_page == CP_UTF8) {
    AppendFromUtf8(out, bytes);
    return true;
  }
  if (!IsGbk(code_page)) return false;
  AppendGbkToWide(bytes, out);
  return true;
}

std::string WideToMultiByte(unsigned int code_page, std::wstring_view text) {
  std::string out;
  AppendWideToMultiByte(code_page, text, out);
  return out;
}

std::wstring MultiByteToWide(unsigned int code_page, std::string_view bytes) {
  std::wstring out;
  AppendMultiByteToWide(code_page, bytes, out);
  return out;
}

namespace {

// The number of bytes that `count` characters take in GBK, counted without writing them:
// one each, and one more for each that takes a pair. The ideographs of the block that GBK
// holds whole are counted together, sixteen characters at a time; any other character
// beyond ASCII is looked up. The count runs from the end to the start, so that a conversion
// of the same text that follows finds its start still in cache.
std::size_t GbkLength(const wchar_t* src, std::size_t count, const GbkTables& t) {
  std::size_t n = count;
  const wchar_t* end = src + count;
  auto pair = [&t](wchar_t w) {
    const auto c = static_cast<std::uint32_t>(w);
    return c < 0x10000 && t.gbk_form[c] >= 0x100;
  };
#if defined(__SSE2__)
  if (t.ideographs_whole) {
    const __m128i zero = _mm_setzero_si128(), high = _mm_set1_epi32(~0x7F);
    // An unsigned range test with signed compares: c - first, biased by 2^31.
    const __m128i bias = _mm_set1_epi32(static_cast<int>(0x80000000u - kFirstIdeograph));
    const __m128i top =
        _mm_set1_epi32(static_cast<int>(0x80000000u + (kLastIdeograph - kFirstIdeograph)));
    while (end - src >= 16) {
      // Each lane counts the characters of its column that are no ideograph, as -1 each,
      // for at most 2^26 blocks of sixteen, so that it cannot overflow.
      const std::size_t blocks = std::min<std::size_t>((end - src) / 16, std::size_t{1} << 26);
      const wchar_t* stop = end - blocks * 16;
      __m128i outside = zero;
      for (; end > stop; end -= 16) {
        const auto* in = reinterpret_cast<const __m128i*>(end - 16);
        __m128i others = zero;
        for (int k = 0; k < 4; ++k) {
          const __m128i c = _mm_loadu_si128(in + k);
          const __m128i out = _mm_cmpgt_epi32(_mm_add_epi32(c, bias), top);
          outside = _mm_add_epi32(outside, out);
          others = _mm_or_si128(
              others, _mm_andnot_si128(_mm_cmpeq_epi32(_mm_and_si128(c, high), zero), out));
        }
        if (_mm_movemask_epi8(others) == 0) continue;
        for (const wchar_t* c = end - 16; c < end; ++c) {
          const auto u = static_cast<std::uint32_t>(*c);
          n += u >= 0x80 && (u < kFirstIdeograph || u > kLastIdeograph) && pair(*c);
        }
      }
      std::int32_t lanes[4];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), outside);
      const std::size_t no_ideographs = static_cast<std::size_t>(
          -(static_cast<std::int64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3]));
      n += blocks * 16 - no_ideographs;
    }
  }
#endif
  for (; src < end; ++src) n += pair(*src);
  return n;
}

// Bit k set when src[k], of the 64 bytes at `src`, is a lead byte (`*leads`) and when it is
// a trail byte (`*trails`).
inline void PairByteMasks64(const unsigned char* src, std::uint64_t* leads, std::uint64_t* trails) {
#if defined(__SSE2__)
  std::uint64_t l = 0, t = 0;
  // Signed bytes: leads 81..FE are -127..-2; trails are 80..FE (-128..-2) and 40..7E (64..126).
  const __m128i x80 = _mm_set1_epi8(-128), xff = _mm_set1_epi8(-1), x7f = _mm_set1_epi8(127);
  const __m128i x3f = _mm_set1_epi8(63);
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * k));
    const __m128i high = _mm_cmpgt_epi8(xff, v);
    const __m128i lead = _mm_and_si128(high, _mm_cmpgt_epi8(v, x80));
    const __m128i low = _mm_and_si128(_mm_cmpgt_epi8(v, x3f), _mm_cmpgt_epi8(x7f, v));
    l |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(lead))} << (16 * k);
    t |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(high, low)))}
         << (16 * k);
  }
  *leads = l;
  *trails = t;
#else
  std::uint64_t l = 0, t = 0;
  for (int k = 0; k < 64; ++k) {
    l |= static_cast<std::uint64_t>(IsLead(src[k])) << k;
    t |= static_cast<std::uint64_t>(IsTrail(src[k])) << k;
  }
  *leads = l;
  *trails = t;
#endif
}

// The number of characters that `count` GBK bytes decode to, counted without writing them:
// every byte makes one but a lead byte followed by a trail byte, which makes one with it.
//
// Read from the first byte on, a byte starts a character unless the byte before it started
// a pair; so where a byte could start a pair (a lead byte before a trail byte), pairs start
// at the first of each run of such bytes and at every second byte after it, and the rest of
// the run are their trail bytes. The count takes 64 bytes at a time: the runs that start at
// an even bit are found by an addition that carries through each run.
std::size_t GbkDecodedLength(const unsigned char* src, std::size_t count) {
  constexpr std::uint64_t kEven = 0x5555555555555555ull;
  const unsigned char* end = src + count;
  std::size_t pairs = 0;
  std::uint64_t carry = 0;  // 1 when the byte at `src` is the trail byte of a pair counted
  for (; end - src > 64; src += 64) {
    std::uint64_t leads, trails;
    PairByteMasks64(src, &leads, &trails);
    const std::uint64_t next_trails = trails >> 1 | std::uint64_t{IsTrail(src[64])} << 63;
    const std::uint64_t could = leads & next_trails & ~carry;
    const std::uint64_t starts = could & ~(could << 1);
    const std::uint64_t even_runs = could & ~(could + (starts & kEven));
    const std::uint64_t starting = (even_runs & kEven) | (could & ~even_runs & ~kEven);
    pairs += static_cast<std::size_t>(__builtin_popcountll(starting));
    carry = starting >> 63;
  }
  // The rest byte by byte, after the trail byte of a pair counted above.
  const unsigned char* p = src + carry;
  std::size_t rest = 0;
  while (p < end) {
    p += end - p >= 2 && IsLead(p[0]) && IsTrail(p[1]) ? 2 : 1;
    ++rest;
  }
  return count - pairs - static_cast<std::size_t>(end - src - carry) + rest;
}

// The number of characters that DecodeUtf8 makes of `bytes`: one per ASCII byte and one per
// sequence, well formed or not.
std::size_t Utf8DecodedLength(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* end = p + bytes.size();
  std::size_t n = 0;
  while (p < end) {
    if (*p < 0x80) {
      ++p;
    } else {
      char32_t ignored;
      DecodeUtf8Sequence(p, end, ignored);
    }
    ++n;
  }
  return n;
}

// The frame shared by the two Windows-style calls once the arguments are checked: the length
// query and the all-or-nothing rule. `bound` is the most elements that the source can make;
// `count()` answers how many it makes, without writing them, and `convert()` writes them into
// the caller's buffer and answers the same number. The conversion runs only when the buffer
// holds `bound` elements or what `count()` answered.
template <typename Count, typename Convert>
int IntoBuffer(std::size_t bound, int dst_len, Count count, Convert convert) {
  if (dst_len == 0 || static_cast<std::size_t>(dst_len) < bound) {
    const std::size_t need = count();
    if (need > static_cast<std::size_t>(INT_MAX)) {
      SetLastError(EOVERFLOW);
      return 0;
    }
    if (dst_len == 0) return static_cast<int>(need);
    if (need > static_cast<std::size_t>(dst_len)) {
      SetLastError(ENOBUFS);
      return 0;
    }
  }
  return static_cast<int>(convert());
}

// Checks the arguments of a Windows-style call and answers the source's length (0 when they
// are refused, with EINVAL recorded).
template <typename Src, typename Dst>
std::size_t SourceLength(unsigned int code_page, const Src* src, int src_len, const Dst* dst,
                         int dst_len) {
  if (!IsSupportedCodePage(code_page) || src == nullptr || src_len == 0 || src_len < -1 ||
      dst_len < 0 || (dst_len > 0 && dst == nullptr)) {
    SetLastError(EINVAL);
    return 0;
  }
  return src_len == -1 ? std::char_traits<Src>::length(src) + 1 : static_cast<std::size_t>(src_len);
}

}  // namespace

int WideCharToMultiByte(unsigned int code_page, const wchar_t* src, int src_len, char* dst,
                        int dst_len) {
  const std::size_t n = SourceLength(code_page, src, src_len, dst, dst_len);
  if (n == 0) return 0;
  if (code_page == CP_UTF8) {
    const std::wstring_view text(src, n);
    return IntoBuffer(
        4 * n, dst_len, [text] { return Utf8Length(text); },
        [text, dst] { return EncodeUtf8(text, dst); });
  }
  const GbkTables& t = Tables();
  return IntoBuffer(
      2 * n, dst_len, [src, n, &t] { return GbkLength(src, n, t); },
      [src, n, dst, &t] { return EncodeGbk(src, n, dst, t); });
}

int MultiByteToWideChar(unsigned int code_page, const char* src, int src_len, wchar_t* dst,
                        int dst_len) {
  const std::size_t n = SourceLength(code_page, src, src_len, dst, dst_len);
  if (n == 0) return 0;
  if (code_page == CP_UTF8) {
    const std::string_view bytes(src, n);
    return IntoBuffer(
        n, dst_len, [bytes] { return Utf8DecodedLength(bytes); },
        [bytes, dst] { return DecodeUtf8(bytes, dst); });
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(src);
  const GbkTables& t = Tables();
  return IntoBuffer(
      n, dst_len, [bytes, n] { return GbkDecodedLength(bytes, n); },
      [bytes, n, dst, &t] {
        std::size_t taken = 0;
        return DecodeGbk(bytes, n, true, dst, &taken, t);
      });
}

}  // namespace platform
