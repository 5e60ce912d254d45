#include "query/node_filter.h"

#include "query/filter_run.h"

namespace Qarnel {
namespace DataAccess {

namespace {

// A set whose bucket array is far larger than its content is replaced rather than cleared:
// clearing costs the bucket array's size, and a chain that once output a whole large tree
// would otherwise pay that on every later small run.
constexpr size_t kShrinkBuckets = 1024;

}  // namespace

NodeFilter::NodeFilter() : result(std::make_shared<std::unordered_set<Node*>>()) {}

void NodeFilter::filter(Node* const& node, unsigned int const& limit, std::vector<Node*>& out) {
  internal::RunFilter(*this, node, limit, out);
}

void NodeFilter::forwardNext(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                             unsigned int const& limit, std::vector<Node*>& out) {
  internal::ForwardNext(*this, node, next, limit, out);
}

bool NodeFilter::isResultIn(Node* const& node) const { return result && result->count(node) != 0; }

void NodeFilter::clearResult() {
  if (!result || result->empty()) return;
  if (result->bucket_count() > kShrinkBuckets && result->size() * 8 < result->bucket_count()) {
    std::unordered_set<Node*>().swap(*result);
  } else {
    result->clear();
  }
}

void NodeFilter::nextFilter(std::weak_ptr<NodeFilter> const& w) {
  next = w;
  std::shared_ptr<NodeFilter> f = next.lock();
  if (f && f.get() != this) f->result = result;
}

std::shared_ptr<NodeFilter> NodeFilter::nextFilter() const { return next.lock(); }

}  // namespace DataAccess
}  // namespace Qarnel
