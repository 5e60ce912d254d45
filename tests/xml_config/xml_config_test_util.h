// Helpers shared by the tests of the XML import and configuration readers: a scratch folder
// removed after each test, byte-exact file writing and reading, a hexadecimal form of bytes, a
// one-line dump of a node tree that shows attributes in record order, and random node trees.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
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

// "fffe3c00": two lower-case hexadecimal digits per byte, for comparing files byte for byte.
inline std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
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

// Random node trees of up to 41 nodes and 9 levels: most nodes have a "nodeType" (a name
// that XML accepts), and up to six attributes whose values hold any text but NUL.
class TreeMaker {
 public:
  explicit TreeMaker(unsigned seed) : random_(seed) {}

  std::unique_ptr<Node> Tree() {
    auto root = std::make_unique<Node>();
    Fill(root.get());
    std::vector<std::pair<Node*, int>> open = {{root.get(), 0}};
    int budget = Between(0, 40);
    while (!open.empty() && budget > 0) {
      auto [parent, depth] = open[Between(0, static_cast<int>(open.size()) - 1)];
      auto* child = new Node();
      Fill(child);
      parent->appendChild(child);
      --budget;
      if (depth < 8) open.push_back({child, depth + 1});
    }
    return root;
  }

 private:
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // Names that XML accepts: a name start, then name characters, Chinese among them.
  std::wstring Name() {
    static const std::wstring kStart = L"abcXYZ_:中文楼层构件";
    static const std::wstring kRest = L"abcXYZ_:-.0123456789中文楼层构件";
    std::wstring name(1, kStart[Between(0, static_cast<int>(kStart.size()) - 1)]);
    for (int n = Between(0, 6); n > 0; --n)
      name += kRest[Between(0, static_cast<int>(kRest.size()) - 1)];
    return name;
  }

  // Any text but NUL: markup characters, quotes, blanks, line ends, control characters,
  // Chinese and characters beyond the basic plane.
  std::wstring Value() {
    static const std::wstring kPieces[] = {
        L"&",    L"<",          L">",    L"\"",   L"'",     L" ",   L"\t",    L"\r",
        L"\n",   L"\r\n",       L"\x01", L"\x1F", L"&amp;", L"]]>", L"<!--",  L"中",
        L"钢筋", L"\U0001F600", L"abc",  L"12.5", L"\x7F",  L"é",   L"\xFFFD"};
    std::wstring value;
    for (int n = Between(0, 8); n > 0; --n) value += kPieces[Between(0, std::size(kPieces) - 1)];
    return value;
  }

  void Fill(Node* node) {
    if (Between(0, 3) != 0) node->attribute(L"nodeType", Name());
    for (int n = Between(0, 6); n > 0; --n) node->attribute(Name(), Value());
  }

  std::mt19937 random_;
};

using kxd_test::ScratchDir;

}  // namespace xml_config_test
