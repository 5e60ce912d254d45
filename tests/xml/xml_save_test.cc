// CXmlDocument::SaveFile over an existing file: the file is replaced only when the whole
// document is written. A save whose writes fail keeps the previous file (and answers 1, as a
// failed write never was reported); the results of the save stay as they were: 0 and no file
// for a path that cannot be opened; 0 for an unknown save type, which keeps the file too.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/unicode.h"
#include "save_checks.h"
#include "scratch_dir.h"
#include "xml/xml_document.h"

namespace Qarnel::Utilities {
namespace {

using kxd_test::FolderEntries;
using kxd_test::ReadFile;
using kxd_test::StatOf;

constexpr char kOld[] = "<old>the previous file</old>";

class XmlSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(doc_.LoadXml(L"<project name=\"新\"><floor/><floor/></project>"), 1);
    scratch_.Write(L"a.xml", kOld);
  }
  kxd_test::ScratchDir scratch_;
  const std::wstring path_ = scratch_.File(L"a.xml");
  CXmlDocument doc_;
};

TEST_F(XmlSaveTest, AFailedSaveKeepsThePreviousFile) {
  struct Case {
    const char* what;
    platform::FileCall call;
    int error;
  };
  const Case kCases[] = {{"a failed write", platform::FileCall::kWrite, ENOSPC},
                         {"a failed flush to the disk", platform::FileCall::kSync, EIO},
                         {"a failed rename", platform::FileCall::kRename, EXDEV}};
  for (const auto& c : kCases) {
    for (int type : {0, 2, 3}) {
      platform::ScopedFileFailure failure(c.call, c.error);
      EXPECT_EQ(doc_.SaveFile(path_.c_str(), type), 1) << c.what << " type " << type;
      EXPECT_EQ(ReadFile(path_), kOld) << c.what << " type " << type;
    }
  }
  const int status = kxd_test::RunInChild([&] {
    kxd_test::LimitFileSize(16);
    return doc_.SaveFile(path_.c_str(), 0) == 1 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(path_), kOld);
  EXPECT_EQ(FolderEntries(scratch_.Folder()), std::vector<std::string>{"a.xml"});
  EXPECT_STREQ(doc_.GetErrorText(), L"");
}

TEST_F(XmlSaveTest, ResultsStayAsTheyWereAndTheFileKeepsItsModeAndLinks) {
  ASSERT_EQ(chmod(platform::ToUtf8(path_).c_str(), 0640), 0);
  ASSERT_EQ(symlink("a.xml", platform::ToUtf8(scratch_.File(L"link.xml")).c_str()), 0);
  EXPECT_EQ(doc_.SaveFile(scratch_.File(L"link.xml").c_str(), 2), 1);
  EXPECT_EQ(ReadFile(path_),
            "\xEF\xBB\xBF<project name=\"\xE6\x96\xB0\">\r\n\t<floor />\r\n"
            "\t<floor />\r\n</project>\r\n");
  EXPECT_EQ(StatOf(path_).st_mode & 07777, 0640u);
  EXPECT_TRUE(S_ISLNK(StatOf(scratch_.File(L"link.xml"), true).st_mode));

  // An unknown type fails and keeps the file; a path that cannot be opened makes nothing.
  const std::string saved = ReadFile(path_);
  EXPECT_EQ(doc_.SaveFile(path_.c_str(), 1), 0);
  EXPECT_EQ(ReadFile(path_), saved);
  EXPECT_EQ(StatOf(path_).st_mode & 07777, 0640u);
  EXPECT_EQ(doc_.SaveFile(scratch_.File(L"no/such/folder.xml").c_str(), 0), 0);
  {
    platform::ScopedFileFailure failure(platform::FileCall::kOpen, EACCES);
    EXPECT_EQ(doc_.SaveFile(scratch_.File(L"denied.xml").c_str(), 0), 0);
  }
  // Where no temporary can be made beside it, the file is written in place.
  const ino_t inode = StatOf(path_).st_ino;
  {
    platform::ScopedFileFailure failure(platform::FileCall::kMakeTemp, EACCES);
    EXPECT_EQ(doc_.SaveFile(path_.c_str(), 3), 1);
  }
  EXPECT_EQ(StatOf(path_).st_ino, inode);
  EXPECT_EQ(ReadFile(path_),
            "<project name=\"\xD0\xC2\">\r\n\t<floor />\r\n\t<floor />\r\n</project>\r\n");
  EXPECT_EQ(FolderEntries(scratch_.Folder()), (std::vector<std::string>{"a.xml", "link.xml"}));
  EXPECT_STREQ(doc_.GetErrorText(), L"");
}

}  // namespace
}  // namespace Qarnel::Utilities
