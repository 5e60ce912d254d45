/*
 * Checks the two filters that combine others: the union, which outputs what its members select,
 * and the difference, which outputs what its first side selects and its second does not. The tests
 * run them over one small tree, alone or at the end of a chain, and compare the ids in the output
 * and the nodes left in the result sets. Where the order among union members is left open, the ids
 * are compared sorted.
 */
#include "query/composite_filters.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "query/filters.h"
#include "tree_builder.h"

namespace {

using namespace Qarnel::DataAccess;
using query_test::BuildTree;
using query_test::Find;
using query_test::Ids;
using query_test::SortedIds;

// The predicate captures its own copy of the name, so it does not rely on the caller's pointer
// later.
std::shared_ptr<NodeFilter> WithAttribute(const wchar_t* name) {
  std::wstring n = name;
  return std::make_shared<PredicateFilter>([n](Node* node) { return node->hasAttribute(n); });
}

class CompositeFiltersTest : public ::testing::Test, public query_test::ChainKeeper {
 protected:
  // Brackets hold attributes and parentheses hold children: a, b2 and c carry k, and b2 alone of
  // them is not a child of r.
  std::unique_ptr<Node> tree_ = BuildTree(L"r(a[k=1](a1 a2) b(b1 b2[k=1]) c[k=1] d)");
  Node* r_ = tree_.get();
};

TEST_F(CompositeFiltersTest, UnionWithoutMembersOutputsNothing) {
  UnionFilter u;
  std::vector<Node*> out;
  EXPECT_EQ(u.doFilter(r_, u.next, NodeFilter::kNoLimit, out), 0u);
  EXPECT_TRUE(out.empty());
}

TEST_F(CompositeFiltersTest, UnionOutputsEachNodeOnceAcrossMembersAndPaths) {
  // From each child of r: the child itself, and its parent (r) twice over two members.
  auto u = std::make_shared<UnionFilter>();
  auto self = std::make_shared<SelfFilter>();
  auto parent = std::make_shared<ParentFilter>();
  auto ancestors = std::make_shared<AncestorFilter>();
  u->addFilter(self);
  u->addFilter(parent);
  u->addFilter(ancestors);
  // A repeated member and a null one are both ignored, which leaves three.
  u->addFilter(parent);  // already a member
  u->addFilter(nullptr);
  EXPECT_EQ(u->filters.size(), 3u);
  // From a the members select a, r and r again, and the second r is dropped. From b, c and d just
  // the node itself is new.
  auto head = Chain({std::make_shared<ChildrenFilter>(), u});
  std::vector<Node*> out;
  head->filter(r_, NodeFilter::kNoLimit, out);
  EXPECT_EQ(SortedIds(out), L"a b c d r");
  // Nodes of one input node come before those of the next.
  EXPECT_EQ(SortedIds({out.begin(), out.begin() + 2}), L"a r");
  EXPECT_EQ(Ids({out.begin() + 2, out.end()}), L"b c d");
  EXPECT_TRUE(head->isResultIn(r_));
  // Member sets are emptied after each member run.
  EXPECT_FALSE(self->isResultIn(Find(r_, L"d")));
}

TEST_F(CompositeFiltersTest, UnionHandsTheLimitToEveryMember) {
  auto u = std::make_shared<UnionFilter>();
  u->addFilter(std::make_shared<ChildrenFilter>());
  u->addFilter(Chain({std::make_shared<ChildrenFilter>(), std::make_shared<ChildrenFilter>()}));
  std::vector<Node*> out;
  // Limit 1 holds for each member by itself: the children step gives a, the grandchildren chain
  // gives a1, and the union ends with two nodes.
  u->filter(r_, 1, out);
  EXPECT_EQ(SortedIds(out), L"a a1");
  out.clear();
  u->filter(r_, NodeFilter::kNoLimit, out);
  EXPECT_EQ(SortedIds(out), L"a a1 a2 b b1 b2 c d");
}

TEST_F(CompositeFiltersTest, DiffOutputsTheFirstSidesNodesThatTheSecondDoesNotSelect) {
  auto second = Chain({std::make_shared<ChildrenFilter>(), WithAttribute(L"k")});
  // The first side selects a, b, c and d, the second a and c, which leaves b and d.
  DiffFilter d(std::make_shared<ChildrenFilter>(), second);
  std::vector<Node*> out;
  d.filter(r_, NodeFilter::kNoLimit, out);
  EXPECT_EQ(Ids(out), L"b d");
  // The sides keep their sets until their next run.
  EXPECT_TRUE(second->isResultIn(Find(r_, L"a")));
  EXPECT_TRUE(second->isResultIn(Find(r_, L"c")));
  EXPECT_FALSE(second->isResultIn(Find(r_, L"b")));
  EXPECT_TRUE(d.first->isResultIn(Find(r_, L"a")));
}

TEST_F(CompositeFiltersTest, DiffOutputsNothingWhenTheSecondSideCoversTheFirst) {
  auto children = std::make_shared<ChildrenFilter>();
  struct Case {
    const char* what;
    std::shared_ptr<NodeFilter> second;
  };
  // In the first case one filter object serves as both sides. In the second, the descendants of r
  // include all its children.
  const Case kCases[] = {
      {"same head", children},
      {"descendants", std::make_shared<DecendentsFilter>()},
  };
  for (const Case& c : kCases) {
    DiffFilter d(children, c.second);
    std::vector<Node*> out;
    EXPECT_EQ(d.doFilter(r_, d.next, NodeFilter::kNoLimit, out), 0u) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
  }
}

TEST_F(CompositeFiltersTest, DiffWithLimitGivesTheFirstNodeOfTheUnlimitedRun) {
  // The first side's first nodes (a, a1, a2) are excluded; limit 1 still finds b.
  auto first = std::make_shared<DecendentsFilter>();
  auto exclude = Chain({std::make_shared<ChildrenFilter>(), WithAttribute(L"k")});
  auto exclude_subtree = Chain({std::make_shared<DecendentsFilter>(), WithAttribute(L"k"),
                                std::make_shared<ChildrenFilter>()});
  // The union excludes a and c as children of r with k, and a1 and a2 as children of a node with
  // k. b2 has k too but is neither, so it stays.
  auto u = std::make_shared<UnionFilter>();
  u->addFilter(exclude);
  u->addFilter(exclude_subtree);
  DiffFilter d(first, u);
  std::vector<Node*> all;
  d.filter(r_, NodeFilter::kNoLimit, all);
  EXPECT_EQ(Ids(all), L"b b1 b2 d");
  // Excluded nodes do not use up the limit. The unlimited run gives four nodes, so 4 is also the
  // largest limit for which the slice below is valid.
  for (unsigned limit : {1u, 2u, 3u, 4u}) {
    std::vector<Node*> out;
    d.filter(r_, limit, out);
    EXPECT_EQ(out, std::vector<Node*>(all.begin(), all.begin() + limit)) << limit;
  }
  // The output already holds as many entries as the limit, so nothing may be added.
  std::vector<Node*> full(2, nullptr);
  EXPECT_EQ(d.doFilter(r_, d.next, 2, full), 0u);
}

TEST_F(CompositeFiltersTest, DiffWithAnEmptySide) {
  auto children = std::make_shared<ChildrenFilter>();
  std::vector<Node*> out;
  // Without a first side there is nothing to output, and without a second side nothing is
  // excluded.
  DiffFilter no_first(nullptr, children);
  EXPECT_EQ(no_first.doFilter(r_, no_first.next, NodeFilter::kNoLimit, out), 0u);
  DiffFilter no_second(children, nullptr);
  no_second.filter(r_, NodeFilter::kNoLimit, out);
  EXPECT_EQ(Ids(out), L"a b c d");
}

TEST_F(CompositeFiltersTest, CompositesEndTheirChain) {
  auto u = std::make_shared<UnionFilter>();
  u->addFilter(std::make_shared<ChildrenFilter>());
  // Were this follower run, the output would be the grandchildren a1, a2, b1 and b2. Getting the
  // children shows that the union hands nothing on.
  auto behind = std::make_shared<ChildrenFilter>();
  auto head = Chain({std::make_shared<SelfFilter>(), u, behind});
  std::vector<Node*> out;
  head->filter(r_, NodeFilter::kNoLimit, out);
  EXPECT_EQ(Ids(out), L"a b c d");
}

}  // namespace
