#include "query/composite_filters.h"

namespace Qarnel {
namespace DataAccess {

void UnionFilter::addFilter(std::shared_ptr<NodeFilter> const& head) {
  if (head) filters.insert(head);
}

unsigned int UnionFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const&,
                                   unsigned int const& limit, std::vector<Node*>& out) {
  const size_t before = out.size();
  if (!result) result = std::make_shared<std::unordered_set<Node*>>();
  std::vector<Node*> tmp;
  for (const std::shared_ptr<NodeFilter>& head : filters) {
    tmp.clear();
    head->filter(node, limit, tmp);
    head->clearResult();
    for (Node* n : tmp) {
      if (result->insert(n).second) out.push_back(n);
    }
  }
  return static_cast<unsigned int>(out.size() - before);
}

DiffFilter::DiffFilter(std::shared_ptr<NodeFilter> const& a, std::shared_ptr<NodeFilter> const& b)
    : first(a), second(b) {}

unsigned int DiffFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const&,
                                  unsigned int const& limit, std::vector<Node*>& out) {
  const size_t before = out.size();
  if (!first || before >= limit) return 0;
  if (!result) result = std::make_shared<std::unordered_set<Node*>>();
  std::vector<Node*> selected;
  std::vector<Node*> excluded;
  first->filter(node, kNoLimit, selected);
  if (second) second->filter(node, kNoLimit, excluded);
  for (Node* n : selected) {
    if (out.size() >= limit) break;
    if (second && second->isResultIn(n)) continue;
    if (result->insert(n).second) out.push_back(n);
  }
  return static_cast<unsigned int>(out.size() - before);
}

}  // namespace DataAccess
}  // namespace Qarnel
