// Filters of the host's own kinds, written the way hosts write them: a subclass of any library
// kind gives what its class gives, changed only where its override changes it, wherever it
// stands in a chain; the recursion of a DecendentsFilter subclass and chains of the host's
// filters run to any depth on any stack.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "query/composite_filters.h"
#include "query/filters.h"
#include "query/node_seeker.h"
#include "stack_thread.h"
#include "tree_builder.h"

namespace {

using namespace Qarnel::DataAccess;
using query_test::BuildTree;
using query_test::Find;
using query_test::Id;
using query_test::Ids;

using Link = std::weak_ptr<NodeFilter>;

// How often an override ran.
struct CallCounter {
  int calls = 0;
};

// A subclass that overrides nothing.
template <class Kind>
struct Plain : Kind {
  using Kind::Kind;
};

// An override that calls the base class's doFilter.
template <class Kind>
struct CallsBase : Kind, CallCounter {
  using Kind::Kind;
  unsigned int doFilter(Node* const& node, Link const& next, unsigned int const& limit,
                        std::vector<Node*>& out) override {
    ++calls;
    return Kind::doFilter(node, next, limit, out);
  }
};

// An override that changes the answer: nothing from input nodes marked skip=1.
template <class Kind>
struct SkipsMarked : Kind {
  using Kind::Kind;
  unsigned int doFilter(Node* const& node, Link const& next, unsigned int const& limit,
                        std::vector<Node*>& out) override {
    if (node->attribute(L"skip") == L"1") return 0;
    return Kind::doFilter(node, next, limit, out);
  }
};

enum class Variant { kLibrary, kPlain, kCallsBase, kSkipsMarked };

const char* Name(Variant v) {
  switch (v) {
    case Variant::kLibrary:
      return "library class";
    case Variant::kPlain:
      return "overrides nothing";
    case Variant::kCallsBase:
      return "override calls the base";
    case Variant::kSkipsMarked:
      return "override skips marked nodes";
  }
  return "?";
}

template <class Kind, class... Args>
std::shared_ptr<NodeFilter> Make(Variant v, const Args&... args) {
  switch (v) {
    case Variant::kPlain:
      return std::make_shared<Plain<Kind>>(args...);
    case Variant::kCallsBase:
      return std::make_shared<CallsBase<Kind>>(args...);
    case Variant::kSkipsMarked:
      return std::make_shared<SkipsMarked<Kind>>(args...);
    default:
      return std::make_shared<Kind>(args...);
  }
}

class HostFiltersTest : public ::testing::Test, public query_test::ChainKeeper {
 protected:
  std::unique_ptr<Node> tree_ = BuildTree(L"r(a(a1[k=1] a2[skip=1](x)) b[skip=1,k=1](b1) c(c1))");
  Node* r_ = tree_.get();
};

TEST_F(HostFiltersTest, SubclassOfEveryKindGivesWhatItsClassGives) {
  using Maker = std::function<std::shared_ptr<NodeFilter>(Variant)>;
  struct Kind {
    const char* name;
    Maker make;
    // Descendants only: what the skipping override gives at each position (head, after
    // children, in the middle); for the other kinds it is what the library's class gives
    // behind a test that drops the marked nodes.
    std::vector<const wchar_t*> skipped = {};
  };
  const Kind kKinds[] = {
      {"children", [](Variant v) { return Make<ChildrenFilter>(v); }},
      {"parent", [](Variant v) { return Make<ParentFilter>(v); }},
      {"siblings and self", [](Variant v) { return Make<SiblingAndSelfFilter>(v); }},
      {"following siblings", [](Variant v) { return Make<FollowingSiblingsFilter>(v); }},
      {"preceeding siblings", [](Variant v) { return Make<PreceedingSiblingsFilter>(v); }},
      {"class test",
       [](Variant v) {
         return Make<PersistTypeFilter>(
             v, static_cast<ClassMetaInfo const*>(&Node::m_NodeClassMetaInfo));
       }},
      {"descendants",
       [](Variant v) { return Make<DecendentsFilter>(v); },
       {L"a a1 a2 b c c1", L"a1 a2 c1", L"a1 a2 c1"}},
      {"ancestors", [](Variant v) { return Make<AncestorFilter>(v); }},
      {"self", [](Variant v) { return Make<SelfFilter>(v); }},
      {"ancestors or self", [](Variant v) { return Make<AncestorOrSelfFilter>(v); }},
      {"predicate with a fixed test",
       [](Variant v) {
         return Make<PredicateFilter>(
             v, std::function<bool(Node*)>([](Node* n) { return n->attribute(L"id") != L"b"; }));
       }},
      {"root", [](Variant v) { return Make<RootFilter>(v); }},
      {"union of children and parent",
       [](Variant v) {
         auto u = Make<UnionFilter>(v);
         static_cast<UnionFilter*>(u.get())->addFilter(std::make_shared<ChildrenFilter>());
         static_cast<UnionFilter*>(u.get())->addFilter(std::make_shared<ParentFilter>());
         return u;
       }},
      {"diff of children and children with k",
       [this](Variant v) {
         std::shared_ptr<NodeFilter> with_k = Chain(
             {std::make_shared<ChildrenFilter>(),
              std::make_shared<PredicateFilter>([](Node* n) { return n->hasAttribute(L"k"); })});
         return Make<DiffFilter>(v, std::shared_ptr<NodeFilter>(std::make_shared<ChildrenFilter>()),
                                 with_k);
       }},
  };
  // Where the step stands; `guard`, when given, goes right before it.
  struct Position {
    const char* name;
    std::function<NodeSeeker(const std::shared_ptr<NodeFilter>& step,
                             const std::shared_ptr<NodeFilter>& guard)>
        build;
  };
  const Position kPositions[] = {
      {"head",
       [this](const std::shared_ptr<NodeFilter>& step, const std::shared_ptr<NodeFilter>& guard) {
         NodeSeeker q(r_);
         q.addFilter(guard);
         q.addFilter(step);
         return q;
       }},
      {"after children",
       [this](const std::shared_ptr<NodeFilter>& step, const std::shared_ptr<NodeFilter>& guard) {
         NodeSeeker q(r_);
         q.children().addFilter(guard);
         q.addFilter(step);
         return q;
       }},
      {"in the middle",
       [this](const std::shared_ptr<NodeFilter>& step, const std::shared_ptr<NodeFilter>& guard) {
         NodeSeeker q(r_);
         q.children().addFilter(guard);
         q.addFilter(step);
         q.hasAttribute(L"id");
         return q;
       }},
  };
  auto unmarked = [] {
    return std::make_shared<PredicateFilter>([](Node* n) { return n->attribute(L"skip") != L"1"; });
  };
  for (const Kind& k : kKinds) {
    for (size_t p = 0; p < std::size(kPositions); ++p) {
      const Position& at = kPositions[p];
      const NodeSeeker library = at.build(k.make(Variant::kLibrary), nullptr);
      const std::wstring given = Ids(library.results());
      if (p > 0) {
        EXPECT_NE(given, L"") << k.name << " " << at.name;
      }
      for (Variant v : {Variant::kPlain, Variant::kCallsBase, Variant::kSkipsMarked}) {
        std::shared_ptr<NodeFilter> step = k.make(v);
        const NodeSeeker q = at.build(step, nullptr);
        std::wstring expected = given;
        Node* first = library.firstResult();
        if (v == Variant::kSkipsMarked) {
          if (!k.skipped.empty()) {
            expected = k.skipped[p];
            first = Find(r_, expected.substr(0, expected.find(L' ')));
          } else {
            const NodeSeeker guarded = at.build(k.make(Variant::kLibrary), unmarked());
            expected = Ids(guarded.results());
            first = guarded.firstResult();
          }
        }
        const std::string what = std::string(k.name) + ", " + Name(v) + ", " + at.name;
        try {
          EXPECT_EQ(Ids(q.results()), expected) << what;
          EXPECT_EQ(Id(q.firstResult()), Id(first)) << what;
        } catch (const std::exception& e) {
          ADD_FAILURE() << what << ": " << e.what();
        }
        if (v == Variant::kCallsBase) {
          EXPECT_GT(dynamic_cast<CallCounter&>(*step).calls, 0) << what;
        }
      }
    }
  }
}

TEST_F(HostFiltersTest, ChangingOverridesDecideAboutTheirOwnStepOnly) {
  // Two subclasses in one chain, each changing its own step: the library's steps between and
  // behind them give what they always give.
  auto children = std::make_shared<SkipsMarked<ChildrenFilter>>();
  auto descendants = std::make_shared<SkipsMarked<DecendentsFilter>>();
  NodeSeeker q(r_);
  q.addFilter(children);
  q.addFilter(descendants);
  q.hasAttribute(L"id").parent();
  // children a b c; descendants of a without x (below the marked a2), none of b (marked), c1;
  // their parents.
  EXPECT_EQ(Ids(q.results()), L"a c");
  EXPECT_EQ(Id(q.firstResult()), L"a");
}

// Overrides that set their step's own test on every call and then run the base: the base
// tests with what the filter holds at the call.
struct RetestsClass : PersistTypeFilter {
  RetestsClass() : PersistTypeFilter(&Node::m_NodeClassMetaInfo) {}
  unsigned int doFilter(Node* const& node, Link const& next, unsigned int const& limit,
                        std::vector<Node*>& out) override {
    metaInfo = nullptr;  // a null record passes no node
    return PersistTypeFilter::doFilter(node, next, limit, out);
  }
};

struct RetestsPredicate : PredicateFilter {
  RetestsPredicate() : PredicateFilter([](Node*) { return true; }) {}
  unsigned int doFilter(Node* const& node, Link const& next, unsigned int const& limit,
                        std::vector<Node*>& out) override {
    predicate = [](Node* n) { return n->hasAttribute(L"k"); };
    return PredicateFilter::doFilter(node, next, limit, out);
  }
};

TEST_F(HostFiltersTest, AnOverrideThatSetsItsTestIsRunWithTheTestItSet) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<NodeFilter>()> make;
    const wchar_t* expected;  // behind descendants
  };
  const Case kCases[] = {
      {"class test set to none", [] { return std::make_shared<RetestsClass>(); }, L""},
      {"predicate set to has k", [] { return std::make_shared<RetestsPredicate>(); }, L"a1 b"},
  };
  for (const Case& c : kCases) {
    NodeSeeker q(r_);
    q.descendants().addFilter(c.make());
    EXPECT_EQ(Ids(q.results()), c.expected) << c.name;
    const std::wstring expected = c.expected;
    EXPECT_EQ(Id(q.firstResult()),
              expected.empty() ? Id(nullptr) : expected.substr(0, expected.find(L' ')))
        << c.name;
  }
}

// 1,000,000 levels: a host's own DecendentsFilter subclass recurses once per level through its
// doFilter, as the library's class is defined to do for subclasses.
TEST(HostFiltersDeepTest, DescendantsSubclassWalksAMillionLevelsOnSmallAndLargeStacks) {
  const int kDepth = 1'000'000;
  query_test::DeepChain chain(kDepth);
  struct Case {
    const char* what;
    std::size_t stack;
    Variant variant;
    bool behind_children;  // behind a children step of the library's, with a test after it
  };
  const Case kCases[] = {
      {"8 MB, overrides nothing", std::size_t{8} << 20, Variant::kPlain, false},
      {"1 MB, overrides nothing", std::size_t{1} << 20, Variant::kPlain, false},
      {"8 MB, override calls the base, behind a step", std::size_t{8} << 20, Variant::kCallsBase,
       true},
      {"1 MB, override calls the base, behind a step", std::size_t{1} << 20, Variant::kCallsBase,
       true},
  };
  for (const Case& c : kCases) {
    kxd_test::RunOnThreadWithStack(c.stack, [&] {
      std::shared_ptr<NodeFilter> step = Make<DecendentsFilter>(c.variant);
      NodeSeeker q(chain.root());
      if (c.behind_children) q.children();
      q.addFilter(step);
      if (c.behind_children) q.persistType(&Node::m_NodeClassMetaInfo);
      const std::vector<Node*> all = q.results();
      const size_t expected = c.behind_children ? kDepth - 1 : kDepth;
      ASSERT_EQ(all.size(), expected) << c.what;
      EXPECT_EQ(all.back(), chain.leaf()) << c.what;
      Node* first = chain.root()->firstChild();
      if (c.behind_children) first = first->firstChild();
      EXPECT_EQ(q.firstResult(), first) << c.what;
      if (c.variant == Variant::kCallsBase) {
        // At least once for every node below the start of the walk.
        EXPECT_GE(dynamic_cast<CallCounter&>(*step).calls, kDepth - 1) << c.what;
      }
    });
  }
}

}  // namespace
