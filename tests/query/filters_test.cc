/*
 * Checks the single-step filters: the axis kinds, which lead from a node to its relatives, and the
 * class and predicate tests, which pass on or drop the node they receive. A filter hands its
 * candidates to the follower linked with nextFilter, or appends them to the output when it has
 * none, and stops once the output holds as many entries as the limit. Most tests compare ids in
 * output order, so traversal order is part of what is checked. A subclass shows that a host can
 * steer the descendants walk by overriding doFilter.
 */
#include "query/filters.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "test_classes.h"
#include "tree_builder.h"

namespace {

using namespace Qarnel::DataAccess;
using query_test::BuildTree;
using query_test::Find;
using query_test::Ids;

using Make = std::function<std::shared_ptr<NodeFilter>()>;

// Gives a factory and not a filter, so that each use starts with an empty result set. With a
// shared filter, nodes recorded by one direct doFilter call would be missing from the next.
template <class Kind>
Make Maker() {
  return [] { return std::make_shared<Kind>(); };
}

class FiltersTest : public ::testing::Test {
 protected:
  // Runs `filter` alone (it is its own chain end) from the node `from`.
  std::wstring Run(const std::shared_ptr<NodeFilter>& filter, const wchar_t* from,
                   unsigned limit = NodeFilter::kNoLimit) {
    std::vector<Node*> out;
    // doFilter answers how many nodes it appended, which equals the output's size here because the
    // output starts empty.
    unsigned answered = filter->doFilter(Find(r_, from), filter->next, limit, out);
    EXPECT_EQ(answered, out.size()) << from;
    return Ids(out);
  }

  std::unique_ptr<Node> tree_ = BuildTree(L"r(a(a1 a2(x)) b c(c1))");
  Node* r_ = tree_.get();
};

TEST_F(FiltersTest, AxisKindsProduceTheirCandidatesInOrder) {
  struct Case {
    const char* kind;
    Make make;
    const wchar_t* from;
    unsigned limit;
    const wchar_t* expected;
  };
  const unsigned kAll = NodeFilter::kNoLimit;
  // The siblings kind includes the node itself and starts at the first sibling, so from c with
  // limit 1 it gives a. Preceding siblings and ancestors come nearest first. Descendants come
  // parent before children, so limit 4 from r ends inside the subtree of a, at x. A root counts as
  // its own only sibling.
  const Case kCases[] = {
      {"children", Maker<ChildrenFilter>(), L"r", kAll, L"a b c"},
      {"children", Maker<ChildrenFilter>(), L"r", 2, L"a b"},
      {"children", Maker<ChildrenFilter>(), L"b", kAll, L""},
      {"parent", Maker<ParentFilter>(), L"a2", kAll, L"a"},
      {"parent", Maker<ParentFilter>(), L"r", kAll, L""},
      {"siblings", Maker<SiblingAndSelfFilter>(), L"b", kAll, L"a b c"},
      {"siblings", Maker<SiblingAndSelfFilter>(), L"c", 1, L"a"},
      {"siblings", Maker<SiblingAndSelfFilter>(), L"r", kAll, L"r"},
      {"following", Maker<FollowingSiblingsFilter>(), L"a", kAll, L"b c"},
      {"following", Maker<FollowingSiblingsFilter>(), L"c", kAll, L""},
      {"preceeding", Maker<PreceedingSiblingsFilter>(), L"c", kAll, L"b a"},
      {"preceeding", Maker<PreceedingSiblingsFilter>(), L"a", kAll, L""},
      {"descendants", Maker<DecendentsFilter>(), L"r", kAll, L"a a1 a2 x b c c1"},
      {"descendants", Maker<DecendentsFilter>(), L"r", 2, L"a a1"},
      {"descendants", Maker<DecendentsFilter>(), L"r", 4, L"a a1 a2 x"},
      {"descendants", Maker<DecendentsFilter>(), L"a", kAll, L"a1 a2 x"},
      {"descendants", Maker<DecendentsFilter>(), L"x", kAll, L""},
      {"ancestors", Maker<AncestorFilter>(), L"x", kAll, L"a2 a r"},
      {"ancestors", Maker<AncestorFilter>(), L"r", kAll, L""},
      {"self", Maker<SelfFilter>(), L"b", kAll, L"b"},
      {"self", Maker<SelfFilter>(), L"r", kAll, L"r"},
      {"ancestor-or-self", Maker<AncestorOrSelfFilter>(), L"a1", kAll, L"a1 a r"},
      {"ancestor-or-self", Maker<AncestorOrSelfFilter>(), L"a1", 2, L"a1 a"},
      {"ancestor-or-self", Maker<AncestorOrSelfFilter>(), L"r", kAll, L"r"},
      {"root", Maker<RootFilter>(), L"x", kAll, L"r"},
      {"root", Maker<RootFilter>(), L"r", kAll, L"r"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Run(c.make(), c.from, c.limit), c.expected)
        << c.kind << " from " << c.from << " limit " << c.limit;
    // Limit 0, or an output that already holds the limit, stops every kind at once.
    EXPECT_EQ(Run(c.make(), c.from, 0), L"") << c.kind;
    // A fresh filter again, so that an empty answer can come just from the full output and not
    // from nodes recorded earlier.
    std::shared_ptr<NodeFilter> f = c.make();
    // The null entries are mere filler: the limit counts entries, whatever they hold.
    std::vector<Node*> out(3, nullptr);
    EXPECT_EQ(f->doFilter(Find(r_, c.from), f->next, 3, out), 0u) << c.kind;
    EXPECT_EQ(out.size(), 3u) << c.kind;
  }
}

TEST_F(FiltersTest, SiblingsWithoutParentFollowTheNodesOwnSiblingChain) {
  // Detached nodes linked only by the plain sibling setters.
  Node x, y, z;
  x.attribute(L"id", L"x");
  y.attribute(L"id", L"y");
  z.attribute(L"id", L"z");
  // Both directions are linked, because from z the filter has to go back to x before it can list
  // the nodes forwards.
  x.nextSibling(&y);
  y.previousSibling(&x);
  y.nextSibling(&z);
  z.previousSibling(&y);
  SiblingAndSelfFilter f;
  std::vector<Node*> out;
  f.filter(&z, NodeFilter::kNoLimit, out);
  EXPECT_EQ(Ids(out), L"x y z");
}

TEST_F(FiltersTest, DescendantsOfAVeryDeepTreeDoNotExhaustTheStack) {
  // Deep enough that one nested call per level would be likely to run out of stack.
  const int kDepth = 200000;
  auto top = std::make_unique<Node>();
  Node* leaf = top.get();
  for (int i = 0; i < kDepth; ++i) {
    Node* child = new Node();
    leaf->appendChild(child);
    leaf = child;
  }
  DecendentsFilter f;
  std::vector<Node*> out;
  f.filter(top.get(), NodeFilter::kNoLimit, out);
  // The start node is not its own descendant, so the count is the number of nodes added below it.
  // The deepest one comes last.
  EXPECT_EQ(out.size(), static_cast<size_t>(kDepth));
  EXPECT_EQ(out.back(), leaf);
  // Taken apart from the bottom, so that no destructor recurses through the whole depth.
  while (leaf != top.get()) {
    // The parent is read first, because the node is gone after deleteChild.
    Node* up = leaf->parent();
    up->deleteChild(leaf);
    leaf = up;
  }
}

// A host subclass that leaves out the subtrees below nodes marked skip=1: its own doFilter is
// called for every child, so it decides about each subtree.
struct PruningDescendants : DecendentsFilter {
  // Answering 0 leaves out what lies below the node, not the node itself, which the step from its
  // parent outputs. That is why a, marked skip=1, still appears in the results while a1 does not.
  // For other nodes the base class goes on and comes back here for each child.
  unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                        unsigned int const& limit, std::vector<Node*>& out) override {
    ++calls;
    if (node->attribute(L"skip") == L"1") return 0;
    return DecendentsFilter::doFilter(node, next, limit, out);
  }
  int calls = 0;
};

TEST_F(FiltersTest, SubclassOfDescendantsDecidesAboutEverySubtree) {
  auto tree = BuildTree(L"r(a[skip=1](a1) b(b1))");
  struct Case {
    unsigned limit;
    bool behind;  // behind a children step, with a class test after it
    const wchar_t* expected;
  };
  // Limit 2 stops after b, before b1 is reached.
  const Case kCases[] = {
      {NodeFilter::kNoLimit, false, L"a b b1"},
      {2, false, L"a b"},
      {NodeFilter::kNoLimit, true, L"a b b1"},  // from r's only child below a new root
  };
  for (const Case& c : kCases) {
    auto prune = std::make_shared<PruningDescendants>();
    std::vector<Node*> out;
    if (c.behind) {
      Node top;
      // Ownership passes to the temporary root, so that the tree has one owner at a time.
      top.appendChild(tree.release());
      auto children = std::make_shared<ChildrenFilter>();
      // Passes every node of the tree. It is there so that the pruning filter is not the end of
      // its chain.
      auto test = std::make_shared<PersistTypeFilter>(&Node::m_NodeClassMetaInfo);
      children->nextFilter(prune);
      prune->nextFilter(test);
      // The children step hands r, the only child, to the pruning filter, which therefore starts
      // from the same node as in the other cases.
      children->filter(&top, c.limit, out);
      // Takes the tree back before the temporary root goes out of scope, as the next case and the
      // checks after the loop need it.
      tree.reset(top.removeChildAt(0));
    } else {
      prune->filter(tree.get(), c.limit, out);
    }
    EXPECT_EQ(Ids(out), c.expected) << c.limit << " " << c.behind;
  }
  // The override ran for r and every child it reached: a (pruned), b and b1.
  auto prune = std::make_shared<PruningDescendants>();
  std::vector<Node*> out;
  prune->filter(tree.get(), NodeFilter::kNoLimit, out);
  EXPECT_EQ(prune->calls, 4);
  // The library's own class walks every subtree.
  DecendentsFilter plain;
  out.clear();
  plain.filter(tree.get(), NodeFilter::kNoLimit, out);
  EXPECT_EQ(Ids(out), L"a a1 b b1");
}

TEST_F(FiltersTest, ClassTestPassesNodesOfTheClassAndItsSubclasses) {
  auto tree = query_test::BuildMixedTree();  // r(b1 n b2), b1 and b2 of the test subclass
  struct Case {
    const char* what;
    ClassMetaInfo const* info;
    const wchar_t* expected;
  };
  // A class is recognised by the identity of its record, not its content: an equal copy of Node's
  // record matches nothing. A null record matches nothing either.
  const Case kCases[] = {
      {"Node", &Node::m_NodeClassMetaInfo, L"b1 n b2"},
      {"Object", &Object::m_ObjectClassMetaInfo, L"b1 n b2"},
      {"subclass", query_test::BeamClass(), L"b1 b2"},
      {"copy of Node's record", query_test::NodeRecordCopy(), L""},
      {"null", nullptr, L""},
  };
  for (const Case& c : kCases) {
    auto head = std::make_shared<ChildrenFilter>();
    auto test = std::make_shared<PersistTypeFilter>(c.info);
    head->nextFilter(test);
    std::vector<Node*> out;
    head->filter(tree.get(), NodeFilter::kNoLimit, out);
    EXPECT_EQ(Ids(out), c.expected) << c.what;
  }
}

TEST_F(FiltersTest, PredicateIsNotCalledOnceTheLimitIsReached) {
  int calls = 0;
  auto head = std::make_shared<DecendentsFilter>();
  // Passes leaves only, and counts its calls to show when the filter stops asking.
  auto test = std::make_shared<PredicateFilter>([&calls](Node* n) {
    ++calls;
    return n->childCount() == 0;
  });
  head->nextFilter(test);
  std::vector<Node*> out;
  head->filter(r_, 1, out);
  // a has children and fails, a1 is a leaf and passes. That fills the limit, so a2 and the rest
  // are not tested.
  EXPECT_EQ(Ids(out), L"a1");
  EXPECT_EQ(calls, 2);  // a, then a1

  calls = 0;
  // One entry with limit 1 means the output is full before the run begins.
  out.assign(1, nullptr);
  test->filter(r_, 1, out);
  EXPECT_EQ(calls, 0);
}

TEST_F(FiltersTest, EmptyPredicateIsRefused) {
  // Caught by hand because the message is checked as well as the throw.
  try {
    PredicateFilter f{std::function<bool(Node*)>()};
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "The predicate of a predicate filter can not be empty");
  }
}

TEST_F(FiltersTest, PredicateExceptionPassesThroughAndKeepsWhatWasOutput) {
  auto head = std::make_shared<ChildrenFilter>();
  auto test = std::make_shared<PredicateFilter>([](Node* n) {
    if (n->attribute(L"id") == L"c") throw std::runtime_error("boom");
    return true;
  });
  head->nextFilter(test);
  std::vector<Node*> out;
  // a and b pass before c throws. Neither the output nor the result set is rolled back, so a
  // caller that catches the exception still finds both nodes there.
  EXPECT_THROW(head->filter(r_, NodeFilter::kNoLimit, out), std::runtime_error);
  EXPECT_EQ(Ids(out), L"a b");
  EXPECT_TRUE(head->isResultIn(Find(r_, L"b")));
}

}  // namespace
