/*
 * Feeds text to ParseXml and checks three results: the return flag, the tree as Dump writes it,
 * and the error text. Parse supplies the buffer and copies the results out, so a table row is
 * enough to state a case. The accepted and refused tables pin down the grammar and the effect of
 * the option bits, with Error building the exact message expected. The other tests cover a partial
 * tree after a failure, a buffer without its terminator, and deep nesting.
 */
#include "xml/xml_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "xml/xml_document.h"
#include "xml/xml_element.h"
#include "xml_dump.h"

namespace Qarnel::Utilities {
namespace {

// Holds copies of the results, since the document they come from is destroyed when Parse returns.
struct Parsed {
  bool ok;
  std::wstring tree;
  std::wstring error;
};

// Parses `text` into a fresh document. With `with_nul` the terminator is part of the buffer
// (as LoadXml passes it); otherwise the buffer is exactly the text, and its last character
// becomes the end character.
Parsed Parse(const std::wstring& text, unsigned options = 0x111, bool with_nul = true) {
  CXmlDocument doc;
  std::wstring buffer = text;
  // data() has a NUL at index size(), so size() + 1 stays inside the string. For "<a>" the length
  // is 4 with the terminator and 3 without it.
  const std::size_t length = with_nul ? buffer.size() + 1 : buffer.size();
  bool ok = ParseXml(buffer.data(), length, &doc, options);
  return {ok, xml_test::Dump(doc.GetRootElement()), doc.GetErrorText()};
}

std::wstring Error(const wchar_t* status, unsigned line, unsigned column) {
  return std::wstring(L"解析失败：") + status + L" 位置：" + std::to_wstring(line) + L"行," +
         std::to_wstring(column) + L"列";
}

// A zero length is refused with an empty error text, not with a message that carries a position.
TEST(XmlParserTest, EmptyBufferFailsWithoutText) {
  CXmlDocument doc;
  wchar_t buffer[1] = {0};
  EXPECT_FALSE(ParseXml(buffer, 0, &doc, 0x111));
  EXPECT_STREQ(doc.GetErrorText(), L"");
}

TEST(XmlParserTest, AcceptedDocumentsAndTheirTrees) {
  struct Case {
    unsigned options;
    const wchar_t* text;
    const wchar_t* tree;
  };
  // Rows that differ in their options show what the bits do: 0x010 decodes entities, 0x020 turns
  // \r\n into \n, 0x008 keeps blank text and 0x200 keeps the doctype. An xml declaration stays
  // open as the parent of what follows, so "trailing" becomes its value, while text with no open
  // node around it is dropped. A later run of text replaces an earlier one: x, then a child, then
  // y leaves y.
  const Case kCases[] = {
      {0x111, L"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root a=\"1\">x</root>",
       L"?xml[version=1.0,encoding=UTF-8]{root[a=1]=\"x\"}"},
      {0x111, L"\uFEFF<root a=\"1\">x</root>", L"root[a=1]=\"x\""},
      {0x111, L"<a>x<b/>y</a>", L"a=\"y\"{b}"},
      {0x111, L"<a> \r\n\t </a>", L"a"},
      {0x111, L"<a x = '1' y=\"it's\" />", L"a[x=1,y=it's]"},
      {0x111,
       L"<?xml version=\"1.0\"?><!DOCTYPE r [<!ELEMENT r (#PCDATA)><!ATTLIST r a CDATA "
       L"\"<>\"><!ENTITY e '>'><?pi x?><!-- > --><![ x <![ y ]]> ]]>]><r/>",
       L"?xml[version=1.0]{r}"},
      {0x111, L"<?xml version=\"1.0\"?><?pi?><a/>", L"?xml[version=1.0]{?pi a}"},
      {0x110, L"<?xml version=\"1.0\"?><?xml-stylesheet type=\"t\" href=\"h\"?><a/>",
       L"?xml[version=1.0]{a}"},
      {0x111, L"<?xml version=\"1.0\"?><?xml-stylesheet type=\"t\" href=\"h\"?><a/>",
       L"?xml[version=1.0]{?xml-stylesheet[type=t,href=h]{a}}"},
      {0x111, L"<?XmL version=\"1.0\"?><a/>", L"?XmL[version=1.0]{a}"},
      {0x111, L"<?xml version=\"1.0\"?><a/>trailing", L"?xml[version=1.0]=\"trailing\"{a}"},
      {0x111, L"lost<a/>lost", L"a"},
      {0x111, L"<?xml version=\"1.0\"?><a/></xml>", L"?xml[version=1.0]{a}"},
      {0x111, L"<a>&lt;&#x4E2D;& b &amp;</a>", L"a=\"<\u4E2D& b &\""},
      {0x101, L"<a>&lt;</a>", L"a=\"&lt;\""},
      {0x111, L"<a>x\r\ny</a>", L"a=\"x\r\ny\""},
      {0x131, L"<a b=\"1\r\n2\">x\r\ny</a>", L"a[b=1\n2]=\"x\ny\""},
      {0x111, L"<a><![CDATA[t<>]]><!-- c --></a>", L"a"},
      {0x117, L"<a><![CDATA[t<>]]><!-- x -- y --></a>", L"a{!cdata=\"t<>\" !--=\" x -- y \"}"},
      {0x137, L"<a><![CDATA[t\r\n]]><!-- x\r\n--></a>", L"a{!cdata=\"t\n\" !--=\" x\n\"}"},
      {0x311, L"<!DOCTYPE  html [<!ENTITY x \"y\">]><a/>",
       L"!doctype=\"html [<!ENTITY x \"y\">]\" a"},
      {0x119, L"<a> </a>", L"a=\" \""},
      {0x519, L"<a> <b/> </a><c> </c>", L"a{b} c=\" \""},
      {0x111, L"<中文 属性=\"值\">文本</中文>", L"中文[属性=值]=\"文本\""},
      {0x111, L"<a:b c.d-e=\"1\"/>", L"a:b[c.d-e=1]"},
  };
  for (const auto& c : kCases) {
    Parsed p = Parse(c.text, c.options);
    EXPECT_TRUE(p.ok) << c.text << "\n" << p.error;
    EXPECT_EQ(p.tree, c.tree) << c.text;
  }
}

TEST(XmlParserTest, RefusedDocumentsWithStatusAndPosition) {
  struct Case {
    unsigned options;
    const wchar_t* text;
    const wchar_t* status;
    unsigned line;
    unsigned column;
  };
  // The column is an index into the line. In the row with x="1"y="2" the letter y is at index 8,
  // where a blank was needed, so 8 is reported. Input that ends too early points at the
  // terminator: "<a>" gives column 3.
  const Case kCases[] = {
      {0x111, L"<a></A>", L"节点结束标记不匹配", 1, 6},
      {0x111, L"<a><b></a></b>", L"节点结束标记不匹配", 1, 9},
      {0x111, L"<a>", L"节点结束标记不匹配", 1, 3},
      {0x111, L"</a>", L"节点结束标记不匹配", 1, 0},
      {0x111, L"<a x=\"1\"y=\"2\"/>", L"无效的节点属性", 1, 8},
      {0x111, L"<a x=1/>", L"无效的节点属性", 1, 5},
      {0x111, L"<a x=\"1/>", L"无效的节点属性", 1, 6},
      {0x111, L"<a x/>", L"无效的节点属性", 1, 5},
      {0x111, L"<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>", L"无效的指令(PI)节点", 1, 26},
      {0x111, L"<?pi free words?><a/>", L"无效的节点属性", 1, 11},
      {0x111, L"<a><#>", L"标记无法识别", 1, 4},
      {0x111, L"<a/>\n\n</x>", L"节点结束标记不匹配", 3, 0},
      {0x111, L"<a><!-x--></a>", L"无效的注释节点", 1, 6},
      {0x111, L"<a><!-- x </a>", L"无效的注释节点", 1, 14},
      {0x111, L"<a><![CDTA[x]]></a>", L"", 1, 8},
      {0x111, L"<a><![CDATA[x</a>", L"", 1, 17},
      {0x111, L"<a><!DOCTYPE a></a>", L"", 1, 3},
      {0x111, L"<!DOCTYPE a [<!x \"unclosed>]><a/>", L"", 1, 33},
      {0x111, L"<!DOCTYPE a [<x>]><a/>", L"", 1, 13},
      {0x111, L"<!ELEMENT a><a/>", L"标记无法识别", 1, 2},
      {0x111, L"<a></a x>", L"", 1, 7},
      {0x111, L"<a b=\"1\" / >", L"无效的起始节点", 1, 10},
      {0x111, L"<a b=\"1\" ?>", L"无效的起始节点", 1, 9},
      {0x111, L"<a/ >", L"无效的起始节点", 1, 3},
      {0x111, L"<a=>", L"无效的起始节点", 1, 3},
      {0x111, L"<? pi?>", L"无效的指令(PI)节点", 1, 2},
      {0x111, L"<?pi x=\"1\"", L"无效的指令(PI)节点", 1, 10},
      {0x111, L"<a>\n<?xml version=\"1.0\"?></a>", L"无效的指令(PI)节点", 2, 5},
      {0x111, L"<?pi!?>", L"无效的指令(PI)节点", 1, 5},
  };
  for (const auto& c : kCases) {
    Parsed p = Parse(c.text, c.options);
    EXPECT_FALSE(p.ok) << c.text;
    EXPECT_EQ(p.error, Error(c.status, c.line, c.column)) << c.text;
  }
}

// The mismatch shows only at the last end tag, while d is still open. By then a, b, c and d are
// attached, and the failure does not remove them.
TEST(XmlParserTest, ErrorKeepsTheNodesBuiltSoFar) {
  Parsed p = Parse(L"<a x=\"1\"><b>t</b><c><d></a>");
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.tree, L"a[x=1]{b=\"t\" c{d}}");
}

TEST(XmlParserTest, EndCharacterStandsInForTheLastUnit) {
  // Without the terminator the buffer's last character is overwritten by the NUL; where the
  // parser needs exactly that character it accepts the end.
  struct Case {
    const wchar_t* text;
    bool ok;
    const wchar_t* tree;
    // Null means the loop does not compare the message; an empty string demands that there is
    // none.
    const wchar_t* error;
  };
  const Case kCases[] = {
      {L"<a></a>", true, L"a", L""},
      {L"<a/>", true, L"a", L""},
      {L"<a b=\"1\">", false, L"a[b=1]", nullptr},
      {L"<?xml version=\"1.0\"?><a/>", true, L"?xml[version=1.0]{a}", L""},
      {L"<a><!-- c --></a>", true, L"a", L""},
      {L"<!-- c -->", true, L"", L""},
      {L"<![CDATA[x]]>", true, L"", L""},
      {L"<!DOCTYPE a>", true, L"", L""},
      {L"<!DOCTYPE", false, L"", nullptr},
      {L"<?pi?>", true, L"?pi", L""},
      {L"<ab></ab", false, L"ab", nullptr},
      {L"<a><?", false, L"a", nullptr},
      {L"<a><!-", false, L"a", nullptr},
  };
  for (const auto& c : kCases) {
    Parsed p = Parse(c.text, 0x111, false);
    EXPECT_EQ(p.ok, c.ok) << c.text << "\n" << p.error;
    EXPECT_EQ(p.tree, c.tree) << c.text;
    if (c.error) {
      EXPECT_EQ(p.error, c.error) << c.text;
    }
  }
  // The last b, at index 7, is overwritten by the NUL, so the end tag's name is cut to "a" and
  // cannot close "ab".
  EXPECT_EQ(Parse(L"<ab></ab", 0x111, false).error, Error(L"", 1, 7));
  EXPECT_EQ(Parse(L"<a><?", 0x111, false).error, Error(L"无效的指令(PI)节点", 1, 4));
  EXPECT_EQ(Parse(L"<a><!-", 0x111, false).error, Error(L"无效的注释节点", 1, 5));
  // Column 2 here, against 3 for the same text with its terminator, because the NUL now sits on
  // the closing bracket.
  EXPECT_EQ(Parse(L"<a>", 0x111, false).error, Error(L"节点结束标记不匹配", 1, 2));
}

TEST(XmlParserTest, DeepDoctypeGroupsAreRefused) {
  std::wstring nested = L"<!DOCTYPE a ";
  // The groups are balanced, so it is their depth that sets this text apart from the three-level
  // one accepted below.
  for (int i = 0; i < 1000; ++i) nested += L"<!x ";
  for (int i = 0; i < 1000; ++i) nested += L">";
  nested += L"><a/>";
  Parsed p = Parse(nested);
  EXPECT_FALSE(p.ok);
  // Compares just the five-character prefix, which leaves the status and position of this refusal
  // open.
  EXPECT_EQ(p.error.substr(0, 5), L"解析失败：");
  std::wstring fine = L"<!DOCTYPE a <!x <!y <!z>>>><a/>";
  EXPECT_TRUE(Parse(fine).ok);
}

TEST(XmlParserTest, MillionLevelsParseWithoutRecursion) {
  const int depth = 1000000;
  std::wstring text;
  // Each level takes 3 units to open and 4 to close, so 8 per level is enough to avoid regrowth.
  text.reserve(depth * 8);
  for (int i = 0; i < depth; ++i) text += L"<a>";
  for (int i = 0; i < depth; ++i) text += L"</a>";
  CXmlDocument doc;
  ASSERT_TRUE(ParseXml(text.data(), text.size() + 1, &doc, 0x111));
  CXmlElement* n = doc.GetRootElement();
  // The walk is a loop, so the check needs no deep stack either. Its first step goes from the root
  // container to the outermost element, so the innermost one is reached after exactly depth steps.
  int levels = 0;
  while (n->GetChildCount() > 0) n = n->GetChildElements(0)->GetAt(0), ++levels;
  EXPECT_EQ(levels, depth);
}

}  // namespace
}  // namespace Qarnel::Utilities
