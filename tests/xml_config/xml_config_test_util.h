// Helpers shared by the tests of the XML import and configuration readers: a scratch folder
// removed after each test, byte-exact file writing and reading, and a one-line dump of a node
// tree that shows attributes in record order.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "data_access/node.h"
#include "platform/unicode.h"
#include "scratch_dir.h"

namespace xml_config_test {

using Qarnel::DataAccess::Node;

// Bytes from a list of values 0..255, for the byte-order marks and code-page texts.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

inline std::string Utf8(const std::wstring& text) { return platform::ToUtf8(text); }

// UTF-16LE bytes with the byte-order mark FF FE.
inline std::string Utf16WithBom(const std::wstring& text) {
  std::string out = Bytes({0xFF, 0xFE});
  platform::AppendUtf16LE(out, text);
  return out;
}

inline void WriteBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream file(platform::ToUtf8(path), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << platform::ToUtf8(path);
}

inline std::string ReadBytes(const std::wstring& path) {
  std::ifstream file(platform::ToUtf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline bool FileExists(const std::wstring& path) {
  return std::filesystem::exists(std::filesystem::path(platform::ToUtf8(path)));
}

// "(a=1,b=2(c=3)())": a node's attributes in record order, then its children in order.
inline std::wstring Dump(const Node* node) {
  if (node == nullptr) return L"null";
  std::wstring out = L"(";
  bool first = true;
  for (const auto& record : node->GetAttributeVec()) {
    if (!first) out += L",";
    first = false;
    out += record.name;
    out += L"=";
    out += record.value;
  }
  for (unsigned i = 0; i < node->childCount(); ++i) out += Dump(node->childAtIndex(i));
  return out + L")";
}

using kxd_test::ScratchDir;

}  // namespace xml_config_test
