// The composite filters: UnionFilter outputs every node that any of its member sub-chains
// selects from its input node, DiffFilter the nodes of its first sub-chain that its second
// does not select. A sub-chain is given by its head filter and runs as a chain of its own, with
// its own result set. Both kinds end the chain they stand in: they put their nodes into the
// output themselves, de-duplicated through the enclosing chain's result set, and never hand a
// node to a next filter.
//
// Unlike the axis steps they build one temporary list per sub-chain for every input node that
// reaches them, and every sub-chain runs in full from that node. They own their heads by shared
// pointer; the filters behind a head live as long as their owner (the query object) holds them.
#pragma once

#include "query/node_filter.h"

namespace Qarnel {
namespace DataAccess {

struct KXD_API UnionFilter : DerivedFrom<NodeFilter> {
  // Makes `head` a member; a member is held once, however often it is added. A null head is
  // ignored.
  void addFilter(std::shared_ptr<NodeFilter> const& head);

  // Runs every member from `node` with the run's limit (each member counts it in its own list),
  // then appends the nodes that the enclosing chain has not output yet. One call may append up
  // to `limit` nodes per member. Members run in the iteration order of `filters`, which is not
  // defined; the nodes of one member keep their order.
  unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                        unsigned int const& limit, std::vector<Node*>& out) override;

  std::unordered_set<std::shared_ptr<NodeFilter>> filters;
};

struct KXD_API DiffFilter : DerivedFrom<NodeFilter> {
  // Either head may be empty: an empty first side selects nothing, an empty second side
  // excludes nothing.
  DiffFilter(std::shared_ptr<NodeFilter> const& a, std::shared_ptr<NodeFilter> const& b);

  // Runs both sub-chains from `node` without limit, then appends, in the first side's order,
  // its nodes that the second side did not select and the enclosing chain has not output yet,
  // stopping once `out` holds `limit` entries. So a run with limit 1 gives the first node that
  // an unlimited run gives. Afterwards the isResultIn of `first` and `second` tell what each
  // side selected, until their next run.
  unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                        unsigned int const& limit, std::vector<Node*>& out) override;

  std::shared_ptr<NodeFilter> first;
  std::shared_ptr<NodeFilter> second;
};

}  // namespace DataAccess
}  // namespace Qarnel
