// Property: random node trees saved with SaveNodeToXml and imported with ImportXmlFile come
// back with the same shape and the same attributes, "nodeType" included.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data_access/node.h"
#include "xml_config/file_mgr.h"
#include "xml_config/xml_config_helper.h"
#include "xml_config/xml_config_test_util.h"

using Qarnel::BzLogic::XmlConfigHelper;
using Qarnel::DataAccess::Node;
using xml_config_test::ScratchDir;
using xml_config_test::TreeMaker;

namespace {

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
