/*
 * Converts between wide text and UTF-16 or UTF-8 in both directions. Encoders first pass each
 * element through Valid16 or Valid8, which replace what the target form cannot hold, and the
 * length functions use the same filters, so a buffer sized by them fits exactly. The UTF-16
 * decoders share DecodeUnits and differ only in the small callable that fetches a unit. Appending
 * decoders grow the string to the worst case, decode in place and then trim it.
 */
#include "platform/unicode.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

inline bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The code point that UTF-16 and UTF-8 output stands for: values above U+10FFFF have no
// UTF-16 form and become U+FFFD.
inline char32_t Valid16(wchar_t w) {
  // The cast to an unsigned type turns a negative wchar_t into a huge value, so the single upper
  // bound rejects it too.
  char32_t c = static_cast<char32_t>(w);
  return c > 0x10FFFF ? kReplacement : c;
}

// UTF-8 has no form for surrogates either.
inline char32_t Valid8(wchar_t w) {
  char32_t c = static_cast<char32_t>(w);
  return (c > 0x10FFFF || IsSurrogate(c)) ? kReplacement : c;
}

inline char* PutUnit(char* p, unsigned u) {
  p[0] = static_cast<char>(u & 0xFF);
  p[1] = static_cast<char>(u >> 8);
  return p + 2;
}

// Joins valid surrogate pairs; a lone surrogate passes through as one element.
template <typename Unit>
std::size_t DecodeUnits(const Unit& unit, std::size_t n, wchar_t* dst) {
  wchar_t* out = dst;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned u = unit(i);
    // The i + 1 < n test keeps a high surrogate at the very end from reading past the input. If
    // the next unit is not a low surrogate, only the high one is output and the next is examined
    // afresh. For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      unsigned v = unit(i + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        *out++ = static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    *out++ = static_cast<wchar_t>(u);
  }
  return static_cast<std::size_t>(out - dst);
}

template <typename Unit>
void AppendUnits(std::wstring& out, const Unit& unit, std::size_t n) {
  std::size_t old = out.size();
  out.resize(old + n);
  // Decoding runs while the string still has its enlarged size. Each joined pair leaves one
  // element unused at the end, which this resize removes.
  out.resize(old + DecodeUnits(unit, n, out.data() + old));
}

// The lead byte marks the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
// The caller must have filtered `c` through Valid8.
inline char* PutUtf8(char* p, char32_t c) {
  if (c < 0x80) {
    *p++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *p++ = static_cast<char>(0xC0 | (c >> 6));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (c >> 12));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (c >> 18));
    *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return p;
}

// These limits must match the branches of PutUtf8, because AppendUtf8 allocates by this count and
// then writes without bounds checks.
inline std::size_t Utf8Size(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

}  // namespace

std::size_t Utf16Length(std::wstring_view s) {
  std::size_t n = s.size();
  for (wchar_t w : s) n += (Valid16(w) >= 0x10000);
  return n;
}

std::size_t EncodeUtf16LE(std::wstring_view s, char* dst) {
  char* p = dst;
  for (wchar_t w : s) {
    char32_t c = Valid16(w);
    if (c < 0x10000) {
      p = PutUnit(p, static_cast<unsigned>(c));
    } else {
      // Leaves a 20-bit value, split into two halves of ten bits. For U+1F600 it is 0xF600, giving
      // D83D and DE00, stored as the bytes 3D D8 00 DE.
      c -= 0x10000;
      p = PutUnit(p, 0xD800 + static_cast<unsigned>(c >> 10));
      p = PutUnit(p, 0xDC00 + static_cast<unsigned>(c & 0x3FF));
    }
  }
  return static_cast<std::size_t>(p - dst);
}

void AppendUtf16LE(std::string& out, std::wstring_view s) {
  std::size_t old = out.size();
  out.resize(old + 2 * Utf16Length(s));
  EncodeUtf16LE(s, out.data() + old);
}

namespace {
struct Utf16LEUnit {
  const unsigned char* b;
  // Building the unit from single bytes works at any alignment and on either host byte order;
  // unsigned bytes keep values from 0x80 up from being sign-extended.
  unsigned operator()(std::size_t i) const { return b[2 * i] | (b[2 * i + 1] << 8); }
};
struct Utf16BEUnit {
  const unsigned char* b;
  unsigned operator()(std::size_t i) const { return (b[2 * i] << 8) | b[2 * i + 1]; }
};
}  // namespace

void AppendFromUtf16LE(std::wstring& out, const char* bytes, std::size_t units) {
  AppendUnits(out, Utf16LEUnit{reinterpret_cast<const unsigned char*>(bytes)}, units);
}

std::size_t DecodeUtf16LE(const char* bytes, std::size_t units, wchar_t* dst) {
  return DecodeUnits(Utf16LEUnit{reinterpret_cast<const unsigned char*>(bytes)}, units, dst);
}

std::size_t DecodeUtf16BE(const char* bytes, std::size_t units, wchar_t* dst) {
  return DecodeUnits(Utf16BEUnit{reinterpret_cast<const unsigned char*>(bytes)}, units, dst);
}

void AppendFromUtf16(std::wstring& out, const char16_t* units, std::size_t count) {
  AppendUnits(
      out, [units](std::size_t i) { return static_cast<unsigned>(units[i]); }, count);
}

std::u16string ToUtf16(std::wstring_view s) {
  std::u16string out;
  out.reserve(Utf16Length(s));
  for (wchar_t w : s) {
    char32_t c = Valid16(w);
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

std::wstring FromUtf16(std::u16string_view s) {
  std::wstring out;
  AppendFromUtf16(out, s.data(), s.size());
  return out;
}

std::size_t Utf8Length(std::wstring_view s) {
  std::size_t n = 0;
  for (wchar_t w : s) n += Utf8Size(Valid8(w));
  return n;
}

std::size_t EncodeUtf8(std::wstring_view s, char* dst) {
  char* p = dst;
  for (wchar_t w : s) {
    // Compared as unsigned, so a negative wchar_t does not pass for ASCII.
    if (static_cast<char32_t>(w) < 0x80) {
      *p++ = static_cast<char>(w);
    } else {
      p = PutUtf8(p, Valid8(w));
    }
  }
  return static_cast<std::size_t>(p - dst);
}

void AppendUtf8(std::string& out, std::wstring_view s) {
  std::size_t old = out.size();
  out.resize(old + Utf8Length(s));
  EncodeUtf8(s, out.data() + old);
}

// Tries the cheapest path first: blocks of eight ASCII bytes, then single ASCII bytes, then
// three-byte runs, then DecodeUtf8Sequence. Each element written consumes at least one byte, which
// bounds the output by the input size.
std::size_t DecodeUtf8(std::string_view bytes, wchar_t* dst) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* end = p + bytes.size();
  wchar_t* out = dst;
  while (p < end) {
    // ASCII runs are the common case in markup: copy them eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      __builtin_memcpy(&word, p, 8);
      // The mask picks the top bit of each byte, so one non-ASCII byte rejects the whole block
      // with `p` unmoved.
      if (word & 0x8080808080808080ull) break;
      for (int i = 0; i < 8; ++i) out[i] = static_cast<wchar_t>(p[i]);
      out += 8;
      p += 8;
    }
    if (p >= end) break;
    unsigned c = *p;
    if (c < 0x80) {
      *out++ = static_cast<wchar_t>(c);
      ++p;
      continue;
    }
    // Runs of well-formed three-byte sequences (CJK text) skip the generic checks below.
    while (end - p >= 3 && (p[0] & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 &&
           (p[2] & 0xC0) == 0x80) {
      // For example, E4 B8 AD gives 0x4000 | 0xE00 | 0x2D = 0x4E2D.
      char32_t cp = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      if (cp < 0x800 || IsSurrogate(cp)) break;  // overlong or surrogate: the slow path decides
      *out++ = static_cast<wchar_t>(cp);
      p += 3;
    }
    if (p >= end) break;
    // The loop above may have moved `p`, so the byte is read again. ASCII must go back to the top,
    // since DecodeUtf8Sequence would treat it as malformed.
    c = *p;
    if (c < 0x80) continue;
    char32_t cp;
    *out++ = static_cast<wchar_t>(DecodeUtf8Sequence(p, end, cp) ? cp : kReplacement);
  }
  return static_cast<std::size_t>(out - dst);
}

void AppendFromUtf8(std::wstring& out, std::string_view bytes) {
  std::size_t old = out.size();
  out.resize(old + bytes.size());
  std::size_t n = DecodeUtf8(bytes, out.data() + old);
  out.resize(old + n);
}

std::string ToUtf8(std::wstring_view s) {
  std::string out;
  AppendUtf8(out, s);
  return out;
}

std::wstring FromUtf8(std::string_view bytes) {
  std::wstring out;
  AppendFromUtf8(out, bytes);
  return out;
}

}  // namespace platform
