// A reference for the GBK converters, for the tests and the fuzz target: iconv's CP936 for
// everything it maps, plus what Windows' code page 936 has beyond it, written as plainly as
// possible:
// - the user-defined areas map to the private use area U+E000..U+E765;
// - the 255 cells that the GB2312 rows leave unassigned map to U+E766..U+E864, and the byte FF
//   alone to U+F8F5;
// - a character GBK has no form for becomes '?' (iconv's silent drop of the tag characters
//   U+E0000..U+E007F included);
// - bytes iconv refuses become U+FFFD, the lead byte and its trail together when the trail
//   byte could be one (40..FE but 7F), else the one byte.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>

namespace kxd_test {

// The private-use code point of a user-defined pair, or 0 when the pair is not one.
inline wchar_t UserDefinedCodePoint(unsigned lead, unsigned trail) {
  if (trail >= 0xA1 && trail <= 0xFE) {
    if (lead >= 0xAA && lead <= 0xAF)
      return static_cast<wchar_t>(0xE000 + (lead - 0xAA) * 94 + (trail - 0xA1));
    if (lead >= 0xF8 && lead <= 0xFE)
      return static_cast<wchar_t>(0xE234 + (lead - 0xF8) * 94 + (trail - 0xA1));
  }
  if (lead >= 0xA1 && lead <= 0xA7 && trail >= 0x40 && trail <= 0xA0 && trail != 0x7F) {
    return static_cast<wchar_t>(0xE4C6 + (lead - 0xA1) * 96 + (trail - 0x40) - (trail > 0x7F));
  }
  return 0;
}

// The 255 cells of the GB2312 rows that Windows maps to U+E766..U+E864, in code point
// order, as runs of consecutive pairs of one lead byte: pairs `first` to `last` map to
// `code_point` onwards. The generator of the library's table reads them from here.
struct CellRun {
  unsigned first;
  unsigned last;
  wchar_t code_point;
};
inline constexpr CellRun kWindowsCells[] = {
    {0xA2AB, 0xA2B0, 0xE766}, {0xA2E3, 0xA2E4, 0xE76C}, {0xA2EF, 0xA2F0, 0xE76E},
    {0xA2FD, 0xA2FE, 0xE770}, {0xA4F4, 0xA4FE, 0xE772}, {0xA5F7, 0xA5FE, 0xE77D},
    {0xA6B9, 0xA6C0, 0xE785}, {0xA6D9, 0xA6DF, 0xE78D}, {0xA6EC, 0xA6ED, 0xE794},
    {0xA6F3, 0xA6F3, 0xE796}, {0xA6F6, 0xA6FE, 0xE797}, {0xA7C2, 0xA7D0, 0xE7A0},
    {0xA7F2, 0xA7FE, 0xE7AF}, {0xA896, 0xA8A0, 0xE7BC}, {0xA8BC, 0xA8BC, 0xE7C7},
    {0xA8BF, 0xA8BF, 0xE7C8}, {0xA8C1, 0xA8C4, 0xE7C9}, {0xA8EA, 0xA8FE, 0xE7CD},
    {0xA958, 0xA958, 0xE7E2}, {0xA95B, 0xA95B, 0xE7E3}, {0xA95D, 0xA95F, 0xE7E4},
    {0xA989, 0xA995, 0xE7E7}, {0xA997, 0xA9A3, 0xE7F4}, {0xA9F0, 0xA9FE, 0xE801},
    {0xD7FA, 0xD7FE, 0xE810}, {0xFE50, 0xFE7E, 0xE815}, {0xFE80, 0xFEA0, 0xE844},
};
// The byte that Windows maps alone, and its code point.
inline constexpr unsigned kWindowsByte = 0xFF;
inline constexpr wchar_t kWindowsByteCodePoint = 0xF8F5;

// The code point of one of the 255 cells, or 0 when the pair is not one.
inline wchar_t WindowsCellCodePoint(unsigned lead, unsigned trail) {
  const unsigned pair = lead << 8 | trail;
  for (const CellRun& run : kWindowsCells) {
    if (pair >= run.first && pair <= run.last)
      return static_cast<wchar_t>(run.code_point + (pair - run.first));
  }
  return 0;
}

// The private-use code point that Windows gives a pair beyond iconv's CP936 (a user-defined
// pair or one of the 255 cells), or 0.
inline wchar_t WindowsPairCodePoint(unsigned lead, unsigned trail) {
  const wchar_t user = UserDefinedCodePoint(lead, trail);
  return user != 0 ? user : WindowsCellCodePoint(lead, trail);
}

// The user-defined pair of a private-use code point as two bytes, or "" when it has none.
inline std::string UserDefinedPair(wchar_t c) {
  unsigned lead, trail;
  if (c >= 0xE000 && c < 0xE234) {
    lead = 0xAA + (c - 0xE000) / 94;
    trail = 0xA1 + (c - 0xE000) % 94;
  } else if (c >= 0xE234 && c < 0xE4C6) {
    lead = 0xF8 + (c - 0xE234) / 94;
    trail = 0xA1 + (c - 0xE234) % 94;
  } else if (c >= 0xE4C6 && c <= 0xE765) {
    lead = 0xA1 + (c - 0xE4C6) / 96;
    trail = 0x40 + (c - 0xE4C6) % 96;
    if (trail >= 0x7F) ++trail;
  } else {
    return "";
  }
  return {static_cast<char>(lead), static_cast<char>(trail)};
}

// The GBK form that Windows gives a code point beyond iconv's CP936 (a user-defined pair, one
// of the 255 cells or the byte FF), or "" when it gives none.
inline std::string WindowsForm(wchar_t c) {
  if (c == kWindowsByteCodePoint) return std::string(1, static_cast<char>(kWindowsByte));
  for (const CellRun& run : kWindowsCells) {
    const unsigned count = run.last - run.first + 1;
    if (c >= run.code_point && c < static_cast<wchar_t>(run.code_point + count)) {
      const unsigned pair = run.first + (c - run.code_point);
      return {static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)};
    }
  }
  return UserDefinedPair(c);
}

class GbkReference {
 public:
  GbkReference()
      : decoder_(iconv_open("WCHAR_T", "CP936")), encoder_(iconv_open("CP936", "WCHAR_T")) {}
  ~GbkReference() {
    if (ok()) {
      iconv_close(decoder_);
      iconv_close(encoder_);
    }
  }
  GbkReference(const GbkReference&) = delete;
  GbkReference& operator=(const GbkReference&) = delete;

  bool ok() const {
    return decoder_ != reinterpret_cast<iconv_t>(-1) && encoder_ != reinterpret_cast<iconv_t>(-1);
  }

  // What iconv alone makes of the whole of `bytes` / `text`: "" when it refuses any of it.
  std::wstring IconvDecode(const std::string& bytes) {
    iconv(decoder_, nullptr, nullptr, nullptr, nullptr);
    std::wstring out(bytes.size(), L'\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* dst = reinterpret_cast<char*>(out.data());
    std::size_t dst_left = out.size() * sizeof(wchar_t);
    if (iconv(decoder_, &in, &in_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) return {};
    out.resize(out.size() - dst_left / sizeof(wchar_t));
    return out;
  }
  std::string IconvEncode(const std::wstring& text) {
    iconv(encoder_, nullptr, nullptr, nullptr, nullptr);
    std::string out(2 * text.size(), '\0');
    char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(text.data()));
    std::size_t in_left = text.size() * sizeof(wchar_t);
    char* dst = out.data();
    std::size_t dst_left = out.size();
    if (iconv(encoder_, &in, &in_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) return {};
    out.resize(out.size() - dst_left);
    return out;
  }

  // The reference decoding: every byte of `bytes` is taken.
  std::wstring Decode(const std::string& bytes) {
    std::wstring out;
    std::size_t i = 0;
    while (i < bytes.size()) {
      // iconv takes what it can; it stops where it refuses.
      iconv(decoder_, nullptr, nullptr, nullptr, nullptr);
      char* in = const_cast<char*>(bytes.data()) + i;
      std::size_t in_left = bytes.size() - i;
      std::wstring chunk(in_left, L'\0');
      char* dst = reinterpret_cast<char*>(chunk.data());
      std::size_t dst_left = chunk.size() * sizeof(wchar_t);
      iconv(decoder_, &in, &in_left, &dst, &dst_left);
      chunk.resize(chunk.size() - dst_left / sizeof(wchar_t));
      out += chunk;
      i = bytes.size() - in_left;
      if (i == bytes.size()) break;
      const auto lead = static_cast<unsigned char>(bytes[i]);
      const bool has_trail = i + 1 < bytes.size();
      const auto trail = has_trail ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
      const wchar_t windows = has_trail ? WindowsPairCodePoint(lead, trail) : 0;
      if (windows != 0) {
        out.push_back(windows);
        i += 2;
        continue;
      }
      if (lead == kWindowsByte) {
        out.push_back(kWindowsByteCodePoint);
        i += 1;
        continue;
      }
      out.push_back(L'\uFFFD');
      const bool pair = lead >= 0x81 && lead <= 0xFE && has_trail && trail >= 0x40 &&
                        trail <= 0xFE && trail != 0x7F;
      i += pair ? 2 : 1;
    }
    return out;
  }

  // The reference encoding: one form per character, '?' where GBK has none.
  std::string Encode(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
      const std::string windows = WindowsForm(c);
      if (!windows.empty()) {
        out += windows;
        continue;
      }
      iconv(encoder_, nullptr, nullptr, nullptr, nullptr);
      char* in = reinterpret_cast<char*>(&c);
      std::size_t in_left = sizeof c;
      char buffer[16];
      char* dst = buffer;
      std::size_t dst_left = sizeof buffer;
      const bool done =
          iconv(encoder_, &in, &in_left, &dst, &dst_left) != static_cast<std::size_t>(-1);
      const std::size_t n = sizeof buffer - dst_left;
      if (done && n > 0) {
        out.append(buffer, n);
      } else {
        out.push_back('?');
      }
    }
    return out;
  }

 private:
  iconv_t decoder_;
  iconv_t encoder_;
};

}  // namespace kxd_test
