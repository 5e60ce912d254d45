// Feeds arbitrary bytes to the code-page converters and the number readers, and holds them to
// iconv and to round trips:
// - GBK to wide, as the bytes are, against iconv's CP936 with Windows' additions and the
//   replacement rule on top (tests/platform/gbk_reference.h); text without U+FFFD encodes
//   back to the same bytes;
// - wide to GBK, the bytes read as UTF-16LE units, against the same reference; decoding the
//   result gives the text back with '?' for what GBK lacks;
// - the Windows-style calls both ways: the size query answers the length of the conversion,
//   which they write into a heap buffer of exactly that size;
// - UTF-8 both ways against iconv's UTF-8 (which also takes values above U+10FFFF: those
//   and every other malformed input must give U+FFFD), and the path form, which gives back
//   any bytes;
// - the number readers on the bytes as UTF-8 text, under the classic locale or one that groups
//   digits: an integer text is read by the integer readers exactly when the floating-point
//   reader reads it, and as the same value.
// Input is capped at 4096 bytes.
#include <iconv.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <locale>
#include <memory>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/path_text.h"
#include "platform/unicode.h"
#include "tests/platform/gbk_reference.h"
#include "utilities/code_page_conversion.h"
#include "utilities/string_conversion.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// iconv over a whole input; false when it refuses any of it.
bool IconvWhole(iconv_t cd, const void* in, std::size_t in_bytes, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.assign(in_bytes * 4 + 16, '\0');
  char* src = static_cast<char*>(const_cast<void*>(in));
  char* dst = out.data();
  std::size_t dst_left = out.size();
  if (iconv(cd, &src, &in_bytes, &dst, &dst_left) == static_cast<std::size_t>(-1)) return false;
  out.resize(out.size() - dst_left);
  return true;
}

void CheckGbk(const std::string& bytes, const std::wstring& units) {
  static kxd_test::GbkReference reference;
  Check(reference.ok());

  const std::wstring wide = platform::MultiByteToWide(platform::CP_GBK, bytes);
  Check(wide == reference.Decode(bytes));
  if (wide.find(L'\uFFFD') == std::wstring::npos) {
    Check(platform::WideToMultiByte(platform::CP_GBK, wide) == bytes);
  }
  // The utilities read up to the first zero byte.
  Check(Qarnel::Utilities::NarrowToWide(bytes) ==
        platform::MultiByteToWide(platform::CP_GBK, std::string_view(bytes.c_str())));

  const std::string gbk = platform::WideToMultiByte(platform::CP_GBK, units);
  Check(gbk == reference.Encode(units));
  std::wstring expected = units;
  for (wchar_t& c : expected) {
    if (reference.Encode(std::wstring(1, c)) == "?") c = L'?';
  }
  Check(platform::MultiByteToWide(platform::CP_GBK, gbk) == expected);

  // The Windows-style calls: the size query counts what the conversion makes, which they
  // write into a heap buffer of exactly that size.
  if (!bytes.empty()) {
    const int n = static_cast<int>(bytes.size());
    const int need = platform::MultiByteToWideChar(platform::CP_GBK, bytes.data(), n, nullptr, 0);
    Check(need == static_cast<int>(wide.size()));
    std::unique_ptr<wchar_t[]> exact(new wchar_t[static_cast<std::size_t>(need)]);
    Check(platform::MultiByteToWideChar(platform::CP_GBK, bytes.data(), n, exact.get(), need) ==
          need);
    Check(std::wstring_view(exact.get(), static_cast<std::size_t>(need)) == wide);
  }
  if (!units.empty()) {
    const int n = static_cast<int>(units.size());
    const int need = platform::WideCharToMultiByte(platform::CP_GBK, units.data(), n, nullptr, 0);
    Check(need == static_cast<int>(gbk.size()));
    std::unique_ptr<char[]> exact(new char[static_cast<std::size_t>(need)]);
    Check(platform::WideCharToMultiByte(platform::CP_GBK, units.data(), n, exact.get(), need) ==
          need);
    Check(std::string_view(exact.get(), static_cast<std::size_t>(need)) == gbk);
  }
}

void CheckUtf8(const std::string& bytes, const std::wstring& units) {
  static const iconv_t kToWide = iconv_open("WCHAR_T", "UTF-8");
  static const iconv_t kToUtf8 = iconv_open("UTF-8", "WCHAR_T");
  Check(kToWide != reinterpret_cast<iconv_t>(-1) && kToUtf8 != reinterpret_cast<iconv_t>(-1));
  const std::wstring wide = platform::FromUtf8(bytes);
  std::string by_iconv;
  bool valid = IconvWhole(kToWide, bytes.data(), bytes.size(), by_iconv);
  // glibc also takes the old forms of values above U+10FFFF, which UTF-8 no longer has.
  const std::wstring_view iconv_wide(reinterpret_cast<const wchar_t*>(by_iconv.data()),
                                     by_iconv.size() / sizeof(wchar_t));
  for (wchar_t c : iconv_wide) valid = valid && static_cast<std::uint32_t>(c) <= 0x10FFFF;
  if (valid) {
    Check(iconv_wide == wide);
    Check(platform::ToUtf8(wide) == bytes);
  } else {
    Check(wide.find(L'\uFFFD') != std::wstring::npos);
  }
  // Text that UTF-8 can hold (no surrogates) encodes as iconv encodes it.
  std::wstring encodable = units;
  for (wchar_t& c : encodable) {
    if (c >= 0xD800 && c <= 0xDFFF) c = L'\uFFFD';
  }
  std::string utf8;
  Check(IconvWhole(kToUtf8, encodable.data(), encodable.size() * sizeof(wchar_t), utf8));
  Check(platform::ToUtf8(units) == utf8);
  Check(platform::FromUtf8(utf8) == encodable);
  // The ANSI form of UTF-8 is the GBK form of its text.
  Check(Qarnel::Utilities::Utf8ToAnsi(bytes) ==
        Qarnel::Utilities::WideToNarrow(platform::FromUtf8(std::string_view(bytes.c_str()))));
  // File-system names come back byte for byte.
  Check(platform::PathToBytes(platform::PathFromBytes(bytes)) == bytes);
}

struct Grouping : std::numpunct<wchar_t> {
  explicit Grouping(std::string grouping) : grouping_(std::move(grouping)) {}
  wchar_t do_thousands_sep() const override { return L','; }
  std::string do_grouping() const override { return grouping_; }
  std::string grouping_;
};

void CheckNumbers(std::uint8_t choice, const std::wstring& text) {
  using namespace Qarnel::Utilities;  // NOLINT
  static const std::locale kLocales[] = {
      std::locale::classic(), std::locale(std::locale::classic(), new Grouping("\3")),
      std::locale(std::locale::classic(), new Grouping("\3\2")),
      std::locale(std::locale::classic(), new Grouping(std::string("\2\x7F", 2)))};
  const std::locale old = std::locale::global(kLocales[choice % 4]);
  // None of them may fail to answer.
  const double d = StringToDouble(text);
  (void)d;
  (void)StringToFloat(text);
  const int as_int = StringToInt(text);
  const unsigned as_uint = StringToUInt(text);
  const unsigned short as_ushort = StringToUShort(text);
  const bool number = IsNumber(text);
  (void)StringToBool(text);
  (void)StringToUuid(text);
  (void)StringConverter<int>::FromString(text);

  // An integer text: an optional sign, then digits and separators, blanks around it.
  const std::size_t first = text.find_first_not_of(L" \t\r\n\v\f");
  const std::size_t last = text.find_last_not_of(L" \t\r\n\v\f");
  if (first != std::wstring::npos && last - first < 40) {
    const std::wstring core = text.substr(first, last - first + 1);
    std::size_t i = (core[0] == L'+' || core[0] == L'-') ? 1 : 0;
    const bool negative = core[0] == L'-';
    bool integer = i < core.size();
    long long magnitude = 0;
    bool digit_seen = false;
    for (; i < core.size() && integer; ++i) {
      if (core[i] >= L'0' && core[i] <= L'9') {
        digit_seen = true;
        magnitude = magnitude * 10 + (core[i] - L'0');
        if (magnitude > 100000000000LL) integer = false;  // far out of range: not compared
      } else if (core[i] != L',') {
        integer = false;
      }
    }
    if (integer && digit_seen && magnitude != 0) {
      const long long v = negative ? -magnitude : magnitude;
      if (v >= INT_MIN && v <= INT_MAX) {
        Check((as_int == v) == number);
        Check((StringConverter<int>::FromString(core) == v) == number);
      }
      if (magnitude <= UINT_MAX) Check((as_uint == static_cast<unsigned>(v)) == number);
      if (magnitude <= 65535) Check((as_ushort == static_cast<unsigned short>(v)) == number);
    }
  }
  std::locale::global(old);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The same bytes as UTF-16LE units (one unit per two bytes): mostly the basic plane, where
  // GBK has its characters, and lone surrogates too.
  std::wstring units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8));
  }
  CheckGbk(bytes, units);
  CheckUtf8(bytes, units);
  CheckNumbers(size > 0 ? data[0] : 0, platform::FromUtf8(bytes));
  return 0;
}
