/*
 * Checks helpers that ask the system about paths, the temporary folder, the last error, new guids
 * and shell icons. Folder texts come back with their closing slash, so a file name can be appended
 * directly. Where the answer depends on the machine, the tests check its shape instead of a fixed
 * text.
 */
#include "utilities/windows_helpers.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/last_error.h"

namespace {

using namespace Qarnel::Utilities;  // NOLINT: the helpers under test

TEST(WindowsHelpersTest, FolderOfPathCutsAfterTheLastSlash) {
  struct Case {
    const wchar_t* path;
    const wchar_t* folder;
  };
  const Case kCases[] = {
      {L"/opt/apps/tool/host", L"/opt/apps/tool/"},
      {L"/host", L"/"},
      {L"/opt/工具/主程序", L"/opt/工具/"},
      {L"/opt/a\\b/c:d", L"/opt/a\\b/"},  // '\' and ':' are file-name characters here
      {L"/opt/app/", L"/opt/app/"},
      {L"host", L""},
      {L"", L""},
  };
  for (const auto& c : kCases) EXPECT_EQ(FolderOfPath(c.path), c.folder) << c.path;
}

TEST(WindowsHelpersTest, ExeFolderIsTheRunningProgramsFolder) {
  const CString folder = GetExeFolder();
  // A null module stands for the running program itself, whose folder is compared with its full
  // path.
  const CString path = GetModulePath(nullptr);
  ASSERT_FALSE(folder.IsEmpty());
  EXPECT_EQ(folder.GetAt(folder.GetLength() - 1), L'/');
  EXPECT_EQ(path.Left(folder.GetLength()), folder);
  // With the check above, this shows that the cut is at the last slash: the folder is a prefix of
  // the path and no slash follows it.
  EXPECT_EQ(path.Mid(folder.GetLength()).Find(L'/'), -1);
  // Ties the test to the name of its own program, so renaming the test binary means changing this
  // text.
  EXPECT_NE(path.Find(L"utilities_tests"), -1);
}

TEST(WindowsHelpersTest, TempFolderEndsWithSlash) {
  const CString temp = GetTempFolder();
  ASSERT_FALSE(temp.IsEmpty());
  EXPECT_EQ(temp.GetAt(temp.GetLength() - 1), L'/');
}

TEST(WindowsHelpersTest, LastErrorTextIsTheSystemsTextForTheThreadsLastError) {
  // The code is set right before each call, because any system call in between could replace it.
  platform::SetLastError(ENOENT);
  EXPECT_EQ(GetLastErrorText(), L"No such file or directory");
  platform::SetLastError(EACCES);
  EXPECT_EQ(GetLastErrorText(), L"Permission denied");
  platform::SetLastError(0);
  EXPECT_EQ(GetLastErrorText(), L"");
}

TEST(WindowsHelpersTest, GuidTextsAreBracedUpperCaseAndNew) {
  std::set<std::wstring> seen;
  for (int i = 0; i < 20; ++i) {
    const CString text = NewGuidText();
    // 32 hex digits, 4 hyphens and 2 braces make 38. StringToUuid refuses this braced form.
    ASSERT_EQ(text.GetLength(), 38) << text.GetString();
    for (int k = 0; k < 38; ++k) {
      const wchar_t c = text.GetAt(k);
      if (k == 0) {
        EXPECT_EQ(c, L'{');
      } else if (k == 37) {
        EXPECT_EQ(c, L'}');
      } else if (k == 9 || k == 14 || k == 19 || k == 24) {
        EXPECT_EQ(c, L'-') << text.GetString();
      } else {
        EXPECT_TRUE((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F')) << text.GetString();
      }
    }
    EXPECT_EQ(text.GetAt(15), L'4');  // version 4: random
    seen.insert(text.GetString());
  }
  // The set drops duplicates, so a size of 20 means that all 20 texts differ.
  EXPECT_EQ(seen.size(), 20u);
}

TEST(WindowsHelpersTest, ThereAreNoShellIcons) {
  // Callers must be ready for a null icon.
  EXPECT_EQ(ExtractShellIcon(0), nullptr);
  EXPECT_EQ(ExtractShellIcon(42), nullptr);
}

}  // namespace
