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
// - Filters of the host's (its own kinds, and subclasses of the library's) are called through
//   their virtual doFilter. What such a filter hands on with forwardNext, and what the
//   doFilter of a library class does when a subclass calls it, continue on the run's plan: a
//   subclass's base doFilter runs its step as the library's class would, and the rest of the
//   chain goes on from there. Calls into the host's code nest as deep as the host makes them;
//   each continues on a fresh stack segment when the thread's stack runs low
//   (platform/stack_room.h), so no depth of chain or tree exhausts the stack.
// - When no host code runs during a run (the library's kinds and the query object's own
//   predicates only) and the chain is one axis step followed by tests, no node can arrive twice
//   and nobody can look at the result set before the run ends: the nodes are then inserted
//   into the set after the walk, in one go.
//
// A thread keeps the stacks and plans of its runs between runs only in memory that a
// trivially destructible thread-local points to; once the thread's own destructors have
// released it (the thread is ending), each run holds its own, so queries answer anywhere host
// code runs, thread-exit and process-exit destructors included.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "query/node_filter.h"

namespace Qarnel::DataAccess::internal {

// The library's filter kinds, as the doFilter of each class names itself.
enum class Kind : uint8_t {
  // Several candidates: a frame per input node.
  kChildren,
  kSiblings,
  kFollowing,
  kPreceding,
  kDescendants,
  kAncestors,
  kAncestorsOrSelf,
  // At most one candidate: applied in a loop.
  kSelf,
  kParent,
  kRoot,
  kPersistType,
  kPredicate,
  // Composites.
  kUnion,
  kDiff,
  // A kind of the host's that derives from none of the above.
  kOther,
};

// The doFilter of the library's class of kind `kind`, called on `self` (an object of that
// class or of a subclass): runs the step as that class does from `node`, handing its
// candidates to `next`. Returns the number of entries appended to out.
unsigned RunDoFilter(NodeFilter& self, Kind kind, Node* node, const std::weak_ptr<NodeFilter>& next,
                     unsigned limit, std::vector<Node*>& out);

// DecendentsFilter::doFilter for a subclass: each child is handed on, then its descendants are
// taken by the subclass's own doFilter with the child as input node.
unsigned SubclassDescendants(NodeFilter& self, Node* node, const std::weak_ptr<NodeFilter>& next,
                             const unsigned& limit, std::vector<Node*>& out);

// NodeFilter::filter: empties the result set, then runs the chain from `head`.
void RunFilter(NodeFilter& head, Node* node, unsigned limit, std::vector<Node*>& out);

// NodeFilter::forwardNext.
void ForwardNext(NodeFilter& self, Node* node, const std::weak_ptr<NodeFilter>& next,
                 unsigned limit, std::vector<Node*>& out);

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
