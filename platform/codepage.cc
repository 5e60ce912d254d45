#include "platform/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "platform/last_error.h"
#include "platform/unicode.h"

namespace platform {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;
constexpr char kDefaultChar = '?';
// An ASCII stretch at least this long is copied directly instead of going to iconv with
// the text around it.
constexpr std::size_t kAsciiRunForFastPath = 16;

const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);

// The calling thread's two GBK converters, opened on first use and closed with the thread.
class GbkConverters {
 public:
  GbkConverters() = default;
  GbkConverters(const GbkConverters&) = delete;
  GbkConverters& operator=(const GbkConverters&) = delete;
  ~GbkConverters() {
    if (encoder_ != kNoHandle) iconv_close(encoder_);
    if (decoder_ != kNoHandle) iconv_close(decoder_);
  }

  iconv_t Encoder() { return Open(encoder_, encoder_tried_, "CP936", "WCHAR_T"); }
  iconv_t Decoder() { return Open(decoder_, decoder_tried_, "WCHAR_T", "CP936"); }

 private:
  static iconv_t Open(iconv_t& handle, bool& tried, const char* to, const char* from) {
    if (!tried) {
      tried = true;
      handle = iconv_open(to, from);
    }
    if (handle != kNoHandle) iconv(handle, nullptr, nullptr, nullptr, nullptr);  // reset state
    return handle;
  }

  iconv_t encoder_ = kNoHandle;
  iconv_t decoder_ = kNoHandle;
  bool encoder_tried_ = false;
  bool decoder_tried_ = false;
};

GbkConverters& Converters() {
  thread_local GbkConverters converters;
  return converters;
}

bool IsGbk(unsigned int code_page) {
  return code_page == CP_ACP || code_page == CP_OEMCP || code_page == CP_GBK;
}

bool IsAscii(wchar_t c) { return static_cast<std::uint32_t>(c) < 0x80; }

// Encodes `count` characters that may hold non-ASCII ones; appends to `out`.
void EncodeGbkRun(const wchar_t* text, std::size_t count, std::string& out) {
  iconv_t cd = Converters().Encoder();
  if (cd == kNoHandle) {
    for (std::size_t i = 0; i < count; ++i) {
      out.push_back(IsAscii(text[i]) ? static_cast<char>(text[i]) : kDefaultChar);
    }
    return;
  }
  // Every GBK character takes at most two bytes, so 2 * count always suffices.
  const std::size_t start = out.size();
  out.resize(start + 2 * count);
  char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(text));
  std::size_t in_left = count * sizeof(wchar_t);
  char* dst = out.data() + start;
  std::size_t dst_left = 2 * count;
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &dst, &dst_left) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {  // not expected; grow by the bound of what is left
      const std::size_t used = static_cast<std::size_t>(dst - out.data());
      out.resize(out.size() + in_left);
      dst = out.data() + used;
      dst_left += in_left;
      continue;
    }
    // EILSEQ (or EINVAL): a character GBK cannot hold; it had two bytes reserved.
    *dst++ = kDefaultChar;
    --dst_left;
    in += sizeof(wchar_t);
    in_left -= sizeof(wchar_t);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
}

bool IsGbkLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool IsGbkTrail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// Decodes `count` bytes that may hold multibyte sequences; appends to `out`.
void DecodeGbkRun(const char* bytes, std::size_t count, std::wstring& out) {
  iconv_t cd = Converters().Decoder();
  if (cd == kNoHandle) {
    for (std::size_t i = 0; i < count; ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b < 0x80) {
        out.push_back(b);
      } else {
        out.push_back(kReplacement);
        if (IsGbkLead(b) && i + 1 < count && IsGbkTrail(static_cast<unsigned char>(bytes[i + 1])))
          ++i;
      }
    }
    return;
  }
  // Every byte gives at most one character.
  const std::size_t start = out.size();
  out.resize(start + count);
  char* in = const_cast<char*>(bytes);
  std::size_t in_left = count;
  char* dst = reinterpret_cast<char*>(out.data() + start);
  std::size_t dst_left = count * sizeof(wchar_t);
  auto put_replacement = [&] {
    std::memcpy(dst, &kReplacement, sizeof(wchar_t));
    dst += sizeof(wchar_t);
    dst_left -= sizeof(wchar_t);
  };
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &dst, &dst_left) != static_cast<std::size_t>(-1)) break;
    const int error = errno;
    if (error == E2BIG) {  // not expected; grow by the bound of what is left
      const std::size_t used = static_cast<std::size_t>(dst - reinterpret_cast<char*>(out.data()));
      out.resize(out.size() + in_left);
      dst = reinterpret_cast<char*>(out.data()) + used;
      dst_left += in_left * sizeof(wchar_t);
      continue;
    }
    put_replacement();
    if (error == EINVAL) break;  // a lead byte cut off at the end
    const auto lead = static_cast<unsigned char>(in[0]);
    const std::size_t skip =
        (IsGbkLead(lead) && in_left >= 2 && IsGbkTrail(static_cast<unsigned char>(in[1]))) ? 2 : 1;
    in += skip;
    in_left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  const std::size_t written =
      static_cast<std::size_t>(dst - reinterpret_cast<char*>(out.data())) / sizeof(wchar_t);
  out.resize(written);
}

void AppendWideToGbk(std::wstring_view text, std::string& out) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i;
    while (j < n && IsAscii(text[j])) ++j;
    for (std::size_t k = i; k < j; ++k) out.push_back(static_cast<char>(text[k]));
    if (j == n) break;
    // A run that starts at a non-ASCII character and ends before a long ASCII stretch.
    std::size_t end = j;
    std::size_t ascii = 0;
    while (end < n && ascii < kAsciiRunForFastPath) {
      ascii = IsAscii(text[end]) ? ascii + 1 : 0;
      ++end;
    }
    if (ascii >= kAsciiRunForFastPath) end -= ascii;
    EncodeGbkRun(text.data() + j, end - j, out);
    i = end;
  }
}

void AppendGbkToWide(std::string_view bytes, std::wstring& out) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i;
    while (j < n && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
    for (std::size_t k = i; k < j; ++k) out.push_back(static_cast<unsigned char>(bytes[k]));
    if (j == n) break;
    // Walk whole sequences so that a trail byte in the ASCII range is not taken for ASCII.
    std::size_t end = j;
    std::size_t ascii = 0;
    while (end < n && ascii < kAsciiRunForFastPath) {
      const auto b = static_cast<unsigned char>(bytes[end]);
      if (b < 0x80) {
        ++ascii;
        ++end;
      } else {
        ascii = 0;
        end += (IsGbkLead(b) && end + 1 < n) ? 2 : 1;
      }
    }
    if (ascii >= kAsciiRunForFastPath) end -= ascii;
    DecodeGbkRun(bytes.data() + j, end - j, out);
    i = end;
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
