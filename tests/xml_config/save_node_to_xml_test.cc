#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data_access/node.h"
#include "platform/file.h"
#include "xml/xml_document.h"
#include "xml/xml_element.h"
#include "xml_config/file_mgr.h"
#include "xml_config/xml_config_helper.h"
#include "xml_config/xml_config_test_util.h"
#include "xml_config/xml_node_conversion.h"

using namespace std::literals;
using Qarnel::BzLogic::XmlConfigHelper;
using Qarnel::DataAccess::Node;
using Qarnel::Utilities::CXmlDocument;
using Qarnel::Utilities::CXmlElement;
using xml_config_test::Hex;
using xml_config_test::ReadBytes;
using xml_config_test::ScratchDir;
using xml_config_test::TreeMaker;
using xml_config_test::Utf16WithBom;

// Reaches the private writers of XmlConfigHelper.
class XmlConfigHelperTestPeer {
 public:
  static bool AddAttribute(CXmlElement* element, const std::wstring& name,
                           const std::wstring& value) {
    return XmlConfigHelper::AddAttribute(element, name, value);
  }
  static void WriteXMLElements(Node* node, CXmlElement* element) {
    XmlConfigHelper::WriteXMLElements(node, element);
  }
};

namespace {

// A tree described in place: a node's attributes in the order they are set, then its
// children.
struct Tree {
  std::vector<std::pair<std::wstring, std::wstring>> attributes;
  std::vector<Tree> children;
};

std::unique_ptr<Node> Build(const Tree& tree) {
  auto node = std::make_unique<Node>();
  for (const auto& [name, value] : tree.attributes) node->attribute(name, value);
  for (const Tree& child : tree.children) node->appendChild(Build(child).release());
  return node;
}

// The file that a save through an XML document gives: WriteXMLElements into a new
// document's element, then the document's own save in UTF-16LE.
std::string SavedThroughDocument(Node* node, const std::wstring& path) {
  CXmlDocument document;
  CXmlElement* top = document.GetDocumentElement();
  top->SetName(node->attribute(L"nodeType").c_str());
  XmlConfigHelperTestPeer::WriteXMLElements(node, top);
  EXPECT_EQ(document.SaveFile(path.c_str(), CXmlDocument::kSaveUtf16LE), 1);
  return ReadBytes(path);
}

// A chain of `levels` nodes: an anonymous top, then nodes of type "e".
std::unique_ptr<Node> Chain(std::size_t levels) {
  auto root = std::make_unique<Node>();
  Node* tip = root.get();
  for (std::size_t i = 1; i < levels; ++i) {
    auto* child = new Node();
    child->attribute(L"nodeType", L"e");
    tip->appendChild(child);
    tip = child;
  }
  return root;
}

// The text of Chain(levels) as saved: one tab per level, at most 64.
std::wstring ChainText(std::size_t levels) {
  auto tabs = [](std::size_t depth) {
    return std::wstring(std::min<std::size_t>(depth, 64), '\t');
  };
  std::wstring text = levels == 1 ? L"<:anonymous />\r\n" : L"<:anonymous>\r\n";
  for (std::size_t d = 1; d < levels; ++d) {
    text += tabs(d) + (d + 1 == levels ? L"<e nodeType=\"e\" />\r\n" : L"<e nodeType=\"e\">\r\n");
  }
  for (std::size_t d = levels - 1; d-- > 1;) text += tabs(d) + L"</e>\r\n";
  if (levels > 1) text += L"</:anonymous>\r\n";
  return text;
}

// The files written by the save through an XML document of the starting code, byte for byte
// (UTF-16LE after FF FE); attributes stand in the node map's order. Rows with a TAB in a value
// show it as "&#x09;", the writer's reference for it.
TEST(SaveNodeToXmlTest, WritesTheBytesOfTheSaveThroughADocument) {
  struct Row {
    const char* what;
    Tree tree;
    const char* hex;
  };
  const Row kRows[] = {
      // <Project a="1" nodeType="Project">, then two Units, the second holding an anonymous
      // node one level further in.
      {"three levels",
       {{{L"nodeType", L"Project"}, {L"a", L"1"}},
        {{{{L"nodeType", L"Unit"}, {L"b", L"2"}}, {}},
         {{{L"b", L"3"}, {L"nodeType", L"Unit"}}, {{{{L"c", L"4"}}, {}}}}}},
       "fffe3c00500072006f006a00650063007400200061003d002200310022002000"
       "6e006f006400650054007900700065003d002200500072006f006a0065006300"
       "740022003e000d000a0009003c0055006e0069007400200062003d0022003200"
       "220020006e006f006400650054007900700065003d00220055006e0069007400"
       "220020002f003e000d000a0009003c0055006e006900740020006e006f006400"
       "650054007900700065003d00220055006e00690074002200200062003d002200"
       "330022003e000d000a00090009003c003a0061006e006f006e0079006d006f00"
       "75007300200063003d0022003400220020002f003e000d000a0009003c002f00"
       "55006e00690074003e000d000a003c002f00500072006f006a00650063007400"
       "3e000d000a00"},
      // v="a&amp;b&lt;c&gt;d&quot;e'f&#x01;g&#x1F;h<DEL>i&#x0A;j&#x0D;&#x0A;k]]&gt;"
      {"markup and control characters in a value",
       {{{L"nodeType", L"V"}, {L"v", L"a&b<c>d\"e'f\x01g\x1Fh\x7Fi\nj\r\nk]]>"}}, {}},
       "fffe3c005600200076003d0022006100260061006d0070003b00620026006c00"
       "74003b0063002600670074003b0064002600710075006f0074003b0065002700"
       "6600260023007800300031003b006700260023007800310046003b0068007f00"
       "6900260023007800300041003b006a00260023007800300044003b0026002300"
       "7800300041003b006b005d005d002600670074003b00220020006e006f006400"
       "650054007900700065003d0022005600220020002f003e000d000a00"},
      // <T u="x&#x09;y&#x09;" t="&#x09;" nodeType="T" />
      {"TAB in values",
       {{{L"nodeType", L"T"}, {L"t", L"\t"}, {L"u", L"x\ty\t"}}, {}},
       "fffe3c005400200075003d0022007800260023007800300039003b0079002600"
       "23007800300039003b002200200074003d002200260023007800300039003b00"
       "220020006e006f006400650054007900700065003d0022005400220020002f00"
       "3e000d000a00"},
      // Element and attribute names go out unescaped: <a&b"c r s<LF>t="2" p<q>="1" ...
      {"names as they are",
       {{{L"nodeType", L"a&b\"c"}, {L"p<q>", L"1"}, {L"r s\nt", L"2"}}, {}},
       "fffe3c006100260062002200630020007200200073000a0074003d0022003200"
       "2200200070003c0071003e003d0022003100220020006e006f00640065005400"
       "7900700065003d0022006100260061006d0070003b0062002600710075006f00"
       "74003b006300220020002f003e000d000a00"},
      // <E :anonymous="v" nodeType="E" />
      {"empty attribute name",
       {{{L"nodeType", L"E"}, {L"", L"v"}}, {}},
       "fffe3c00450020003a0061006e006f006e0079006d006f00750073003d002200"
       "7600220020006e006f006400650054007900700065003d002200450022002000"
       "2f003e000d000a00"},
      // <:anonymous />
      {"one node without attributes",
       {{}, {}},
       "fffe3c003a0061006e006f006e0079006d006f007500730020002f003e000d000a00"},
      // <:anonymous k="v">, <:anonymous />, </:anonymous>
      {"no nodeType",
       {{{L"k", L"v"}}, {{{}, {}}}},
       "fffe3c003a0061006e006f006e0079006d006f007500730020006b003d002200"
       "760022003e000d000a0009003c003a0061006e006f006e0079006d006f007500"
       "730020002f003e000d000a003c002f003a0061006e006f006e0079006d006f00"
       "750073003e000d000a00"},
      {"empty nodeType",
       {{{L"nodeType", L""}}, {{{{L"nodeType", L""}}, {}}}},
       "fffe3c003a0061006e006f006e0079006d006f007500730020006e006f006400"
       "650054007900700065003d00220022003e000d000a0009003c003a0061006e00"
       "6f006e0079006d006f007500730020006e006f00640065005400790070006500"
       "3d002200220020002f003e000d000a003c002f003a0061006e006f006e007900"
       "6d006f00750073003e000d000a00"},
      {"Chinese text",
       {{{L"nodeType", L"楼层"}, {L"名称", L"钢筋混凝土"}},
        {{{{L"nodeType", L"构件"}, {L"材质", L"C30 现浇板"}}, {}}}},
       "fffe3c007c69425c20000d54f0793d002200a2944b7bf76ddd511f5722002000"
       "6e006f006400650054007900700065003d0022007c69425c22003e000d000a00"
       "09003c008467f64e20005067288d3d0022004300330030002000b073476d7f67"
       "220020006e006f006400650054007900700065003d0022008467f64e22002000"
       "2f003e000d000a003c002f007c69425c3e000d000a00"},
      // Surrogate pairs: D840 DC00, D801 DC00, D83D DE00, DBFF DFFF.
      {"characters above U+FFFF",
       {{{L"nodeType", L"\U00020000"}, {L"\U00010400", L"\U0001F600x\U0010FFFF"}}, {}},
       "fffe3c0040d800dc200001d800dc3d0022003dd800de7800ffdbffdf22002000"
       "6e006f006400650054007900700065003d00220040d800dc220020002f003e00"
       "0d000a00"},
      {"a lone surrogate",
       {{{L"nodeType", L"S"}, {L"s", L"a\xD800z"}}, {}},
       "fffe3c005300200073003d002200610000d87a00220020006e006f0064006500"
       "54007900700065003d0022005300220020002f003e000d000a00"},
      // Names and values end at a NUL: <ab n="v" nodeType="ab" />
      {"NUL ends names and values",
       {{{L"nodeType", L"ab\0cd"s}, {L"n\0m"s, L"v\0w"s}}, {}},
       "fffe3c006100620020006e003d0022007600220020006e006f00640065005400"
       "7900700065003d00220061006200220020002f003e000d000a00"},
  };
  ScratchDir dir;
  for (const Row& row : kRows) {
    std::unique_ptr<Node> tree = Build(row.tree);
    const std::wstring path = dir.File(L"row.xml");
    XmlConfigHelper::SaveNodeToXml(path, tree.get());
    EXPECT_EQ(Hex(ReadBytes(path)), row.hex) << row.what;
    EXPECT_EQ(Hex(SavedThroughDocument(tree.get(), dir.File(L"document.xml"))), row.hex)
        << row.what;
  }
}

// Random trees, and trees with values longer than the writer's buffer: the export gives the
// same file as the save through an XML document.
TEST(SaveNodeToXmlTest, RandomTreesGiveTheFileOfTheSaveThroughADocument) {
  ScratchDir dir;
  const std::wstring path = dir.File(L"export.xml");
  const std::wstring reference = dir.File(L"document.xml");
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::unique_ptr<Node> tree = TreeMaker(seed).Tree();
    XmlConfigHelper::SaveNodeToXml(path, tree.get());
    EXPECT_EQ(ReadBytes(path), SavedThroughDocument(tree.get(), reference)) << "seed " << seed;
  }
  std::unique_ptr<Node> tree = Build({{{L"nodeType", L"L"}}, {{{}, {}}, {{}, {}}}});
  tree->attribute(L"long", std::wstring(1705, 'a') + L"\U0001F600" + std::wstring(3000, '&'));
  tree->childAtIndex(0)->attribute(L"v", std::wstring(5000, L'中'));
  tree->childAtIndex(1)->attribute(L"w", std::wstring(1706, '<'));
  XmlConfigHelper::SaveNodeToXml(path, tree.get());
  EXPECT_EQ(ReadBytes(path), SavedThroughDocument(tree.get(), reference));
}

// A tree deeper than the import's limit replaces the file's old content: it is written whole
// (the walk keeps its own stack), indented with at most 64 tabs. ImportXmlFile refuses it, so a
// host that reads it back gets null rather than the old tree.
TEST(SaveNodeToXmlTest, DeepTreeReplacesAnExistingFile) {
  constexpr std::size_t kLimit = Qarnel::BzLogic::internal::kMaxConvertedDepth;
  ScratchDir dir;
  const std::wstring path = dir.File(L"deep.xml");
  for (std::size_t levels : {kLimit + 1, 3 * kLimit}) {
    dir.Write(L"deep.xml", Utf16WithBom(L"<old />\r\n"));
    XmlConfigHelper::SaveNodeToXml(path, Chain(levels).get());
    // Compared whole, reported briefly: the file is long.
    const std::string bytes = ReadBytes(path);
    EXPECT_TRUE(bytes == Utf16WithBom(ChainText(levels)))
        << levels << " levels: " << bytes.size() << " bytes, begins " << Hex(bytes.substr(0, 32));
    EXPECT_EQ(std::unique_ptr<Node>(CFileMgr().ImportXmlFile(path)), nullptr) << levels;
  }

  // At the limit the tree reads back whole.
  XmlConfigHelper::SaveNodeToXml(path, Chain(kLimit).get());
  EXPECT_EQ(ReadBytes(path), Utf16WithBom(ChainText(kLimit)));
  std::unique_ptr<Node> back(CFileMgr().ImportXmlFile(path));
  ASSERT_NE(back, nullptr);
  std::size_t levels = 0;
  for (const Node* n = back.get(); n != nullptr; n = n->firstChild()) ++levels;
  EXPECT_EQ(levels, kLimit);
}

TEST(SaveNodeToXmlTest, ReplacesOldContentAndFailsSilently) {
  ScratchDir dir;
  const std::wstring path = dir.Write(L"old.xml", std::string(4096, 'x'));
  std::unique_ptr<Node> node(Build({{{L"nodeType", L"A"}}, {}}));
  XmlConfigHelper::SaveNodeToXml(path, node.get());
  EXPECT_EQ(ReadBytes(path), Utf16WithBom(L"<A nodeType=\"A\" />\r\n"));

  // The path ends at a first NUL, as a document's save reads it.
  XmlConfigHelper::SaveNodeToXml(dir.File(L"cut.xml") + L'\0' + L"rest", node.get());
  EXPECT_EQ(ReadBytes(dir.File(L"cut.xml")), Utf16WithBom(L"<A nodeType=\"A\" />\r\n"));

  // A null tree leaves the file untouched.
  dir.Write(L"keep.xml", "keep");
  XmlConfigHelper::SaveNodeToXml(dir.File(L"keep.xml"), nullptr);
  EXPECT_EQ(ReadBytes(dir.File(L"keep.xml")), "keep");

  // A folder that does not exist, or a file that cannot be opened: no file, no exception.
  const std::wstring nowhere = dir.File(L"no/such/folder/x.xml");
  XmlConfigHelper::SaveNodeToXml(nowhere, node.get());
  EXPECT_FALSE(xml_config_test::FileExists(nowhere));
  {
    platform::ScopedFileFailure failure(platform::FileCall::kOpen, EACCES);
    XmlConfigHelper::SaveNodeToXml(dir.File(L"denied.xml"), node.get());
  }
  EXPECT_FALSE(xml_config_test::FileExists(dir.File(L"denied.xml")));

  // Failing writes are not reported, and leave the previous file as it was.
  {
    platform::ScopedFileFailure failure(platform::FileCall::kWrite, ENOSPC);
    XmlConfigHelper::SaveNodeToXml(path, node.get());
  }
  EXPECT_EQ(ReadBytes(path), Utf16WithBom(L"<A nodeType=\"A\" />\r\n"));
}

// A host class that presents its attributes through the virtual getter and enumerator: the
// export asks those, as the save through a document does.
class HostNode : public Node {
 public:
  const std::wstring& attribute(const std::wstring& name) const override {
    static const std::wstring kType = L"Host";
    return name == L"nodeType" ? kType : Node::attribute(name);
  }
  using Node::attribute;
  void enumerateAttributes(
      std::function<bool(const std::wstring&, const std::wstring&)> callback) override {
    callback(L"shown", L"1");
    callback(L"shown", L"2");
  }
};

TEST(SaveNodeToXmlTest, AsksTheVirtualGetterAndEnumerator) {
  auto host = std::make_unique<HostNode>();
  host->Node::attribute(L"nodeType", L"Stored");
  host->appendChild(new HostNode());
  ScratchDir dir;
  const std::wstring path = dir.File(L"host.xml");
  XmlConfigHelper::SaveNodeToXml(path, host.get());
  EXPECT_EQ(ReadBytes(path), Utf16WithBom(L"<Host shown=\"1\" shown=\"2\">\r\n"
                                          L"\t<Host shown=\"1\" shown=\"2\" />\r\n"
                                          L"</Host>\r\n"));
  EXPECT_EQ(ReadBytes(path), SavedThroughDocument(host.get(), dir.File(L"document.xml")));
}

// WriteXMLElements adds to what the element already holds: the node's attributes after the
// element's own, duplicates kept, then one child element per child node, named by its
// "nodeType" (the element's own name is not touched). AddAttribute appends without looking.
TEST(SaveNodeToXmlTest, PrivateWritersAppendToTheElement) {
  std::unique_ptr<Node> tree =
      Build({{{L"nodeType", L"Top"}, {L"k", L"v&"}}, {{{{L"nodeType", L"C"}}, {{{}, {}}}}}});
  CXmlDocument document;
  CXmlElement* element = document.GetDocumentElement();
  element->SetName(L"Kept");
  EXPECT_TRUE(XmlConfigHelperTestPeer::AddAttribute(element, L"k", L"0"));
  EXPECT_TRUE(XmlConfigHelperTestPeer::AddAttribute(element, L"k", L"1"));
  XmlConfigHelperTestPeer::WriteXMLElements(tree.get(), element);
  std::wstring attributes;
  tree->enumerateAttributes([&](const std::wstring& name, const std::wstring& value) {
    attributes += L" " + name + L"=\"" + (value == L"v&" ? L"v&amp;" : value) + L"\"";
    return true;
  });
  CString text;
  EXPECT_EQ(element->GetXmlString(text), 1);
  EXPECT_EQ(std::wstring(text.GetString()),
            L"<Kept k=\"0\" k=\"1\"" + attributes +
                L">\r\n<C nodeType=\"C\">\r\n<:anonymous />\r\n</C>\r\n</Kept>\r\n");
}

TEST(SaveNodeToXmlTest, PrivateWritersIgnoreNulls) {
  EXPECT_TRUE(XmlConfigHelperTestPeer::AddAttribute(nullptr, L"a", L"1"));
  Node node;
  node.attribute(L"a", L"1");
  XmlConfigHelperTestPeer::WriteXMLElements(&node, nullptr);
  XmlConfigHelperTestPeer::WriteXMLElements(nullptr, nullptr);
  CXmlDocument document;
  CXmlElement* element = document.GetDocumentElement();
  XmlConfigHelperTestPeer::WriteXMLElements(nullptr, element);
  EXPECT_EQ(element->GetAttributes(0), nullptr);
  EXPECT_EQ(element->GetChildCount(), 0u);
}

}  // namespace
