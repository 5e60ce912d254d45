// The axis and test filters: the steps of a node query that each take one step from an input
// node. Ten walk an axis of the tree, two test the input node. Every kind hands its candidates
// on in a fixed order and stops as soon as the output list holds `limit` entries (tested before
// each candidate, counting entries that were in the list before the run), so a run with limit
// 1 ends after the first output node. They build no lists of their own and read the tree only
// through Node's navigation getters and Object's class test; the input node is never null.
//
// Two kind names keep their historical spelling: DecendentsFilter, PreceedingSiblingsFilter.
// Same threading rule as every filter: one run at a time.
#pragma once

#include <functional>

#include "query/node_filter.h"

namespace Qarnel {
namespace DataAccess {

// The node's children, first to last.
struct KXD_API ChildrenFilter : DerivedFrom<NodeFilter> {
  unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                        unsigned int const& limit, std::vector<Node*>& out) override;
};

// The node's parent, when it has one.
struct KXD_API ParentFilter : DerivedFrom<NodeFilter> {
  unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                        unsigned int const& limit, std::vector<Node*>& out) override;
};

// Every child of the node's parent in order, the node among them; without a parent, the
// node's own sibling chain from its first member.
struct KXD_API SiblingAndSelfFilter : DerivedFrom<NodeFilter> {
  unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                        unsigned int const& limit, std::vector<Node*>& out) override;
};

// The siblings after the node, nearest first.
struct KXD_API FollowingSiblingsFilter : DerivedFrom<NodeFilter> {
  unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                        unsigned int const& limit, std::vector<Node*>& out) override;
};

// The siblings before the node, nearest first.
struct KXD_API PreceedingSiblingsFilter : DerivedFrom<NodeFilter> {
  unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                        unsigned int const& limit, std::vector<Node*>& out) override;
};

// The node itself when it is of the class `metaInfo` or of a class derived from it; a null
// record passes no node.
struct KXD_API PersistTypeFilter : DerivedFrom<NodeFilter> {
  explicit PersistTypeFilter(ClassMetaInfo const* info);
  unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                        unsigned int const& limit, std::vector<Node*>& out) override;

  ClassMetaInfo const* metaInfo;
};

// Every node of the node's subtree but the node itself, in pre-order (a child, then its
// descendants, then the next child). The library's own class walks without recursion, so any
// depth of tree is safe. In a subclass, the descendants of each child are taken by calling the
// subclass's own doFilter with the child as input node, so that an override decides about
// every subtree (it may leave some out); that recursion is one level deeper per tree level and
// continues on fresh stack segments when the thread's stack runs low, so any depth is safe
// there too.
struct KXD_API DecendentsFilter : DerivedFrom<NodeFilter> {
  unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                        unsigned int const& limit, std::vector<Node*>& out) override;
};

// The node's ancestors, nearest first, up to the root.
struct KXD_API AncestorFilter : DerivedFrom<NodeFilter> {
  unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                        unsigned int const& limit, std::vector<Node*>& out) override;
};

// The node itself.
struct KXD_API SelfFilter : DerivedFrom<NodeFilter> {
  unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                        unsigned int const& limit, std::vector<Node*>& out) override;
};

// The node itself, then its ancestors nearest first.
struct KXD_API AncestorOrSelfFilter : DerivedFrom<NodeFilter> {
  unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                        unsigned int const& limit, std::vector<Node*>& out) override;
};

// The node itself when `predicate(node)` answers true. The predicate is not called once the
// limit is reached; what it throws passes through the run.
struct KXD_API PredicateFilter : DerivedFrom<NodeFilter> {
  // Throws std::invalid_argument "The predicate of a predicate filter can not be empty" when
  // `p` is empty.
  explicit PredicateFilter(std::function<bool(Node*)> const& p);
  unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                        unsigned int const& limit, std::vector<Node*>& out) override;

  std::function<bool(Node*)> predicate;
};

// The topmost ancestor of the node; the node itself when it has no parent.
struct KXD_API RootFilter : DerivedFrom<NodeFilter> {
  unsigned int doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                        unsigned int const& limit, std::vector<Node*>& out) override;
};

}  // namespace DataAccess
}  // namespace Qarnel
