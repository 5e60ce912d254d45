#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "data_access/node.h"
#include "xml/xml_element.h"
#include "xml_config/file_mgr.h"
#include "xml_config/xml_config_helper.h"
#include "xml_config/xml_config_test_util.h"
#include "xml_config/xml_node_conversion.h"

using Qarnel::BzLogic::XmlConfigHelper;
using Qarnel::DataAccess::Node;
using xml_config_test::Bytes;
using xml_config_test::Dump;
using xml_config_test::ReadBytes;
using xml_config_test::ScratchDir;
using xml_config_test::Utf16WithBom;

// Reaches the private writers of XmlConfigHelper.
class XmlConfigHelperTestPeer {
 public:
  static bool AddAttribute(Qarnel::Utilities::CXmlElement* element, const std::wstring& name,
                           const std::wstring& value) {
    return XmlConfigHelper::AddAttribute(element, name, value);
  }
  static void WriteXMLElements(Node* node, Qarnel::Utilities::CXmlElement* element) {
    XmlConfigHelper::WriteXMLElements(node, element);
  }
};

namespace {

Node* NewNode(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> attributes) {
  auto* node = new Node();
  for (const auto& [name, value] : attributes) node->attribute(name, value);
  return node;
}

// The attributes as the writer puts them out, in the order the node enumerates them.
std::wstring AttributeText(Node* node) {
  std::wstring text;
  node->enumerateAttributes([&text](const std::wstring& name, const std::wstring& value) {
    text += L" " + name + L"=\"" + value + L"\"";
    return true;
  });
  return text;
}

TEST(SaveNodeToXmlTest, WritesUtf16WithTabsAndCrLf) {
  std::unique_ptr<Node> project(NewNode({{L"nodeType", L"Project"}, {L"a", L"1"}}));
  Node* first = NewNode({{L"nodeType", L"Unit"}, {L"b", L"2"}});
  Node* second = NewNode({{L"b", L"3"}, {L"nodeType", L"Unit"}});
  Node* grandchild = NewNode({{L"c", L"4"}});
  project->appendChild(first);
  project->appendChild(second);
  second->appendChild(grandchild);

  ScratchDir dir;
  const std::wstring path = dir.File(L"tree.xml");
  XmlConfigHelper::SaveNodeToXml(path, project.get());
  const std::wstring expected =
      L"<Project" + AttributeText(project.get()) + L">\r\n" + L"\t<Unit" + AttributeText(first) +
      L" />\r\n" + L"\t<Unit" + AttributeText(second) + L">\r\n" +
      L"\t\t<:anonymous c=\"4\" />\r\n" + L"\t</Unit>\r\n" + L"</Project>\r\n";
  EXPECT_EQ(ReadBytes(path), Utf16WithBom(expected));
}

TEST(SaveNodeToXmlTest, NamesWithoutNodeTypeAreAnonymous) {
  struct Case {
    const char* what;
    std::unique_ptr<Node> node;
    std::wstring text;
  };
  Case cases[] = {
      {"no attributes", std::unique_ptr<Node>(NewNode({})), L"<:anonymous />\r\n"},
      {"empty nodeType", std::unique_ptr<Node>(NewNode({{L"nodeType", L""}})),
       L"<:anonymous nodeType=\"\" />\r\n"},
      {"escaped values", std::unique_ptr<Node>(NewNode({{L"v", L"a&b<c>d\"e'f\tg\r\nh\x01"}})),
       L"<:anonymous v=\"a&amp;b&lt;c&gt;d&quot;e'f&#x09;g&#x0D;&#x0A;h&#x01;\" />\r\n"},
      {"Chinese text", std::unique_ptr<Node>(NewNode({{L"nodeType", L"楼层"}})),
       L"<楼层 nodeType=\"楼层\" />\r\n"},
  };
  ScratchDir dir;
  for (auto& c : cases) {
    const std::wstring path = dir.File(L"one.xml");
    XmlConfigHelper::SaveNodeToXml(path, c.node.get());
    EXPECT_EQ(ReadBytes(path), Utf16WithBom(c.text)) << c.what;
  }
}

TEST(SaveNodeToXmlTest, ReplacesOldContentAndFailsSilently) {
  ScratchDir dir;
  const std::wstring path = dir.Write(L"old.xml", std::string(4096, 'x'));
  std::unique_ptr<Node> node(NewNode({{L"nodeType", L"A"}}));
  XmlConfigHelper::SaveNodeToXml(path, node.get());
  EXPECT_EQ(ReadBytes(path), Utf16WithBom(L"<A nodeType=\"A\" />\r\n"));

  // A null tree leaves the file untouched.
  dir.Write(L"keep.xml", "keep");
  XmlConfigHelper::SaveNodeToXml(dir.File(L"keep.xml"), nullptr);
  EXPECT_EQ(ReadBytes(dir.File(L"keep.xml")), "keep");

  // A folder that does not exist: no file, no exception.
  const std::wstring nowhere = dir.File(L"no/such/folder/x.xml");
  XmlConfigHelper::SaveNodeToXml(nowhere, node.get());
  EXPECT_FALSE(xml_config_test::FileExists(nowhere));
}

TEST(SaveNodeToXmlTest, RefusesTreesNestedTooDeeply) {
  constexpr std::size_t kLimit = Qarnel::BzLogic::internal::kMaxConvertedDepth;
  auto chain = [](std::size_t depth) {
    auto root = std::make_unique<Node>();
    Node* tip = root.get();
    for (std::size_t i = 1; i < depth; ++i) {
      auto* child = new Node();
      child->attribute(L"nodeType", L"e");
      tip->appendChild(child);
      tip = child;
    }
    return root;
  };
  ScratchDir dir;
  dir.Write(L"deep.xml", "keep");
  XmlConfigHelper::SaveNodeToXml(dir.File(L"deep.xml"), chain(kLimit + 1).get());
  EXPECT_EQ(ReadBytes(dir.File(L"deep.xml")), "keep");

  XmlConfigHelper::SaveNodeToXml(dir.File(L"deep.xml"), chain(kLimit).get());
  std::unique_ptr<Node> back(CFileMgr().ImportXmlFile(dir.File(L"deep.xml")));
  ASSERT_NE(back, nullptr);
  std::size_t levels = 0;
  for (const Node* n = back.get(); n != nullptr; n = n->firstChild()) ++levels;
  EXPECT_EQ(levels, kLimit);
}

TEST(SaveNodeToXmlTest, PrivateWritersIgnoreNulls) {
  EXPECT_TRUE(XmlConfigHelperTestPeer::AddAttribute(nullptr, L"a", L"1"));
  Node node;
  XmlConfigHelperTestPeer::WriteXMLElements(&node, nullptr);
  XmlConfigHelperTestPeer::WriteXMLElements(nullptr, nullptr);
}

}  // namespace
