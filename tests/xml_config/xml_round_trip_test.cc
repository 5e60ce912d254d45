// Property: random node trees saved with SaveNodeToXml and imported with ImportXmlFile come
// back with the same shape and the same attributes, "nodeType" included.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data_access/node.h"
#include "xml_config/file_mgr.h"
#include "xml_config/xml_config_helper.h"
#include "xml_config/xml_config_test_util.h"

using Qarnel::BzLogic::XmlConfigHelper;
using Qarnel::DataAccess::Node;
using xml_config_test::ScratchDir;

namespace {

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

// Empty when equal; otherwise where the trees first differ.
std::string Difference(const Node* expected, const Node* actual, const std::string& where) {
  if (expected->GetNodeAttributes() != actual->GetNodeAttributes()) {
    return where + ": attributes " + platform::ToUtf8(xml_config_test::Dump(actual));
  }
  if (expected->childCount() != actual->childCount()) {
    return where + ": " + std::to_string(actual->childCount()) + " children, expected " +
           std::to_string(expected->childCount());
  }
  for (unsigned i = 0; i < expected->childCount(); ++i) {
    std::string found = Difference(expected->childAtIndex(i), actual->childAtIndex(i),
                                   where + "/" + std::to_string(i));
    if (!found.empty()) return found;
  }
  return "";
}

TEST(XmlRoundTripTest, SavedTreesImportWithTheirShapeAndAttributes) {
  ScratchDir dir;
  const std::wstring path = dir.File(L"round.xml");
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::unique_ptr<Node> tree = TreeMaker(seed).Tree();
    XmlConfigHelper::SaveNodeToXml(path, tree.get());
    std::unique_ptr<Node> back(CFileMgr().ImportXmlFile(path));
    ASSERT_NE(back, nullptr) << "seed " << seed;
    EXPECT_EQ(Difference(tree.get(), back.get(), "root"), "") << "seed " << seed;
  }
}

}  // namespace
