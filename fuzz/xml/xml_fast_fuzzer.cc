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

#include "tests/xml/xml_slow_road.h"
#include "xml/xml_document.h"
#include "xml/xml_parser.h"

using namespace Qarnel::Utilities;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 65536) return 0;
  const unsigned options = (data[0] & 1) ? kXmlParseStringOptions : kXmlParseFileOptions;
  const bool in_place = (data[0] & 2) != 0;
  const bool owns = (data[0] & 4) != 0;
  const int fallback = (data[0] & 8) ? 2 : 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const xml_test::Outcome slow = xml_test::SlowRoad(bytes, options, fallback);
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
  const xml_test::Outcome fast{ok, xml_test::Dump(doc.GetRootElement()), doc.GetErrorText()};
  if (!(fast == slow)) __builtin_trap();
  return 0;
}
