#include "query/node_filter.h"

#include <stdexcept>

#include "query/hand_on.h"

namespace Qarnel {
namespace DataAccess {

namespace {

// Nesting depth of the runs on this thread (each hand-on to a next filter and each run of a
// chain counts one level while it lasts).
thread_local int t_nesting = 0;

class NestingGuard {
 public:
  NestingGuard() { internal::EnterNesting(); }
  ~NestingGuard() { internal::LeaveNesting(); }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

// A set whose bucket array is far larger than its content is replaced rather than cleared:
// clearing costs the bucket array's size, and a chain that once output a whole large tree
// would otherwise pay that on every later small run.
constexpr size_t kShrinkBuckets = 1024;

}  // namespace

namespace internal {

void EnterNesting() {
  if (++t_nesting > NodeFilter::kMaxNesting) {
    --t_nesting;
    throw std::runtime_error(
        "The filters of a node query are nested too deeply (a chain that leads back into "
        "itself?)");
  }
}

void LeaveNesting() { --t_nesting; }

}  // namespace internal

NodeFilter::NodeFilter() : result(std::make_shared<std::unordered_set<Node*>>()) {}

void NodeFilter::filter(Node* const& node, unsigned int const& limit, std::vector<Node*>& out) {
  NestingGuard guard;
  clearResult();
  doFilter(node, next, limit, out);
}

void NodeFilter::forwardNext(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                             unsigned int const& limit, std::vector<Node*>& out) {
  if (std::shared_ptr<NodeFilter> f = next.lock()) {
    NestingGuard guard;
    f->doFilter(node, f->next, limit, out);
    return;
  }
  internal::OutputOnce(*this, node, out);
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
