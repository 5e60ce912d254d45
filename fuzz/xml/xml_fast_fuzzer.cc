// Checks the two roads of a load against each other on arbitrary bytes: LoadBuffer (which
// takes the fast road from the bytes when it can) and the slow road by hand (the encoding by
// the first bytes, the whole text decoded, ParseXml). Byte 0 picks file or string options
// (bit 0), whether the load may work in the caller's bytes (bit 1), whether the document
// owns a zero-padded copy as LoadFile hands it (bit 2) and the fallback encoding (bit 3:
// UTF-16LE, else UTF-8); the rest is the content. Any difference in result, tree or error
// text, or a change to the caller's bytes, stops the fuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "xml/xml_document.h"
#include "xml/xml_element.h"
#include "xml/xml_parser.h"

using namespace Qarnel::Utilities;

namespace {

// The tree as text: kind, name, value and attributes of every node in document order.
std::wstring Dump(CXmlElement* root) {
  std::wstring out;
  std::vector<std::pair<CXmlElement*, int>> stack = {{root, 0}};
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    out += std::to_wstring(depth) + L":" + std::to_wstring(n->GetType()) + L":" + n->GetName() +
           L"=" + n->GetValue() + L"[";
    for (int i = 0; i < n->GetAttributeCount(); ++i) {
      CXmlAttribute* a = n->GetAttributes(0)->GetAt(static_cast<unsigned>(i));
      out += std::wstring(a->GetName()) + L"=" + a->GetValue() + L";";
    }
    out += L"]\n";
    for (int i = n->GetChildCount() - 1; i >= 0; --i) {
      stack.push_back({n->GetChildElements(0)->GetAt(static_cast<unsigned>(i)), depth + 1});
    }
  }
  return out;
}

struct Outcome {
  bool ok;
  std::wstring tree;
  std::wstring error;
  bool operator!=(const Outcome& o) const {
    return ok != o.ok || tree != o.tree || error != o.error;
  }
};

Outcome Slow(const std::string& bytes, unsigned options, int fallback) {
  CXmlDocument doc;
  if (bytes.size() < 4) return {false, Dump(doc.GetRootElement()), L""};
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
  const bool ok = ParseXml(text.data(), length, &doc, options);
  return {ok, Dump(doc.GetRootElement()), doc.GetErrorText()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 65536) return 0;
  const unsigned options = (data[0] & 1) ? kXmlParseStringOptions : kXmlParseFileOptions;
  const bool in_place = (data[0] & 2) != 0;
  const bool owns = (data[0] & 4) != 0;
  const int fallback = (data[0] & 8) ? 2 : 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const Outcome slow = Slow(bytes, options, fallback);
  CXmlDocument doc;
  bool ok;
  if (owns) {
    void* buffer = std::calloc(bytes.size() + 2, 1);
    if (buffer == nullptr) return 0;
    std::memcpy(buffer, bytes.data(), bytes.size());
    ok = doc.LoadBuffer(buffer, bytes.size(), options, fallback, true, true);
  } else {
    std::string copy = bytes;
    ok = doc.LoadBuffer(copy.data(), copy.size(), options, fallback, in_place, false);
    if (copy != bytes) __builtin_trap();
  }
  const Outcome fast{ok, Dump(doc.GetRootElement()), doc.GetErrorText()};
  if (fast != slow) __builtin_trap();
  return 0;
}
