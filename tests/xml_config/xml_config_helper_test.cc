/*
 * Checks what XmlConfigHelper reads out of XML files and how it turns element trees into nodes. A
 * reader test writes a small file, passes its path or name to the helper, and compares the
 * resulting map or one-line node dump with the expected one. Most outputs start with an entry
 * already in them, which shows whether a call replaces, merges with or leaves alone what the
 * caller had. The conversion tests skip the files and parse a string into a document that the
 * fixture keeps. Wherever a file starts with an XML declaration, the expected results sit one
 * level higher in the tree than the markup suggests.
 */
#include "xml_config/xml_config_helper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data_access/node.h"
#include "utilities/code_list.h"
#include "utilities/path_mgr.h"
#include "xml/xml_document.h"
#include "xml/xml_element.h"
#include "xml_config/xml_config_test_util.h"
#include "xml_config/xml_node_conversion.h"

using Qarnel::BzLogic::XmlConfigHelper;
using Qarnel::DataAccess::Node;
using Qarnel::Utilities::CXmlDocument;
using Qarnel::Utilities::CXmlElement;
using xml_config_test::Bytes;
using xml_config_test::Dump;
using xml_config_test::ScratchDir;
using xml_config_test::Utf16WithBom;
using xml_config_test::Utf8;

namespace {

using SchemeMap = std::map<std::wstring, std::map<std::wstring, std::wstring>>;
using ValueMap = std::map<std::wstring, std::wstring>;
using CodeMap = std::map<std::wstring, std::vector<std::wstring>>;

// Put in front of a text to get the second behaviour of the readers: the declaration then counts
// as the root element, named "xml", and the real root becomes its child. Callers that name an
// element one level further down find nothing.
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// ---------------------------------------------------------------------------------------
// Element schemes

const char kScheme[] =
    "<Scheme>\r\n"
    "\t<Wall><Width Width=\"12\"/><Height Other=\"x\" height=\"3\"/><Width Width=\"99\"/>"
    "<Empty/><Text>t</Text></Wall>\r\n"
    "\t<Beam/>\r\n"
    "\t<Wall><Width Width=\"1\"/></Wall>\r\n"
    "</Scheme>\r\n";

// The result maps group name to key name to value, and the value is the attribute named like its
// own element, ignoring case. For Wall, Width="12" gives 12, height="3" on Height gives 3, and
// Empty and Text have no such attribute, so they give an empty string. The second Width (99) and
// the second Wall (1) are dropped.
TEST(XmlConfigHelperTest, LoadsElementSchemesWithAndWithoutADeclaration) {
  struct Case {
    const char* what;
    std::string text;
    std::wstring rootName;
    bool ok;
    SchemeMap expected;
  };
  const Case kCases[] = {
      {"groups of keys; first group and first key win",
       kScheme,
       L"Scheme",
       true,
       {{L"Beam", {}},
        {L"Wall", {{L"Empty", L""}, {L"Height", L"3"}, {L"Text", L""}, {L"Width", L"12"}}}}},
      {"root name compared with its case", kScheme, L"scheme", false, {}},
      {"declaration is the root: the real root is a group",
       std::string(kDeclaration) + kScheme,
       L"xml",
       true,
       {{L"Scheme", {{L"Beam", L""}, {L"Wall", L""}}}}},
      {"declaration is the root: the file's root name no longer matches",
       std::string(kDeclaration) + kScheme,
       L"Scheme",
       false,
       {}},
      {"root without groups", "<Scheme a=\"1\"/>", L"Scheme", false, {}},
  };
  ScratchDir dir;
  for (const auto& c : kCases) {
    // The stale entry must be gone in every case, the failing ones included: this reader replaces
    // the caller's map, unlike the value and code readers below, which add to it.
    SchemeMap out = {{L"stale", {{L"k", L"v"}}}};
    const bool ok =
        XmlConfigHelper::LoadEleSchemeXmlFile(dir.Write(L"scheme.xml", c.text), c.rootName, out);
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST(XmlConfigHelperTest, SchemeFailuresClearTheMapAndAnswerFalse) {
  ScratchDir dir;
  // Four ways to fail: an empty path, a file that does not exist, a closing tag that does not
  // match, and a text that ends before its element is closed.
  const std::wstring kPaths[] = {L"", dir.File(L"missing.xml"),
                                 dir.Write(L"bad.xml", "<Scheme><Wall></Scheme>"),
                                 dir.Write(L"short.xml", "<a>")};
  for (const auto& path : kPaths) {
    SchemeMap out = {{L"stale", {}}};
    EXPECT_FALSE(XmlConfigHelper::LoadEleSchemeXmlFile(path, L"Scheme", out)) << Utf8(path);
    EXPECT_TRUE(out.empty()) << Utf8(path);
  }
}

// ---------------------------------------------------------------------------------------
// Attribute values

const char kValues[] =
    "<Config>"
    "<Colors><Red value=\"1\"/><Green VALUE=\"2\"/><Red value=\"9\"/><Blue/><Kept value=\"new\"/>"
    "</Colors>"
    "<colors><Late value=\"x\"/></colors>"
    "<Empty/>"
    "</Config>";

// Entries are added only for names the map lacks. Red becomes 1 and the later 9 is ignored, Blue
// has no such attribute and becomes an empty string, and Kept stays "old" although the file says
// "new". COLORS matches the first Colors element, so Late in the second one is not read.
TEST(XmlConfigHelperTest, ReadsChildAttributeValuesWithAndWithoutADeclaration) {
  struct Case {
    const char* what;
    std::string text;
    std::wstring element;
    ValueMap expected;
  };
  const ValueMap kBefore = {{L"Kept", L"old"}};
  const Case kCases[] = {
      {"element and attribute names ignore case; first child of a name wins",
       kValues,
       L"COLORS",
       {{L"Blue", L""}, {L"Green", L"2"}, {L"Kept", L"old"}, {L"Red", L"1"}}},
      {"element without children", kValues, L"Empty", kBefore},
      {"no such element", kValues, L"Sizes", kBefore},
      {"declaration: the root element itself is found",
       std::string(kDeclaration) + kValues,
       L"Config",
       {{L"Colors", L""}, {L"Empty", L""}, {L"Kept", L"old"}, {L"colors", L""}}},
      {"declaration: the root's children are out of reach", std::string(kDeclaration) + kValues,
       L"Colors", kBefore},
  };
  ScratchDir dir;
  for (const auto& c : kCases) {
    // A fresh copy for each case, since the reader inserts into the map it is given and entries
    // would otherwise carry over to the next case.
    ValueMap out = kBefore;
    XmlConfigHelper::GetChildEleAttrValues(dir.Write(L"values.xml", c.text), c.element, L"Value",
                                           out);
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST(XmlConfigHelperTest, AttributeValueFailuresLeaveTheMapAsItWas) {
  ScratchDir dir;
  const std::wstring kPaths[] = {L"", dir.File(L"missing.xml"),
                                 dir.Write(L"bad.xml", "<Config><Colors><Red value=\"1\"/>"),
                                 dir.Write(L"short.xml", "<a>")};
  for (const auto& path : kPaths) {
    ValueMap out = {{L"Red", L"old"}};
    XmlConfigHelper::GetChildEleAttrValues(path, L"Colors", L"value", out);
    EXPECT_EQ(out, (ValueMap{{L"Red", L"old"}})) << Utf8(path);
  }
}

// ---------------------------------------------------------------------------------------
// Code lists

const char kCodes[] =
    "<Root><Codes>"
    "<Item category=\"c\" codes=\"A-1~A-3,B-2\"/>"
    "<Item CATEGORY=\"c\" Codes=\"C-1,A-1\"/>"
    "<Item codes=\",X-1,,X-2,\"/>"
    "<Item category=\"empty\" codes=\"A-3~A-1\"/>"
    "<Item category=\"skipped\" codes=\"\"/>"
    "<Item category=\"none\"/>"
    "<Item category=\"old\" codes=\"N-1\"/>"
    "</Codes></Root>";

// Codes are split at commas and a range is written out, so "A-1~A-3,B-2" gives A-1, A-2, A-3, B-2.
// The next item of category c appends C-1 and A-1, and the repeated A-1 stays. Empty pieces
// between commas vanish, and an item without a category is filed under the empty name.
TEST(XmlConfigHelperTest, CollectsCodeListsByCategoryAndAppendsToKnownOnes) {
  struct Case {
    const char* what;
    std::string text;
    std::wstring element;
    CodeMap expected;
  };
  const CodeMap kBefore = {{L"old", {L"O-1"}}};
  // A range that runs backwards, A-3~A-1, yields no codes but still creates its category. An item
  // whose codes attribute is empty or absent creates none, which is why "skipped" and "none" do
  // not appear here.
  const CodeMap kRead = {
      {L"", {L"X-1", L"X-2"}},
      {L"c", {L"A-1", L"A-2", L"A-3", L"B-2", L"C-1", L"A-1"}},
      {L"empty", {}},
      {L"old", {L"O-1", L"N-1"}},
  };
  const Case kCases[] = {
      {"codes expanded, categories merged in document order", kCodes, L"codes", kRead},
      {"no such element", kCodes, L"Lists", kBefore},
      {"declaration: the root element itself is found",
       std::string(kDeclaration) + "<Codes><Item category=\"c\" codes=\"A-1~A-2\"/></Codes>",
       L"Codes",
       {{L"c", {L"A-1", L"A-2"}}, {L"old", {L"O-1"}}}},
      {"declaration: the root's children are out of reach", std::string(kDeclaration) + kCodes,
       L"Codes", kBefore},
  };
  ScratchDir dir;
  for (const auto& c : kCases) {
    CodeMap out = kBefore;
    XmlConfigHelper::GetOptBQCodes(dir.Write(L"codes.xml", c.text), c.element, L"codes", out);
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

// `lists` children, each with a range of 100,000 codes.
std::string ManyCodeLists(int lists) {
  // The text stays short while its meaning grows: ten lists stand for 1,000,000 codes, all in
  // category c. No single range is extreme, so this exercises the total over the lists of one
  // file.
  std::string text = "<Root><Codes>";
  for (int i = 0; i < lists; ++i) text += "<Item category=\"c\" codes=\"A-1~A-100000\"/>";
  return text + "</Codes></Root>";
}

TEST(XmlConfigHelperTest, LongPlainCodeListsAreReadWhateverTheirLength) {
  // Two plain lists that together pass the bound on what ranges may add: they add nothing.
  const std::size_t kCodes = Qarnel::Utilities::kMaxExpandedCodeListLength / 16 + 1;
  std::string plain;
  for (std::size_t i = 0; i < kCodes; ++i) plain += "ABCDEFGHIJKLMNO,";
  plain.pop_back();
  ScratchDir dir;
  const std::wstring path = dir.Write(
      L"plain.xml", "<Root><Codes><Item category=\"c\" codes=\"" + plain +
                        "\"/><Item category=\"d\" codes=\"" + plain + "\"/></Codes></Root>");
  CodeMap out;
  XmlConfigHelper::GetOptBQCodes(path, L"Codes", L"codes", out);
  // Checked before the lookups below, because indexing a map creates a missing category and would
  // hide that it was never read.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[L"c"].size(), kCodes);
  EXPECT_EQ(out[L"d"].size(), kCodes);
}

TEST(XmlConfigHelperTest, CodeListFailuresLeaveTheMapAsItWas) {
  ScratchDir dir;
  // In huge.xml the first item is valid on its own, yet N-1 must not reach category c when the
  // second item is refused. The reader therefore has to accept the whole element before it changes
  // the caller's map.
  const std::wstring kPaths[] = {L"", dir.File(L"missing.xml"),
                                 dir.Write(L"bad.xml", "<Root><Codes><Item codes=\"A-1\"/>"),
                                 dir.Write(L"empty.xml", "<Root><Codes/></Root>"),
                                 // Billions of codes in one list, and too many in all.
                                 dir.Write(L"huge.xml",
                                           "<Root><Codes><Item category=\"c\" codes=\"N-1\"/>"
                                           "<Item codes=\"A-1~A-2147483647\"/></Codes></Root>"),
                                 dir.Write(L"many.xml", ManyCodeLists(10))};
  for (const auto& path : kPaths) {
    CodeMap out = {{L"c", {L"Z"}}};
    XmlConfigHelper::GetOptBQCodes(path, L"Codes", L"codes", out);
    EXPECT_EQ(out, (CodeMap{{L"c", {L"Z"}}})) << Utf8(path);
  }
}

// ---------------------------------------------------------------------------------------
// Settings from the "System" folder

// Writes settings files into the application's System folder and removes them afterwards.
class SettingsFiles {
 public:
  SettingsFiles() {
    // File names are appended to this path without a separator in between, so it has to end in one
    // for the files to land inside the folder.
    folder_ = Qarnel::Utilities::CPathMgr::GetInstance()->GetSystemPath(L"");
    std::error_code ignored;
    // With the error code argument a failure does not throw. If the folder cannot be used, the
    // check inside WriteBytes reports it when the first file is written.
    std::filesystem::create_directories(platform::ToUtf8(folder_), ignored);
  }
  // Removes just the files this object recorded. The folder stays, even if the constructor created
  // it.
  ~SettingsFiles() {
    for (const auto& name : names_) std::filesystem::remove(platform::ToUtf8(folder_ + name));
  }
  // Writes `bytes` as a file of the System folder; returns the name to hand to GetXmlSetting.
  std::wstring Write(const std::string& bytes) {
    // The process id keeps test processes that run side by side apart, and the number of names so
    // far keeps the files of one object apart: the third file of process 4711 is
    // kxd_setting_4711_2.xml. Two objects alive at once in one process would both start at 0 and
    // share names.
    std::wstring name = L"kxd_setting_" + std::to_wstring(::getpid()) + L"_" +
                        std::to_wstring(names_.size()) + L".xml";
    // Recorded before writing, so that a file left half written is removed too.
    names_.push_back(name);
    // A failed assertion in WriteBytes leaves only that function. The test is marked as failed,
    // but the name is still returned and the caller goes on.
    xml_config_test::WriteBytes(folder_ + name, bytes);
    return name;
  }

 private:
  std::wstring folder_;
  // Serves both as the list of files to delete and as the counter for the next name.
  std::vector<std::wstring> names_;
};

const char kSettings[] =
    "<Settings>"
    "<General mode=\"1\"><Sub k=\"v\"><Leaf x=\"y\"/></Sub><Sub k=\"w\"/></General>"
    "<Bare b=\"1\"/>"
    "<Other o=\"1\"/>"
    "</Settings>";

// With asChildNode true the element itself becomes one new child of the node, so General adds
// (mode=1...) with both Sub nodes inside. With false its children are attached directly and mode=1
// is lost. Element names do not show up in the dumps. An empty element name selects the root's
// first child, which is Settings itself once a declaration takes the root's place.
TEST(XmlConfigHelperTest, ReadsSettingsWithAndWithoutADeclaration) {
  struct Case {
    const char* what;
    std::string text;
    std::wstring element;
    bool asChildNode;
    std::wstring dump;  // of a node that held the attribute keep = 1 before
  };
  const Case kCases[] = {
      {"element itself, with its subtree", kSettings, L"general", true,
       L"(keep=1(mode=1(k=v(x=y))(k=w)))"},
      {"element's children only", kSettings, L"General", false, L"(keep=1(k=v(x=y))(k=w))"},
      {"no element name: the first child", kSettings, L"", true,
       L"(keep=1(mode=1(k=v(x=y))(k=w)))"},
      {"element without children, as a child node", kSettings, L"Bare", true, L"(keep=1(b=1))"},
      {"element without children, its children only", kSettings, L"Bare", false, L"(keep=1)"},
      {"no such element", kSettings, L"Missing", true, L"(keep=1)"},
      {"root without children, no element name", "<Settings a=\"1\"/>", L"", true, L"(keep=1)"},
      {"declaration: no element name gives the root element", std::string(kDeclaration) + kSettings,
       L"", false, L"(keep=1(mode=1(k=v(x=y))(k=w))(b=1)(o=1))"},
      {"declaration: the root element by its name", std::string(kDeclaration) + kSettings,
       L"Settings", true, L"(keep=1((mode=1(k=v(x=y))(k=w))(b=1)(o=1)))"},
      {"declaration: the root's children are out of reach", std::string(kDeclaration) + kSettings,
       L"General", true, L"(keep=1)"},
      {"UTF-8 without a mark", Utf8(L"<设置><常规 名称=\"中文\"/></设置>"), L"常规", true,
       L"(keep=1(名称=中文))"},
      {"malformed file", "<Settings><General a=\"1\">", L"General", true, L"(keep=1)"},
  };
  SettingsFiles files;
  for (const auto& c : kCases) {
    Node node;
    // Expected to survive in every dump: what is read goes into child nodes, never into the
    // attributes of the node passed in.
    node.attribute(L"keep", L"1");
    XmlConfigHelper::GetXmlSetting(&node, files.Write(c.text), c.element, c.asChildNode);
    EXPECT_EQ(Dump(&node), c.dump) << c.what;
  }
  // A file that does not exist adds nothing, and a null node has to be tolerated. The last call
  // has no result to compare, so it passes simply by returning.
  Node node;
  XmlConfigHelper::GetXmlSetting(&node, L"kxd_no_such_setting.xml", L"", true);
  EXPECT_EQ(node.childCount(), 0u);
  XmlConfigHelper::GetXmlSetting(nullptr, files.Write(kSettings), L"General", true);
}

// ---------------------------------------------------------------------------------------
// Encodings: the scheme, value and code readers read 8-bit text in the ANSI code page (GBK),
// the settings reader as UTF-8; a byte-order mark decides by itself for all of them.

TEST(XmlConfigHelperTest, EachReaderUsesItsEncoding) {
  // The flags say whether the Chinese text comes out right, not whether reading succeeds. Read
  // with the wrong encoding, a file may still parse and merely yield different characters.
  struct Case {
    const char* what;
    std::string bytes;
    bool ansiReadersCorrect;
    bool settingsReaderCorrect;
  };
  const std::wstring kText =
      L"<Root><List><Item v=\"中文\" category=\"类\" codes=\"中-1~中-2\"/></List></Root>";
  // The same document as kText, with its Chinese characters as two-byte GBK pairs: D6 D0 CE C4 for
  // 中文 and C0 E0 for 类. The markup, digits and hyphens are single ASCII bytes.
  std::string gbk = "<Root><List><Item v=\"" + Bytes({0xD6, 0xD0, 0xCE, 0xC4}) + "\" category=\"" +
                    Bytes({0xC0, 0xE0}) + "\" codes=\"" + Bytes({0xD6, 0xD0}) + "-1~" +
                    Bytes({0xD6, 0xD0}) + "-2\"/></List></Root>";
  const Case kCases[] = {
      {"GBK without a mark", gbk, true, false},
      {"UTF-8 without a mark", Utf8(kText), false, true},
      {"UTF-8 with a mark", Bytes({0xEF, 0xBB, 0xBF}) + Utf8(kText), true, true},
      {"UTF-16LE with a mark", Utf16WithBom(kText), true, true},
  };
  ScratchDir dir;
  SettingsFiles files;
  for (const auto& c : kCases) {
    const std::wstring path = dir.Write(L"enc.xml", c.bytes);
    ValueMap values;
    XmlConfigHelper::GetChildEleAttrValues(path, L"List", L"v", values);
    // Compares two truth values, so a case marked false fails if the text unexpectedly comes out
    // right.
    EXPECT_EQ(values[L"Item"] == L"中文", c.ansiReadersCorrect) << c.what;

    CodeMap codes;
    XmlConfigHelper::GetOptBQCodes(path, L"List", L"codes", codes);
    EXPECT_EQ(codes == (CodeMap{{L"类", {L"中-1", L"中-2"}}}), c.ansiReadersCorrect) << c.what;

    Node node;
    XmlConfigHelper::GetXmlSetting(&node, files.Write(c.bytes), L"List", false);
    // Holds even for the wrongly decoded GBK file: the tree keeps its shape and only the text
    // suffers. It has to stop the test on failure, as the next line uses the first child without a
    // null check.
    ASSERT_EQ(node.childCount(), 1u) << c.what;
    EXPECT_EQ(node.firstChild()->attribute(L"v") == L"中文", c.settingsReaderCorrect) << c.what;
  }
  // Here the element name is in GBK as well, so names and attribute values must both go through
  // the code page to give 类 and 中.
  std::string scheme = "<Root><" + Bytes({0xC0, 0xE0}) + "><K K=\"" + Bytes({0xD6, 0xD0}) +
                       "\"/></" + Bytes({0xC0, 0xE0}) + "></Root>";
  SchemeMap out;
  ASSERT_TRUE(XmlConfigHelper::LoadEleSchemeXmlFile(dir.Write(L"s.xml", scheme), L"Root", out));
  EXPECT_EQ(out, (SchemeMap{{L"类", {{L"K", L"中"}}}}));
}

// ---------------------------------------------------------------------------------------
// Conversions between a caller's elements and nodes

class XmlConversionTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests can use the three
  // pointers without checking them again.
  void SetUp() override {
    ASSERT_EQ(document_.LoadXml(L"<a x=\"1\" y=\"2\"><b k=\"v\"><c z=\"3\"/></b><d/></a>"), 1);
    a_ = document_.GetDocumentElement();
    ASSERT_STREQ(a_->GetName(), L"a");
    b_ = a_->GetChildElement(L"b", 0);
    d_ = a_->GetChildElement(L"d", 0);
    ASSERT_NE(b_, nullptr);
    ASSERT_NE(d_, nullptr);
  }

  // The pointers below come from this document and are not deleted by the fixture. It is loaded
  // anew for each test, so a test may change the tree freely.
  CXmlDocument document_;
  CXmlElement* a_ = nullptr;
  CXmlElement* b_ = nullptr;
  CXmlElement* d_ = nullptr;
};

// Three depths of conversion. GetNodeFromElem makes one node without children, which the caller
// must delete. GetXmlChildNode adds the whole subtree below the element, so z=3 appears, while
// GetChildNodesFromElems stops after the direct children. The last two leave out the attributes of
// the element they are given.
TEST_F(XmlConversionTest, ElementsBecomeNodesWithTheirAttributes) {
  std::unique_ptr<Node> node(XmlConfigHelper::GetNodeFromElem(a_));
  EXPECT_EQ(Dump(node.get()), L"(x=1,y=2)");
  EXPECT_EQ(XmlConfigHelper::GetNodeFromElem(nullptr), nullptr);

  Node all;
  XmlConfigHelper::GetXmlChildNode(a_, &all);
  EXPECT_EQ(Dump(&all), L"((k=v(z=3))())");

  Node oneLevel;
  XmlConfigHelper::GetChildNodesFromElems(a_, &oneLevel);
  EXPECT_EQ(Dump(&oneLevel), L"((k=v)())");

  // A null on either side makes the call do nothing, so both dumps must stay as they were.
  XmlConfigHelper::GetXmlChildNode(nullptr, &all);
  XmlConfigHelper::GetXmlChildNode(a_, nullptr);
  XmlConfigHelper::GetChildNodesFromElems(nullptr, &oneLevel);
  XmlConfigHelper::GetChildNodesFromElems(a_, nullptr);
  EXPECT_EQ(Dump(&all), L"((k=v(z=3))())");
  EXPECT_EQ(Dump(&oneLevel), L"((k=v)())");
}

// Converting changes the source: a childless element answers null for its child list before the
// call and an empty list after it. Code that tells the two apart will see the difference once an
// element has been converted.
TEST_F(XmlConversionTest, ChildlessElementGetsAnEmptyChildList) {
  ASSERT_EQ(d_->GetChildElements(0), nullptr);
  Node parent;
  XmlConfigHelper::GetXmlChildNode(d_, &parent);
  ASSERT_NE(d_->GetChildElements(0), nullptr);
  EXPECT_EQ(d_->GetChildElements(0)->GetCount(), 0u);
  EXPECT_EQ(parent.childCount(), 0u);

  // The one-level conversion has the same side effect. It needs an element not yet converted,
  // hence c instead of d.
  CXmlElement* c = b_->GetChildElement(L"c", 0);
  ASSERT_EQ(c->GetChildElements(0), nullptr);
  XmlConfigHelper::GetChildNodesFromElems(c, &parent);
  ASSERT_NE(c->GetChildElements(0), nullptr);
  EXPECT_EQ(parent.childCount(), 0u);
}

// An attribute the node already has wins even when its value is empty, so x stays blank instead of
// becoming 1. Only y is missing, and it goes to the end, after z.
TEST_F(XmlConversionTest, CombineKeepsTheNodesValues) {
  Node node;
  node.attribute(L"x", L"");
  node.attribute(L"z", L"9");
  XmlConfigHelper::CombineXmlInfo(a_, &node);
  EXPECT_EQ(Dump(&node), L"(x=,z=9,y=2)");

  XmlConfigHelper::CombineXmlInfo(d_, &node);  // no attributes
  XmlConfigHelper::CombineXmlInfo(nullptr, &node);
  XmlConfigHelper::CombineXmlInfo(a_, nullptr);
  EXPECT_EQ(Dump(&node), L"(x=,z=9,y=2)");
}

TEST_F(XmlConversionTest, ChildLookupIgnoresCaseAndCreatesOnRequest) {
  EXPECT_EQ(XmlConfigHelper::GetChildElement(L"B", a_, 0), b_);
  // Has to come before the call that creates e. With 0 as the last argument a missing child gives
  // null and the tree is left unchanged.
  EXPECT_EQ(XmlConfigHelper::GetChildElement(L"e", a_, 0), nullptr);
  EXPECT_EQ(XmlConfigHelper::GetChildElement(L"b", nullptr, 1), nullptr);
  CXmlElement* made = XmlConfigHelper::GetChildElement(L"e", a_, 1);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->GetName(), L"e");
  EXPECT_EQ(a_->GetChildCount(), 3);
  // Asking for creation does not add a second element if one matches. The search ignores case here
  // too, so E finds the e made above.
  EXPECT_EQ(XmlConfigHelper::GetChildElement(L"E", a_, 1), made);
}

TEST(XmlConfigHelperTest, DeepElementTreesAreRefusedWithoutAddingAnything) {
  // The limit counts levels of elements, the top one included. Both sides of it are tested:
  // exactly kLimit levels convert, one more is refused as a whole.
  constexpr std::size_t kLimit = Qarnel::BzLogic::internal::kMaxConvertedDepth;
  auto nested = [](std::size_t depth) {
    std::wstring text;
    for (std::size_t i = 0; i < depth; ++i) text += L"<e a=\"1\">";
    for (std::size_t i = 0; i < depth; ++i) text += L"</e>";
    return text;
  };
  CXmlDocument within;
  ASSERT_EQ(within.LoadXml(nested(kLimit).c_str()), 1);
  Node parent;
  XmlConfigHelper::GetXmlChildNode(within.GetDocumentElement(), &parent);
  // Follows the first child down, counting the parent as level one. With a limit of 3, the top
  // element gives no node of its own, its two descendants do, and the count is 1 + 2 = 3.
  std::size_t levels = 0;
  for (const Node* n = &parent; n != nullptr; n = n->firstChild()) ++levels;
  EXPECT_EQ(levels, kLimit);  // the parent stands where the top element stood

  CXmlDocument over;
  // Parsing accepts the deeper text, so the refusal checked below comes from the conversion and
  // not from the document.
  ASSERT_EQ(over.LoadXml(nested(kLimit + 1).c_str()), 1);
  Node untouched;
  XmlConfigHelper::GetXmlChildNode(over.GetDocumentElement(), &untouched);
  EXPECT_EQ(untouched.childCount(), 0u);

  SettingsFiles files;
  std::string deep;
  // Settings is not part of what is converted. The outermost e is the starting element, so the
  // tree has kLimit + 1 levels and the settings reader must refuse it too, leaving the reused node
  // empty.
  for (std::size_t i = 0; i < kLimit + 1; ++i) deep += "<e>";
  for (std::size_t i = 0; i < kLimit + 1; ++i) deep += "</e>";
  XmlConfigHelper::GetXmlSetting(&untouched, files.Write("<Settings>" + deep + "</Settings>"), L"e",
                                 true);
  EXPECT_EQ(untouched.childCount(), 0u);
}

}  // namespace
