// The slow road of a load, by hand: the encoding by the first bytes, the whole text decoded,
// ParseXml. The fast road of LoadBuffer must agree with it on every input; the tests and the
// roads' fuzz target compare the two.
#pragma once

#include <cstring>
#include <string>

#include "platform/unicode.h"
#include "xml/xml_document.h"
#include "xml/xml_parser.h"
#include "xml_dump.h"

namespace xml_test {

// What a load gives: its result, the tree and the error text.
struct Outcome {
  bool ok;
  std::wstring tree;
  std::wstring error;
  bool operator==(const Outcome& o) const {
    return ok == o.ok && tree == o.tree && error == o.error;
  }
};

inline Outcome SlowRoad(const std::string& bytes, unsigned options, int fallback) {
  Qarnel::Utilities::CXmlDocument doc;
  if (bytes.size() < 4) return {false, L"", L""};
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
  int encoding = fallback;
  bool big_endian = false;
  if (b[0] == 0xFF && b[1] == 0xFE) {
    encoding = 2;
  } else if (b[0] == 0xFE && b[1] == 0xFF) {
    encoding = 2;
    big_endian = true;
  } else if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    encoding = 0;
  } else if (b[0] == 0x3C && b[1] == 0x00) {
    encoding = 2;
  }
  std::wstring text(bytes.size() + 1, L'\0');
  std::size_t length;
  if (encoding == 2) {
    length = big_endian ? platform::DecodeUtf16BE(bytes.data(), bytes.size() / 2, text.data())
                        : platform::DecodeUtf16LE(bytes.data(), bytes.size() / 2, text.data());
  } else {
    length = platform::DecodeUtf8(
        std::string_view(bytes.data(), strnlen(bytes.data(), bytes.size())), text.data());
  }
  const bool ok = Qarnel::Utilities::ParseXml(text.data(), length, &doc, options);
  return {ok, Dump(doc.GetRootElement()), doc.GetErrorText()};
}

}  // namespace xml_test
