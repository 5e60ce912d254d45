// CNodeReader's eleven operations over Node trees, and nodesFromPath / nodeFromPath.
#include "query/node_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data_access/node.h"

namespace {

using Qarnel::DataAccess::Node;
using Qarnel::DataAccess::NodeAttribute;
using Qarnel::DataAccess::nodeFromPath;
using Qarnel::DataAccess::nodesFromPath;

// A node whose attribute "secret" may be added and changed but not read through the getter.
class GuardedNode : public Node {
 public:
  // The flags leave out reading, so the setter can store the value while attribute(L"secret")
  // answers an empty string. Every other name keeps the accessibility of the base class.
  AttributeAccessibility attrAccessibility(const std::wstring& name) const override {
    if (name == L"secret") return static_cast<AttributeAccessibility>(Writable | Addable);
    return Node::attrAccessibility(name);
  }
};

// Sets the attributes before linking the child, nodeType ahead of id, so their records lie in that
// order. A null type or id is skipped, and a null parent leaves the node unlinked, as the fixture
// needs for its root.
Node* Add(Node* parent, Node* child, const wchar_t* type, const wchar_t* id) {
  if (type) child->attribute(L"nodeType", type);
  if (id) child->attribute(L"id", id);
  if (parent) parent->appendChild(child);
  return child;
}

// Project(p) > [Floor(f1) > [Unit(u1), Unit(u2)], Floor(f2) > [Unit(u3)]]
class CNodeReaderTest : public ::testing::Test {
 protected:
  CNodeReaderTest() : root_(Add(nullptr, new Node, L"Project", L"p")) {
    f1_ = Add(root_.get(), new Node, L"Floor", L"f1");
    u1_ = Add(f1_, new Node, L"Unit", L"u1");
    // The one guarded node in the tree: its type must be chosen here, because the accessibility
    // rule is a virtual method of the node itself.
    u2_ = Add(f1_, new GuardedNode, L"Unit", L"u2");
    f2_ = Add(root_.get(), new Node, L"Floor", L"f2");
    u3_ = Add(f2_, new Node, L"Unit", L"u3");
    // Added after nodeType and id, so it is the third record of u1_, the one the tests reach as
    // GetAttributeVec()[2].
    u1_->attribute(L"b", L"3");
    u2_->attribute(L"secret", L"s");
  }

  // An attribute handle is the address of its NodeAttribute record. The cast is unchecked, so it
  // must not be given a node handle.
  static const NodeAttribute* Rec(void* h) { return static_cast<const NodeAttribute*>(h); }

  // Holds the topmost node; the raw pointers below lead into its tree and are usable only as long
  // as it lives.
  std::unique_ptr<Node> root_;
  Node *f1_, *u1_, *u2_, *f2_, *u3_;
  CNodeReader reader_;
};

TEST_F(CNodeReaderTest, EveryOperationAnswersNullForANullHandle) {
  EXPECT_EQ(reader_.attr_name(nullptr), nullptr);
  EXPECT_EQ(reader_.attr_value(nullptr), nullptr);
  EXPECT_EQ(reader_.attr_next_sibling(nullptr), nullptr);
  EXPECT_EQ(reader_.node_name(nullptr), nullptr);
  EXPECT_EQ(reader_.node_value(nullptr), nullptr);
  EXPECT_EQ(reader_.node_parent(nullptr), nullptr);
  EXPECT_EQ(reader_.node_root(nullptr), nullptr);
  EXPECT_EQ(reader_.node_first_child(nullptr), nullptr);
  EXPECT_EQ(reader_.node_next_sibling(nullptr), nullptr);
  EXPECT_EQ(reader_.node_first_attr(nullptr), nullptr);
  EXPECT_EQ(reader_.node_find_attr(nullptr, L"id"), nullptr);
}

// The topmost node has no parent and is its own root, while u3_ climbs over f2_ to reach it. A
// leaf has no first child and a last sibling no next one, which is how a walk learns that it has
// ended.
TEST_F(CNodeReaderTest, NavigatesAlongTheTreeLinks) {
  EXPECT_EQ(reader_.node_parent(u2_), f1_);
  EXPECT_EQ(reader_.node_parent(root_.get()), nullptr);
  EXPECT_EQ(reader_.node_root(u3_), root_.get());
  EXPECT_EQ(reader_.node_root(root_.get()), root_.get());
  EXPECT_EQ(reader_.node_first_child(root_.get()), f1_);
  EXPECT_EQ(reader_.node_first_child(u1_), nullptr);
  EXPECT_EQ(reader_.node_next_sibling(f1_), f2_);
  EXPECT_EQ(reader_.node_next_sibling(f2_), nullptr);
  EXPECT_EQ(reader_.node_value(u1_), nullptr);
}

TEST_F(CNodeReaderTest, WalksTheAttributeRecordsInOrder) {
  void* a = reader_.node_first_attr(u1_);
  // The handle must be the address of the stored record itself, not of a copy, since
  // attr_next_sibling starts from it to find the neighbour.
  ASSERT_EQ(a, &u1_->GetAttributeVec()[0]);
  std::vector<std::wstring> seen;
  for (; a; a = reader_.attr_next_sibling(a)) {
    seen.push_back(std::wstring(reader_.attr_name(a)) + L"=" + reader_.attr_value(a));
    // Both sides are pointers, so this compares addresses and not text: the name is handed out
    // without being copied.
    EXPECT_EQ(reader_.attr_name(a), Rec(a)->name);  // the record's own characters
  }
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"nodeType=Unit", L"id=u1", L"b=3"}));
  Node bare;
  EXPECT_EQ(reader_.node_first_attr(&bare), nullptr);
  EXPECT_EQ(reader_.node_find_attr(&bare, L"id"), nullptr);
}

TEST_F(CNodeReaderTest, NamesComeFromNodeTypeCompareExactly) {
  // The three nodes separate a missing nodeType, which gives null, from an empty one, which gives
  // an empty string. The third has the right letters in the wrong case and must count as missing.
  Node none, empty, cased;
  empty.attribute(L"nodeType", L"");
  cased.attribute(L"NodeType", L"Unit");
  cased.attribute(L"nodetype", L"Unit");
  EXPECT_EQ(reader_.node_name(&none), nullptr);
  ASSERT_NE(reader_.node_name(&empty), nullptr);
  EXPECT_EQ(std::wstring(reader_.node_name(&empty)), L"");
  EXPECT_EQ(reader_.node_name(&cased), nullptr);
  EXPECT_EQ(std::wstring(reader_.node_name(u1_)), L"Unit");
  EXPECT_EQ(reader_.node_find_attr(u1_, L"B"), nullptr);
  EXPECT_EQ(reader_.node_find_attr(u1_, L"b"), &u1_->GetAttributeVec()[2]);
}

TEST_F(CNodeReaderTest, ReportsAttributesTheGetterHides) {
  // The precondition of the test: if the getter did show the value, the checks below would prove
  // nothing about hidden attributes.
  ASSERT_EQ(u2_->attribute(L"secret"), L"");
  void* a = reader_.node_find_attr(u2_, L"secret");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::wstring(reader_.attr_value(a)), L"s");
  // The record must turn up in the sibling chain as well as in the lookup by name, as the two are
  // separate operations of the reader.
  bool along_chain = false;
  for (void* r = reader_.node_first_attr(u2_); r; r = reader_.attr_next_sibling(r)) {
    along_chain |= std::wstring(reader_.attr_name(r)) == L"secret";
  }
  EXPECT_TRUE(along_chain);
  EXPECT_EQ(nodeFromPath(L"//*[@secret='s']", root_.get()), u2_);
}

TEST_F(CNodeReaderTest, CopiesShareNothing) {
  CNodeReader copy(reader_);
  CNodeReader assigned;
  assigned = copy;
  EXPECT_EQ(assigned.node_root(u3_), root_.get());
  // Calls through the base class, as the engine does, to show that a copy still dispatches to the
  // node implementation.
  xpath::wrapper_reader* base = &copy;
  EXPECT_EQ(std::wstring(base->node_name(f2_)), L"Floor");
}

TEST_F(CNodeReaderTest, NodesFromPathAppendsInDocumentOrder) {
  struct Case {
    const wchar_t* path;
    Node* context;
    std::vector<Node*> expected;
  };
  const Case kCases[] = {
      {L"//Unit", root_.get(), {u1_, u2_, u3_}},
      {L"/Project", u3_, {root_.get()}},
      {L"/Project/Floor[2]/Unit[last()]", u1_, {u3_}},
      {L"../../*", u1_, {f1_, f2_}},
      {L"//Unit[@b='3'] | //Floor", root_.get(), {f1_, u1_, f2_}},
      {L"//@id | /", root_.get(), {}},  // attributes and the root carry no node
      {L"//Room", root_.get(), {}},
      {L"*", nullptr, {}},
  };
  for (const auto& c : kCases) {
    // The list starts with two equal entries to show that results are appended and never merged
    // with what is there: //Unit leaves u3, u3, u1, u2, u3.
    std::vector<Node*> out{u3_, u3_};
    nodesFromPath(c.path, c.context, out);
    std::vector<Node*> expected{u3_, u3_};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(out, expected) << testing::PrintToString(std::wstring(c.path));
  }
}

// The first selected item that is a node: always the first of nodesFromPath, also where the
// first item in document order is the root above the topmost node or an attribute.
TEST_F(CNodeReaderTest, NodeFromPathAnswersTheFirstNodeOfNodesFromPath) {
  struct Case {
    const wchar_t* path;
    Node* context;
    Node* expected;
  };
  // From u3_, preceding::Unit answers u1_ although u2_ is nearer, because document order decides.
  // In the last case [1] keeps just the root, which carries no node, so f1_ from the second
  // operand is the answer.
  const Case kCases[] = {
      {L"//Unit", root_.get(), u1_},     {L"preceding::Unit", u3_, u1_},
      {L"//Room", root_.get(), nullptr}, {L"//@id", root_.get(), nullptr},
      {L"/", root_.get(), nullptr},      {L"/ | //Floor", root_.get(), f1_},
      {L"/ | //Unit[@b]", u3_, u1_},     {L"//@id | //Unit[2]", root_.get(), u2_},
      {L"(/ | //@*)[1] | ..", u1_, f1_},
  };
  for (const Case& c : kCases) {
    std::vector<Node*> all;
    nodesFromPath(c.path, c.context, all);
    EXPECT_EQ(nodeFromPath(c.path, c.context), c.expected)
        << testing::PrintToString(std::wstring(c.path));
    EXPECT_EQ(all.empty() ? nullptr : all.front(), c.expected)
        << testing::PrintToString(std::wstring(c.path));
  }
}

// Walks whose cost grew with the square of the depth take time in proportion to the tree.
TEST(NodesFromPathDeepTest, AChainOfOneHundredThousandNodesIsQueriedInOneWalk) {
  // The links below the root, so the chain has 100001 nodes. Every node but the root is a
  // descendant and every node but the leaf an ancestor, hence 100000 for both; without siblings,
  // following and preceding stay empty.
  const int kDepth = 100000;
  auto root = std::make_unique<Node>();
  root->attribute(L"nodeType", L"a");
  Node* leaf = root.get();
  for (int i = 0; i < kDepth; ++i) {
    Node* child = new Node;
    child->attribute(L"nodeType", L"a");
    leaf->appendChild(child);
    leaf = child;
  }
  struct Case {
    const wchar_t* path;
    size_t count;
    Node* first;
  };
  const Case kCases[] = {
      {L"//*//*", kDepth, root->firstChild()},  {L"//*/descendant::*", kDepth, root->firstChild()},
      {L"//*/following::*", 0, nullptr},        {L"//*/preceding::*", 0, nullptr},
      {L"//*/ancestor::*", kDepth, root.get()}, {L"//*//*[1]", kDepth, root->firstChild()},
  };
  for (const Case& c : kCases) {
    std::vector<Node*> out;
    nodesFromPath(c.path, root.get(), out);
    EXPECT_EQ(out.size(), c.count) << testing::PrintToString(std::wstring(c.path));
    EXPECT_EQ(out.empty() ? nullptr : out.front(), c.first)
        << testing::PrintToString(std::wstring(c.path));
  }
  // Taken apart from the bottom, so that no destructor recurses through the whole depth.
  while (leaf != root.get()) {
    // The parent must be read before deleteChild, since leaf is gone afterwards.
    Node* up = leaf->parent();
    up->deleteChild(leaf);
    leaf = up;
  }
}

// The texts fail for different reasons: a syntax error, a number where nodes are needed, an unset
// variable and an unknown function. The list still holds just f1_, so nothing is appended before a
// failure.
TEST_F(CNodeReaderTest, EngineErrorsReachTheCallerAndLeaveTheListAlone) {
  std::vector<Node*> out{f1_};
  EXPECT_THROW(nodesFromPath(L"//Unit[", root_.get(), out), xpath::xpath_exception);
  EXPECT_THROW(nodesFromPath(L"count(//Unit)", root_.get(), out), xpath::xpath_exception);
  EXPECT_THROW(nodesFromPath(L"//Unit[$v]", root_.get(), out), xpath::xpath_exception);
  EXPECT_EQ(out, std::vector<Node*>{f1_});
  EXPECT_THROW(nodeFromPath(L"nosuch()", root_.get()), std::exception);
}

}  // namespace

TEST(NodesFromPathWorkLimitTest, TheHostSetsTheLimitOfEveryLaterCall) {
  // 1 + 300 nodes: a walk from every node costs about 90,000 units, a walk once 300.
  auto root = std::make_unique<Node>();
  root->attribute(L"nodeType", L"R");
  for (int i = 0; i < 300; ++i) Add(root.get(), new Node, L"U", nullptr);
  const std::wstring kQuadratic = L"//U[count(//U) > 1]", kLinear = L"//U";
  struct Case {
    unsigned long long units, per_node;
    const wchar_t* path;
    bool answered;
  };
  const Case kCases[] = {
      {xpath::querier::kDefaultWorkLimit, xpath::querier::kDefaultWorkPerNode, kQuadratic.c_str(),
       true},
      {1000, xpath::querier::kDefaultWorkPerNode, kQuadratic.c_str(), false},
      {1000, xpath::querier::kDefaultWorkPerNode, kLinear.c_str(), true},
      {100, 0, kLinear.c_str(), false},
      {1000, 1000, kQuadratic.c_str(), true},
  };
  EXPECT_EQ(Qarnel::DataAccess::xpathWorkLimit(), xpath::querier::kDefaultWorkLimit);
  EXPECT_EQ(Qarnel::DataAccess::xpathWorkPerNode(), xpath::querier::kDefaultWorkPerNode);
  for (const Case& c : kCases) {
    Qarnel::DataAccess::setXPathWorkLimit(c.units);
    Qarnel::DataAccess::setXPathWorkPerNode(c.per_node);
    EXPECT_EQ(Qarnel::DataAccess::xpathWorkLimit(), c.units);
    EXPECT_EQ(Qarnel::DataAccess::xpathWorkPerNode(), c.per_node);
    const std::string what = std::to_string(c.units) + " " + std::to_string(c.per_node) + " " +
                             testing::PrintToString(std::wstring(c.path));
    std::vector<Node*> out;
    if (c.answered) {
      nodesFromPath(c.path, root.get(), out);
      EXPECT_EQ(out.size(), 300u) << what;
      EXPECT_EQ(nodeFromPath(c.path, root.get()), root->firstChild()) << what;
    } else {
      EXPECT_THROW(nodesFromPath(c.path, root.get(), out), xpath::xpath_exception) << what;
      EXPECT_THROW(nodeFromPath(c.path, root.get()), xpath::xpath_exception) << what;
      EXPECT_TRUE(out.empty()) << what;
    }
  }
  Qarnel::DataAccess::setXPathWorkLimit(xpath::querier::kDefaultWorkLimit);
  Qarnel::DataAccess::setXPathWorkPerNode(xpath::querier::kDefaultWorkPerNode);
}
