// Node queries on a tree of about 1,000,000 nodes against a hand-written recursive walk that
// collects the same nodes, in one process. Prints a table: best and median time of several
// runs of each, and the ratio query / walk. Then firstResult() on trees of growing size whose
// first match lies near the start: its time should not grow with the tree.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data_access/node.h"
#include "query/node_seeker.h"

namespace {

using Qarnel::DataAccess::Node;
using Qarnel::DataAccess::NodeSeeker;
using Clock = std::chrono::steady_clock;

const wchar_t* const kKinds[] = {L"beam", L"column", L"slab", L"wall"};

// A tree of `count` nodes built breadth first, 1 to 8 children per node. Every node has a
// "name" and a "kind"; about one in ten has a "code", and so does the root's first grandchild,
// so that a pre-order search finds a match within its first few nodes.
std::unique_ptr<Node> BuildTree(size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> fanout(1, 8);
  std::uniform_int_distribution<int> kind(0, 3);
  std::bernoulli_distribution has_code(0.1);
  auto make = [&](size_t i) {
    Node* n = new Node();
    n->attribute(L"name", L"n" + std::to_wstring(i));
    n->attribute(L"kind", kKinds[kind(rng)]);
    if (has_code(rng)) n->attribute(L"code", std::to_wstring(i % 1000));
    return n;
  };
  std::unique_ptr<Node> root(make(0));
  std::deque<Node*> open{root.get()};
  size_t made = 1;
  while (made < count && !open.empty()) {
    Node* n = open.front();
    open.pop_front();
    for (int k = fanout(rng); k > 0 && made < count; --k) {
      Node* c = make(made++);
      n->appendChild(c);
      open.push_back(c);
    }
  }
  // A match near the start of pre-order for the firstResult() measurement.
  root->firstChild()->firstChild()->attribute(L"code", L"first");
  return root;
}

void WalkHas(Node* n, const std::wstring& name, std::vector<Node*>& out) {
  for (unsigned i = 0, e = n->childCount(); i < e; ++i) {
    Node* c = n->childAtIndex(i);
    if (c->hasAttribute(name)) out.push_back(c);
    WalkHas(c, name, out);
  }
}

void WalkEquals(Node* n, const std::wstring& name, const std::wstring& value,
                std::vector<Node*>& out) {
  for (unsigned i = 0, e = n->childCount(); i < e; ++i) {
    Node* c = n->childAtIndex(i);
    if (c->attribute(name) == value) out.push_back(c);
    WalkEquals(c, name, value, out);
  }
}

struct Timing {
  double best_ms;
  double median_ms;
};

Timing Measure(int runs, const std::function<void()>& f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2]};
}

void Compare(const char* what, int runs, const std::function<std::vector<Node*>()>& query,
             const std::function<std::vector<Node*>()>& walk) {
  std::vector<Node*> a = query();
  std::vector<Node*> b = walk();
  if (a != b) {
    std::printf("%-40s MISMATCH: query %zu nodes, walk %zu nodes\n", what, a.size(), b.size());
    return;
  }
  // Interleave so that both see the same machine state.
  std::vector<double> q, w;
  for (int i = 0; i < runs; ++i) {
    q.push_back(Measure(1, [&] { a = query(); }).best_ms);
    w.push_back(Measure(1, [&] { b = walk(); }).best_ms);
  }
  std::sort(q.begin(), q.end());
  std::sort(w.begin(), w.end());
  std::printf("%-40s %9zu %10.1f %10.1f %10.1f %10.1f %7.2f\n", what, a.size(), q.front(),
              q[q.size() / 2], w.front(), w[w.size() / 2], q[q.size() / 2] / w[w.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::stoul(argv[1]) : 1000000;
  const int runs = 9;
  std::unique_ptr<Node> tree = BuildTree(count, 7);
  Node* root = tree.get();
  const std::wstring code = L"code";
  const std::wstring kind = L"kind";
  const std::wstring beam = L"beam";

  std::printf("tree of %zu nodes, %d runs each, times in ms\n\n", count, runs);
  std::printf("%-40s %9s %10s %10s %10s %10s %7s\n", "query", "nodes", "query best", "query med",
              "walk best", "walk med", "ratio");
  Compare(
      "descendants().hasAttribute(code)", runs,
      [&] { return NodeSeeker(root).descendants().hasAttribute(code).results(); },
      [&] {
        std::vector<Node*> out;
        WalkHas(root, code, out);
        return out;
      });
  Compare(
      "descendants().attribute(kind, beam)", runs,
      [&] { return NodeSeeker(root).descendants().attribute(kind, beam).results(); },
      [&] {
        std::vector<Node*> out;
        WalkEquals(root, kind, beam, out);
        return out;
      });
  // One query object run again and again: the chain and its result set are reused.
  NodeSeeker reused(root);
  reused.descendants().hasAttribute(code);
  Compare(
      "same, one query object run repeatedly", runs, [&] { return reused.results(); },
      [&] {
        std::vector<Node*> out;
        WalkHas(root, code, out);
        return out;
      });

  NodeSeeker reused_equals(root);
  reused_equals.descendants().attribute(kind, beam);
  Compare(
      "same, one query object run repeatedly", runs, [&] { return reused_equals.results(); },
      [&] {
        std::vector<Node*> out;
        WalkEquals(root, kind, beam, out);
        return out;
      });

  std::printf("\nfirstResult() of descendants().hasAttribute(code), first match near the start\n");
  std::printf("%12s %14s %14s %18s\n", "tree nodes", "new query us", "reused us",
              "reused after all");
  tree.reset();
  for (size_t n : {size_t{1000}, size_t{10000}, size_t{100000}, size_t{1000000}}) {
    std::unique_ptr<Node> t = BuildTree(n, 11);
    Node* r = t.get();
    const int calls = 20000;
    Node* expected = r->firstChild()->firstChild();
    Node* got = nullptr;
    Timing fresh = Measure(5, [&] {
      for (int i = 0; i < calls; ++i)
        got = NodeSeeker(r).descendants().hasAttribute(code).firstResult();
    });
    NodeSeeker q(r);
    q.descendants().hasAttribute(code);
    Timing reuse = Measure(5, [&] {
      for (int i = 0; i < calls; ++i) got = q.firstResult();
    });
    // After a full run has filled the chain's result set with every match.
    q.results();
    Timing after = Measure(5, [&] {
      for (int i = 0; i < calls; ++i) got = q.firstResult();
    });
    std::printf("%12zu %14.3f %14.3f %18.3f%s\n", n, fresh.median_ms * 1000 / calls,
                reuse.median_ms * 1000 / calls, after.median_ms * 1000 / calls,
                got == expected ? "" : "  (wrong node!)");
  }
  return 0;
}
