// A fresh folder under the test temp folder for one test, removed with everything in it when
// the object goes. Shared by every suite that reads and writes real files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/unicode.h"

namespace kxd_test {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = ::testing::TempDir() + "kxd_test_XXXXXX";
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = made ? pattern + "/" : std::string();
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The folder itself, as a wide path without the trailing '/'.
  std::wstring Folder() const { return platform::FromUtf8(path_.substr(0, path_.size() - 1)); }
  // The wide path of `name` inside the folder.
  std::wstring File(const std::wstring& name) const { return platform::FromUtf8(path_) + name; }
  // Writes `bytes` as the whole content of `name` and returns its path.
  std::wstring Write(const std::wstring& name, const std::string& bytes) const {
    std::wstring path = File(name);
    std::ofstream file(platform::ToUtf8(path), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(file.good()) << platform::ToUtf8(path);
    return path;
  }

 private:
  std::string path_;
};

}  // namespace kxd_test
