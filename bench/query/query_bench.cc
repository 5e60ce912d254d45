// NodeSeeker's descendants().attribute(name, value) against a hand-written walk that collects
// the same nodes, on the anchor tree of bench_trees.h (600,865 nodes), selecting 1% and 25% of
// them. Three contenders: the walk, a new query object per run, and one query object run again
// and again. Every figure comes from a fresh process that builds the tree, runs its contender
// once untimed, then times five runs (their mean); contenders alternate round by round and the
// table gives min and median over the rounds. Then the same queries with a host's subclass of
// DecendentsFilter in place of the library's class (one that overrides nothing, one whose
// override calls the base), against the library's class. Last, firstResult() per call, new and
// reused.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/fresh_process.h"
#include "bench/query/bench_trees.h"
#include "data_access/node.h"
#include "query/node_seeker.h"

namespace {

using kxd_bench::Attr;
using kxd_bench::NodeBuilder;
using Qarnel::DataAccess::DecendentsFilter;
using Qarnel::DataAccess::Node;
using Qarnel::DataAccess::NodeFilter;
using Qarnel::DataAccess::NodeSeeker;

// A host's subclass that overrides nothing.
struct PlainDescendants : DecendentsFilter {};

// A host's subclass whose override counts its calls and calls the base, as hosts write them.
struct CountingDescendants : DecendentsFilter {
  unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                        unsigned int const& limit, std::vector<Node*>& out) override {
    ++calls;
    return DecendentsFilter::doFilter(node, next, limit, out);
  }
  size_t calls = 0;
};

struct Selection {
  const char* label;
  const wchar_t* name;
  const wchar_t* value;
};

const Selection kSelections[] = {{"1% (code = c7)", L"code", L"c7"},
                                 {"25% (kind = beam)", L"kind", L"beam"}};

void Walk(Node* n, const std::wstring& name, const std::wstring& value, std::vector<Node*>& out) {
  for (unsigned i = 0, e = n->childCount(); i < e; ++i) {
    Node* c = n->childAtIndex(i);
    if (c->attribute(name) == value) out.push_back(c);
    Walk(c, name, value, out);
  }
}

constexpr int kTimedRuns = 5;

// Runs f once untimed, then kTimedRuns times; reports the mean time of those in ms and the
// number of nodes the last run found.
template <typename F>
void TimeRuns(F&& f) {
  size_t found = f();
  const double t0 = kxd_bench::Now();
  for (int i = 0; i < kTimedRuns; ++i) found = f();
  kxd_bench::Report((kxd_bench::Now() - t0) / kTimedRuns * 1e3);
  kxd_bench::Report(static_cast<double>(found));
}

void RunChild(const std::vector<std::string>& args) {
  NodeBuilder b;
  kxd_bench::TreeShapes::Anchor(b, /*selectable=*/true);
  Node* root = b.root.get();
  const std::string& contender = args.at(0);
  const Selection& s = kSelections[std::stoul(args.at(1))];
  const std::wstring name = s.name, value = s.value;
  if (contender == "walk") {
    TimeRuns([&] {
      std::vector<Node*> out;
      Walk(root, name, value, out);
      return out.size();
    });
  } else if (contender == "new") {
    TimeRuns(
        [&] { return NodeSeeker(root).descendants().attribute(name, value).results().size(); });
  } else if (contender == "reused") {
    NodeSeeker q(root);
    q.descendants().attribute(name, value);
    TimeRuns([&] { return q.results().size(); });
  } else if (contender == "plain subclass" || contender == "counting subclass") {
    TimeRuns([&] {
      NodeSeeker q(root);
      if (contender == "plain subclass") {
        q.addFilter(std::make_shared<PlainDescendants>());
      } else {
        q.addFilter(std::make_shared<CountingDescendants>());
      }
      return q.attribute(name, value).results().size();
    });
  } else {
    // firstResult() per call, in microseconds: with a new query object, and reused.
    const int calls = 20000;
    Node* got = nullptr;
    double t0 = kxd_bench::Now();
    for (int i = 0; i < calls; ++i)
      got = NodeSeeker(root).descendants().attribute(name, value).firstResult();
    kxd_bench::Report((kxd_bench::Now() - t0) / calls * 1e6);
    NodeSeeker q(root);
    q.descendants().attribute(name, value);
    t0 = kxd_bench::Now();
    for (int i = 0; i < calls; ++i) got = q.firstResult();
    kxd_bench::Report((kxd_bench::Now() - t0) / calls * 1e6);
    kxd_bench::Report(got ? 1 : 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> child = kxd_bench::ChildMode(argc, argv);
  if (!child.empty()) {
    RunChild(child);
    return 0;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("NodeSeeker descendants().attribute(name, value) against a hand-written walk\n");
  std::printf(
      "anchor tree of %zu nodes; ms per run (mean of %d runs after one untimed run in\n"
      "a fresh process); min and median of %d interleaved rounds\n\n",
      kxd_bench::TreeShapes::kAnchorNodes, kTimedRuns, rounds);
  std::printf("%-20s %9s %19s %19s %19s %13s %13s\n", "selection", "nodes", "walk (min/med)",
              "new query (min/med)", "reused (min/med)", "new/walk", "reused/walk");
  for (size_t i = 0; i < std::size(kSelections); ++i) {
    const std::string index = std::to_string(i);
    std::vector<kxd_bench::Rounds> r = kxd_bench::RunInterleaved(
        {{"walk", {"walk", index}}, {"new", {"new", index}}, {"reused", {"reused", index}}},
        rounds);
    kxd_bench::Summary walk = kxd_bench::Summarize(kxd_bench::Figure(r[0], 0));
    kxd_bench::Summary fresh = kxd_bench::Summarize(kxd_bench::Figure(r[1], 0));
    kxd_bench::Summary reused = kxd_bench::Summarize(kxd_bench::Figure(r[2], 0));
    const double nodes = r[0].runs[0].values[1];
    const bool agree = nodes == r[1].runs[0].values[1] && nodes == r[2].runs[0].values[1];
    std::printf("%-20s %9.0f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %6.2f %6.2f %6.2f %6.2f%s\n",
                kSelections[i].label, nodes, walk.min, walk.median, fresh.min, fresh.median,
                reused.min, reused.median, fresh.min / walk.min, fresh.median / walk.median,
                reused.min / walk.min, reused.median / walk.median,
                agree ? "" : "  (the contenders found different counts!)");
    std::fflush(stdout);
  }
  std::printf(
      "\nThe same with a host's DecendentsFilter subclass in place of the library's class (new\n"
      "query object per run), ms per run (min/med), and the ratios to the library's class\n");
  std::printf("%-20s %19s %19s %19s %13s %13s\n", "selection", "library (min/med)", "no override",
              "override calls base", "no override/lib", "calls base/lib");
  for (size_t i = 0; i < std::size(kSelections); ++i) {
    const std::string index = std::to_string(i);
    std::vector<kxd_bench::Rounds> r =
        kxd_bench::RunInterleaved({{"new", {"new", index}},
                                   {"plain subclass", {"plain subclass", index}},
                                   {"counting subclass", {"counting subclass", index}}},
                                  rounds);
    kxd_bench::Summary library = kxd_bench::Summarize(kxd_bench::Figure(r[0], 0));
    kxd_bench::Summary plain = kxd_bench::Summarize(kxd_bench::Figure(r[1], 0));
    kxd_bench::Summary counting = kxd_bench::Summarize(kxd_bench::Figure(r[2], 0));
    const double nodes = r[0].runs[0].values[1];
    const bool agree = nodes == r[1].runs[0].values[1] && nodes == r[2].runs[0].values[1];
    std::printf("%-20s %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %6.2f %6.2f %6.2f %6.2f%s\n",
                kSelections[i].label, library.min, library.median, plain.min, plain.median,
                counting.min, counting.median, plain.min / library.min,
                plain.median / library.median, counting.min / library.min,
                counting.median / library.median,
                agree ? "" : "  (the contenders found different counts!)");
    std::fflush(stdout);
  }
  std::vector<kxd_bench::Rounds> first =
      kxd_bench::RunInterleaved({{"first", {"first", "0"}}}, rounds);
  kxd_bench::Summary fresh = kxd_bench::Summarize(kxd_bench::Figure(first[0], 0));
  kxd_bench::Summary reused = kxd_bench::Summarize(kxd_bench::Figure(first[0], 1));
  std::printf(
      "\nfirstResult() of descendants().attribute(code, c7), us per call (min/med):\n"
      "new query object %.3f / %.3f, reused %.3f / %.3f\n",
      fresh.min, fresh.median, reused.min, reused.median);
  std::printf(
      "\nratios: min over min and median over median (targets: query/walk at most 1.3, reused\n"
      "no slower than new, a host's subclass at most 1.5 times the library's class)\n");
  return 0;
}
