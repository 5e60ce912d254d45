// Library-internal: how runs of filter chains are carried out.
//
// The protocol describes a run as nested calls: each filter's doFilter hands every candidate
// to forwardNext, which calls the next filter's doFilter. Nesting one call per step would make
// the stack as deep as the chain (and, through the composites, as deep as their nesting). So a
// run of the library's own kinds is carried out by one loop over an explicit stack instead:
//
// - At the start the run takes a plan of the chain: every filter that can be reached from the
//   start (along next links, into union members and diff sides), locked once, with its kind.
//   A chain that leads back into itself is refused there (std::runtime_error), exactly: a cycle
//   among the reachable filters, whatever the tree. The plan holds every filter alive for the
//   run, so links are read once per run rather than once per candidate.
// - Steps that yield at most one candidate (self, parent, root, the class and predicate tests)
//   are applied in a loop; steps that yield several keep their position in a frame of the
//   explicit stack; unions and diffs keep theirs, with their temporary lists, in frames too.
// - Filters of other kinds (the host's own, and subclasses of the library's kinds) are called
//   through their virtual doFilter; when such a filter hands a candidate on, the run of the
//   rest of the chain continues on the same plan. Nesting through the host's code is bounded
//   (NodeFilter::kMaxNesting), since each level there is a level of the host's stack.
// - When no host code runs during a run (the library's kinds and the query object's own
//   predicates only) and the chain is one axis step followed by tests, no node can arrive twice
//   and nobody can look at the result set before the run ends: the nodes are then inserted
//   into the set after the walk, in one go.
#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "query/node_filter.h"

namespace Qarnel::DataAccess::internal {

// The doFilter of a library kind: runs `self` from `node`, handing its candidates to `next`.
// Returns the number of entries appended to out.
unsigned RunDoFilter(NodeFilter& self, Node* node, const std::weak_ptr<NodeFilter>& next,
                     unsigned limit, std::vector<Node*>& out);

// NodeFilter::filter: empties the result set, then runs the chain from `head`.
void RunFilter(NodeFilter& head, Node* node, unsigned limit, std::vector<Node*>& out);

// NodeFilter::forwardNext.
void ForwardNext(NodeFilter& self, Node* node, const std::weak_ptr<NodeFilter>& next,
                 unsigned limit, std::vector<Node*>& out);

// Whether `f` is exactly one of the library's own kinds (not a subclass of one).
bool IsLibraryKind(const NodeFilter& f);

// Puts `node` into `out` at the end of a chain unless `filter`'s result set already holds it.
// The set grows four-fold instead of two-fold: each growth re-buckets every node, a walk over
// scattered memory that dominates the cost of a large output, and this halves how often a
// node is moved, for at most four buckets per entry.
inline void OutputOnce(NodeFilter& filter, Node* node, std::vector<Node*>& out) {
  if (!filter.result) filter.result = std::make_shared<std::unordered_set<Node*>>();
  std::unordered_set<Node*>& set = *filter.result;
  if (set.size() >= set.bucket_count() * set.max_load_factor()) set.reserve(set.size() * 4 + 16);
  if (set.insert(node).second) out.push_back(node);
}

}  // namespace Qarnel::DataAccess::internal
