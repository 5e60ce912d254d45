#include "platform/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

inline bool IsLead(unsigned b) { return b >= kFirstLead && b <= kLastLead; }
inline bool IsTrail(unsigned b) { return b >= kFirstTrail && b <= kLastTrail && b != 0x7F; }
// Index of the pair (lead, any second byte) for a first byte of 80 or above.
inline std::size_t PairIndex(unsigned lead, unsigned trail) { return (lead - 0x80) << 8 | trail; }

// The private-use code point that Windows gives a pair of the user-defined areas of code page
// 936, or 0 for any other pair: leads AA-AF and F8-FE with trails A1-FE (U+E000..U+E4C5),
// then leads A1-A7 with trails 40-A0 but 7F (U+E4C6..U+E765); 1,894 pairs in all.
char16_t UserDefinedCodePoint(unsigned lead, unsigned trail) {
  if (trail >= 0xA1 && trail <= 0xFE) {
    if (lead >= 0xAA && lead <= 0xAF) return 0xE000 + (lead - 0xAA) * 94 + (trail - 0xA1);
    if (lead >= 0xF8 && lead <= 0xFE) return 0xE234 + (lead - 0xF8) * 94 + (trail - 0xA1);
  }
  if (lead >= 0xA1 && lead <= 0xA7 && trail >= 0x40 && trail <= 0xA0 && trail != 0x7F) {
    return 0xE4C6 + (lead - 0xA1) * 96 + (trail - 0x40) - (trail > 0x7F ? 1 : 0);
  }
  return 0;
}

// Code page 936 as tables, filled once per process from iconv's CP936 (a few hundred calls,
// well under a millisecond) and the user-defined areas. iconv's CP936 maps every character
// it knows to one byte sequence and back, so the encoder is the decoder's inverse (the tests
// hold both to iconv for every pair and every code point).
struct GbkTables {
  GbkTables();

  // Code point of each pair of a byte 80..FF and any byte (PairIndex), 0 when it has none:
  // so a single look-up also tells that the first byte is a lead byte and the second a trail.
  char16_t pair_code[0x80 * 0x100] = {};
  // Code point of each byte 80..FF alone (only 80, the euro sign), 0 when it has none.
  char16_t single_code[0x80] = {};
  // GBK form of each code point of the basic plane: 0 when it has none, a byte below 0x100,
  // else lead byte * 0x100 + trail byte.
  std::uint16_t gbk_form[0x10000] = {};
};

// The code point iconv decodes `bytes` into, or 0 unless it takes all of them as one.
char16_t DecodeWithIconv(iconv_t cd, const char* bytes, std::size_t count) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes);
  std::size_t in_left = count;
  wchar_t out[2];
  char* dst = reinterpret_cast<char*>(out);
  std::size_t dst_left = sizeof out;
  if (iconv(cd, &in, &in_left, &dst, &dst_left) == static_cast<std::size_t>(-1) || in_left != 0 ||
      dst_left != sizeof out - sizeof(wchar_t)) {
    return 0;
  }
  const auto c = static_cast<std::uint32_t>(out[0]);
  return c < 0x10000 ? static_cast<char16_t>(c) : 0;
}

// Fills `codes` (indexed by the trail byte) with what iconv decodes the pairs of `lead`
// into, in one call per pair that it refuses rather than one per pair.
void DecodeLeadWithIconv(iconv_t cd, unsigned lead, char16_t* codes) {
  char pairs[2 * 0x100];
  unsigned trails[0x100];
  std::size_t n = 0;
  for (unsigned trail = kFirstTrail; trail <= kLastTrail; ++trail) {
    if (!IsTrail(trail)) continue;
    pairs[2 * n] = static_cast<char>(lead);
    pairs[2 * n + 1] = static_cast<char>(trail);
    trails[n++] = trail;
  }
  std::size_t k = 0;
  while (k < n) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = pairs + 2 * k;
    std::size_t in_left = 2 * (n - k);
    wchar_t out[0x100];
    char* dst = reinterpret_cast<char*>(out);
    std::size_t dst_left = sizeof out;
    const bool refused = iconv(cd, &in, &in_left, &dst, &dst_left) == static_cast<std::size_t>(-1);
    const std::size_t taken = 2 * (n - k) - in_left;
    const std::size_t made = (sizeof out - dst_left) / sizeof(wchar_t);
    if (taken != 2 * made || (refused && errno == E2BIG)) {
      // Not one character per pair: ask for the rest one pair at a time.
      for (; k < n; ++k) codes[trails[k]] = DecodeWithIconv(cd, pairs + 2 * k, 2);
      return;
    }
    for (std::size_t j = 0; j < made; ++j) {
      const auto c = static_cast<std::uint32_t>(out[j]);
      codes[trails[k + j]] = c < 0x10000 ? static_cast<char16_t>(c) : 0;
    }
    k += made;
    if (refused && k < n) codes[trails[k++]] = 0;
  }
}

GbkTables::GbkTables() {
  const iconv_t cd = iconv_open("WCHAR_T", "CP936");
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
      const char byte = static_cast<char>(b);
      single_code[b - 0x80] = DecodeWithIconv(cd, &byte, 1);
    }
    for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
      DecodeLeadWithIconv(cd, lead, &pair_code[PairIndex(lead, 0)]);
    }
    iconv_close(cd);
  }
  for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
    for (unsigned trail = kFirstTrail; trail <= kLastTrail; ++trail) {
      const char16_t user = UserDefinedCodePoint(lead, trail);
      if (user != 0) pair_code[PairIndex(lead, trail)] = user;
      const char16_t c = pair_code[PairIndex(lead, trail)];
      if (c != 0 && gbk_form[c] == 0) gbk_form[c] = static_cast<std::uint16_t>(lead << 8 | trail);
    }
  }
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    const char16_t c = single_code[b - 0x80];
    if (c != 0 && gbk_form[c] == 0) gbk_form[c] = static_cast<std::uint16_t>(b);
  }
  for (unsigned c = 1; c < 0x80; ++c) gbk_form[c] = static_cast<std::uint16_t>(c);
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

// When the sixteen characters at `src` are all ASCII, writes them as bytes to `dst` and
// returns true; else returns false and writes nothing.
inline bool AllAscii16(const wchar_t* src, char* dst) {
#if defined(__SSE2__)
  const auto* in = reinterpret_cast<const __m128i*>(src);
  const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1);
  const __m128i c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
  const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
  const __m128i high = _mm_and_si128(any, _mm_set1_epi32(~0x7F));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) != 0xFFFF) return false;
  // Every lane is below 0x80, so the saturating packs keep the values.
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), bytes);
  return true;
#else
  std::uint32_t any = 0;
  for (int k = 0; k < 16; ++k) any |= static_cast<std::uint32_t>(src[k]);
  if (any >= 0x80) return false;
  for (int k = 0; k < 16; ++k) dst[k] = static_cast<char>(src[k]);
  return true;
#endif
}

// Writes the eight characters at `src` as bytes to `dst` (their low bytes) and returns how
// many of them, from the first, are ASCII.
inline unsigned AsciiPrefix8(const wchar_t* src, char* dst) {
#if defined(__SSE2__)
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4));
  // A character is ASCII when no bit above the lowest seven is set.
  const __m128i high = _mm_set1_epi32(~0x7F);
  const __m128i zero = _mm_setzero_si128();
  const __m128i ascii_a = _mm_cmpeq_epi32(_mm_and_si128(a, high), zero);
  const __m128i ascii_b = _mm_cmpeq_epi32(_mm_and_si128(b, high), zero);
  const unsigned mask = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(ascii_a, ascii_b), zero)));
  // Only the low byte of each character: mask away the rest, then pack without saturation
  // doing harm (every lane is at most 0xFF).
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128i words = _mm_packs_epi32(_mm_and_si128(a, low), _mm_and_si128(b, low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(words, zero));
  return static_cast<unsigned>(__builtin_ctz(~mask & 0x1FF));
#else
  unsigned n = 0;
  while (n < 8 && static_cast<std::uint32_t>(src[n]) < 0x80) ++n;
  for (unsigned k = 0; k < 8; ++k) dst[k] = static_cast<char>(src[k]);
  return n;
#endif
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

// Encodes `count` characters into `dst` (room for 2 * count bytes); returns the bytes written.
std::size_t EncodeGbk(const wchar_t* src, std::size_t count, char* dst, const GbkTables& t) {
  char* out = dst;
  const wchar_t* end = src + count;
  while (src < end) {
    // ASCII, the common case: sixteen characters at a time while all are ASCII, then eight
    // at a time, where the eight are written whatever they are (there is room) and `out`
    // moves past those that were ASCII.
    while (end - src >= 16 && AllAscii16(src, out)) {
      src += 16;
      out += 16;
    }
    while (end - src >= 8) {
      const unsigned ascii = AsciiPrefix8(src, out);
      src += ascii;
      out += ascii;
      if (ascii < 8) break;
    }
    // The characters up to the next ASCII one.
    while (src < end) {
      const auto c = static_cast<std::uint32_t>(*src);
      if (c < 0x80) break;
      ++src;
      const unsigned form = c < 0x10000 ? t.gbk_form[c] : 0;
      if (form >= 0x100) {
        out[0] = static_cast<char>(form >> 8);
        out[1] = static_cast<char>(form & 0xFF);
        out += 2;
      } else {
        *out++ = form != 0 ? static_cast<char>(form) : kDefaultChar;
      }
    }
    // A few ASCII characters at the end.
    if (end - src < 8) {
      while (src < end && static_cast<std::uint32_t>(*src) < 0x80)
        *out++ = static_cast<char>(*src++);
    }
  }
  return static_cast<std::size_t>(out - dst);
}

// Decodes up to `count` bytes into `dst` (room for `count` characters); returns the
// characters written and stores the bytes taken in `*taken`. Unless `last` is set, a lead
// byte at the very end is left for the next piece, whose first byte may be its trail.
std::size_t DecodeGbk(const unsigned char* src, std::size_t count, bool last, wchar_t* dst,
                      std::size_t* taken, const GbkTables& t) {
  wchar_t* out = dst;
  const unsigned char* start = src;
  const unsigned char* end = src + count;
  while (src < end) {
    // ASCII, the common case: 64 bytes at a time while all are ASCII, then sixteen at a
    // time, where the sixteen are widened whatever they are (there is room) and `out` moves
    // past those that were ASCII.
    while (end - src >= 64 && WidenAscii64(src, out)) {
      src += 64;
      out += 64;
    }
    while (end - src >= 16) {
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
        if (IsLead(b) && IsTrail(src[1])) {  // a pair GBK leaves unassigned: one U+FFFD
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
    if (end - src < 16) {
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

// The shared frame of the two Windows-style calls: argument checks, the length query and
// the all-or-nothing copy into the caller's buffer.
template <typename Src, typename Dst, typename Convert>
int ConvertInto(unsigned int code_page, const Src* src, int src_len, Dst* dst, int dst_len,
                Convert convert) {
  if (!IsSupportedCodePage(code_page) || src == nullptr || src_len == 0 || src_len < -1 ||
      dst_len < 0 || (dst_len > 0 && dst == nullptr)) {
    SetLastError(EINVAL);
    return 0;
  }
  const std::size_t n =
      src_len == -1 ? std::char_traits<Src>::length(src) + 1 : static_cast<std::size_t>(src_len);
  const auto result = convert(std::basic_string_view<Src>(src, n));
  if (result.size() > static_cast<std::size_t>(INT_MAX)) {
    SetLastError(EOVERFLOW);
    return 0;
  }
  const int size = static_cast<int>(result.size());
  if (dst_len == 0) return size;
  if (size > dst_len) {
    SetLastError(ENOBUFS);
    return 0;
  }
  std::memcpy(dst, result.data(), result.size() * sizeof(Dst));
  return size;
}

}  // namespace

int WideCharToMultiByte(unsigned int code_page, const wchar_t* src, int src_len, char* dst,
                        int dst_len) {
  return ConvertInto(code_page, src, src_len, dst, dst_len, [code_page](std::wstring_view text) {
    return WideToMultiByte(code_page, text);
  });
}

int MultiByteToWideChar(unsigned int code_page, const char* src, int src_len, wchar_t* dst,
                        int dst_len) {
  return ConvertInto(code_page, src, src_len, dst, dst_len, [code_page](std::string_view bytes) {
    return MultiByteToWide(code_page, bytes);
  });
}

}  // namespace platform
