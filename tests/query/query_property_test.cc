// Random trees: every single step, and chains of two or three steps, must give exactly the
// nodes, in the same order, that a plain recursive walk gives; differences and unions give the
// same nodes as the walk's set operations. firstResult() is always the first of results().
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <unordered_set>

#include "query/node_seeker.h"
#include "test_classes.h"
#include "tree_builder.h"

namespace {

using namespace Qarnel::DataAccess;
using query_test::Beam;
using query_test::Ids;

// Values must run from 0 without gaps and end with kCount, because they index the name table and
// are made by casting plain ints. A new step needs an entry in Name(), Apply() and Candidates().
enum class Step {
  kChildren,
  kParent,
  kAncestors,
  kDescendants,
  kSiblingsAndSelf,
  kRoot,
  kFollowing,
  kPreceeding,
  kSelf,
  kAncestorOrSelf,
  kHasK,
  kKIs1,
  kKIsEmpty,
  kPersistBeam,
  kDerivedBeam,
  kPersistNode,
  kCount
};

const char* Name(Step s) {
  // Indexed by the value of the step, so the order must match the enum. kCount has no entry and
  // must not be passed.
  static const char* const kNames[] = {"children",
                                       "parent",
                                       "ancestors",
                                       "descendants",
                                       "siblingsAndSelf",
                                       "root",
                                       "following",
                                       "preceeding",
                                       "self",
                                       "ancestorOrSelf",
                                       "hasAttribute(k)",
                                       "k=1",
                                       "k=''",
                                       "persistType(Beam)",
                                       "derivedFrom(Beam)",
                                       "persistType(Node)"};
  return kNames[static_cast<int>(s)];
}

void Apply(NodeSeeker& q, Step s) {
  switch (s) {
    case Step::kChildren:
      q.children();
      break;
    case Step::kParent:
      q.parent();
      break;
    case Step::kAncestors:
      q.ancestors();
      break;
    case Step::kDescendants:
      q.descendants();
      break;
    case Step::kSiblingsAndSelf:
      q.siblingsAndSelf();
      break;
    case Step::kRoot:
      q.root();
      break;
    case Step::kFollowing:
      // Steps added as filter objects get a new object at each call. The same object added twice
      // would be linked to itself, and running the query would throw.
      q.addFilter(std::make_shared<FollowingSiblingsFilter>());
      break;
    case Step::kPreceeding:
      q.addFilter(std::make_shared<PreceedingSiblingsFilter>());
      break;
    case Step::kSelf:
      q.addFilter(std::make_shared<SelfFilter>());
      break;
    case Step::kAncestorOrSelf:
      q.addFilter(std::make_shared<AncestorOrSelfFilter>());
      break;
    case Step::kHasK:
      q.hasAttribute(L"k");
      break;
    case Step::kKIs1:
      q.attribute(L"k", L"1");
      break;
    case Step::kKIsEmpty:
      q.attribute(L"k", L"");
      break;
    case Step::kPersistBeam:
      q.persistType(query_test::BeamClass());
      break;
    case Step::kDerivedBeam:
      q.derivedFrom(query_test::BeamClass());
      break;
    case Step::kPersistNode:
      q.persistType(&Node::m_NodeClassMetaInfo);
      break;
    case Step::kCount:
      break;
  }
}

// The reference: each step written as a plain walk over the child lists.
void PreOrder(Node* n, std::vector<Node*>& out) {
  for (unsigned i = 0; i < n->childCount(); ++i) {
    // A node goes in before its subtree and n itself is left out, which is the order expected of
    // descendants().
    out.push_back(n->childAtIndex(i));
    PreOrder(n->childAtIndex(i), out);
  }
}

// Gives the nodes that one step yields from n, in the order the query must output them. The tests
// of a node, such as kHasK, yield n itself or nothing.
std::vector<Node*> Candidates(Node* n, Step s) {
  std::vector<Node*> c;
  Node* p = n->parent();
  // Call only when p is set: the loop has no bound and relies on n being in its parent's child
  // list.
  auto index_in_parent = [&] {
    unsigned i = 0;
    while (p->childAtIndex(i) != n) ++i;
    return i;
  };
  switch (s) {
    case Step::kChildren:
      for (unsigned i = 0; i < n->childCount(); ++i) c.push_back(n->childAtIndex(i));
      break;
    case Step::kParent:
      if (p) c.push_back(p);
      break;
    case Step::kAncestorOrSelf:
      c.push_back(n);
      // The node itself comes first, then the ancestors from the nearest up to the root.
      [[fallthrough]];
    case Step::kAncestors:
      for (Node* a = p; a; a = a->parent()) c.push_back(a);
      break;
    case Step::kDescendants:
      PreOrder(n, c);
      break;
    case Step::kSiblingsAndSelf:
      // A root has no sibling list and stands for itself; any other node appears at its own place
      // among the siblings.
      if (!p) c.push_back(n);
      for (unsigned i = 0; p && i < p->childCount(); ++i) c.push_back(p->childAtIndex(i));
      break;
    case Step::kRoot: {
      Node* top = n;
      while (top->parent()) top = top->parent();
      c.push_back(top);
      break;
    }
    case Step::kFollowing:
      // Without a parent the test of p ends the loop at once. For the second of three children the
      // index is 1, so the loop starts at 2 and yields the third.
      for (unsigned i = p ? index_in_parent() + 1 : 0; p && i < p->childCount(); ++i) {
        c.push_back(p->childAtIndex(i));
      }
      break;
    case Step::kPreceeding:
      // Runs from the nearest sibling back to the first. For the third child i takes 2 and 1,
      // giving the children at 1 and 0; stopping at i > 0 keeps the unsigned index from wrapping.
      for (unsigned i = p ? index_in_parent() : 0; p && i > 0; --i) {
        c.push_back(p->childAtIndex(i - 1));
      }
      break;
    case Step::kSelf:
    // Asking for Node's own class must let Beam nodes through too, so it has the same effect as
    // the self step.
    case Step::kPersistNode:
      c.push_back(n);
      break;
    case Step::kHasK:
      // Presence alone counts: a k with an empty value passes.
      if (n->GetNodeAttributes().count(L"k")) c.push_back(n);
      break;
    case Step::kKIs1:
    case Step::kKIsEmpty: {
      auto it = n->GetNodeAttributes().find(L"k");
      // A missing k is taken as empty text, so kKIsEmpty accepts nodes without k as well as those
      // where it is empty.
      std::wstring v = it == n->GetNodeAttributes().end() ? L"" : it->second;
      if (v == (s == Step::kKIs1 ? L"1" : L"")) c.push_back(n);
      break;
    }
    case Step::kPersistBeam:
    // The random trees hold only Beam and plain Node objects, so both class tests must pick the
    // same nodes.
    case Step::kDerivedBeam:
      if (dynamic_cast<Beam*>(n)) c.push_back(n);
      break;
    case Step::kCount:
      break;
  }
  return c;
}

// Every step hands each candidate straight on; the end keeps a node at its first arrival.
void Walk(Node* n, const std::vector<Step>& steps, size_t i, std::unordered_set<Node*>& seen,
          std::vector<Node*>& out) {
  if (i == steps.size()) {
    // For children().parent() from a node with three children, that node arrives three times and
    // is output once.
    if (seen.insert(n).second) out.push_back(n);
    return;
  }
  // Depth first: whatever the first candidate leads to is output before the second is expanded.
  // This fixes the order that results() is compared with.
  for (Node* c : Candidates(n, steps[i])) Walk(c, steps, i + 1, seen, out);
}

std::vector<Node*> Expected(Node* from, const std::vector<Step>& steps) {
  std::unordered_set<Node*> seen;
  std::vector<Node*> out;
  Walk(from, steps, 0, seen, out);
  return out;
}

// The input nodes that a chain hands to a step behind it: every arrival, repeats included.
void Arrivals(Node* n, const std::vector<Step>& steps, size_t i, std::vector<Node*>& out) {
  // Has no set of seen nodes, unlike Walk(), so a node reached by two paths is listed twice.
  if (i == steps.size()) {
    out.push_back(n);
    return;
  }
  for (Node* c : Candidates(n, steps[i])) Arrivals(c, steps, i + 1, out);
}

std::wstring Describe(const std::vector<Step>& steps) {
  std::wstring text;
  for (Step s : steps) {
    const char* name = Name(s);
    text += L'.';
    // Copies the name character by character, widening each; this works because the names are
    // plain ASCII.
    text.append(name, name + std::char_traits<char>::length(name));
  }
  return text;
}

// Writes the tree for failure messages, for example n0(n1*[k=1] n2[k=]), where the star marks a
// Beam. k is shown only if present, so an empty value can be told from a missing one.
std::wstring Dump(Node* n) {
  std::wstring text = n->attribute(L"id");
  if (dynamic_cast<Beam*>(n)) text += L"*";
  if (n->hasAttribute(L"k")) text += L"[k=" + n->attribute(L"k") + L"]";
  if (n->childCount() > 0) {
    text += L'(';
    for (unsigned i = 0; i < n->childCount(); ++i)
      text += (i ? L" " : L"") + Dump(n->childAtIndex(i));
    text += L')';
  }
  return text;
}

// Takes its own copy to sort. The order is by address and means nothing in itself, but equal sets
// give equal text, and a repeated node still shows.
std::wstring Sorted(std::vector<Node*> nodes) {
  std::sort(nodes.begin(), nodes.end());
  return Ids(nodes);
}

class QueryPropertyTest : public ::testing::Test {
 protected:
  // Returns the owner of the tree and fills nodes with plain pointers in order of creation. The
  // pointers are good only while the returned root lives.
  std::unique_ptr<Node> RandomTree(std::vector<Node*>& nodes) {
    std::uniform_int_distribution<int> size(1, 30);
    const int n = size(rng_);
    nodes.clear();
    std::unique_ptr<Node> root;
    for (int i = 0; i < n; ++i) {
      Node* node = Chance(0.3) ? new Beam() : new Node();
      node->attribute(L"id", L"n" + std::to_wstring(i));
      // About half the nodes get no k, a quarter get "1", and an eighth each get an empty value
      // and "2", so each attribute test has nodes to accept and to reject.
      if (Chance(0.5)) node->attribute(L"k", Chance(0.5) ? L"1" : (Chance(0.5) ? L"" : L"2"));
      if (i == 0) {
        root.reset(node);
      } else {
        // The parent is drawn from the nodes made so far. The first node is the root and is
        // already in the list, so the range is not empty and the tree stays connected.
        Node* parent = nodes[std::uniform_int_distribution<size_t>(0, nodes.size() - 1)(rng_)];
        // Index 0 is mixed in so that child order need not follow the numbers in the ids.
        parent->insertChild(node, Chance(0.3) ? 0 : -1);
      }
      nodes.push_back(node);
    }
    return root;
  }

  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  Step RandomStep() {
    return static_cast<Step>(
        std::uniform_int_distribution<int>(0, static_cast<int>(Step::kCount) - 1)(rng_));
  }
  std::vector<Step> RandomSteps(int min, int max) {
    // The vector is created at its final length and then filled. A minimum of 0 may give an empty
    // chain, which the diff and union test uses as a prefix.
    std::vector<Step> steps(std::uniform_int_distribution<int>(min, max)(rng_));
    for (Step& s : steps) s = RandomStep();
    return steps;
  }
  Node* Pick(const std::vector<Node*>& nodes) {
    // nodes must not be empty, or size() - 1 would wrap around; RandomTree() makes at least one
    // node.
    return nodes[std::uniform_int_distribution<size_t>(0, nodes.size() - 1)(rng_)];
  }

  // Runs one chain in three ways, as a list, as a first node and appended to a list, and compares
  // each with the walk.
  void CheckChain(Node* from, const std::vector<Step>& steps, const std::wstring& tree) {
    NodeSeeker q(from);
    for (Step s : steps) Apply(q, s);
    const std::vector<Node*> got = q.results();
    const std::vector<Node*> want = Expected(from, steps);
    EXPECT_EQ(Ids(got), Ids(want))
        << Describe(steps) << " from " << from->attribute(L"id") << " in " << tree;
    EXPECT_EQ(q.firstResult(), want.empty() ? nullptr : want.front()) << Describe(steps);
    // from may be among the results as well. It must then be appended again, so the length is the
    // number of results plus one in any case.
    std::vector<Node*> out{from};
    q.results(out);
    EXPECT_EQ(out.size(), want.size() + 1) << Describe(steps);
  }

  // Fixed seed in a fixture that is built anew for each test: with the same standard library, a
  // test draws the same trees on every run, whichever other tests run.
  std::mt19937 rng_{20261227};
};

TEST_F(QueryPropertyTest, StepsAndChainsMatchARecursiveWalk) {
  for (int round = 0; round < 300; ++round) {
    std::vector<Node*> nodes;
    std::unique_ptr<Node> root = RandomTree(nodes);
    const std::wstring tree = Dump(root.get());
    for (int s = 0; s < static_cast<int>(Step::kCount); ++s) {
      // Each round tries all 16 steps singly and then 12 random chains, which makes 4800 single
      // steps and 3600 chains over 300 rounds.
      CheckChain(Pick(nodes), {static_cast<Step>(s)}, tree);
    }
    for (int i = 0; i < 12; ++i) CheckChain(Pick(nodes), RandomSteps(2, 3), tree);
    // Failed expectations do not end a test by themselves; stopping here limits the output to the
    // first tree that fails.
    if (HasFailure()) return;
  }
}

TEST_F(QueryPropertyTest, DiffsAndUnionsMatchTheWalksSetOperations) {
  for (int round = 0; round < 300; ++round) {
    std::vector<Node*> nodes;
    std::unique_ptr<Node> root = RandomTree(nodes);
    const std::wstring tree = Dump(root.get());
    Node* from = Pick(nodes);
    const std::vector<Step> prefix = RandomSteps(0, 1);
    const std::vector<Step> a = RandomSteps(1, 2);
    const std::vector<Step> b = RandomSteps(1, 2);
    const std::wstring what = Describe(prefix) + L" diff/union (" + Describe(a) + L", " +
                              Describe(b) + L") from " + from->attribute(L"id") + L" in " + tree;

    std::vector<Node*> inputs;
    // Repeated arrivals are kept because the sides of a diff or union are run anew from each node
    // that reaches them.
    Arrivals(from, prefix, 0, inputs);
    std::vector<Node*> want_diff;
    std::set<Node*> want_union;
    // Shared by all inputs, since a node is output once per run, while the subtraction below is
    // done for each input separately.
    std::unordered_set<Node*> seen;
    for (Node* n : inputs) {
      const std::vector<Node*> sa = Expected(n, a);
      const std::vector<Node*> sb = Expected(n, b);
      for (Node* x : sa) {
        // The order of the two tests matters. A node removed by b for this input must not be
        // marked as seen, because a later input may still yield it.
        if (std::find(sb.begin(), sb.end(), x) == sb.end() && seen.insert(x).second) {
          want_diff.push_back(x);
        }
      }
      want_union.insert(sa.begin(), sa.end());
      want_union.insert(sb.begin(), sb.end());
    }

    // The sides need no reference node: they run from the nodes that the prefix hands over.
    NodeSeeker qa(nullptr), qb(nullptr);
    for (Step s : a) Apply(qa, s);
    for (Step s : b) Apply(qb, s);

    NodeSeeker d(from);
    for (Step s : prefix) Apply(d, s);
    d.diff(qa, qb);
    const std::vector<Node*> got_diff = d.results();
    EXPECT_EQ(Ids(got_diff), Ids(want_diff)) << what;
    EXPECT_EQ(d.firstResult(), want_diff.empty() ? nullptr : want_diff.front()) << what;

    NodeSeeker u(from);
    for (Step s : prefix) Apply(u, s);
    // Uses the same qa and qb as the diff before, so this also requires that the diff left their
    // steps as they were.
    u.unionSeekers({qa, qb});
    const std::vector<Node*> got_union = u.results();
    // Only membership is compared with the walk. got_union may hold no repeats, as the wanted side
    // is a set, and firstResult() is checked against the query's own list because the walk does
    // not predict the order.
    EXPECT_EQ(Sorted(got_union), Sorted({want_union.begin(), want_union.end()})) << what;
    EXPECT_EQ(u.firstResult(), got_union.empty() ? nullptr : got_union.front()) << what;
    if (HasFailure()) return;
  }
}

}  // namespace
