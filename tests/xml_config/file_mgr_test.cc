/*
 * Checks how CFileMgr turns XML files and serialized node files into Node trees. Import goes
 * through ImportXmlFile, while the test peer reaches the private OpenNodeFile; both give the
 * caller a tree to own, or null. Cases write their bytes into a ScratchDir, load them, and compare
 * the Dump text of the tree. The two readers differ on a file that cannot be opened: the XML
 * import answers null, the node reader throws.
 */
#include "xml_config/file_mgr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "data_access/archiver.h"
#include "data_access/file_serialization.h"
#include "data_access/node.h"
#include "tests/data_access/plain_object.h"
#include "xml_config/xml_config_test_util.h"
#include "xml_config/xml_node_conversion.h"

using Qarnel::DataAccess::Node;
using xml_config_test::Bytes;
using xml_config_test::Dump;
using xml_config_test::ScratchDir;
using xml_config_test::Utf16WithBom;
using xml_config_test::Utf8;

// Reaches the private node-file reader of CFileMgr.
class CFileMgrTestPeer {
 public:
  // The manager is gone when this returns, so the tree must not depend on it. The caller has to
  // delete the tree.
  static Node* OpenNodeFile(const std::wstring& path) {
    CFileMgr manager;
    return manager.OpenNodeFile(path);
  }
};

namespace {

using Qarnel::DataAccess::testing::kPlainRegistered;
using Qarnel::DataAccess::testing::Plain;

std::unique_ptr<Node> Import(const std::wstring& path) {
  // Ownership goes straight into a unique_ptr, so a tree is freed even when an assertion ends the
  // test early.
  CFileMgr manager;
  return std::unique_ptr<Node>(manager.ImportXmlFile(path));
}

// `depth` nested elements <e a="1"> ... </e>.
std::string NestedElements(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "<e a=\"1\">";
  for (std::size_t i = 0; i < depth; ++i) text += "</e>";
  return text;
}

// Follows first children only, which measures the full depth just for trees with one child per
// node. Null counts as 0 levels, and the loop uses no call stack on deep trees.
std::size_t Levels(const Node* node) {
  std::size_t levels = 0;
  for (; node != nullptr; node = node->firstChild()) ++levels;
  return levels;
}

TEST(CFileMgrTest, ImportsEveryXmlNodeWithItsAttributesInDocumentOrder) {
  struct Case {
    const char* what;
    std::string bytes;
    std::wstring dump;
  };
  // In a dump, each node is a pair of parentheses holding its attributes and then its children.
  // Thus (a=1,z=0(b=2)(b=3(c=4))) is a root with two children, the second having one of its own.
  // Element names are not imported, so they do not show up. An element without attributes still
  // gives a node, written as ().
  const Case kCases[] = {
      {"root element",
       "<Project a=\"1\" z=\"0\"><Unit b=\"2\"/><Unit b=\"3\"><Part c=\"4\"/></Unit></Project>",
       L"(a=1,z=0(b=2)(b=3(c=4)))"},
      {"declaration holds the root",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Project a=\"1\"><Unit b=\"2\"/></Project>",
       L"(version=1.0,encoding=UTF-8(a=1(b=2)))"},
      {"declaration, then an instruction that holds the root",
       "<?xml version=\"1.0\"?><?style href=\"x\"?><Project a=\"1\"/>",
       L"(version=1.0(href=x(a=1)))"},
      {"comment before the root is not loaded", "<!-- note --><Project a=\"1\"/>", L"(a=1)"},
      {"text is lost", "<Name>abc</Name>", L"()"},
      {"text beside children is lost", "<a x=\"1\">text<b/>more</a>", L"(x=1())"},
      {"comments, CDATA and text inside are not nodes",
       "<a><!-- c --><![CDATA[d]]><b k=\"v\"/></a>", L"((k=v))"},
      {"a name twice keeps its first place and the later value", "<a k=\"1\" j=\"2\" k=\"3\"/>",
       L"(k=3,j=2)"},
      {"names differing in case stay apart", "<a Name=\"1\" name=\"2\"/>", L"(Name=1,name=2)"},
      {"references are decoded", "<a v=\"&lt;&amp;&quot;&gt;&#x41;&#66;\" e=\"\"/>",
       L"(v=<&\">AB,e=)"},
      {"UTF-8 without a mark", Utf8(L"<项目 名称=\"中文\"><单元 层=\"一\"/></项目>"),
       L"(名称=中文(层=一))"},
      {"UTF-8 with a mark", Bytes({0xEF, 0xBB, 0xBF}) + Utf8(L"<项目 名称=\"中文\"/>"),
       L"(名称=中文)"},
      {"UTF-16LE with a mark", Utf16WithBom(L"<项目 名称=\"中文\"/>"), L"(名称=中文)"},
      {"UTF-16LE without a mark, starting with <", Utf16WithBom(L"<a v=\"中\"/>").substr(2),
       L"(v=中)"},
      // GBK bytes read as UTF-8 on the first load, which succeeds: the text comes out wrong.
      {"GBK text that parses as UTF-8", "<a v=\"" + Bytes({0xD6, 0xD0, 0xCE, 0xC4}) + "\"/>",
       L"(v=\xFFFD\xFFFD\xFFFD\xFFFD)"},
      // The trail byte 5C of a GBK name character reads as '\' in UTF-8, which no name may
      // hold: the first load fails and the second, in the ANSI code page, succeeds.
      {"GBK name that only the ANSI load parses",
       "<" + Bytes({0x9C, 0x5C}) + " v=\"" + Bytes({0xD6, 0xD0, 0xCE, 0xC4}) + "\"/>", L"(v=中文)"},
  };
  ScratchDir dir;
  for (const auto& c : kCases) {
    const std::wstring path = dir.Write(L"in.xml", c.bytes);
    std::unique_ptr<Node> tree = Import(path);
    ASSERT_NE(tree, nullptr) << c.what;
    EXPECT_EQ(Dump(tree.get()), c.dump) << c.what;
    // The tree comes back as a root of its own, not still attached to a parent.
    EXPECT_EQ(tree->parent(), nullptr) << c.what;
  }
}

TEST(CFileMgrTest, AnswersNullWhenNeitherLoadSucceeds) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each row must fail both as UTF-8 and in the ANSI code page, since a success of either load
  // would give a tree.
  const Case kCases[] = {
      {"empty file", ""},
      {"fewer than 4 bytes", "<a>"},
      {"mismatched end tag", "<a><b></a>"},
      {"unclosed attribute value", "<a v=\"1/>"},
  };
  ScratchDir dir;
  for (const auto& c : kCases) {
    EXPECT_EQ(Import(dir.Write(L"bad.xml", c.bytes)), nullptr) << c.what;
  }
  // A missing file and an empty path count as failed loads and raise no exception.
  EXPECT_EQ(Import(dir.File(L"missing.xml")), nullptr);
  EXPECT_EQ(Import(L""), nullptr);
}

TEST(CFileMgrTest, RefusesDocumentsNestedTooDeeply) {
  // Taken from the converter's own constant, so the two sides of the limit stay right when it
  // changes.
  constexpr std::size_t kLimit = Qarnel::BzLogic::internal::kMaxConvertedDepth;
  ScratchDir dir;
  std::unique_ptr<Node> deepest = Import(dir.Write(L"limit.xml", NestedElements(kLimit)));
  ASSERT_NE(deepest, nullptr);
  EXPECT_EQ(Levels(deepest.get()), kLimit);

  // One level too many refuses the whole document; it is not cut down to the levels that would
  // fit.
  EXPECT_EQ(Import(dir.Write(L"over.xml", NestedElements(kLimit + 1))), nullptr);
  // Far deeper than any call stack would survive when converted recursively.
  EXPECT_EQ(Import(dir.Write(L"huge.xml", NestedElements(200000))), nullptr);
}

TEST(CFileMgrTest, OpensNodeFiles) {
  ScratchDir dir;
  Node root;
  root.attribute(L"nodeType", L"Project");
  auto* child = new Node();
  child->attribute(L"名称", L"一层");
  // The parent takes over the child, which is why it was created with new and is not deleted here.
  root.appendChild(child);
  const std::wstring path = dir.File(L"tree.dat");
  FileSerialization().StreamToFile(&root, path);

  std::unique_ptr<Node> loaded(CFileMgrTestPeer::OpenNodeFile(path));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(Dump(loaded.get()), L"(nodeType=Project(名称=一层))");

  // A null root is a valid file content: reading it back gives null and does not throw, unlike a
  // file that cannot be opened.
  FileSerialization().StreamToFile(nullptr, path);
  EXPECT_EQ(CFileMgrTestPeer::OpenNodeFile(path), nullptr);

  // A root of another class: null, and the object is released (the sanitizer build checks).
  ASSERT_TRUE(kPlainRegistered);
  {
    // The scope closes the stream before the file is read again. The archiver is declared after
    // the stream it writes to, so it is destroyed first.
    std::ofstream file(platform::ToUtf8(path), std::ios::binary | std::ios::trunc);
    Plain plain;
    Qarnel::DataAccess::Archiver archiver(file);
    archiver.WriteObject(&plain);
  }
  EXPECT_EQ(CFileMgrTestPeer::OpenNodeFile(path), nullptr);
}

TEST(CFileMgrTest, NodeFileThatCannotBeOpenedThrowsTheGbkText) {
  ScratchDir dir;
  // The message is compared byte for byte, because what() carries GBK bytes and not UTF-8.
  const std::string kOpenFailed =
      Bytes({0xCE, 0xC4, 0xBC, 0xFE, 0xB4, 0xF2, 0xBF, 0xAA, 0xCA, 0xA7, 0xB0, 0xDC});
  const std::wstring kPaths[] = {dir.File(L"missing.dat"), dir.File(L"")};  // the second: a folder
  for (const auto& path : kPaths) {
    try {
      CFileMgrTestPeer::OpenNodeFile(path);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the other path is still tried.
      ADD_FAILURE() << "no exception for " << platform::ToUtf8(path);
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), kOpenFailed) << platform::ToUtf8(path);
    }
  }
}

TEST(CFileMgrTest, CopiesAndAssignmentsAreHarmless) {
  CFileMgr a;
  CFileMgr b(a);
  // The assignment must return its left side itself, not a copy, so the addresses are compared.
  CFileMgr& same = (b = a);
  EXPECT_EQ(&same, &b);
}

}  // namespace
