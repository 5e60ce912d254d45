/*
 * Checks what the platform layer reports about the running process: the file behind an address,
 * the temporary folder named by TMPDIR, and fresh GUID bytes. The folder tests change the process
 * environment, so they run in a fixture that puts TMPDIR back.
 */
#include "platform/system.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <set>
#include <string>

namespace {

TEST(SystemTest, ExecutablePathNamesThisTestProgram) {
  const std::wstring path = platform::ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), L'/');
  EXPECT_NE(path.find(L"platform_tests"), std::wstring::npos);
  EXPECT_EQ(platform::ModuleFilePath(nullptr), path);
  // An address inside this program names the same file.
  static const int kInsideThisProgram = 0;
  EXPECT_EQ(platform::ModuleFilePath(&kInsideThisProgram), path);
  // An address in a shared library names that library's file.
  const std::wstring libc = platform::ModuleFilePath(reinterpret_cast<platform::HMODULE>(&printf));
  EXPECT_EQ(libc.front(), L'/');
  EXPECT_NE(libc.find(L".so"), std::wstring::npos) << libc;  // libc, or a sanitizer's stand-in
  int on_the_stack = 0;
  // The stack belongs to no loaded file, so the answer is empty text and not the program's path.
  EXPECT_EQ(platform::ModuleFilePath(&on_the_stack), L"");
}

// Restores TMPDIR when the test ends.
class TempDirTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TMPDIR");
    had_ = old != nullptr;
    // Copied into a string, because a later setenv or unsetenv may invalidate what getenv
    // returned.
    if (had_) old_ = old;
  }
  void TearDown() override {
    if (had_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  // Tells an unset TMPDIR from an empty one, which old_ alone could not.
  bool had_ = false;
  std::string old_;
};

TEST_F(TempDirTest, ComesFromTmpdirOrTmpAndEndsWithSlash) {
  struct Case {
    const char* tmpdir;  // null: unset
    const wchar_t* expected;
  };
  // Unset and empty both fall back to /tmp/. A slash is added just where it is missing, and bytes
  // that are not UTF-8 arrive as escapes.
  const Case kCases[] = {{nullptr, L"/tmp/"},
                         {"", L"/tmp/"},
                         {"/var/tmp", L"/var/tmp/"},
                         {"/scratch/", L"/scratch/"},
                         {"/tmp/\xE4\xB8\xAD", L"/tmp/中/"},
                         {"/tmp/\xFF\xD6\xD0", L"/tmp/\xDCFF\xDCD6\xDCD0/"}};
  for (const auto& c : kCases) {
    if (c.tmpdir == nullptr) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", c.tmpdir, 1);
    }
    EXPECT_EQ(platform::TempFolderPath(), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

TEST(SystemTest, GuidBytesAreRandomVersion4) {
  std::set<std::array<std::uint8_t, 16>> seen;
  for (int i = 0; i < 50; ++i) {
    std::array<std::uint8_t, 16> bytes{};
    ASSERT_TRUE(platform::NewGuidBytes(bytes));
    // The high half of byte 6 holds the version, 4. The top two bits of byte 8 are binary 10, so
    // that byte lies between 0x80 and 0xBF.
    EXPECT_EQ(bytes[6] >> 4, 4);
    EXPECT_EQ(bytes[8] >> 6, 2);
    seen.insert(bytes);
  }
  // A set drops duplicates, so 50 entries mean that no two results were equal.
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
