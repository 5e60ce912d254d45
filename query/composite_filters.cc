#include "query/composite_filters.h"

#include "query/filter_run.h"

namespace Qarnel {
namespace DataAccess {

void UnionFilter::addFilter(std::shared_ptr<NodeFilter> const& head) {
  if (head) filters.insert(head);
}

// Both kinds run as part of the chain they stand in (see filter_run.h), so that unions of
// unions nest without a call per level.
unsigned int UnionFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                   unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, internal::Kind::kUnion, node, next, limit, out);
}

DiffFilter::DiffFilter(std::shared_ptr<NodeFilter> const& a, std::shared_ptr<NodeFilter> const& b)
    : first(a), second(b) {}

unsigned int DiffFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                  unsigned int const& limit, std::vector<Node*>& out) {
  return internal::RunDoFilter(*this, internal::Kind::kDiff, node, next, limit, out);
}

}  // namespace DataAccess
}  // namespace Qarnel
