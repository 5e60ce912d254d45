// Saving over an existing node file. A save replaces the file only when the whole tree is in
// it: one that fails part-way (a branch deeper than the nesting bound, a host's Serialize that
// throws, a full disk) leaves the previous file byte for byte as it was, and no temporary
// behind. A replaced file keeps its permission bits and owner, and a symbolic link keeps
// naming the file it named; where no temporary can stand in for the file, the save writes it
// in place as before, so that no save that worked stops working.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/archive/archive_exception.hpp>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data_access/archiver_impl.h"
#include "data_access/file_serialization.h"
#include "data_access/host_classes.h"
#include "platform/file.h"
#include "save_checks.h"
#include "scratch_dir.h"

namespace Qarnel::DataAccess {
namespace {

using kxd_test::FolderEntries;
using kxd_test::ReadFile;
using kxd_test::RunInChild;
using kxd_test::StatOf;

constexpr char kOpenFailed[] = "\xCE\xC4\xBC\xFE\xB4\xF2\xBF\xAA\xCA\xA7\xB0\xDC";

// A host node whose Serialize writes its node payload and then refuses to go on.
class Refuser : public Node {
 public:
  static Object* CreateObject() { return new Refuser(); }
  static const ClassMetaInfo m_RefuserClassMetaInfo;
  ClassMetaInfo* GetClassMetaInfo() const override {
    return const_cast<ClassMetaInfo*>(&m_RefuserClassMetaInfo);
  }
  void Serialize(Archiver& ar, unsigned char schema) override {
    Node::Serialize(ar, schema);
    if (!ar.IsLoading()) throw std::runtime_error("the host refuses to save");
  }
};
const ClassMetaInfo Refuser::m_RefuserClassMetaInfo(
    boost::uuids::uuid{{0xd0, 0x0d, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}},
    const_cast<char*>("Refuser"), 1, &Refuser::CreateObject,
    const_cast<ClassMetaInfo*>(&Node::m_NodeClassMetaInfo));

// A project tree of `floors` floors with ten members each, Rooms among them.
std::unique_ptr<Node> Project(int floors, const std::wstring& name) {
  auto root = std::make_unique<Node>();
  root->attribute(L"nodeType", L"Project");
  root->attribute(L"name", name);
  for (int f = 0; f < floors; ++f) {
    Node* floor = new Node();
    floor->attribute(L"nodeType", L"Floor");
    floor->attribute(L"name", L"第" + std::to_wstring(f) + L"层");
    for (int m = 0; m < 10; ++m) {
      Node* member = m % 3 == 0 ? new host::Room() : new Node();
      member->attribute(L"nodeType", m % 2 ? L"Beam" : L"Column");
      member->attribute(L"code", L"KZ-" + std::to_wstring(f * 10 + m));
      floor->appendChild(member);
    }
    root->appendChild(floor);
  }
  return root;
}

class NodeFileSaveTest : public ::testing::Test {
 protected:
  // Saves the project file that the cases save over (about 15 KB) and returns its bytes.
  std::string SaveOriginal() {
    std::unique_ptr<Node> project = Project(28, L"原来的工程");
    files_.StreamToFile(project.get(), path_);
    return ReadFile(path_);
  }
  // Expects the project file to hold `bytes` and to load, and the folder to hold nothing else.
  void ExpectUnchanged(const std::string& bytes, const std::string& what) {
    EXPECT_EQ(ReadFile(path_), bytes) << what;
    EXPECT_EQ(FolderEntries(dir_.Folder()), std::vector<std::string>{"project.kxd"}) << what;
    std::unique_ptr<Node> back(files_.StreamFromFlie(path_));
    ASSERT_NE(back, nullptr) << what;
    EXPECT_EQ(back->attribute(L"name"), L"原来的工程") << what;
  }

  kxd_test::ScratchDir dir_;
  const std::wstring path_ = dir_.File(L"project.kxd");
  FileSerialization files_;
};

TEST_F(NodeFileSaveTest, AFailedSaveLeavesThePreviousFileAsItWas) {
  const std::string original = SaveOriginal();
  ASSERT_GT(original.size(), 14000u);
  ASSERT_LT(original.size(), 17000u);
  struct Case {
    const char* what;
    std::function<void(Node&)> spoil;  // makes the new tree fail to save
    const char* error;
  };
  const Case kCases[] = {
      {"a branch deeper than the nesting bound",
       [](Node& tree) {
         Node* tip = tree.lastChild();
         for (unsigned i = 0; i < ArchiverImpl::kMaxObjectNesting + 10; ++i) {
           Node* next = new Node();
           tip->appendChild(next);
           tip = next;
         }
       },
       "ArchiverImpl::WriteObject nesting too deep"},
      {"a host Serialize that throws",
       [](Node& tree) { tree.childAtIndex(30)->appendChild(new Refuser()); },
       "the host refuses to save"},
  };
  for (const auto& c : kCases) {
    std::unique_ptr<Node> changed = Project(60, L"改过的工程");
    c.spoil(*changed);
    try {
      files_.StreamToFile(changed.get(), path_);
      ADD_FAILURE() << c.what << ": saved";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.error) << c.what;
    }
    ExpectUnchanged(original, c.what);
  }
}

TEST_F(NodeFileSaveTest, AFullDiskLeavesThePreviousFileAsItWas) {
  // The file size limit of a child process stands for a full disk: writes past 4 KB fail.
  const std::string original = SaveOriginal();
  const int status = RunInChild([&] {
    kxd_test::LimitFileSize(4096);
    std::unique_ptr<Node> changed = Project(60, L"改过的工程");
    try {
      files_.StreamToFile(changed.get(), path_);
    } catch (const boost::archive::archive_exception& e) {
      return e.code == boost::archive::archive_exception::output_stream_error ? 0 : 2;
    }
    return 1;  // saved
  });
  EXPECT_EQ(status, 0) << "1: saved; 2: another error";
  ExpectUnchanged(original, "file size limit");
}

TEST_F(NodeFileSaveTest, AReplacedFileKeepsItsModeOwnerAndLinks) {
  SaveOriginal();
  std::unique_ptr<Node> changed = Project(3, L"改过的工程");
  const std::string folder = platform::ToUtf8(dir_.Folder()) + "/";

  ASSERT_EQ(chmod((folder + "project.kxd").c_str(), 0640), 0);
  files_.StreamToFile(changed.get(), path_);
  EXPECT_EQ(StatOf(path_).st_mode & 07777, 0640u);
  if (geteuid() == 0) {
    ASSERT_EQ(chown((folder + "project.kxd").c_str(), 4242, 4343), 0);
    files_.StreamToFile(changed.get(), path_);
    EXPECT_EQ(StatOf(path_).st_uid, 4242u);
    EXPECT_EQ(StatOf(path_).st_gid, 4343u);
  }

  // Saved through links: a relative one beside it, and one in another folder naming that one.
  ASSERT_EQ(mkdir((folder + "elsewhere").c_str(), 0755), 0);
  ASSERT_EQ(symlink("project.kxd", (folder + "link.kxd").c_str()), 0);
  ASSERT_EQ(symlink("../link.kxd", (folder + "elsewhere/far.kxd").c_str()), 0);
  const std::string before = ReadFile(path_);
  for (const wchar_t* through : {L"link.kxd", L"elsewhere/far.kxd"}) {
    std::unique_ptr<Node> tree = Project(2, through);
    files_.StreamToFile(tree.get(), dir_.File(through));
    EXPECT_TRUE(S_ISLNK(StatOf(dir_.File(L"link.kxd"), true).st_mode)) << through;
    EXPECT_TRUE(S_ISLNK(StatOf(dir_.File(L"elsewhere/far.kxd"), true).st_mode)) << through;
    std::unique_ptr<Node> back(files_.StreamFromFlie(path_));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->attribute(L"name"), through);
    EXPECT_EQ(StatOf(path_).st_mode & 07777, 0640u) << through;
  }
  EXPECT_EQ(FolderEntries(dir_.Folder()),
            (std::vector<std::string>{"elsewhere", "link.kxd", "project.kxd"}));
  EXPECT_EQ(FolderEntries(dir_.File(L"elsewhere")), std::vector<std::string>{"far.kxd"});
}

TEST_F(NodeFileSaveTest, WithoutRoomForATemporaryTheFileIsWrittenInPlace) {
  const std::string folder = platform::ToUtf8(dir_.Folder()) + "/";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<void()> save;
  };
  std::unique_ptr<Node> changed = Project(3, L"改过的工程");
  auto save = [&] { files_.StreamToFile(changed.get(), path_); };
  const Case kCases[] = {
      {"no temporary can be made", [] {},
       [&] {
         platform::ScopedFileFailure failure(platform::FileCall::kMakeTemp, EACCES);
         save();
       }},
      {"two hard links",
       [&] {
         ASSERT_EQ(link((folder + "project.kxd").c_str(), (folder + "other.kxd").c_str()), 0);
       },
       save},
  };
  for (const auto& c : kCases) {
    SaveOriginal();
    c.arrange();
    const ino_t inode = StatOf(path_).st_ino;
    c.save();
    EXPECT_EQ(StatOf(path_).st_ino, inode) << c.what;
    std::unique_ptr<Node> back(files_.StreamFromFlie(path_));
    ASSERT_NE(back, nullptr) << c.what;
    EXPECT_EQ(back->attribute(L"name"), L"改过的工程") << c.what;
  }
  EXPECT_EQ(ReadFile(dir_.File(L"other.kxd")), ReadFile(path_));
}

TEST_F(NodeFileSaveTest, PermissionsDecideAsForAnyOtherWrite) {
  // As another user than the files' owner: a folder that takes no new file still lets its
  // writable file be saved (in place), a file of another owner keeps its owner, and a file that
  // may not be written is not replaced.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string folder = platform::ToUtf8(dir_.Folder());
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  struct Case {
    const char* what;
    mode_t folderMode;
    mode_t fileMode;
    bool saves;
  };
  const Case kCases[] = {
      {"a folder that takes no new file", 0755, 0666, true},
      {"a file of another owner", 0777, 0666, true},
      {"a file that may not be written", 0777, 0444, false},
  };
  for (const auto& c : kCases) {
    const std::string original = SaveOriginal();
    ASSERT_EQ(chmod(platform::ToUtf8(path_).c_str(), c.fileMode), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    const int status = RunInChild([&] {
      if (!kxd_test::BecomeNobody()) return 3;
      std::unique_ptr<Node> changed = Project(3, L"改过的工程");
      try {
        files_.StreamToFile(changed.get(), path_);
      } catch (const std::exception& e) {
        return std::string(e.what()) == kOpenFailed ? 1 : 2;
      }
      return 0;
    });
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(status, c.saves ? 0 : 1) << c.what;
    EXPECT_EQ(StatOf(path_).st_uid, 0u) << c.what;
    EXPECT_EQ(StatOf(path_).st_mode & 07777, c.fileMode) << c.what;
    if (c.saves) {
      EXPECT_NE(ReadFile(path_), original) << c.what;
    } else {
      EXPECT_EQ(ReadFile(path_), original) << c.what;
    }
    EXPECT_EQ(FolderEntries(dir_.Folder()), std::vector<std::string>{"project.kxd"}) << c.what;
    ASSERT_EQ(chmod(platform::ToUtf8(path_).c_str(), 0644), 0);
  }
}

}  // namespace
}  // namespace Qarnel::DataAccess
