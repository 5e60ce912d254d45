// NodeFilter: one step of a node query, and the protocol by which steps are chained and run.
//
// A query is a chain of filters linked by weak `next` pointers. A run starts at the head with
// `filter(node, limit, out)`: each filter produces candidates from its input node and hands
// every candidate to the next filter, which treats it as its own input node; the last filter
// of the chain appends what reaches it to `out`, each node at most once per run. All filters
// of a chain share one result set (the nodes output by the current run); linking a filter
// behind another with `nextFilter` gives it the other's set.
//
// Ownership: filters are held by shared pointers (the query object's filter vector, or the
// host's own); a `next` link does not keep its filter alive, and a filter whose follower is
// gone acts as the end of its chain. Filters are created as shared objects of their concrete
// kind, which destroys them as that kind (`NodeFilter` has no virtual destructor).
//
// A run changes the shared result set: one chain serves one run at a time, on one thread.
// Chains of any length run without a stack as deep as the chain, and so do unions and
// differences nested to any depth; where filters of the host's own kinds call each other
// through the library, the calls nest as deep as the host makes them and continue on fresh
// stack segments when the thread's stack runs low. A subclass of a library kind gives what its
// class gives, changed only where its override changes it. Runs may be made anywhere host code
// runs, in thread-exit and process-exit destructors too. A run whose filters lead back into
// themselves (a cycle among the filters it can reach, along next links and into the sub-chains of
// unions and differences) is refused with a std::runtime_error before it starts.
#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "data_access/object.h"
#include "platform/export.h"

namespace Qarnel {
namespace DataAccess {

class Node;

struct KXD_API NodeFilter {
  // The limit that means "no limit".
  static constexpr unsigned int kNoLimit = 0xFFFFFFFFu;

  // A new filter: no next filter, a fresh empty result set of its own.
  NodeFilter();
  NodeFilter(const NodeFilter&) = default;
  NodeFilter(NodeFilter&&) = default;
  NodeFilter& operator=(const NodeFilter&) = default;
  NodeFilter& operator=(NodeFilter&&) = default;
  ~NodeFilter() = default;

  // Produces this filter's candidates for `node` and hands each to
  // `forwardNext(candidate, next, limit, out)`. Returns the number of entries appended to
  // `out` during the call, by this filter or by any filter behind it.
  virtual unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                unsigned int const& limit, std::vector<Node*>& out) = 0;

  // One run of the chain that starts here: empties the shared result set, then
  // `doFilter(node, next, limit, out)`. `out` keeps what the caller put in it. Exceptions of
  // the run pass through; throws std::runtime_error when the filters lead back into
  // themselves.
  void filter(Node* const& node, unsigned int const& limit, std::vector<Node*>& out);

  // Hands one candidate on: to the next filter's doFilter when `next` still holds one,
  // otherwise (end of chain) appends `node` to `out` unless the result set already holds it.
  // Does not test the limit: the producing filter does that before every candidate.
  void forwardNext(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                   unsigned int const& limit, std::vector<Node*>& out);

  // Returns whether the current run (or, between runs, the last one) has output `node`.
  bool isResultIn(Node* const& node) const;

  // Empties the shared result set, for every filter that shares it.
  void clearResult();

  // Links `w` as the next filter; the next filter then shares this filter's result set
  // (unless it is this filter itself). An empty `w` only clears the link.
  void nextFilter(std::weak_ptr<NodeFilter> const& w);

  // Returns the next filter, or an empty pointer when there is none or it no longer exists.
  std::shared_ptr<NodeFilter> nextFilter() const;

  std::weak_ptr<NodeFilter> next;
  std::shared_ptr<std::unordered_set<Node*>> result;
};

// Base kinds for the host's own composite filters; the library makes none of them.
struct KXD_API OneOfFilter : DerivedFrom<NodeFilter> {};
struct KXD_API AllOfFilter : DerivedFrom<NodeFilter> {};

}  // namespace DataAccess
}  // namespace Qarnel
