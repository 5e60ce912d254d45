/*
 * Builds or parses small XML trees, writes them and compares the result with literal text or
 * bytes. In most tests a tree goes through WriteXmlNode into a CXmlOutputBuffer, which passes
 * blocks of encoded bytes to a recording sink; the Write helper then decodes these back to a wide
 * string. Input that only the parser can produce comes in through Load. Further tests drive the
 * output buffer, the fixed-size memory writer and the whole-document save directly.
 */
#include "xml/xml_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/unicode.h"
#include "xml/xml_document.h"
#include "xml/xml_element.h"
#include "xml_dump.h"

namespace Qarnel::Utilities {
namespace {

// Records every write of the output buffer.
class RecordingWriter : public xml_writer {
 public:
  // Keeps the size of every call apart from the joined bytes, so a test can see where the output
  // was cut as well as what was written. Sizes are in bytes, not in characters.
  void write(const void* data, std::size_t size) override {
    sizes.push_back(size);
    bytes.append(static_cast<const char*>(data), size);
  }
  std::vector<std::size_t> sizes;
  std::string bytes;
};

// Writes `node` at `depth` in UTF-16LE and answers the text.
std::wstring Write(const CXmlElement* node, int flags, unsigned depth = 0) {
  RecordingWriter sink;
  {
    // The inner scope matters: nothing calls Flush here, so the text still held by the buffer
    // reaches the sink only when `out` is destroyed. The sink is declared outside it because it
    // must outlive the buffer.
    CXmlOutputBuffer out(&sink, kXmlUtf16LE);
    WriteXmlNode(out, node, L"\t", flags, depth);
  }
  std::wstring text;
  platform::AppendFromUtf16LE(text, sink.bytes.data(), sink.bytes.size() / 2);
  return text;
}

// Parses `text`, given to the parser as NUL-ended UTF-16LE (a copy), with `options`.
bool Load(CXmlDocument& doc, const std::wstring& text, unsigned options) {
  std::string bytes;
  platform::AppendUtf16LE(bytes, text);
  // Two zero bytes make one UTF-16 NUL. They are counted in the size handed to LoadBuffer.
  bytes.append(2, '\0');
  return doc.LoadBuffer(bytes.data(), bytes.size(), options, 2, false, false);
}

class XmlWriterTest : public ::testing::Test {
 protected:
  CXmlElement* Element(const wchar_t* name) {
    // The comma operator fixes the order: AddNew appends the element first, then Last finds it at
    // the end of the list and names it. Last on its own would rename the element added before.
    return doc_.GetRootElement()->GetChildElements(1)->AddNew(), Last(name);
  }
  CXmlElement* Last(const wchar_t* name) {
    CXmlElements* top = doc_.GetRootElement()->GetChildElements(0);
    CXmlElement* e = top->GetAt(top->GetCount() - 1);
    e->SetName(name);
    return e;
  }
  CXmlDocument doc_;
};

TEST_F(XmlWriterTest, EscapingIndentationAndLineEnd) {
  CXmlElement* a = Element(L"a");
  a->AddAttribute(L"b", L"\t\"<\r\n");
  a->SetValue(L"x&y");
  // Depth 1 gives the leading tab. TAB is a reference in an attribute because XML readers
  // normalise a raw one there to a space.
  EXPECT_EQ(Write(a, XmlFormatIndent, 1),
            L"\t<a b=\"&#x09;&quot;&lt;&#x0D;&#x0A;\">x&amp;y</a>\r\n");
  struct Case {
    const wchar_t* value;
    const wchar_t* text;
  };
  // CR is a reference in text too (other readers would read a raw CR LF as one LF); TAB stays
  // raw in text, where every reader keeps it.
  const Case kCases[] = {{L"l\nf", L"<v>l&#x0A;f</v>\r\n"},
                         {L"c\rr\t'", L"<v>c&#x0D;r\t'</v>\r\n"},
                         {L"\r\n", L"<v>&#x0D;&#x0A;</v>\r\n"},
                         {L"\x01\x1F\x7F>", L"<v>&#x01;&#x1F;\x7F&gt;</v>\r\n"},
                         {L"中\U0001F600", L"<v>中\U0001F600</v>\r\n"}};
  CXmlElement* v = Element(L"v");
  for (const auto& c : kCases) {
    v->SetValue(c.value);
    EXPECT_EQ(Write(v, 0), c.text) << c.value;
  }
}

TEST_F(XmlWriterTest, ElementForms) {
  CXmlElement* e = Element(L"e");
  EXPECT_EQ(Write(e, XmlFormatIndent), L"<e />\r\n");
  // This value never shows up below: once the element has a child, its children are written in
  // place of its value.
  e->SetValue(L"lost");
  e->GetChildElement(L"c", 1)->GetChildElement(L"d", 1)->SetValue(L"v");
  EXPECT_EQ(Write(e, XmlFormatIndent), L"<e>\r\n\t<c>\r\n\t\t<d>v</d>\r\n\t</c>\r\n</e>\r\n");
  // Raw wins over Indent and drops both tabs and line ends. With flags 0, further down, only the
  // tabs go and the line ends stay.
  EXPECT_EQ(Write(e, XmlFormatIndent | XmlFormatRaw), L"<e><c><d>v</d></c></e>");
  EXPECT_EQ(Write(e, XmlFormatRaw), L"<e><c><d>v</d></c></e>");
  EXPECT_EQ(Write(e, 0), L"<e>\r\n<c>\r\n<d>v</d>\r\n</c>\r\n</e>\r\n");
  // An empty name, of an element or of an attribute, is written as ":anonymous".
  CXmlElement* anonymous = Element(L"");
  anonymous->AddAttribute(L"", L"v");
  EXPECT_EQ(Write(anonymous, 0), L"<:anonymous :anonymous=\"v\" />\r\n");
}

TEST_F(XmlWriterTest, IndentationStopsAtSixtyFourTabs) {
  CXmlElement* e = Element(L"e");
  e->GetChildElement(L"c", 1);
  const std::wstring tabs63(63, L'\t');
  const std::wstring tabs64(64, L'\t');
  struct Case {
    unsigned depth;
    std::wstring text;
  };
  // The child is one level deeper than the depth passed in: at 63 it just reaches 64 tabs, and
  // from 64 on parent and child both stay at 64.
  const Case kCases[] = {
      {63, tabs63 + L"<e>\r\n" + tabs64 + L"<c />\r\n" + tabs63 + L"</e>\r\n"},
      {64, tabs64 + L"<e>\r\n" + tabs64 + L"<c />\r\n" + tabs64 + L"</e>\r\n"},
      {65, tabs64 + L"<e>\r\n" + tabs64 + L"<c />\r\n" + tabs64 + L"</e>\r\n"},
      {100000, tabs64 + L"<e>\r\n" + tabs64 + L"<c />\r\n" + tabs64 + L"</e>\r\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Write(e, XmlFormatIndent, c.depth), c.text) << c.depth;
}

TEST_F(XmlWriterTest, EveryNodeKind) {
  ASSERT_EQ(doc_.LoadBuffer(nullptr, 0, 0x111, 0, false, false), false);
  CXmlElement* root = doc_.GetRootElement();
  CXmlElement* decl = root->GetChildElements(1)->AddNew();
  decl->SetDeclaration(1);
  decl->AddAttribute(L"version", L"1.0");
  // A comment, CDATA, DOCTYPE and instruction come only from the parser.
  CXmlDocument parsed;
  ASSERT_TRUE(Load(parsed, L"<r><!--c-->x<![CDATA[d]]><?pi?></r>", 0x317));
  decl->GetChildElements(1)->AddNew()->CopyFrom(parsed.GetDocumentElement());
  // The root has no tag of its own; writing it gives its children. The copied <r> is a child of
  // the declaration, yet starts without a tab. The text x and the CDATA d are absent, since r is
  // written with its child nodes.
  EXPECT_EQ(Write(root, XmlFormatIndent),
            L"<?xml version=\"1.0\"?>\r\n<r>\r\n\t<!--c-->\r\n\t\t<?pi?>\r\n</r>\r\n");
  CXmlDocument doctype;
  ASSERT_TRUE(Load(doctype, L"<!DOCTYPE x [<!ENTITY a 'b'>]><?pi?><a>t</a>", 0x201));
  EXPECT_EQ(Write(doctype.GetRootElement(), 0),
            L"<!DOCTYPE x [<!ENTITY a 'b'>]>\r\n<?pi?>\r\n<a>t</a>\r\n");
  // A comment is written as it is, even when it holds its own end.
  CXmlDocument comment;
  ASSERT_TRUE(Load(comment, L"<a><!--x- ->y--></a>", 0x2));
  CXmlElement* c = comment.GetDocumentElement()->GetChildElements(0)->GetAt(0);
  c->SetValue(L"a-->b");
  EXPECT_EQ(Write(c, 0), L"<!--a-->b-->\r\n");
}

TEST_F(XmlWriterTest, InstructionWritesItsAttributesThenItsValue) {
  // An instruction's pairs are loaded as attributes: they are written as a declaration's are,
  // so that a load and a save keep them.
  struct Case {
    const wchar_t* xml;
    const wchar_t* text;
  };
  // In the second row the text after the instruction becomes its value, so it moves inside the tag
  // after a space. In the third the single-quoted value is written between double quotes, which is
  // why its inner quote turns into &quot;.
  const Case kCases[] = {
      {L"<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?><b/>",
       L"<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\r\n<b />\r\n"},
      {L"<?pi a=\"1\"?>text<b/>", L"<?pi a=\"1\" text?>\r\n<b />\r\n"},
      {L"<?pi a='x\"&lt;&amp;'?><b/>", L"<?pi a=\"x&quot;&lt;&amp;\"?>\r\n<b />\r\n"},
      {L"<?pi?><b/>", L"<?pi?>\r\n<b />\r\n"},
  };
  for (const auto& c : kCases) {
    CXmlDocument doc;
    ASSERT_TRUE(Load(doc, c.xml, 0x111)) << c.xml;
    EXPECT_EQ(Write(doc.GetRootElement(), XmlFormatIndent), c.text) << c.xml;
  }
}

TEST_F(XmlWriterTest, InstructionsSurviveALoadAndASave) {
  const wchar_t* const kXml =
      L"<?xml version=\"1.0\"?>\r\n<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\r\n"
      L"<?pi?>\r\n<r><c/></r>\r\n";
  CXmlDocument doc;
  ASSERT_TRUE(Load(doc, kXml, 0x111));
  const std::wstring tree = xml_test::Dump(doc.GetRootElement());
  // What follows an instruction hangs below it in the tree, and the line end after the stylesheet
  // instruction is kept as its value.
  ASSERT_EQ(tree,
            L"?xml[version=1.0]{?xml-stylesheet[type=text/xsl,href=a.xsl]=\"\r\n\"{?pi r{c}}}");
  const std::wstring saved = Write(doc.GetRootElement(), XmlFormatIndent);
  // That value goes out raw before "?>", so the saved text differs from kXml. The round trip is
  // therefore judged by the dumped trees, not by the text.
  EXPECT_EQ(
      saved,
      L"<?xml version=\"1.0\"?>\r\n<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\" \r\n?>\r\n"
      L"<?pi?>\r\n<r>\r\n\t<c />\r\n</r>\r\n");
  CXmlDocument back;
  ASSERT_TRUE(Load(back, saved, 0x111)) << back.GetErrorText();
  EXPECT_EQ(xml_test::Dump(back.GetRootElement()), tree);
}

TEST(XmlOutputBufferTest, LongRunsAreCutIntoWholeBlocks) {
  std::wstring value(3000, L'v');
  {
    RecordingWriter sink;
    CXmlOutputBuffer out(&sink, kXmlUtf8);
    out.Write(L"<a>", 3);
    out.Write(value.data(), value.size());
    // The 3000 units do not fit behind the 3 pending ones, so those go out first as a write of
    // their own. One block of 1706 follows, and the remaining 3000 - 1706 = 1294 wait for Flush.
    EXPECT_EQ(sink.sizes, (std::vector<std::size_t>{3, 1706}));
    out.Flush();
    EXPECT_EQ(sink.sizes, (std::vector<std::size_t>{3, 1706, 1294}));
  }
  {
    value[1705] = 0xD800;  // a (lone) high surrogate as the 1706th unit of the chunk
    RecordingWriter sink;
    CXmlOutputBuffer out(&sink, kXmlUtf8);
    out.Write(L"<a>", 3);
    out.Write(value.data(), value.size());
    // A high surrogate at the end of a block is held back for the next one, so that a pair is not
    // split between two conversions. The block shrinks to 1705 and 1295 units remain: 1294 of one
    // byte and one of three, 1297 bytes in all.
    EXPECT_EQ(sink.sizes, (std::vector<std::size_t>{3, 1705}));
    out.Flush();
    EXPECT_EQ(sink.sizes.back(), 1295u + 2u);  // the surrogate becomes U+FFFD (3 bytes)
  }
  {
    RecordingWriter sink;
    CXmlOutputBuffer out(&sink, kXmlUtf16LE);
    out.Write(L"<a>", 3);
    out.Write(value.data(), value.size());
    // In UTF-16LE the long run is not cut: 3000 units leave as one write of 6000 bytes, without a
    // Flush.
    EXPECT_EQ(sink.sizes, (std::vector<std::size_t>{6, 6000}));
  }
}

TEST(XmlOutputBufferTest, EncodingsOfTheSameText) {
  struct Case {
    int encoding;
    std::string bytes;
  };
  // The explicit length 8 is needed because the UTF-16 bytes contain zeros, which would end a
  // plain literal early. In ANSI the emoji gives a single "?", not one for each half of its pair.
  const Case kCases[] = {{kXmlUtf16LE, std::string("\x41\x00\x2D\x4E\x3D\xD8\x00\xDE", 8)},
                         {kXmlUtf8, "A\xE4\xB8\xAD\xF0\x9F\x98\x80"},
                         {kXmlAnsi, "A\xD6\xD0?"}};
  for (const auto& c : kCases) {
    RecordingWriter sink;
    {
      CXmlOutputBuffer out(&sink, c.encoding);
      out.WriteString(L"A中\U0001F600");
    }
    EXPECT_EQ(sink.bytes, c.bytes) << c.encoding;
  }
}

TEST(XmlMemoryWriterTest, CountsWhatDoesNotFit) {
  char buffer[4] = {};
  // The writer is told of 3 bytes, so only the "c" of the second write fits. written() still
  // counts all 4, while size() stops at the 3 stored.
  xml_memory_writer w(buffer, 3);
  w.write("ab", 2);
  w.write("cd", 2);
  EXPECT_EQ(w.written(), 4u);
  EXPECT_EQ(w.size(), 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  // With no buffer at all the writer only measures: written() gives the length needed.
  xml_memory_writer none(nullptr, 0);
  none.write("xyz", 3);
  EXPECT_EQ(none.written(), 3u);
  EXPECT_EQ(none.size(), 0u);
}

TEST_F(XmlWriterTest, GetXmlStringMatchesAnUnindentedUtf16Save) {
  CXmlElement* e = Element(L"e");
  e->AddAttribute(L"k", L"中\"");
  e->GetChildElement(L"c", 1)->SetValue(L"<v>");
  CString text;
  EXPECT_EQ(e->GetXmlString(text), 1);
  EXPECT_EQ(std::wstring(text.GetString()), L"<e k=\"中&quot;\">\r\n<c>&lt;v&gt;</c>\r\n</e>\r\n");
  // The literal above pins the form; this check ties GetXmlString to the node writer with flags 0,
  // so a change to one alone is noticed.
  EXPECT_EQ(std::wstring(text.GetString()), Write(e, 0));
}

TEST(XmlWriteDocumentTest, MarkDeclarationAndDocumentElement) {
  CXmlDocument doc;
  doc.GetDocumentElement()->SetValue(L"v");
  RecordingWriter sink;
  WriteXmlDocument(sink, L"\t", doc, XmlFormatIndent, kXmlUtf8);
  // Neither the declaration nor the element name was set here: a new document supplies "Document",
  // and the save puts the declaration in front. The three leading bytes are the UTF-8 mark, which
  // the ANSI save below does not have.
  EXPECT_EQ(sink.bytes, "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<Document>v</Document>\r\n");
  RecordingWriter ansi;
  WriteXmlDocument(ansi, L"\t", doc, XmlFormatRaw, kXmlAnsi);
  EXPECT_EQ(ansi.bytes, "<?xml version=\"1.0\"?><Document>v</Document>");
}

}  // namespace
}  // namespace Qarnel::Utilities
