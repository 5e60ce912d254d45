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
  return internal::RunDoFilter(*this, node, next, limit, out);
}

unsigned int ParentFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                    unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, node, next, limit, out);
}

unsigned int SiblingAndSelfFilter::doFilter(Node* const& node,
                                            std::weak_ptr<NodeFilter> const& next,
                                            unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, node, next, limit, out);
}

unsigned int FollowingSiblingsFilter::doFilter(Node* const& node,
                                               std::weak_ptr<NodeFilter> const& next,
                                               unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, node, next, limit, out);
}

unsigned int PreceedingSiblingsFilter::doFilter(Node* const& node,
                                                std::weak_ptr<NodeFilter> const& next,
                                                unsigned int const& limit,
                                                std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, node, next, limit, out);
}

PersistTypeFilter::PersistTypeFilter(ClassMetaInfo const* info) : metaInfo(info) {}

unsigned int PersistTypeFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                         unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, node, next, limit, out);
}

// The library's own class walks with an explicit stack (any depth is safe). A subclass takes
// each child's descendants by calling its own doFilter with the child as input node, so that
// its override decides about every subtree; that recursion is one level deeper per level of
// the tree.
unsigned int DecendentsFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                        unsigned int const& limit, std::vector<Node*>& out) {
  if (&typeid(*this) == &typeid(DecendentsFilter)) {
    return internal::RunDoFilter(*this, node, next, limit, out);
  }
  const size_t before = out.size();
  for (Node* child = node->firstChild(); child != nullptr; child = child->nextSibling()) {
    if (out.size() >= limit) break;
    forwardNext(child, next, limit, out);
    doFilter(child, next, limit, out);
  }
  return static_cast<unsigned int>(out.size() - before);
}

unsigned int AncestorFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                      unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, node, next, limit, out);
}

unsigned int SelfFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                  unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, node, next, limit, out);
}

unsigned int AncestorOrSelfFilter::doFilter(Node* const& node,
                                            std::weak_ptr<NodeFilter> const& next,
                                            unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, node, next, limit, out);
}

PredicateFilter::PredicateFilter(std::function<bool(Node*)> const& p) : predicate(p) {
  if (!predicate) {
    throw std::invalid_argument("The predicate of a predicate filter can not be empty");
  }
}

unsigned int PredicateFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                       unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, node, next, limit, out);
}

unsigned int RootFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                  unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, node, next, limit, out);
}

}  // namespace DataAccess
}  // namespace Qarnel
