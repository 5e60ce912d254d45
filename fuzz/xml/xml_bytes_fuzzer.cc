// Feeds arbitrary bytes to CXmlDocument::LoadBuffer: the first byte chooses the fallback
// encoding (UTF-8, ANSI/GBK or UTF-16LE) and whether the document owns a copy of the buffer;
// the rest is the file's content, so the marks FF FE, FE FF, EF BB BF and "<" 00 reach every
// encoding path. The loaded tree is written back in the three encodings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xml/xml_document.h"
#include "xml/xml_element.h"
#include "xml/xml_parser.h"
#include "xml/xml_writer.h"

using namespace Qarnel::Utilities;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 65536) return 0;
  const int encoding = data[0] % 3;
  const bool owns = (data[0] & 0x80) != 0;
  const unsigned options = (data[0] & 0x40) ? kXmlParseStringOptions : kXmlParseFileOptions;
  const std::size_t n = size - 1;
  CXmlDocument doc;
  if (owns) {
    // As LoadFile: a zeroed buffer two bytes longer than the content.
    void* buffer = std::calloc(n + 2, 1);
    if (buffer == nullptr) return 0;
    std::memcpy(buffer, data + 1, n);
    doc.LoadBuffer(buffer, n, options, encoding, true, true);
  } else {
    std::string copy(reinterpret_cast<const char*>(data + 1), n);
    doc.LoadBuffer(copy.data(), copy.size(), options, encoding, false, false);
  }
  for (int out_encoding : {kXmlUtf8, kXmlAnsi, kXmlUtf16LE}) {
    xml_memory_writer sink(nullptr, 0);
    CXmlOutputBuffer out(&sink, out_encoding);
    WriteXmlNode(out, doc.GetRootElement(), L"\t", 0x10000, 0);
  }
  return 0;
}
