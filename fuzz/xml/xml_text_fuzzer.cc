// Feeds arbitrary text to the parser: the first two bytes choose the parse options, the rest
// are UTF-16LE code units. The text goes through CXmlDocument::LoadXml (terminator included)
// and through ParseXml with the exact length (the last unit becomes the end character); every
// tree is then written back in the three encodings and copied.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/unicode.h"
#include "xml/xml_document.h"
#include "xml/xml_element.h"
#include "xml/xml_parser.h"
#include "xml/xml_writer.h"

using namespace Qarnel::Utilities;

namespace {

void WriteAll(CXmlDocument& doc) {
  for (int encoding : {kXmlUtf8, kXmlAnsi, kXmlUtf16LE}) {
    xml_memory_writer sink(nullptr, 0);
    CXmlOutputBuffer out(&sink, encoding);
    WriteXmlNode(out, doc.GetRootElement(), L"\t", 0x10000, 0);
  }
  CString text;
  doc.GetXml(text);
  CXmlDocument copy;
  copy.GetDocumentElement()->CopyFrom(doc.GetRootElement());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 65536) return 0;
  const unsigned options = (data[0] | (data[1] << 8)) & 0x7FF;
  std::wstring text;
  platform::AppendFromUtf16LE(text, reinterpret_cast<const char*>(data + 2), (size - 2) / 2);
  {
    CXmlDocument doc;
    doc.LoadXml(text.c_str());
    WriteAll(doc);
  }
  {
    CXmlDocument doc;
    std::wstring buffer = text;
    ParseXml(buffer.data(), buffer.size(), &doc, options);
    WriteAll(doc);
  }
  return 0;
}
