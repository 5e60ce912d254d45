// File-system names that are not UTF-8 (here the bytes FF and FE) must name the same folder
// and file after they became wide text: through the temporary folder, the executable's
// folder, CPathMgr and every layer that opens files.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data_access/file_serialization.h"
#include "data_access/node.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/unicode.h"
#include "scratch_dir.h"
#include "utilities/path_mgr.h"
#include "xml/xml_document.h"
#include "xml/xml_element.h"

namespace {

using Qarnel::DataAccess::Node;
using Qarnel::Utilities::CPathMgr;
using Qarnel::Utilities::CXmlDocument;

// A folder name that holds bytes no UTF-8 text has, between valid characters.
const std::string kOddName = "app\xFF\xFE\xE5\x90\x8D";  // "app", FF, FE, "名"

bool MakeFolder(const std::string& bytes) { return ::mkdir(bytes.c_str(), 0700) == 0; }

bool Exists(const std::string& bytes) {
  struct stat st;
  return ::stat(bytes.c_str(), &st) == 0;
}

std::string ReadBytes(const std::string& bytes) {
  std::string out;
  FILE* file = std::fopen(bytes.c_str(), "rb");
  if (file == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  std::fclose(file);
  return out;
}

// The names in a folder, as the file system holds them.
std::vector<std::string> List(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Restores TMPDIR when the test ends.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::string& value) {
    const char* old = getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TMPDIR", value.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (had_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(LosslessPathTest, TempFolderWithOddBytesReachesRealFilesThroughEveryLayer) {
  kxd_test::ScratchDir scratch;
  const std::string root = platform::ToUtf8(scratch.Folder()) + "/" + kOddName;
  ASSERT_TRUE(MakeFolder(root));
  ASSERT_TRUE(MakeFolder(root + "/System"));
  ASSERT_TRUE(MakeFolder(root + "/\xE7\x94\xA8\xE6\x88\xB7\xE5\xB7\xA5\xE7\xA8\x8B"));  // 用户工程

  const ScopedTmpdir tmpdir(root);
  const std::wstring folder = platform::TempFolderPath();
  EXPECT_EQ(folder.back(), L'/');
  const CPathMgr layout(folder);

  // The file layer: write, then read back the same bytes.
  const std::wstring note = layout.GetAppPath(L"note\xDC80.txt");
  {
    platform::File file;
    ASSERT_TRUE(file.OpenForWrite(note));
    ASSERT_TRUE(file.Write("hello", 5));
  }
  EXPECT_EQ(ReadBytes(root + "/note\x80.txt"), "hello");
  {
    platform::File file;
    ASSERT_TRUE(file.OpenForRead(note));
    char back[8];
    std::size_t done = 0;
    ASSERT_TRUE(file.Read(back, sizeof back, &done));
    EXPECT_EQ(std::string(back, done), "hello");
  }

  // XML documents save into the "System" folder and load back.
  const std::wstring setting = layout.GetSystemPath(L"Setting.xml");
  {
    CXmlDocument document;
    document.GetDocumentElement()->SetAttribute(L"name", L"值");
    ASSERT_EQ(document.SaveFile(setting.c_str(), 2), 1);
  }
  EXPECT_NE(ReadBytes(root + "/System/Setting.xml").find("name=\"\xE5\x80\xBC\""),
            std::string::npos);
  {
    CXmlDocument document;
    ASSERT_EQ(document.LoadFile(setting.c_str(), 2), 1);
  }

  // Node files save into the user project folder and load back.
  const std::wstring project = layout.GetUserProjectPath(L"p\xDCFF.dat");
  Node root_node;
  root_node.attribute(L"k", L"v");
  FileSerialization files;
  ASSERT_NO_THROW(files.StreamToFile(&root_node, project));
  EXPECT_TRUE(Exists(root + "/\xE7\x94\xA8\xE6\x88\xB7\xE5\xB7\xA5\xE7\xA8\x8B/p\xFF.dat"));
  std::unique_ptr<Node> back;
  ASSERT_NO_THROW(back.reset(files.StreamFromFlie(project)));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->attribute(L"k"), L"v");

  // Nothing was made beside the folder: its name is exactly the bytes it had.
  const auto names = List(platform::ToUtf8(scratch.Folder()));
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], kOddName);
}

// When this program runs as the child of the test below, it reports its layout before any
// test starts: it checks the folders that CPathMgr gives against the bytes it was told, and
// leaves a file in the backup folder's parent.
constexpr char kChildVariable[] = "KXD_LOSSLESS_EXE_FOLDER";

int ChildCheck(const std::string& expected_folder) {
  const CPathMgr* layout = CPathMgr::GetInstance();
  const std::wstring setting = layout->GetSystemPath(L"Setting.xml");
  platform::File in;
  if (!in.OpenForRead(setting)) return 2;
  // The folder's path is as long as the build tree makes it: read the whole file.
  std::string text;
  char buffer[4096];
  std::size_t done = 0;
  do {
    if (!in.Read(buffer, sizeof buffer, &done)) return 3;
    text.append(buffer, done);
  } while (done != 0);
  if (text != expected_folder) return 3;
  platform::File out;
  if (!out.OpenForWrite(layout->GetBackupPath() + L".txt") || !out.Write("ok", 2)) return 4;
  return 0;
}

[[maybe_unused]] const int kChildRan = [] {
  const char* expected = getenv(kChildVariable);
  if (expected != nullptr) _exit(ChildCheck(expected));
  return 0;
}();

TEST(LosslessPathTest, ExecutableFolderWithOddBytesNamesItsRealFolders) {
  // The program is linked (or copied) into a folder named with odd bytes, below the current
  // folder so that a hard link can reach it.
  std::string parent = "kxd_exe_XXXXXX";
  ASSERT_NE(mkdtemp(parent.data()), nullptr);
  const std::string folder = parent + "/" + kOddName;
  ASSERT_TRUE(MakeFolder(folder));
  ASSERT_TRUE(MakeFolder(folder + "/System"));
  const std::string exe = folder + "/utilities_tests";
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  std::error_code error;
  if (::link(self, exe.c_str()) != 0) {
    std::filesystem::copy_file(self, exe, error);
    ASSERT_FALSE(error) << error.message();
    ::chmod(exe.c_str(), 0700);
  }
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string absolute = std::string(cwd) + "/" + folder + "/";
  {
    FILE* file = std::fopen((folder + "/System/Setting.xml").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(absolute.data(), 1, absolute.size(), file);
    std::fclose(file);
  }

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv(kChildVariable, absolute.c_str(), 1);
    ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no Setting.xml, 3: wrong folder, 4: no backup file";
  EXPECT_EQ(ReadBytes(folder + "/Backup.txt"), "ok");
  std::filesystem::remove_all(parent, error);
}

}  // namespace
