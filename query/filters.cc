#include "query/filters.h"

#include <stdexcept>
#include <typeinfo>

#include "data_access/node.h"
#include "query/filter_run.h"

namespace Qarnel {
namespace DataAccess {

// Every kind's doFilter is a run of the chain from that filter (see filter_run.h): the same
// candidates in the same order as the rules of each kind say, without a call per step.

unsigned int ChildrenFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                      unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, internal::Kind::kChildren, node, next, limit, out);
}

unsigned int ParentFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                    unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, internal::Kind::kParent, node, next, limit, out);
}

unsigned int SiblingAndSelfFilter::doFilter(Node* const& node,
                                            std::weak_ptr<NodeFilter> const& next,
                                            unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, internal::Kind::kSiblings, node, next, limit, out);
}

unsigned int FollowingSiblingsFilter::doFilter(Node* const& node,
                                               std::weak_ptr<NodeFilter> const& next,
                                               unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, internal::Kind::kFollowing, node, next, limit, out);
}

unsigned int PreceedingSiblingsFilter::doFilter(Node* const& node,
                                                std::weak_ptr<NodeFilter> const& next,
                                                unsigned int const& limit,
                                                std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, internal::Kind::kPreceding, node, next, limit, out);
}

PersistTypeFilter::PersistTypeFilter(ClassMetaInfo const* info) : metaInfo(info) {}

unsigned int PersistTypeFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                         unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, internal::Kind::kPersistType, node, next, limit, out);
}

// The library's own class walks with an explicit stack (any depth is safe). A subclass takes
// each child's descendants by calling its own doFilter with the child as input node, so that
// its override decides about every subtree; that recursion is one level deeper per level of
// the tree, and continues on fresh stack segments when the thread's stack runs low.
unsigned int DecendentsFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                        unsigned int const& limit, std::vector<Node*>& out) {
  if (&typeid(*this) == &typeid(DecendentsFilter)) {
    return internal::RunDoFilter(*this, internal::Kind::kDescendants, node, next, limit, out);
  }
  return internal::SubclassDescendants(*this, node, next, limit, out);
}

unsigned int AncestorFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                      unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, internal::Kind::kAncestors, node, next, limit, out);
}

unsigned int SelfFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                  unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, internal::Kind::kSelf, node, next, limit, out);
}

unsigned int AncestorOrSelfFilter::doFilter(Node* const& node,
                                            std::weak_ptr<NodeFilter> const& next,
                                            unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, internal::Kind::kAncestorsOrSelf, node, next, limit, out);
}

PredicateFilter::PredicateFilter(std::function<bool(Node*)> const& p) : predicate(p) {
  if (!predicate) {
    throw std::invalid_argument("The predicate of a predicate filter can not be empty");
  }
}

unsigned int PredicateFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                       unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, internal::Kind::kPredicate, node, next, limit, out);
}

unsigned int RootFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                  unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, internal::Kind::kRoot, node, next, limit, out);
}

}  // namespace DataAccess
}  // namespace Qarnel
