/*
 * Exercises the file wrapper on real files in a scratch folder: writing, cutting, reading back and
 * the error code left by a failed call. A scoped failure guard makes a chosen call fail without
 * needing a broken disk. The calls answer with a bool and leave the reason in the last error.
 */
#include "platform/file.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/last_error.h"
#include "platform/unicode.h"
#include "scratch_dir.h"

namespace platform {
namespace {

// The test framework builds a new fixture for each test, so the scratch folder member is never
// shared between two of them.
class FileTest : public ::testing::Test {
 protected:
  std::wstring Path(const std::string& leaf) { return scratch_.File(FromUtf8(leaf)); }
  kxd_test::ScratchDir scratch_;
};

TEST_F(FileTest, WriteSeekTruncateAndReadBack) {
  File f;
  ASSERT_TRUE(f.OpenForWrite(Path("文件.xml")));
  ASSERT_TRUE(f.Write("hello world", 11));
  ASSERT_TRUE(f.Close());
  // Reopening for write keeps the bytes until the caller cuts them.
  ASSERT_TRUE(f.OpenForWrite(Path("文件.xml")));
  std::uint64_t size = 0;
  ASSERT_TRUE(f.Size(&size));
  EXPECT_EQ(size, 11u);
  ASSERT_TRUE(f.Seek(0));
  ASSERT_TRUE(f.Write("bye", 3));
  // SetEnd cuts at the current position, here 3. Without it the file would hold "byelo world".
  ASSERT_TRUE(f.SetEnd());
  f.Close();
  ASSERT_TRUE(f.OpenForRead(Path("文件.xml")));
  char buffer[16] = {};
  std::size_t done = 0;
  // Asking for 16 bytes of a 3-byte file succeeds; done tells how many are valid.
  ASSERT_TRUE(f.Read(buffer, sizeof buffer, &done));
  EXPECT_EQ(std::string(buffer, done), "bye");
}

TEST_F(FileTest, FailedOpenRecordsTheError) {
  File f;
  // Cleared first, so that a code left from earlier cannot pass for this one.
  SetLastError(0);
  EXPECT_FALSE(f.OpenForRead(Path("missing.xml")));
  EXPECT_EQ(GetLastError(), ENOENT);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_FALSE(f.OpenForRead(scratch_.Folder()));  // a folder is not a file
  EXPECT_EQ(GetLastError(), EISDIR);
  EXPECT_FALSE(f.OpenForWrite(Path("no/such/folder.xml")));
  EXPECT_EQ(GetLastError(), ENOENT);
}

TEST_F(FileTest, FailureSeamMakesEachCallFail) {
  const FileCall kCalls[] = {FileCall::kSize, FileCall::kSeek,  FileCall::kSetEnd,
                             FileCall::kRead, FileCall::kWrite, FileCall::kClose};
  for (FileCall call : kCalls) {
    File f;
    ASSERT_TRUE(f.OpenForWrite(Path("seam")));
    SetLastError(0);
    bool ok;
    {
      // Armed after the open, which has to succeed, and gone before the checks. The EIO seen below
      // must therefore outlast the guard.
      ScopedFileFailure fail(call, EIO);
      std::uint64_t size;
      std::size_t done;
      char c;
      switch (call) {
        case FileCall::kSize:
          ok = f.Size(&size);
          break;
        case FileCall::kSeek:
          ok = f.Seek(0);
          break;
        case FileCall::kSetEnd:
          ok = f.SetEnd();
          break;
        case FileCall::kRead:
          ok = f.Read(&c, 1, &done);
          break;
        case FileCall::kWrite:
          ok = f.Write("x", 1);
          break;
        // Stands for kClose, the one value in the list without a case of its own.
        default:
          ok = f.Close();
          break;
      }
    }
    EXPECT_FALSE(ok) << static_cast<int>(call);
    EXPECT_EQ(GetLastError(), EIO) << static_cast<int>(call);
  }
  // Tested apart from the loop, because each round there needs an open that works.
  ScopedFileFailure fail(FileCall::kOpen, EACCES);
  File f;
  EXPECT_FALSE(f.OpenForWrite(Path("seam")));
  EXPECT_EQ(GetLastError(), EACCES);
}

}  // namespace
}  // namespace platform
