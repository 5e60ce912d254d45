// NodeSeeker: the fluent query object through which the host finds nodes. It is made on a
// reference node; each builder call appends one filter step and answers the query itself, and
// `results()` or `firstResult()` runs the chain of steps from the reference node:
//
//     NodeSeeker(root).descendants().hasAttribute(L"code").results();
//
// Copies of a query share its filter vector (a builder call on either extends both) but keep
// their own reference node. The vector owns the filters; the links between them are weak.
// A query keeps no list of results; its chain's result set holds the nodes of the last run.
// A query, its copies and the filters they share serve one run at a time, on one thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/export.h"
#include "query/composite_filters.h"
#include "query/filters.h"

namespace Qarnel {
namespace DataAccess {

class KXD_API NodeSeeker {
 public:
  using FilterVector = std::vector<std::shared_ptr<NodeFilter>>;

  // A query on `node` (which may be null) without steps.
  NodeSeeker(Node* const& node);  // NOLINT: implicit, as the host code uses it
  NodeSeeker(const NodeSeeker&) = default;
  NodeSeeker(NodeSeeker&&) = default;
  NodeSeeker& operator=(const NodeSeeker&) = default;
  NodeSeeker& operator=(NodeSeeker&&) = default;
  ~NodeSeeker() = default;

  // Replaces the reference node only; the steps and their result sets stay.
  void resetRefNode(Node* const& node);

  // Builders: each appends one new step and answers this query.
  NodeSeeker& ancestors();
  NodeSeeker& children();
  NodeSeeker& descendants();
  NodeSeeker& parent();
  NodeSeeker& root();
  NodeSeeker& siblingsAndSelf();
  // Nodes of the class `classInfo` or derived from it (none for null), by the class-test kind.
  NodeSeeker& persistType(ClassMetaInfo const* classInfo);
  // Nodes for which `predicate` answers true. Throws std::invalid_argument "The predicate of a
  // predicate filter can not be empty" for an empty predicate; the query is then unchanged.
  NodeSeeker& matchPredicate(std::function<bool(Node* const&)> const& predicate);
  // Nodes that carry the attribute `name` (no accessibility test).
  NodeSeeker& hasAttribute(std::wstring const& name);
  // Nodes whose getter answers exactly `value` for `name` (an absent or unreadable attribute
  // reads as the empty text).
  NodeSeeker& attribute(std::wstring const& name, std::wstring const& value);
  // The same nodes as persistType, through a predicate step.
  NodeSeeker& derivedFrom(ClassMetaInfo const* classInfo);
  // Appends a union over the given queries: every query with steps becomes a member, run from
  // each node that reaches the union; its steps are appended to this query's vector (unlinked),
  // so that later steps extend the last member's sub-chain. Their reference nodes are not
  // used. A query without steps, and a query whose steps lead back to this union (this query,
  // a copy of it, or one that already holds this query's steps), contribute nothing.
  NodeSeeker& unionSeekers(std::vector<NodeSeeker> const& seekers);

  // Appends `filter` behind the last step (it then shares the chain's result set). Any kind is
  // accepted; a null pointer is ignored.
  void addFilter(std::shared_ptr<NodeFilter> const& filter);

  // Appends a difference step: the nodes that `a` selects from each input node and `b` does
  // not. Answers a query on this reference node that shares this query's vector: running
  // either gives the same nodes. A side without steps, or one that leads back to this step
  // (this query or a copy of it), counts as selecting nothing.
  NodeSeeker diff(NodeSeeker const& a, NodeSeeker const& b);

  // Returns the first node that results() would list, or null: null for a null reference node,
  // the reference node itself for a query without steps. Runs with limit 1, so a chain of axis
  // and test steps stops at its first output node.
  Node* firstResult() const;

  // Returns every node the query selects, in order: empty for a null reference node, the
  // reference node alone for a query without steps.
  const std::vector<Node*> results() const;

  // Appends every node the query selects to `out`, behind what it holds (out is not cleared,
  // and a node it already held is appended again when selected). A null reference node leaves
  // out unchanged; a query without steps appends the reference node.
  void results(std::vector<Node*>& out) const;

 protected:
  // A query on `node` that shares the vector `filters`.
  NodeSeeker(Node* const& node, std::shared_ptr<FilterVector> const& filters);

  Node* refNode;
  std::shared_ptr<FilterVector> filters;

 private:
  void run(unsigned int limit, std::vector<Node*>& out) const;
  // Returns the head of `s` as a sub-chain head of `composite`, or null when `s` has no steps
  // or its steps lead back to `composite`.
  static std::shared_ptr<NodeFilter> memberHead(const NodeSeeker& s, const NodeFilter* composite);
  void appendSteps(const FilterVector& steps);
};

}  // namespace DataAccess
}  // namespace Qarnel
