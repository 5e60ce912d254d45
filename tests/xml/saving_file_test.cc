// The save layer under every save of the library: a temporary beside the target, renamed over
// it only when complete; in place where no temporary can stand in for the target.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/last_error.h"
#include "platform/unicode.h"
#include "save_checks.h"
#include "scratch_dir.h"

namespace platform {
namespace {

using kxd_test::FolderEntries;
using kxd_test::ReadFile;
using kxd_test::StatOf;

class SavingFileTest : public ::testing::Test {
 protected:
  std::wstring Path(const std::string& leaf) { return scratch_.File(FromUtf8(leaf)); }
  std::string Native(const std::string& leaf) { return ToUtf8(Path(leaf)); }
  // Saves `bytes` to `leaf` and commits; returns what Commit answered.
  bool Save(const std::string& leaf, const std::string& bytes) {
    SavingFile saved;
    if (!saved.Open(Path(leaf))) return false;
    saved.Output().Write(bytes.data(), bytes.size());
    return saved.Commit();
  }
  kxd_test::ScratchDir scratch_;
};

TEST_F(SavingFileTest, OnlyACommitReplacesTheTarget) {
  scratch_.Write(L"a.xml", "old bytes");
  {
    SavingFile saved;
    ASSERT_TRUE(saved.Open(Path("a.xml")));
    EXPECT_FALSE(saved.InPlace());
    ASSERT_TRUE(saved.Output().Write("new", 3));
    EXPECT_EQ(FolderEntries(scratch_.Folder()).size(), 2u);  // the temporary beside it
  }                                                          // abandoned
  EXPECT_EQ(ReadFile(Path("a.xml")), "old bytes");
  {
    SavingFile saved;
    ASSERT_TRUE(saved.Open(Path("a.xml")));
    ASSERT_TRUE(saved.Output().Write("new", 3));
    saved.Abandon();
    EXPECT_FALSE(saved.IsOpen());
  }
  EXPECT_EQ(ReadFile(Path("a.xml")), "old bytes");
  EXPECT_EQ(FolderEntries(scratch_.Folder()), std::vector<std::string>{"a.xml"});
  const ino_t before = StatOf(Path("a.xml")).st_ino;
  EXPECT_TRUE(Save("a.xml", "new"));
  EXPECT_EQ(ReadFile(Path("a.xml")), "new");
  EXPECT_NE(StatOf(Path("a.xml")).st_ino, before);
  EXPECT_EQ(FolderEntries(scratch_.Folder()), std::vector<std::string>{"a.xml"});
}

TEST_F(SavingFileTest, EveryFailureKeepsTheTargetAndRemovesTheTemporary) {
  struct Case {
    FileCall call;
    int error;
  };
  const Case kCases[] = {{FileCall::kWrite, ENOSPC},
                         {FileCall::kSync, EIO},
                         {FileCall::kClose, EIO},
                         {FileCall::kRename, EXDEV}};
  for (const auto& c : kCases) {
    scratch_.Write(L"a.xml", "old bytes");
    SavingFile saved;
    ASSERT_TRUE(saved.Open(Path("a.xml")));
    {
      ScopedFileFailure failure(c.call, c.error);
      saved.Output().Write("new", 3);
      SetLastError(0);
      EXPECT_FALSE(saved.Commit()) << static_cast<int>(c.call);
    }
    EXPECT_EQ(GetLastError(), c.error) << static_cast<int>(c.call);
    EXPECT_EQ(ReadFile(Path("a.xml")), "old bytes") << static_cast<int>(c.call);
    EXPECT_EQ(FolderEntries(scratch_.Folder()), std::vector<std::string>{"a.xml"})
        << static_cast<int>(c.call);
  }
  // A full disk already when the temporary is made: the save fails before the target is
  // touched (in place, its old bytes would be cut first).
  for (const int error : {ENOSPC, EDQUOT}) {
    scratch_.Write(L"a.xml", "old bytes");
    ScopedFileFailure full(FileCall::kMakeTemp, error);
    SavingFile saved;
    SetLastError(0);
    EXPECT_FALSE(saved.Open(Path("a.xml"))) << error;
    EXPECT_EQ(GetLastError(), error);
    EXPECT_EQ(ReadFile(Path("a.xml")), "old bytes") << error;
    EXPECT_EQ(FolderEntries(scratch_.Folder()), std::vector<std::string>{"a.xml"}) << error;
  }
  // A full disk, as a child's file size limit makes it.
  scratch_.Write(L"a.xml", std::string(8192, 'o'));
  const int status = kxd_test::RunInChild([&] {
    kxd_test::LimitFileSize(4096);
    SavingFile saved;
    if (!saved.Open(Path("a.xml"))) return 1;
    const std::string bytes(6000, 'n');
    saved.Output().Write(bytes.data(), bytes.size());
    if (saved.Commit()) return 2;
    return GetLastError() == EFBIG ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(Path("a.xml")), std::string(8192, 'o'));
  EXPECT_EQ(FolderEntries(scratch_.Folder()), std::vector<std::string>{"a.xml"});
}

TEST_F(SavingFileTest, WhatCannotBeOpenedIsNeitherMadeNorChanged) {
  ASSERT_EQ(mkdir(Native("folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("loop2", Native("loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", Native("loop2").c_str()), 0);
  struct Case {
    std::wstring path;
    int error;
  };
  const Case kCases[] = {{Path("no/such/folder.xml"), ENOENT},
                         {Path("folder"), EISDIR},
                         {L"", ENOENT},
                         {Path("loop1"), ELOOP}};
  for (const auto& c : kCases) {
    SavingFile saved;
    SetLastError(0);
    EXPECT_FALSE(saved.Open(c.path)) << ToUtf8(c.path);
    EXPECT_EQ(GetLastError(), c.error) << ToUtf8(c.path);
  }
  {
    ScopedFileFailure failure(FileCall::kOpen, EACCES);
    SavingFile saved;
    EXPECT_FALSE(saved.Open(Path("denied.xml")));
    EXPECT_EQ(GetLastError(), EACCES);
  }
  EXPECT_EQ(FolderEntries(scratch_.Folder()),
            (std::vector<std::string>{"folder", "loop1", "loop2"}));
  EXPECT_TRUE(FolderEntries(Path("folder")).empty());
}

TEST_F(SavingFileTest, ModeOwnerAndLinksAreKept) {
  // A new file gets the mode that opening it for writing would give it.
  {
    File plain;
    ASSERT_TRUE(plain.OpenForWrite(Path("plain.xml")));
  }
  ASSERT_TRUE(Save("new.xml", "x"));
  EXPECT_EQ(StatOf(Path("new.xml")).st_mode & 07777, StatOf(Path("plain.xml")).st_mode & 07777);

  struct Case {
    mode_t mode;
  };
  for (const Case c : {Case{0600}, Case{0640}, Case{0604}, Case{0755}}) {
    ASSERT_EQ(chmod(Native("new.xml").c_str(), c.mode), 0);
    ASSERT_TRUE(Save("new.xml", "y"));
    EXPECT_EQ(StatOf(Path("new.xml")).st_mode & 07777, c.mode);
  }
  if (geteuid() == 0) {
    ASSERT_EQ(chown(Native("new.xml").c_str(), 4242, 4343), 0);
    ASSERT_TRUE(Save("new.xml", "z"));
    EXPECT_EQ(StatOf(Path("new.xml")).st_uid, 4242u);
    EXPECT_EQ(StatOf(Path("new.xml")).st_gid, 4343u);
  }

  // Links: relative, absolute, a chain, and a dangling one, which makes the file it names.
  ASSERT_EQ(mkdir(Native("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("new.xml", Native("relative").c_str()), 0);
  ASSERT_EQ(symlink(Native("relative").c_str(), Native("sub/absolute").c_str()), 0);
  ASSERT_EQ(symlink("../made.xml", Native("sub/dangling").c_str()), 0);
  for (const char* link : {"relative", "sub/absolute"}) {
    ASSERT_TRUE(Save(link, link));
    EXPECT_EQ(ReadFile(Path("new.xml")), link);
    EXPECT_TRUE(S_ISLNK(StatOf(Path(link), true).st_mode)) << link;
  }
  ASSERT_TRUE(Save("sub/dangling", "made"));
  EXPECT_EQ(ReadFile(Path("made.xml")), "made");
  EXPECT_TRUE(S_ISLNK(StatOf(Path("sub/dangling"), true).st_mode));
  EXPECT_EQ(FolderEntries(scratch_.Folder()),
            (std::vector<std::string>{"made.xml", "new.xml", "plain.xml", "relative", "sub"}));
  EXPECT_EQ(FolderEntries(Path("sub")), (std::vector<std::string>{"absolute", "dangling"}));

  // A name without a folder is in the current folder (changed in a child only).
  const int status = kxd_test::RunInChild([&] {
    if (chdir(ToUtf8(scratch_.Folder()).c_str()) != 0) return 1;
    SavingFile saved;
    if (!saved.Open(L"here.xml") || !saved.Output().Write("here", 4)) return 2;
    return saved.Commit() ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(Path("here.xml")), "here");
}

TEST_F(SavingFileTest, InPlaceWhereNoTemporaryCanStandIn) {
  struct Case {
    const char* what;
    bool noTemporary;  // the folder takes no new file
    bool hardLink;
  };
  const Case kCases[] = {{"no temporary can be made", true, false},
                         {"two hard links", false, true}};
  for (const auto& c : kCases) {
    scratch_.Write(L"a.xml", "old bytes, longer than the new");
    if (c.hardLink) {
      ASSERT_EQ(link(Native("a.xml").c_str(), Native("b.xml").c_str()), 0);
    }
    const ino_t inode = StatOf(Path("a.xml")).st_ino;
    SavingFile saved;
    {
      std::optional<ScopedFileFailure> failure;
      if (c.noTemporary) failure.emplace(FileCall::kMakeTemp, EACCES);
      ASSERT_TRUE(saved.Open(Path("a.xml"))) << c.what;
    }
    EXPECT_TRUE(saved.InPlace()) << c.what;
    ASSERT_TRUE(saved.Output().Write("new", 3));
    EXPECT_TRUE(saved.Commit()) << c.what;
    EXPECT_EQ(ReadFile(Path("a.xml")), "new") << c.what;
    EXPECT_EQ(StatOf(Path("a.xml")).st_ino, inode) << c.what;
  }
  EXPECT_EQ(ReadFile(Path("b.xml")), "new");

  // Not a regular file: written as it always was.
  SavingFile device;
  ASSERT_TRUE(device.Open(L"/dev/null"));
  EXPECT_TRUE(device.InPlace());
  ASSERT_TRUE(device.Output().Write("gone", 4));
  EXPECT_TRUE(device.Commit());

  // Names of the system's own that stand for an open file: a pipe, and a file that was
  // deleted while open, are written through the name as they always were; nothing is made.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  {
    SavingFile piped;
    ASSERT_TRUE(piped.Open(FromUtf8("/proc/self/fd/" + std::to_string(ends[1]))));
    EXPECT_TRUE(piped.InPlace());
    ASSERT_TRUE(piped.Output().Write("piped", 5));
    EXPECT_TRUE(piped.Commit());
  }
  char got[8] = {};
  EXPECT_EQ(read(ends[0], got, sizeof got), 5);
  EXPECT_STREQ(got, "piped");
  close(ends[0]);
  close(ends[1]);
  scratch_.Write(L"gone.xml", "old");
  const int open = ::open(Native("gone.xml").c_str(), O_RDONLY);
  ASSERT_GE(open, 0);
  ASSERT_EQ(unlink(Native("gone.xml").c_str()), 0);
  const std::vector<std::string> before = FolderEntries(scratch_.Folder());
  {
    SavingFile deleted;
    ASSERT_TRUE(deleted.Open(FromUtf8("/proc/self/fd/" + std::to_string(open))));
    EXPECT_TRUE(deleted.InPlace());
    ASSERT_TRUE(deleted.Output().Write("new", 3));
    EXPECT_TRUE(deleted.Commit());
  }
  EXPECT_EQ(pread(open, got, sizeof got, 0), 3);
  close(open);
  EXPECT_EQ(FolderEntries(scratch_.Folder()), before);

  // In place, a failed write is reported too.
  SavingFile failing;
  {
    ScopedFileFailure noTemporary(FileCall::kMakeTemp, EACCES);
    ASSERT_TRUE(failing.Open(Path("a.xml")));
  }
  {
    ScopedFileFailure full(FileCall::kWrite, ENOSPC);
    failing.Output().Write("x", 1);
  }
  EXPECT_FALSE(failing.Commit());
  EXPECT_EQ(GetLastError(), ENOSPC);
}

}  // namespace
}  // namespace platform
