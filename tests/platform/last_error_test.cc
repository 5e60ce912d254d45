/*
 * Checks that an error number set on one thread reads as 0 on a new thread, and that error numbers
 * turn into the system's message text.
 */
#include "platform/last_error.h"

#include <errno.h>

#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(LastErrorTest, IsPerThread) {
  platform::SetLastError(ENOENT);
  int seen_elsewhere = -1;
  std::thread([&] { seen_elsewhere = platform::GetLastError(); }).join();
  EXPECT_EQ(seen_elsewhere, 0);
  EXPECT_EQ(platform::GetLastError(), ENOENT);
}

TEST(LastErrorTest, TextIsTheSystemsMessage) {
  EXPECT_EQ(platform::ErrorText(ENOENT), L"No such file or directory");
  EXPECT_EQ(platform::ErrorText(0), L"");
}

}  // namespace
