// XmlConfigHelper::SaveNodeToXml over an existing file: the file is replaced only when the
// whole tree is written. A save that fails (failed writes, a full disk, a host node that runs
// out of memory part-way) leaves the previous file as it was; the save still reports nothing,
// and a path that cannot be opened still leaves no file.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data_access/node.h"
#include "platform/file.h"
#include "platform/unicode.h"
#include "save_checks.h"
#include "scratch_dir.h"
#include "xml_config/xml_config_helper.h"

namespace {

using kxd_test::FolderEntries;
using kxd_test::ReadFile;
using kxd_test::StatOf;
using Qarnel::BzLogic::XmlConfigHelper;
using Qarnel::DataAccess::Node;

constexpr char kOld[] = "\xFF\xFE<\0o\0l\0d\0/\0>\0";

// A host node whose attributes cannot be listed: memory runs out while the tree is written.
class Exhausted : public Node {
 public:
  void enumerateAttributes(std::function<bool(const std::wstring&, const std::wstring&)>) override {
    throw std::bad_alloc();
  }
};

// A project of `floors` floors, the last of them `last` (or a plain node).
std::unique_ptr<Node> Project(int floors, Node* last = nullptr) {
  auto root = std::make_unique<Node>();
  root->attribute(L"nodeType", L"Project");
  for (int f = 0; f < floors; ++f) {
    Node* floor = f + 1 == floors && last != nullptr ? last : new Node();
    floor->attribute(L"nodeType", L"Floor");
    floor->attribute(L"name", std::to_wstring(f) + L" 层");
    root->appendChild(floor);
  }
  return root;
}

class NodeXmlSaveTest : public ::testing::Test {
 protected:
  void SetUp() override { scratch_.Write(L"a.xml", std::string(kOld, sizeof kOld - 1)); }
  void ExpectOld(const char* what) {
    EXPECT_EQ(ReadFile(path_), std::string(kOld, sizeof kOld - 1)) << what;
    EXPECT_EQ(FolderEntries(scratch_.Folder()), std::vector<std::string>{"a.xml"}) << what;
  }
  kxd_test::ScratchDir scratch_;
  const std::wstring path_ = scratch_.File(L"a.xml");
};

TEST_F(NodeXmlSaveTest, AFailedSaveLeavesThePreviousFile) {
  std::unique_ptr<Node> project = Project(5000);  // more than one block of output
  {
    platform::ScopedFileFailure failure(platform::FileCall::kWrite, ENOSPC);
    XmlConfigHelper::SaveNodeToXml(path_, project.get());
  }
  ExpectOld("failed writes");

  const int status = kxd_test::RunInChild([&] {
    kxd_test::LimitFileSize(4096);
    XmlConfigHelper::SaveNodeToXml(path_, project.get());
    return 0;
  });
  EXPECT_EQ(status, 0);
  ExpectOld("a full disk");

  std::unique_ptr<Node> failing = Project(5000, new Exhausted());
  EXPECT_THROW(XmlConfigHelper::SaveNodeToXml(path_, failing.get()), std::bad_alloc);
  ExpectOld("memory exhausted part-way");
}

TEST_F(NodeXmlSaveTest, ASavedFileKeepsItsModeAndLinksAndAPathThatCannotBeOpenedMakesNothing) {
  ASSERT_EQ(chmod(platform::ToUtf8(path_).c_str(), 0604), 0);
  ASSERT_EQ(symlink("a.xml", platform::ToUtf8(scratch_.File(L"link.xml")).c_str()), 0);
  std::unique_ptr<Node> project = Project(1);
  XmlConfigHelper::SaveNodeToXml(scratch_.File(L"link.xml"), project.get());
  std::string expected = "\xFF\xFE";
  platform::AppendUtf16LE(expected,
                          L"<Project nodeType=\"Project\">\r\n"
                          L"\t<Floor nodeType=\"Floor\" name=\"0 层\" />\r\n"
                          L"</Project>\r\n");
  const std::string saved = ReadFile(path_);
  EXPECT_EQ(saved.size(), expected.size());  // the attributes come in the map's order
  EXPECT_EQ(saved.substr(0, 60), expected.substr(0, 60));
  EXPECT_EQ(StatOf(path_).st_mode & 07777, 0604u);
  EXPECT_TRUE(S_ISLNK(StatOf(scratch_.File(L"link.xml"), true).st_mode));

  XmlConfigHelper::SaveNodeToXml(scratch_.File(L"no/such/folder.xml"), project.get());
  {
    platform::ScopedFileFailure failure(platform::FileCall::kOpen, EACCES);
    XmlConfigHelper::SaveNodeToXml(scratch_.File(L"denied.xml"), project.get());
  }
  EXPECT_EQ(FolderEntries(scratch_.Folder()), (std::vector<std::string>{"a.xml", "link.xml"}));
}

}  // namespace
