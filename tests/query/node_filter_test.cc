/*
 * Runs chains of filters over a small tree and checks which nodes come out, in what order, and
 * what the result set shared by linked filters holds afterwards. A node enters at the head, each
 * filter hands its findings on through a weak link, and the end of the chain appends a node only
 * if the set does not hold it yet. A call of filter empties the head's set first, while a direct
 * doFilter leaves it as it is. Later tests cover very long chains, rings, and filters defined here
 * that take part through doFilter and forwardNext.
 */
#include "query/node_filter.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "query/composite_filters.h"
#include "query/filters.h"
#include "stack_thread.h"
#include "tree_builder.h"

namespace {

using namespace Qarnel::DataAccess;
using query_test::BuildTree;
using query_test::Find;
using query_test::Ids;

class NodeFilterTest : public ::testing::Test, public query_test::ChainKeeper {
 protected:
  std::unique_ptr<Node> tree_ = BuildTree(L"r(a(a1 a2) b(b1) c)");
  // Members are initialized in declaration order, so tree_ has to come before r_, and r_ before
  // the two lookups that start from it.
  Node* r_ = tree_.get();
  Node* a_ = Find(r_, L"a");
  Node* b_ = Find(r_, L"b");
};

// The limit is held against the size of the whole output vector, earlier entries included. With
// limit 3 and 2 entries prefilled there is room for one more, so only a1 of the three
// grandchildren is appended.
TEST_F(NodeFilterTest, LimitCountsEveryEntryOfTheOutput) {
  struct Case {
    unsigned limit;
    size_t prefilled;
    const wchar_t* expected;  // ids appended by the run
  };
  const Case kCases[] = {
      {0, 0, L""},
      {1, 0, L"a1"},
      {2, 0, L"a1 a2"},
      {3, 0, L"a1 a2 b1"},
      {2, 2, L""},
      {3, 2, L"a1"},
      {NodeFilter::kNoLimit, 0, L"a1 a2 b1"},
      {5, 4, L"a1"},
      {4, 4, L""},
  };
  for (const Case& c : kCases) {
    auto head = Chain({std::make_shared<ChildrenFilter>(), std::make_shared<ChildrenFilter>()});
    std::vector<Node*> out(c.prefilled, r_);
    // The direct doFilter call below does not empty the set as filter would, so it is emptied by
    // hand first.
    head->clearResult();
    unsigned answered = head->doFilter(r_, head->next, c.limit, out);
    std::vector<Node*> appended(out.begin() + c.prefilled, out.end());
    EXPECT_EQ(Ids(appended), c.expected) << c.limit << " " << c.prefilled;
    EXPECT_EQ(answered, appended.size()) << c.limit << " " << c.prefilled;
  }
}

// Linking hands a filter's current set to its follower. Linked head first, the set of first
// reaches second and goes on from there to third, so all three hold the same object.
TEST_F(NodeFilterTest, ChainLinkedHeadFirstSharesTheHeadsResultSet) {
  auto first = std::make_shared<ChildrenFilter>();
  auto second = std::make_shared<ChildrenFilter>();
  auto third = std::make_shared<ParentFilter>();
  auto head = Chain({first, second, third});
  EXPECT_EQ(second->result, first->result);
  EXPECT_EQ(third->result, first->result);

  std::vector<Node*> out;
  head->filter(r_, NodeFilter::kNoLimit, out);
  // Every grandchild's parent: a reached twice, b once; each output once, at first arrival.
  EXPECT_EQ(Ids(out), L"a b");
  for (const auto& f : {first, second}) {
    EXPECT_TRUE(f->isResultIn(a_));
    EXPECT_TRUE(f->isResultIn(b_));
    EXPECT_FALSE(f->isResultIn(r_));
  }
  EXPECT_TRUE(third->isResultIn(a_));
}

TEST_F(NodeFilterTest, OnlyTheResultSetDecidesWhatIsAppended) {
  auto head = Chain({std::make_shared<ChildrenFilter>()});
  std::vector<Node*> out{a_};
  head->filter(r_, NodeFilter::kNoLimit, out);
  EXPECT_EQ(Ids(out), L"a a b c");  // a was in out, not in the set

  // A second run with filter empties the set first and outputs the same nodes again; a
  // direct doFilter does not, and outputs nothing the first run output.
  out.clear();
  head->filter(r_, NodeFilter::kNoLimit, out);
  EXPECT_EQ(Ids(out), L"a b c");
  // The set still holds a, b and c from the run above, so each child is turned down and the count
  // is 0.
  EXPECT_EQ(head->doFilter(r_, head->next, NodeFilter::kNoLimit, out), 0u);
  EXPECT_EQ(Ids(out), L"a b c");
}

// The link does not keep its target alive. Once the follower is destroyed, head counts as the last
// filter and outputs its own findings instead of handing them on.
TEST_F(NodeFilterTest, FilterWhoseFollowerIsGoneEndsTheChain) {
  auto head = std::make_shared<ChildrenFilter>();
  {
    auto follower = std::make_shared<ChildrenFilter>();
    head->nextFilter(follower);
    EXPECT_EQ(head->nextFilter(), follower);
  }
  EXPECT_EQ(head->nextFilter(), nullptr);
  std::vector<Node*> out;
  head->filter(r_, NodeFilter::kNoLimit, out);
  EXPECT_EQ(Ids(out), L"a b c");
  EXPECT_TRUE(head->isResultIn(b_));
}

TEST_F(NodeFilterTest, LinkingWithAnEmptyPointerOnlyClearsTheLink) {
  auto head = std::make_shared<ChildrenFilter>();
  auto follower = std::make_shared<ChildrenFilter>();
  head->nextFilter(follower);
  auto shared = head->result;
  head->nextFilter(std::weak_ptr<NodeFilter>());
  EXPECT_EQ(head->nextFilter(), nullptr);
  EXPECT_EQ(head->result, shared);
  EXPECT_EQ(follower->result, shared);
}

TEST_F(NodeFilterTest, CopySharesResultSetAndNextLink) {
  auto follower = std::make_shared<ParentFilter>();
  ChildrenFilter original;
  original.nextFilter(follower);
  ChildrenFilter copy = original;
  EXPECT_EQ(copy.result, original.result);
  EXPECT_EQ(copy.nextFilter(), follower);

  std::vector<Node*> out;
  original.filter(a_, NodeFilter::kNoLimit, out);
  EXPECT_EQ(Ids(out), L"a");
  EXPECT_TRUE(copy.isResultIn(a_));
  // Both filters point to one set, so emptying it through the copy empties it for original too.
  copy.clearResult();
  EXPECT_FALSE(original.isResultIn(a_));

  ChildrenFilter moved = std::move(copy);
  EXPECT_EQ(moved.result, original.result);
  // A moved-from filter holds empty pointers and still answers safely.
  EXPECT_FALSE(copy.isResultIn(a_));  // NOLINT(bugprone-use-after-move)
  copy.clearResult();
  EXPECT_EQ(copy.nextFilter(), nullptr);
}

// Linking tail first breaks the sharing: third takes the set of second, then second is given the
// set of first in its place, and nothing passes that on to third.
TEST_F(NodeFilterTest, OutOfOrderLinkingKeepsLaterFiltersOnTheirOwnSets) {
  auto first = std::make_shared<ChildrenFilter>();
  auto second = std::make_shared<ChildrenFilter>();
  auto third = std::make_shared<SelfFilter>();
  second->nextFilter(third);
  first->nextFilter(second);
  EXPECT_EQ(second->result, first->result);
  EXPECT_NE(third->result, first->result);

  std::vector<Node*> out;
  first->filter(r_, NodeFilter::kNoLimit, out);
  EXPECT_EQ(Ids(out), L"a1 a2 b1");
  // The head's run did not empty the set the chain's end records in.
  out.clear();
  // The nodes a1, a2 and b1 were recorded in the set of third, which this call does not empty, so
  // all three are turned down.
  first->filter(r_, NodeFilter::kNoLimit, out);
  EXPECT_EQ(Ids(out), L"");
}

// If the large set were replaced in the head alone, second would go on recording in the old one.
// The runs with limit 1 therefore check that both filters still hold the same set and that the
// large run's nodes are gone from it.
TEST_F(NodeFilterTest, SmallRunAfterALargeOneStillSharesOneSet) {
  // Enough output for the set to be replaced rather than cleared at a later small run.
  auto wide = std::make_unique<Node>();
  for (int i = 0; i < 5000; ++i) wide->appendChild(new Node());
  auto first = std::make_shared<ChildrenFilter>();
  auto second = std::make_shared<SelfFilter>();
  auto head = Chain({first, second});
  std::vector<Node*> out;
  head->filter(wide.get(), NodeFilter::kNoLimit, out);
  EXPECT_EQ(out.size(), 5000u);
  for (int run = 0; run < 2; ++run) {
    out.clear();
    head->filter(wide.get(), 1, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], wide->firstChild());
    EXPECT_TRUE(second->isResultIn(out[0]));
    EXPECT_FALSE(first->isResultIn(wide->lastChild()));
    EXPECT_EQ(first->result, second->result);
  }
}

// A filter of the host's own kind: hands on every child of its input node.
struct HostChildren : DerivedFrom<NodeFilter> {
  // The limit is looked at before each child, because a single child can add several nodes further
  // down the chain, or none.
  unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                        unsigned int const& limit, std::vector<Node*>& out) override {
    const size_t before = out.size();
    for (Node* c = node->firstChild(); c != nullptr && out.size() < limit; c = c->nextSibling()) {
      forwardNext(c, next, limit, out);
    }
    // The count is the growth of out, not the number of children visited: later filters and the
    // result set decide how many nodes arrive.
    return static_cast<unsigned int>(out.size() - before);
  }
};

// A filter of the host's own kind that hands its input node on.
struct HostSelf : DerivedFrom<NodeFilter> {
  unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                        unsigned int const& limit, std::vector<Node*>& out) override {
    const size_t before = out.size();
    forwardNext(node, next, limit, out);
    return static_cast<unsigned int>(out.size() - before);
  }
};

// Makes n separate, unlinked filters. One object repeated n times would not do, since Chain would
// link it to itself.
template <class Kind>
std::vector<std::shared_ptr<NodeFilter>> Many(size_t n) {
  std::vector<std::shared_ptr<NodeFilter>> v;
  for (size_t i = 0; i < n; ++i) v.push_back(std::make_shared<Kind>());
  return v;
}

// Compared character by character with the exception's text, so a new wording in the library has
// to be repeated here.
constexpr const char* kCycleText = "The filters of a node query lead back into themselves";

TEST_F(NodeFilterTest, ChainsOfAnyLengthRunWithoutAStackAsDeepAsTheChain) {
  const int kLong = 100000;
  query_test::DeepChain deep(kLong);
  struct Case {
    const char* what;
    std::vector<std::shared_ptr<NodeFilter>> chain;
    Node* from;
    Node* expected;
  };
  std::vector<Case> cases;
  cases.push_back({"1,001 self steps", Many<SelfFilter>(1001), r_, r_});
  cases.push_back({"100,000 self steps", Many<SelfFilter>(kLong), r_, r_});
  // The chain has 100,000 nodes below its root and each step goes down one level, so the last step
  // lands exactly on the leaf.
  cases.push_back({"100,000 children steps down a chain", Many<ChildrenFilter>(kLong), deep.root(),
                   deep.leaf()});
  std::vector<std::shared_ptr<NodeFilter>> up_down;
  // Each of the 50,000 pairs goes up to the parent and back down to its only child, so the walk is
  // at the leaf again after every pair.
  for (int i = 0; i < kLong / 2; ++i) {
    up_down.push_back(std::make_shared<ParentFilter>());
    up_down.push_back(std::make_shared<ChildrenFilter>());
  }
  cases.push_back({"parent and children in turn", up_down, deep.leaf(), deep.leaf()});
  std::vector<std::shared_ptr<NodeFilter>> with_host = Many<SelfFilter>(kLong);
  with_host[kLong / 2] = std::make_shared<HostSelf>();
  cases.push_back({"a filter of the host's in the middle", with_host, r_, r_});
  for (const Case& c : cases) {
    auto head = Chain(c.chain);
    std::vector<Node*> out;
    head->filter(c.from, NodeFilter::kNoLimit, out);
    ASSERT_EQ(out.size(), 1u) << c.what;
    EXPECT_EQ(out[0], c.expected) << c.what;
    EXPECT_TRUE(c.chain.back()->isResultIn(c.expected)) << c.what;
  }
}

TEST_F(NodeFilterTest, UnionsNestedToAnyDepthRun) {
  auto inner = std::make_shared<UnionFilter>();
  inner->addFilter(std::make_shared<ChildrenFilter>());
  std::shared_ptr<UnionFilter> outer = inner;
  for (int i = 0; i < 100000; ++i) {
    auto u = std::make_shared<UnionFilter>();
    // Each union owns the one before it through this call, and nothing else keeps the unions
    // between inner and outer alive.
    u->addFilter(outer);
    outer = u;
  }
  std::vector<Node*> out;
  outer->filter(r_, NodeFilter::kNoLimit, out);
  EXPECT_EQ(Ids(out), L"a b c");
  // Released one level at a time, so that no destructor recurses through them all.
  while (outer != inner) {
    // Taken before the clear below, which would otherwise drop the last reference to the member
    // and destroy the rest of the nest recursively.
    std::shared_ptr<NodeFilter> member = *outer->filters.begin();
    outer->filters.clear();
    // The cast holds because each union above inner contains just another union. The loop stops at
    // inner, whose member is a ChildrenFilter.
    outer = std::static_pointer_cast<UnionFilter>(member);
  }
}

TEST_F(NodeFilterTest, ChainThatLeadsBackIntoItselfIsRefused) {
  struct Case {
    const char* what;
    std::function<std::shared_ptr<NodeFilter>()> build;  // answers the head
  };
  const Case kCases[] = {
      {"a self step linked to itself",
       [&] {
         auto f = Chain({std::make_shared<SelfFilter>()});
         f->nextFilter(f);
         return f;
       }},
      {"children linked to itself, whatever the tree",
       [&] {
         auto f = Chain({std::make_shared<ChildrenFilter>()});
         // On this tree the steps would run out after the grandchildren even without a check. The
         // chain is refused all the same, because its links decide and not the nodes.
         f->nextFilter(f);
         return f;
       }},
      {"a loop behind the head",
       [&] {
         auto a = std::make_shared<ChildrenFilter>();
         auto b = std::make_shared<ParentFilter>();
         auto head = Chain({std::make_shared<SelfFilter>(), a, b});
         // The ring runs between a and b and does not pass through head, so watching for a return
         // to the first filter would not find it.
         b->nextFilter(a);
         return head;
       }},
      {"a union member that leads back to its union",
       [&] {
         auto u = std::make_shared<UnionFilter>();
         auto member = Chain({std::make_shared<ChildrenFilter>(), u});
         u->addFilter(member);
         return Chain({std::make_shared<SelfFilter>(), u});
       }},
      {"a diff side that leads back to its diff",
       [&] {
         auto side = std::make_shared<ChildrenFilter>();
         auto d = std::make_shared<DiffFilter>(std::make_shared<ChildrenFilter>(), side);
         // The diff needs side to be built, and side needs the diff to link to, so the ring can be
         // closed only in this second step.
         Chain({side, d});
         return std::static_pointer_cast<NodeFilter>(d);
       }},
      {"filters of the host's in a ring",
       [&] {
         auto a = std::make_shared<HostSelf>();
         auto head = Chain({a, std::make_shared<HostSelf>()});
         head->nextFilter()->nextFilter(a);
         return head;
       }},
      {"a ring through a filter of the host's",
       [&] {
         auto host = std::make_shared<HostChildren>();
         auto head = Chain({std::make_shared<SelfFilter>(), host, std::make_shared<SelfFilter>()});
         host->nextFilter()->nextFilter(host);
         return head;
       }},
  };
  for (const Case& c : kCases) {
    std::shared_ptr<NodeFilter> head = c.build();
    // The entry already present must be the only one after the exception: a ring has to be refused
    // before anything is output.
    std::vector<Node*> out{a_};
    try {
      head->filter(r_, NodeFilter::kNoLimit, out);
      ADD_FAILURE() << "no exception: " << c.what;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), kCycleText) << c.what;
    }
    EXPECT_EQ(Ids(out), L"a") << c.what;
  }
  // Sharing without a ring is no cycle: one filter behind two union members.
  auto tail = std::make_shared<SelfFilter>();
  auto u = std::make_shared<UnionFilter>();
  u->addFilter(Chain({std::make_shared<ChildrenFilter>(), tail}));
  // From a, the first member gives a1 and a2, while the second goes up to r and down to a, b and
  // c. Both end in tail, which is thus reached by two ways without a ring.
  u->addFilter(Chain({std::make_shared<ParentFilter>(), std::make_shared<ChildrenFilter>(), tail}));
  std::vector<Node*> out;
  u->filter(a_, NodeFilter::kNoLimit, out);
  EXPECT_EQ(query_test::SortedIds(out), L"a a1 a2 b c");
  // An ordinary run afterwards works.
  auto head = Chain({std::make_shared<ChildrenFilter>(), std::make_shared<SelfFilter>()});
  out.clear();
  head->filter(r_, NodeFilter::kNoLimit, out);
  EXPECT_EQ(Ids(out), L"a b c");
}

TEST_F(NodeFilterTest, ChainsOfTheHostsOwnKindsRunAtAnyLength) {
  // Every filter of the host's hands on through the library, which calls the next one: the
  // calls nest as deep as the chain, on a thread's own small stack too.
  const int kLong = 100000;
  query_test::DeepChain deep(kLong);
  struct Case {
    const char* what;
    std::vector<std::shared_ptr<NodeFilter>> chain;
    Node* from;
    Node* expected;
  };
  std::vector<Case> cases;
  cases.push_back({"1,001 host steps", Many<HostSelf>(1001), r_, r_});
  cases.push_back({"100,000 host steps", Many<HostSelf>(kLong), r_, r_});
  cases.push_back({"100,000 host children steps down a chain", Many<HostChildren>(kLong),
                   deep.root(), deep.leaf()});
  std::vector<std::shared_ptr<NodeFilter>> mixed;
  for (int i = 0; i < kLong / 2; ++i) {
    mixed.push_back(std::make_shared<HostSelf>());
    mixed.push_back(std::make_shared<SelfFilter>());
  }
  cases.push_back({"host and library steps in turn", mixed, r_, r_});
  for (const Case& c : cases) {
    auto head = Chain(c.chain);
    // On the 1 MiB stack, 100,000 nested calls would have about 10 bytes each (1,048,576 /
    // 100,000), too little for a call frame, so the run cannot get by on the thread's stack alone.
    for (std::size_t stack : {std::size_t{1} << 20, std::size_t{8} << 20}) {
      // A failed ASSERT leaves only this lambda, so the other stack size and the remaining cases
      // still run.
      kxd_test::RunOnThreadWithStack(stack, [&] {
        std::vector<Node*> out;
        head->filter(c.from, NodeFilter::kNoLimit, out);
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_EQ(out[0], c.expected) << c.what;
        EXPECT_TRUE(c.chain.back()->isResultIn(c.expected)) << c.what;
      });
    }
  }
}

// What host code sees during a run is what the nested calls of the protocol show it: every
// node output so far is in the result set when the next candidate is tested.
TEST_F(NodeFilterTest, HostCodeSeesTheResultSetFillUpDuringTheRun) {
  std::vector<bool> seen;
  Node* previous = nullptr;
  std::shared_ptr<NodeFilter> test;
  test = std::make_shared<PredicateFilter>([&](Node* n) {
    // The first candidate has no predecessor, so six candidates leave five answers. The predicate
    // accepts every node, so each predecessor has been output and must be in the set by now.
    if (previous) seen.push_back(test->isResultIn(previous));
    previous = n;
    return true;
  });
  auto head = Chain({std::make_shared<DecendentsFilter>(), test});
  std::vector<Node*> out;
  head->filter(r_, NodeFilter::kNoLimit, out);
  EXPECT_EQ(Ids(out), L"a a1 a2 b b1 c");
  EXPECT_EQ(seen, std::vector<bool>(5, true));
  test.reset();  // the predicate holds the filter through `test`
}

}  // namespace
