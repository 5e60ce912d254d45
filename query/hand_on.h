// Library-internal: how the library's own filter kinds hand their candidates on. It does what
// NodeFilter::forwardNext does, but locks the next filter once per doFilter call instead of
// once per candidate (a lock is an atomic read-modify-write, and one per candidate keeps the
// processor from overlapping the memory reads of a tree walk), and counts one nesting level
// for the whole call. Holding the next filter for the call also keeps it alive while it runs.
#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "query/node_filter.h"

namespace Qarnel {
namespace DataAccess {
namespace internal {

// Enter/leave one nesting level of this thread's runs; Enter throws std::runtime_error beyond
// NodeFilter::kMaxNesting.
void EnterNesting();
void LeaveNesting();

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

class HandOn {
 public:
  HandOn(NodeFilter& self, const std::weak_ptr<NodeFilter>& next)
      : self_(self), next_(next.lock()) {
    if (next_) EnterNesting();
  }
  ~HandOn() {
    if (next_) LeaveNesting();
  }
  HandOn(const HandOn&) = delete;
  HandOn& operator=(const HandOn&) = delete;

  void operator()(Node* node, unsigned int limit, std::vector<Node*>& out) {
    if (next_) {
      next_->doFilter(node, next_->next, limit, out);
    } else {
      OutputOnce(self_, node, out);
    }
  }

 private:
  NodeFilter& self_;
  std::shared_ptr<NodeFilter> next_;
};

}  // namespace internal
}  // namespace DataAccess
}  // namespace Qarnel
