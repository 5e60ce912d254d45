/*
 * Checks NodeSeeker queries on small trees whose nodes carry ids, so that an expected answer can
 * be written as a string of ids. A test chains step-building calls on a query, runs it with
 * results() or firstResult(), and compares the ids in output order, or sorted where a union makes
 * the order a side issue. Queries are handles on a chain of filters that copies share, and many
 * tests turn on this: a step, union or diff added through one handle shows up in the others. The
 * last tests run a query again after changes to the tree, or let the tree throw, and ask a
 * trailing filter which nodes it let through.
 */
#include "query/node_seeker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "test_classes.h"
#include "tree_builder.h"

namespace {

using namespace Qarnel::DataAccess;
using query_test::BuildTree;
using query_test::Find;
using query_test::Id;
using query_test::Ids;
using query_test::SortedIds;

// gtest builds a new fixture object for each test, so a test may change attributes in the tree
// without disturbing the others.
class NodeSeekerTest : public ::testing::Test {
 protected:
  // Checks the one rule every query keeps: firstResult() is the first node of results().
  void ExpectFirstIsFirstOfResults(const NodeSeeker& q, const char* what) {
    // The full run comes first, so firstResult() must also answer correctly on a query that has
    // already run. An empty list calls for nullptr.
    std::vector<Node*> all = q.results();
    EXPECT_EQ(q.firstResult(), all.empty() ? nullptr : all.front()) << what;
  }

  // c has k with an empty value, while r, a1, b and b2 have no k at all; the attribute tests
  // depend on this difference.
  std::unique_ptr<Node> tree_ = BuildTree(L"r(a[k=1](a1 a2[k=2]) b(b1[k=1] b2) c[k=])");
  // Must stay declared after tree_, because members are initialised in declaration order.
  Node* r_ = tree_.get();
  // A query on this node has steps but no place to start from. That suffices for a member of a
  // union or a side of a diff, which is run from the nodes that reach it.
  Node* null_ = nullptr;
};

TEST_F(NodeSeekerTest, QueryOnNullAnswersNothingWhateverItsSteps) {
  NodeSeeker bare(null_);
  NodeSeeker stepped(null_);
  stepped.descendants().hasAttribute(L"k");
  for (const NodeSeeker* q : {&bare, &stepped}) {
    EXPECT_EQ(q->firstResult(), nullptr);
    EXPECT_TRUE(q->results().empty());
    // The list starts with an entry to show that a run without results neither clears nor extends
    // it.
    std::vector<Node*> out{r_};
    q->results(out);
    EXPECT_EQ(out, std::vector<Node*>{r_});
  }
}

TEST_F(NodeSeekerTest, QueryWithoutStepsAnswersItsReferenceNode) {
  NodeSeeker q(r_);
  EXPECT_EQ(q.firstResult(), r_);
  EXPECT_EQ(q.results(), std::vector<Node*>{r_});
  // r is already in the list and is appended again: repeats are dropped within a run, not against
  // what the caller's list held before.
  std::vector<Node*> out{r_};
  q.results(out);
  EXPECT_EQ(Ids(out), L"r r");
}

TEST_F(NodeSeekerTest, BuildersSelectTheirNodesInOrder) {
  struct Case {
    const char* what;
    std::function<void(NodeSeeker&)> build;
    const wchar_t* from;
    const wchar_t* expected;
  };
  // Ids are listed in output order: descendants in preorder, ancestors from the nearest up, so a2
  // gives a, then r. The empty value selects c, whose k is empty, together with a1, b and b2,
  // where a missing k reads as empty text.
  const Case kCases[] = {
      {"children twice", [](NodeSeeker& q) { q.children().children(); }, L"r", L"a1 a2 b1 b2"},
      {"descendants with k", [](NodeSeeker& q) { q.descendants().hasAttribute(L"k"); }, L"r",
       L"a a2 b1 c"},
      {"k is 1", [](NodeSeeker& q) { q.descendants().attribute(L"k", L"1"); }, L"r", L"a b1"},
      {"k is empty or absent", [](NodeSeeker& q) { q.descendants().attribute(L"k", L""); }, L"r",
       L"a1 b b2 c"},
      {"ancestors", [](NodeSeeker& q) { q.ancestors(); }, L"a2", L"a r"},
      {"parent", [](NodeSeeker& q) { q.parent(); }, L"b1", L"b"},
      {"root", [](NodeSeeker& q) { q.root(); }, L"b2", L"r"},
      {"siblings of children", [](NodeSeeker& q) { q.children().siblingsAndSelf(); }, L"a",
       L"a1 a2"},
      {"predicate",
       [](NodeSeeker& q) {
         // a has a1 and a2, b has b1 and b2. r has three children and is not among its own
         // descendants anyway.
         q.descendants().matchPredicate([](Node* const& n) { return n->childCount() == 2; });
       },
       L"r", L"a b"},
      {"Node class", [](NodeSeeker& q) { q.children().persistType(&Node::m_NodeClassMetaInfo); },
       L"r", L"a b c"},
      {"Node class by predicate",
       [](NodeSeeker& q) { q.children().derivedFrom(&Node::m_NodeClassMetaInfo); }, L"r", L"a b c"},
      {"null class", [](NodeSeeker& q) { q.children().persistType(nullptr); }, L"r", L""},
      {"null class by predicate", [](NodeSeeker& q) { q.children().derivedFrom(nullptr); }, L"r",
       L""},
      {"following siblings",
       [](NodeSeeker& q) { q.addFilter(std::make_shared<FollowingSiblingsFilter>()); }, L"a",
       L"b c"},
  };
  for (const Case& c : kCases) {
    NodeSeeker q(Find(r_, c.from));
    c.build(q);
    EXPECT_EQ(Ids(q.results()), c.expected) << c.what;
    ExpectFirstIsFirstOfResults(q, c.what);
    std::vector<Node*> out{r_};
    q.results(out);
    // The separator is added only if nodes are expected; for the null class the text must be plain
    // "r" without a trailing space.
    EXPECT_EQ(Ids(out), std::wstring(L"r") + (*c.expected ? L" " : L"") + c.expected) << c.what;
  }
}

TEST_F(NodeSeekerTest, AttributeTestReadsThroughTheGetter) {
  // The guarded node refuses to read "secret": its value reads as empty text.
  auto root = std::make_unique<Node>();
  auto* guarded = new query_test::GuardedNode();
  guarded->attribute(L"secret", L"x");
  root->appendChild(guarded);
  // The attribute is present, so the empty value matched below comes from the getter's refusal and
  // not from a missing name.
  EXPECT_TRUE(guarded->hasAttribute(L"secret"));
  EXPECT_EQ(NodeSeeker(root.get()).children().attribute(L"secret", L"").firstResult(), guarded);
  // A match on "x" would mean that the filter had read the stored value past the getter.
  EXPECT_EQ(NodeSeeker(root.get()).children().attribute(L"secret", L"x").firstResult(), nullptr);
  EXPECT_EQ(NodeSeeker(root.get()).children().hasAttribute(L"secret").firstResult(), guarded);
}

TEST_F(NodeSeekerTest, CopiesShareStepsButNotTheReferenceNode) {
  NodeSeeker q(r_);
  q.children();
  NodeSeeker copy = q;
  // The copy refers to the same chain, so this second step also extends q, which now answers r's
  // grandchildren.
  copy.children();
  EXPECT_EQ(Ids(q.results()), L"a1 a2 b1 b2");
  // The start node belongs to the single query. Two child steps from a find nothing, as a1 and a2
  // are leaves, while q still starts at r.
  copy.resetRefNode(Find(r_, L"a"));
  EXPECT_EQ(Ids(copy.results()), L"");
  EXPECT_EQ(Ids(q.results()), L"a1 a2 b1 b2");
  q.resetRefNode(r_);
  EXPECT_EQ(Id(q.firstResult()), L"a1");
}

TEST_F(NodeSeekerTest, EmptyPredicateIsRefusedAndLeavesTheQueryAsItWas) {
  NodeSeeker q(r_);
  q.children();
  try {
    q.matchPredicate(std::function<bool(Node* const&)>());
    // FAIL() leaves the test at once, so the check after the handler runs only if the exception
    // was thrown.
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "The predicate of a predicate filter can not be empty");
  }
  // The step added before the refused call is still in force, and nothing was added behind it.
  EXPECT_EQ(Ids(q.results()), L"a b c");
}

TEST_F(NodeSeekerTest, NullFilterIsIgnored) {
  NodeSeeker q(r_);
  q.children();
  q.addFilter(nullptr);
  EXPECT_EQ(Ids(q.results()), L"a b c");
}

TEST_F(NodeSeekerTest, UnionWithoutMembersAnswersNoNodes) {
  NodeSeeker none(r_);
  // With no member to enter, the nodes a, b and c that reach the union go nowhere.
  none.children().unionSeekers({});
  EXPECT_TRUE(none.results().empty());
  NodeSeeker bare(r_);
  // Members without steps count as no members. They do not pass their input on, although a query
  // without steps answers its reference node when run by itself.
  bare.children().unionSeekers({NodeSeeker(r_), NodeSeeker(null_)});
  EXPECT_TRUE(bare.results().empty());
  EXPECT_EQ(bare.firstResult(), nullptr);
}

TEST_F(NodeSeekerTest, UnionRunsEveryMemberFromEachNodeThatReachesIt) {
  NodeSeeker q(r_);
  NodeSeeker kids(null_);
  kids.children();
  NodeSeeker up(null_);
  up.parent();
  // a, b and c each enter both members. kids gives a1 a2 from a, b1 b2 from b and nothing from c;
  // up gives r three times, which is reported once.
  q.children().unionSeekers({kids, up});
  EXPECT_EQ(SortedIds(q.results()), L"a1 a2 b1 b2 r");
  ExpectFirstIsFirstOfResults(q, "union");
}

TEST_F(NodeSeekerTest, StepsAfterAUnionExtendTheLastMember) {
  NodeSeeker q(r_);
  NodeSeeker q1(null_);
  q1.children().hasAttribute(L"k");  // a, c
  NodeSeeker q2(null_);
  q2.children();  // a b c
  // children() is linked behind q2, the last member. a and c from q1 are output as they are, while
  // a, b and c from q2 are replaced by their children.
  q.unionSeekers({q1, q2}).children();
  EXPECT_EQ(SortedIds(q.results()), L"a a1 a2 b1 b2 c");
  // The step is shared: q2's own runs include it while it lives.
  q2.resetRefNode(r_);
  EXPECT_EQ(Ids(q2.results()), L"a1 a2 b1 b2");
}

TEST_F(NodeSeekerTest, UnionOfAQueryWithItselfOrACopyIsSafe) {
  NodeSeeker other(null_);
  other.hasAttribute(L"k");
  struct Case {
    const char* what;
    bool with_copy;
    bool with_other;
    const wchar_t* expected;
  };
  const Case kCases[] = {
      {"itself", false, false, L""},
      {"a copy", true, false, L""},
      {"itself and another", false, true, L"a c"},
      {"a copy and another", true, true, L"a c"},
  };
  for (const Case& c : kCases) {
    NodeSeeker q(r_);
    q.children();
    NodeSeeker copy = q;
    // The vector holds copies of the handle, so this member still refers to q's own chain. Run as
    // a member it would lead back into the new union, and it therefore contributes nothing; with
    // other present, a and c remain as the children that have k.
    std::vector<NodeSeeker> members{c.with_copy ? copy : q};
    if (c.with_other) members.push_back(other);
    q.unionSeekers(members);
    EXPECT_EQ(Ids(q.results()), c.expected) << c.what;
    ExpectFirstIsFirstOfResults(q, c.what);
    // copy was taken before the union was added, yet it shares the chain and so answers the same.
    EXPECT_EQ(Ids(copy.results()), c.expected) << c.what;
  }
  // Without steps of its own.
  NodeSeeker empty(r_);
  empty.unionSeekers({empty, empty});
  EXPECT_TRUE(empty.results().empty());
}

TEST_F(NodeSeekerTest, UnionsThatLeadIntoEachOtherStayFinite) {
  NodeSeeker q1(r_);
  q1.children();
  NodeSeeker q2(r_);
  // Nodes of this tree have an id, so the first step lets them through. It gives q2 a chain of two
  // steps to enter.
  q2.hasAttribute(L"id").children();
  q1.unionSeekers({q2});  // q1 now holds q2's steps
  EXPECT_EQ(Ids(q1.results()), L"a1 a2 b1 b2");
  // q1 leads into q2's steps, so it would run q2's new union again: it contributes nothing.
  // The union without members then ends q2's chain, which q1 shares.
  q2.unionSeekers({q1});
  EXPECT_TRUE(q2.results().empty());
  EXPECT_TRUE(q1.results().empty());
  ExpectFirstIsFirstOfResults(q1, "q1");
}

TEST_F(NodeSeekerTest, DiffSelectsTheFirstSidesNodesWithoutTheSeconds) {
  NodeSeeker q(r_);
  NodeSeeker all(null_);
  all.descendants();
  NodeSeeker with_k(null_);
  with_k.descendants().hasAttribute(L"k");
  // d and q answer alike, since the diff is added to q itself. The descendants a a1 a2 b b1 b2 c
  // without a a2 b1 c leave a1 b b2.
  NodeSeeker d = q.diff(all, with_k);
  EXPECT_EQ(Ids(d.results()), L"a1 b b2");
  EXPECT_EQ(Ids(q.results()), L"a1 b b2");
  ExpectFirstIsFirstOfResults(q, "diff");
  // Steps added before the diff run first.
  NodeSeeker from_children(r_);
  // Both sides now run from a, b and c in turn: a1 a2 without a2, then b1 b2 without b1, then
  // nothing from c. b itself is no longer selected, being no descendant of these.
  from_children.children().diff(all, with_k);
  EXPECT_EQ(Ids(from_children.results()), L"a1 b2");
}

TEST_F(NodeSeekerTest, DiffWithEmptyOrSelfSides) {
  NodeSeeker kids(null_);
  kids.children();
  NodeSeeker bare(null_);
  struct Case {
    const char* what;
    // A side that is bare, or that is the query itself, acts as an empty set: as the first side it
    // leaves nothing to select, as the second it removes nothing.
    int first;  // 0: kids, 1: bare, 2: the query itself, 3: a copy of it
    int second;
    const wchar_t* expected;
  };
  const Case kCases[] = {
      {"empty first side", 1, 0, L""}, {"empty second side", 0, 1, L"a b c"},
      {"itself as first", 2, 0, L""},  {"itself as second", 0, 2, L"a b c"},
      {"copy as first", 3, 0, L""},    {"copy as second", 0, 3, L"a b c"},
      {"same query twice", 0, 0, L""}, {"itself twice", 2, 2, L""},
  };
  for (const Case& c : kCases) {
    NodeSeeker q(r_);
    // Lets r through unchanged, but gives q and its copy a real chain, so the self cases differ
    // from the bare one.
    q.hasAttribute(L"id");
    NodeSeeker copy = q;
    const NodeSeeker* sides[] = {&kids, &bare, &q, &copy};
    NodeSeeker d = q.diff(*sides[c.first], *sides[c.second]);
    EXPECT_EQ(Ids(d.results()), c.expected) << c.what;
    EXPECT_EQ(Ids(q.results()), c.expected) << c.what;
    ExpectFirstIsFirstOfResults(q, c.what);
  }
}

TEST_F(NodeSeekerTest, AFilterAddedTwiceIsRefusedAtRunTime) {
  NodeSeeker q(r_);
  auto f = std::make_shared<SelfFilter>();
  q.addFilter(f);
  q.addFilter(f);  // linked to itself: would hand r to itself forever
  // Adding the filter twice is accepted; the loop is reported when the query runs, in either way
  // of running it.
  EXPECT_THROW(q.results(), std::runtime_error);
  EXPECT_THROW(q.firstResult(), std::runtime_error);
}

// A query run again whose nodes change between the runs, as many as before: the result set
// holds exactly the nodes of the last run.
TEST_F(NodeSeekerTest, QueryRunAgainTracksTheNodesOfItsLastRun) {
  NodeSeeker q(r_);
  q.descendants().attribute(L"k", L"1");
  auto last = std::make_shared<SelfFilter>();  // a step without effect, to ask the result set
  q.addFilter(last);
  struct Step {
    const wchar_t* id;
    const wchar_t* k;
    const wchar_t* expected;
  };
  // The changes add up from row to row. The first row changes nothing and sets the baseline; later
  // a2 joins while b1 stays, then b1 drops out, then b2 joins.
  const Step kSteps[] = {
      {nullptr, nullptr, L"a b1"}, {L"a", L"0", L"b1"},  // fewer
      {L"a2", L"1", L"a2 b1"},                           // as many as before, others
      {L"b1", L"3", L"a2"},        {L"b2", L"1", L"a2 b2"},
  };
  for (const Step& s : kSteps) {
    if (s.id) Find(r_, s.id)->attribute(L"k", s.k);
    std::vector<Node*> out = q.results();
    EXPECT_EQ(Ids(out), s.expected) << s.expected;
    // Asks about the nodes left out as well as those selected, so an entry surviving from an
    // earlier run would show.
    for (const wchar_t* id : {L"a", L"a1", L"a2", L"b", L"b1", L"b2", L"c"}) {
      Node* n = Find(r_, id);
      const bool selected = std::find(out.begin(), out.end(), n) != out.end();
      EXPECT_EQ(q.firstResult() != nullptr, !out.empty());
      q.results();  // firstResult() ran with limit 1; run in full again
      EXPECT_EQ(last->isResultIn(n), selected) << s.expected << " " << id;
    }
  }
}

// A node whose getter throws for one node: the run stops there, and what was output before
// is both in the list and in the result set.
class ThrowingNode : public Node {
 public:
  using Node::attribute;
  const std::wstring& attribute(const std::wstring& name) const override {
    // The id is read with a qualified call to the base getter; a plain call would come back to
    // this override without end.
    if (Node::attribute(L"id") == L"boom") throw std::runtime_error("boom");
    return Node::attribute(name);
  }
};

TEST_F(NodeSeekerTest, ExceptionFromTheTreeKeepsOutputAndResultSetInStep) {
  Node root;
  const wchar_t* ids[] = {L"x", L"y", L"boom", L"z"};
  for (const wchar_t* id : ids) {
    Node* child = new ThrowingNode();
    child->attribute(L"id", id);
    root.appendChild(child);
  }
  NodeSeeker q(&root);
  // No child has k, so x and y pass as empty. Reading k on boom throws, and z is not reached.
  q.children().attribute(L"k", L"");
  auto last = std::make_shared<SelfFilter>();
  q.addFilter(last);
  // The null entry, printed as "-", marks what the list held before the run; the exception takes
  // away neither it nor x and y.
  std::vector<Node*> out{nullptr};
  EXPECT_THROW(q.results(out), std::runtime_error);
  EXPECT_EQ(Ids(out), L"- x y");
  EXPECT_TRUE(last->isResultIn(root.childAtIndex(0)));
  EXPECT_TRUE(last->isResultIn(root.childAtIndex(1)));
  // boom threw in the attribute test, before last saw it, and the root is merely the start node,
  // which children() does not hand on.
  EXPECT_FALSE(last->isResultIn(root.childAtIndex(2)));
  EXPECT_FALSE(last->isResultIn(&root));
}

}  // namespace
