// A load takes a fast road straight from the file's bytes and leaves everything unusual to
// ParseXml on the decoded text. Both roads must agree on every input: the same result, the
// same tree and the same error text. These tests run each input through LoadBuffer and
// through the decoding and ParseXml by hand, in UTF-8, UTF-16LE and UTF-16BE, and check that
// the documents a host writes do take the fast road.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "xml/xml_document.h"
#include "xml/xml_element.h"
#include "xml/xml_parser.h"
#include "xml/xml_string_pool.h"
#include "xml/xml_writer.h"
#include "xml_dump.h"
#include "xml_slow_road.h"

namespace Qarnel::Utilities {
namespace {

using xml_test::Outcome;
using xml_test::SlowRoad;

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << o.ok << " " << platform::ToUtf8(o.tree) << " | " << platform::ToUtf8(o.error);
}

enum class Form { kUtf8, kUtf8Mark, kUtf16LE, kUtf16LEMark, kUtf16BEMark };
const Form kForms[] = {Form::kUtf8, Form::kUtf8Mark, Form::kUtf16LE, Form::kUtf16LEMark,
                       Form::kUtf16BEMark};

std::string Encode(const std::wstring& text, Form form) {
  std::string out;
  switch (form) {
    case Form::kUtf8Mark:
      out = "\xEF\xBB\xBF";
      [[fallthrough]];
    case Form::kUtf8:
      return out + platform::ToUtf8(text);
    case Form::kUtf16LEMark:
      out = "\xFF\xFE";
      [[fallthrough]];
    case Form::kUtf16LE:
      platform::AppendUtf16LE(out, text);
      return out;
    case Form::kUtf16BEMark: {
      std::string le;
      platform::AppendUtf16LE(le, text);
      for (std::size_t i = 0; i + 1 < le.size(); i += 2) std::swap(le[i], le[i + 1]);
      return "\xFE\xFF" + le;
    }
  }
  return out;
}

// The load as a host calls it; `in_place` lets it work in the caller's copy.
Outcome LoadRoad(const std::string& bytes, unsigned options, int fallback, bool in_place,
                 bool* fast = nullptr) {
  CXmlDocument doc;
  std::string copy = bytes;
  const bool ok = doc.LoadBuffer(copy.data(), copy.size(), options, fallback, in_place, false);
  if (in_place) {
    EXPECT_EQ(copy, bytes) << "the caller's bytes come back unchanged";
  }
  if (fast) {
    CXmlElements* top = doc.GetRootElement()->GetChildElements(0);
    *fast = top && top->GetCount() > 0 && CXmlStringPool::IsShared(top->GetAt(0)->GetName());
  }
  return {ok, xml_test::Dump(doc.GetRootElement()), doc.GetErrorText()};
}

void ExpectSameRoads(const std::wstring& text, unsigned options, const std::string& trace) {
  for (Form form : kForms) {
    const std::string bytes = Encode(text, form);
    for (int fallback : {0, 2}) {
      const Outcome slow = SlowRoad(bytes, options, fallback);
      for (bool in_place : {false, true}) {
        EXPECT_EQ(LoadRoad(bytes, options, fallback, in_place), slow)
            << trace << " form " << static_cast<int>(form) << " fallback " << fallback
            << " in place " << in_place;
      }
    }
  }
}

// Texts of every construct the parser knows, accepted and refused, with and without the
// terminator (so that the last character is the end character).
const wchar_t* const kTexts[] = {
    L"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root a=\"1\">x</root>",
    L"<a>x<b/>y</a>",
    L"<a> \r\n\t </a>",
    L"<a x = '1' y=\"it's\" />",
    L"<?xml version=\"1.0\"?><!DOCTYPE r [<!ELEMENT r (#PCDATA)>]><r/>",
    L"<?xml version=\"1.0\"?><?pi?><a/>",
    L"<?xml version=\"1.0\"?><?xml-stylesheet type=\"t\" href=\"h\"?><a/>",
    L"<?XmL version=\"1.0\"?><a/>",
    L"<?xml version=\"1.0\"?><a/>trailing",
    L"lost<a/>lost",
    L"lost<>",
    L"<a/>lost<",
    L"<?xml version=\"1.0\"?><a/></xml>",
    L"<a>&lt;&#x4E2D;& b &amp;&#0;after</a>",
    L"<a b='&#65601;&#x110000;&#xD800;&quot;'>&#1114112;&#X41;&am;&nbsp;&&amp;</a>",
    L"<a>x\r\ny</a>",
    L"<a><![CDATA[t<>]]><!-- c --></a>",
    L"<a><!-- x -- y --></a>",
    L"<中文 属性=\"值\">文本</中文>",
    L"<a:b c.d-e=\"1\"/>",
    L"<a></A>",
    L"<a><b></a></b>",
    L"</a>",
    L"<a x=\"1\"y=\"2\"/>",
    L"<a x=1/>",
    L"<a x=\"1/>",
    L"<a x/>",
    L"<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>",
    L"<?pi free words?><a/>",
    L"<?pi a=\"x?>y\"?><a/>",
    L"<?pi a=\"1\" ?>text<b/>",
    L"<a><#>",
    L"<a/>\n\n</x>",
    L"<a><!-x--></a>",
    L"<a><![CDTA[x]]></a>",
    L"<a><![CDATA[x</a>",
    L"<a></a x>",
    L"<a b=\"1\" / >",
    L"<a/ >",
    L"<? pi?>",
    L"<a>\n<?xml version=\"1.0\"?></a>",
    L"<a\nb=\"1\"\n>\n\t<c\nd=\"2\"/></a>",
    L"<a>t&amp;\nu<b/>\n</a>\n</c>",
    L"<a>x</a><b>y</b>",
    L"<a>x</a><b>y</b>z",
    L"<a><b>1</b>2<c/>34</a>",
    L"<a>\U0001F600\U00020B9F</a><b \U0001F600=\"\U0001F600\"/>",
    L"<a></a >",
    L"<a></a\n>",
    L"<a/><?pi?>",
    L"<a/><!---->",
    L"<a/><![CDATA[]]>",
    L"<a b=\"\" c=''/>",
    L"<a>\x01\x1F</a>",
    L"<a>ok</a>\U0001F600",
    L"<a>ok</a>中",
    L"<x><x><x></x></x></x>",
    L"<a b=\"1\"></a>",
    L"<a><?pi a=\"1\"?></a>",
    L"<a><?pi?></a>",
    L"<?pi a=\"1\"?><b/></pi>",
};

TEST(XmlFastLoadTest, BothRoadsAgreeOnEveryConstruct) {
  for (const wchar_t* text : kTexts) {
    for (unsigned options : {kXmlParseFileOptions, kXmlParseStringOptions}) {
      const std::wstring t = text;
      ExpectSameRoads(t, options, platform::ToUtf8(t));
      // Without a last newline the last character is the one the parser loses.
      ExpectSameRoads(t + L"\r\n", options, platform::ToUtf8(t) + " CR LF");
      // With the terminator inside the bytes, as LoadXml passes them.
      ExpectSameRoads(t + L'\0', options, platform::ToUtf8(t) + " NUL");
      // Cut one character short.
      if (t.size() > 1) {
        ExpectSameRoads(t.substr(0, t.size() - 1), options, platform::ToUtf8(t) + " cut");
      }
    }
  }
}

TEST(XmlFastLoadTest, MalformedBytesAgree) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case kCases[] = {
      {"bad lead in a name", "<a\xFF b=\"1\"/>"},
      {"bad value", "<a b=\"\xE4\xB8\"/>"},
      {"bad text", "<a>\xC0\xAF</a>"},
      {"surrogate", "<a>\xED\xA0\x80</a>"},
      {"bad byte at the end", "<a/>\xE4"},
      {"bad byte skipped at document level", "\xE4<a/>"},
      {"bad byte in a comment", "<a><!--\xFF--></a>"},
      {"lone low surrogate in UTF-16", std::string("\xFF\xFE<\0a\0>\0\x00\xDC<\0/\0a\0>\0", 18)},
      {"lone high surrogate at the end", std::string("\xFF\xFE<\0a\0/\0>\0\x3D\xD8", 12)},
      {"zero unit inside UTF-16", std::string("\xFF\xFE<\0a\0/\0>\0\0\0<\0b\0>\0", 18)},
      {"zero byte inside UTF-8", std::string("<a/>\0<b>", 8)},
      {"odd last byte", std::string("\xFF\xFE<\0a\0/\0>\0x", 11)},
      {"text at document level up to a last '<'", "\x81\xC3\xFD<>"},
  };
  for (const auto& c : kCases) {
    for (unsigned options : {kXmlParseFileOptions, kXmlParseStringOptions}) {
      for (bool in_place : {false, true}) {
        EXPECT_EQ(LoadRoad(c.bytes, options, 0, in_place), SlowRoad(c.bytes, options, 0)) << c.name;
      }
    }
  }
}

TEST(XmlFastLoadTest, RunsThatDifferInOneByteStayApart) {
  // Names and values a load shares are told apart by every byte: runs of every length up to
  // past the longest shared one, differing at each position in turn, with and without
  // references and Chinese text.
  std::wstring text = L"<r>";
  for (std::size_t length = 1; length <= 70; ++length) {
    for (std::size_t at = 0; at < length; at += (length > 20 ? 7 : 1)) {
      for (const wchar_t* filler : {L"a", L"中", L"&amp;"}) {
        std::wstring v;
        for (std::size_t i = 0; i < length; ++i) v += i == at ? L"b" : filler;
        text += L"<e n" + std::to_wstring(at % 3) + L"=\"" + v + L"\" m=\"" + v.substr(0, at) +
                L"\">" + v + L"</e>";
      }
    }
  }
  text += L"</r>";
  for (Form form : {Form::kUtf8, Form::kUtf16LEMark}) {
    const std::string bytes = Encode(text, form);
    bool fast = false;
    EXPECT_EQ(LoadRoad(bytes, kXmlParseFileOptions, 0, true, &fast),
              SlowRoad(bytes, kXmlParseFileOptions, 0));
    EXPECT_TRUE(fast);
  }
}

TEST(XmlFastLoadTest, LongNamesAndValuesEndWhereTheyEnd) {
  // Names and values are scanned many units at a time: every ending and every kind of unit
  // around the places where one step of the scan ends.
  const wchar_t* const kEnds[] = {L"=\"v\"", L" =\"v\"", L"\t=\"v\"", L"/>",      L">",
                                  L"<",      L"\\",      L"?",        L"(=\"v\"", L"\u00FF"};
  std::wstring text = L"<r>";
  for (std::size_t length = 1; length <= 40; ++length) {
    for (const wchar_t* end : kEnds) {
      std::wstring name;
      for (std::size_t i = 0; i < length; ++i) name += L"a.中-Z_:9;"[i % 9];
      text += L"<" + name + end + L"/>\n";
      std::wstring value;
      for (std::size_t i = 0; i < length; ++i) value += L"x'中&amp;<\u0080>"[i % 10];
      text += L"<v a=\"" + value + L"\" b='" + value.substr(0, length / 2) + L"\"'/>\n";
    }
  }
  text += L"</r>";
  for (Form form : {Form::kUtf8, Form::kUtf16LEMark}) {
    const std::string bytes = Encode(text, form);
    EXPECT_EQ(LoadRoad(bytes, kXmlParseFileOptions, 0, true),
              SlowRoad(bytes, kXmlParseFileOptions, 0));
    // Every cut of the end of the text, so that the scans meet the end at every offset.
    for (std::size_t cut = 1; cut < 80; ++cut) {
      const std::string part = bytes.substr(0, bytes.size() - cut);
      ASSERT_EQ(LoadRoad(part, kXmlParseFileOptions, 0, true),
                SlowRoad(part, kXmlParseFileOptions, 0))
          << cut;
    }
  }
}

TEST(XmlFastLoadTest, OtherOptionSetsTakeTheSlowRoad) {
  const std::string bytes = "<a b=' x  y '>\r\n<!--c--></a>";
  for (unsigned options : {0x0u, 0x2u, 0x20u, 0x80u, 0x117u, 0x3FFu, 0x519u}) {
    bool fast = true;
    EXPECT_EQ(LoadRoad(bytes, options, 0, true, &fast), SlowRoad(bytes, options, 0)) << options;
    EXPECT_FALSE(fast) << options;
  }
}

// A random tree with Chinese names and values, characters above U+FFFF, text that needs
// references, mixed content and declarations.
std::wstring RandomText(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  static const wchar_t* const kNames[] = {L"a", L"b", L"构件", L"钢筋", L"x.y", L"n-1", L"中"};
  static const wchar_t* const kValues[] = {
      L"",     L"1",        L"3.5",  L"C30&amp;抗渗",          L"纵筋", L"&lt;&gt;", L"\U0001F600",
      L"a\tb", L"&#x4E2D;", L"'\"'", L"long value with spaces"};
  std::wstring out;
  if (pick(2)) out += L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  int open = 0;
  std::vector<std::wstring> stack;
  for (int steps = 1 + pick(40); steps > 0 || !stack.empty(); --steps) {
    const int what = steps > 0 ? pick(6) : 5;
    if (what <= 1 || (what == 2 && stack.empty())) {
      const std::wstring name = kNames[pick(7)];
      out += L"\r\n" + std::wstring(stack.size(), L'\t') + L"<" + name;
      for (int a = pick(5); a > 0; --a) {
        const wchar_t quote = pick(4) ? L'"' : L'\'';
        const std::wstring v = kValues[pick(11)];
        if (v.find(quote) != std::wstring::npos) continue;
        out += std::wstring(L" ") + kNames[pick(7)] + L"=" + quote + v + quote;
      }
      if (pick(3) == 0) {
        out += L"/>";
      } else {
        out += L">";
        stack.push_back(name);
        ++open;
      }
    } else if (what == 2 || what == 3) {
      out += pick(2) ? L"text &amp; more" : L"文字\U00020B9F";
    } else if (what == 4) {
      // An instruction with content would hold the nodes after it, so it has none here.
      out += pick(2) ? L"<!-- note -->" : L"<?pi?>";
    } else if (!stack.empty()) {
      out += L"</" + stack.back() + L">";
      stack.pop_back();
    }
  }
  return out;
}

TEST(XmlFastLoadTest, RandomDocumentsAndTheirMutationsAgree) {
  std::mt19937 rng(7);
  static const char kBytes[] = "<>/=\"'&;#x?!-[] \n\r\t\0aE\xE4\xB8\xAD\x80\xFF";
  int fast_loads = 0;
  for (int i = 0; i < 300; ++i) {
    const std::wstring text = RandomText(rng);
    for (Form form : {Form::kUtf8, Form::kUtf16LEMark, Form::kUtf16BEMark}) {
      std::string bytes = Encode(text, form);
      bool fast = false;
      ASSERT_EQ(LoadRoad(bytes, kXmlParseFileOptions, 0, true, &fast),
                SlowRoad(bytes, kXmlParseFileOptions, 0))
          << platform::ToUtf8(text);
      fast_loads += fast;
      // A few random edits of the bytes.
      for (int m = 0; m < 4; ++m) {
        std::string edited = bytes;
        for (int k = 1 + static_cast<int>(rng() % 3); k > 0 && !edited.empty(); --k) {
          const std::size_t at = rng() % edited.size();
          const char c = kBytes[rng() % (sizeof kBytes - 1)];
          switch (rng() % 3) {
            case 0:
              edited[at] = c;
              break;
            case 1:
              edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(at), c);
              break;
            default:
              edited.erase(at, 1);
              break;
          }
        }
        for (unsigned options : {kXmlParseFileOptions, kXmlParseStringOptions}) {
          ASSERT_EQ(LoadRoad(edited, options, 0, m % 2 == 0), SlowRoad(edited, options, 0))
              << "edited: " << ::testing::PrintToString(edited);
        }
      }
    }
  }
  // Well-formed documents take the fast road.
  EXPECT_GT(fast_loads, 800);
}

TEST(XmlFastLoadTest, SavedDocumentsTakeTheFastRoadAndShareTheirNames) {
  CXmlDocument doc;
  CXmlElement* top = doc.GetDocumentElement();
  top->SetName(L"工程");
  for (int i = 0; i < 50; ++i) {
    CXmlElement* e = top->GetChildElements(1)->AddNew();
    e->SetName(L"构件");
    e->AddAttribute(L"名称", L"框架梁");
    e->AddAttribute(L"编号", std::to_wstring(i).c_str());
    e->SetValue(L"a&b <c>\r\n");
  }
  std::string bytes;
  {
    struct Sink : xml_writer {
      std::string* out;
      void write(const void* d, std::size_t n) override {
        out->append(static_cast<const char*>(d), n);
      }
    } sink;
    sink.out = &bytes;
    CXmlOutputBuffer out(&sink, kXmlUtf8);
    WriteXmlNode(out, doc.GetRootElement(), L"\t", XmlFormatIndent, 0);
  }
  CXmlDocument back;
  ASSERT_TRUE(back.LoadBuffer(bytes.data(), bytes.size(), kXmlParseFileOptions, 0, true, false));
  EXPECT_EQ(xml_test::Dump(back.GetRootElement()), xml_test::Dump(doc.GetRootElement()));
  CXmlElements* items = back.GetDocumentElement()->GetChildElements(0);
  ASSERT_EQ(items->GetCount(), 50u);
  CXmlElement* first = items->GetAt(0);
  CXmlElement* last = items->GetAt(49);
  EXPECT_EQ(first->GetName(), last->GetName());  // one shared string
  EXPECT_TRUE(CXmlStringPool::IsShared(first->GetName()));
  // Copy on write: renaming one node leaves the others as they were.
  items->GetAt(0)->SetName(L"梁");
  items->GetAt(1)->GetAttributes(0)->GetAt(0)->SetName(L"名");
  EXPECT_STREQ(items->GetAt(0)->GetName(), L"梁");
  EXPECT_STREQ(last->GetName(), L"构件");
  EXPECT_STREQ(items->GetAt(1)->GetAttributes(0)->GetAt(0)->GetName(), L"名");
  EXPECT_STREQ(last->GetAttributes(0)->GetAt(0)->GetName(), L"名称");
  // Lists made by the load grow as any other list.
  for (int i = 0; i < 10; ++i) items->GetAt(2)->AddAttribute(L"k", L"v");
  EXPECT_EQ(items->GetAt(2)->GetAttributeCount(), 12);
  items->RemoveAt(3);
  EXPECT_EQ(items->GetCount(), 49u);
}

TEST(XmlFastLoadTest, NamesBeyondTheNameTableAreNotSharedBetweenNodes) {
  // More distinct names than a load stores shared; names met after that are strings of each
  // node's own, so renaming one node in place leaves the others with the same name alone.
  std::string bytes = "<r>";
  for (int i = 0; i < 17000; ++i) bytes += "<n" + std::to_string(i) + "/>";
  bytes += "<late a=\"1\"/><late a=\"2\"/></r>";
  CXmlDocument doc;
  ASSERT_TRUE(doc.LoadBuffer(bytes.data(), bytes.size(), kXmlParseFileOptions, 0, true, false));
  CXmlElements* items = doc.GetDocumentElement()->GetChildElements(0);
  ASSERT_EQ(items->GetCount(), 17002u);
  CXmlElement* first = items->GetAt(17000);
  CXmlElement* second = items->GetAt(17001);
  first->SetName(L"ab");
  first->GetAttributes(0)->GetAt(0)->SetName(L"b");
  EXPECT_STREQ(first->GetName(), L"ab");
  EXPECT_STREQ(second->GetName(), L"late");
  EXPECT_STREQ(second->GetAttributes(0)->GetAt(0)->GetName(), L"a");
}

TEST(XmlFastLoadTest, HostNodesInALoadedTreeAreDeletedAsTheyWereMade) {
  // A node the host made on the heap, of a class of its own, goes through its destructor.
  static int destroyed = 0;
  struct HostNode : CXmlElement {
    ~HostNode() override { ++destroyed; }
  };
  std::string bytes = "<a><b/></a>";
  {
    CXmlDocument doc;
    ASSERT_TRUE(doc.LoadBuffer(bytes.data(), bytes.size(), kXmlParseFileOptions, 0, true, false));
    doc.GetDocumentElement()->GetChildElements(1)->InsertAt(0, new HostNode());
  }
  EXPECT_EQ(destroyed, 1);
  {
    CXmlDocument doc;
    ASSERT_TRUE(doc.LoadBuffer(bytes.data(), bytes.size(), kXmlParseFileOptions, 0, true, false));
    doc.GetDocumentElement()->GetChildElements(1)->InsertAt(1, new HostNode());
    doc.Reset();
    EXPECT_EQ(destroyed, 2);
  }
}

}  // namespace
}  // namespace Qarnel::Utilities
