// A reference for the GBK converters, for the tests and the fuzz target: iconv's CP936 for
// everything it maps, plus what the converters add to it, written as plainly as possible:
// - the user-defined areas of code page 936 map to the private use area, as on Windows;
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
      const wchar_t user = has_trail ? UserDefinedCodePoint(lead, trail) : 0;
      if (user != 0) {
        out.push_back(user);
        i += 2;
        continue;
      }
      out.push_back(L'\uFFFD');
      const bool pair = lead >= 0x81 && lead <= 0xFE && has_trail && trail >= 0x40 &&
                        trail <= 0xFE && trail != 0x7F;
      i += pair ? 2 : 1;
    }
    return out;
  }

  std::string Encode(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
      const std::string user = UserDefinedPair(c);
      if (!user.empty()) {
        out += user;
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
