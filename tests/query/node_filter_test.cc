#include "query/node_filter.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "query/filters.h"
#include "tree_builder.h"

namespace {

using namespace Qarnel::DataAccess;
using query_test::BuildTree;
using query_test::Find;
using query_test::Ids;

class NodeFilterTest : public ::testing::Test, public query_test::ChainKeeper {
 protected:
  std::unique_ptr<Node> tree_ = BuildTree(L"r(a(a1 a2) b(b1) c)");
  Node* r_ = tree_.get();
  Node* a_ = Find(r_, L"a");
  Node* b_ = Find(r_, L"b");
};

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
    head->clearResult();
    unsigned answered = head->doFilter(r_, head->next, c.limit, out);
    std::vector<Node*> appended(out.begin() + c.prefilled, out.end());
    EXPECT_EQ(Ids(appended), c.expected) << c.limit << " " << c.prefilled;
    EXPECT_EQ(answered, appended.size()) << c.limit << " " << c.prefilled;
  }
}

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
  EXPECT_EQ(head->doFilter(r_, head->next, NodeFilter::kNoLimit, out), 0u);
  EXPECT_EQ(Ids(out), L"a b c");
}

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
  copy.clearResult();
  EXPECT_FALSE(original.isResultIn(a_));

  ChildrenFilter moved = std::move(copy);
  EXPECT_EQ(moved.result, original.result);
  // A moved-from filter holds empty pointers and still answers safely.
  EXPECT_FALSE(copy.isResultIn(a_));  // NOLINT(bugprone-use-after-move)
  copy.clearResult();
  EXPECT_EQ(copy.nextFilter(), nullptr);
}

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
  first->filter(r_, NodeFilter::kNoLimit, out);
  EXPECT_EQ(Ids(out), L"");
}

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

TEST_F(NodeFilterTest, ChainThatLeadsBackIntoItselfIsRefused) {
  auto f = std::make_shared<SelfFilter>();
  f->nextFilter(f);  // linked to itself: keeps its own set, and would hand on forever
  std::vector<Node*> out;
  try {
    f->filter(r_, NodeFilter::kNoLimit, out);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(out.empty());
  // The nesting count is back at zero: an ordinary run afterwards works.
  auto head = Chain({std::make_shared<ChildrenFilter>(), std::make_shared<SelfFilter>()});
  head->filter(r_, NodeFilter::kNoLimit, out);
  EXPECT_EQ(Ids(out), L"a b c");
}

}  // namespace
