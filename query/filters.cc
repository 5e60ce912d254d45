#include "query/filters.h"

#include <stdexcept>

#include "data_access/node.h"
#include "query/hand_on.h"

namespace Qarnel {
namespace DataAccess {

namespace {

// The limit rule shared by every axis and test kind: stop once `out` holds `limit` entries.
inline bool Full(const std::vector<Node*>& out, unsigned int limit) { return out.size() >= limit; }

inline unsigned int Appended(const std::vector<Node*>& out, size_t before) {
  return static_cast<unsigned int>(out.size() - before);
}

// The axis kinds that follow one link: hands on `first` and each node `step` leads to from it,
// in that order, until the limit.
template <typename Step>
unsigned int HandOnChain(NodeFilter& self, std::weak_ptr<NodeFilter> const& next, Node* first,
                         Step step, unsigned int limit, std::vector<Node*>& out) {
  const size_t before = out.size();
  internal::HandOn hand_on(self, next);
  for (Node* n = first; n != nullptr; n = step(n)) {
    if (Full(out, limit)) break;
    hand_on(n, limit, out);
  }
  return Appended(out, before);
}

// Steps as closures rather than function pointers: each kind gets its own inlined walk.
constexpr auto kNextSibling = [](Node* n) { return n->nextSibling(); };
constexpr auto kPreviousSibling = [](Node* n) { return n->previousSibling(); };
constexpr auto kParent = [](Node* n) { return n->parent(); };

}  // namespace

unsigned int ChildrenFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                      unsigned int const& limit, std::vector<Node*>& out) {
  return HandOnChain(*this, next, node->firstChild(), kNextSibling, limit, out);
}

unsigned int ParentFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                    unsigned int const& limit, std::vector<Node*>& out) {
  const size_t before = out.size();
  Node* p = node->parent();
  if (p == nullptr || Full(out, limit)) return 0;
  forwardNext(p, next, limit, out);
  return Appended(out, before);
}

unsigned int SiblingAndSelfFilter::doFilter(Node* const& node,
                                            std::weak_ptr<NodeFilter> const& next,
                                            unsigned int const& limit, std::vector<Node*>& out) {
  Node* first;
  if (Node* p = node->parent()) {
    first = p->firstChild();
  } else {
    first = node;
    while (Node* prev = first->previousSibling()) first = prev;
  }
  return HandOnChain(*this, next, first, kNextSibling, limit, out);
}

unsigned int FollowingSiblingsFilter::doFilter(Node* const& node,
                                               std::weak_ptr<NodeFilter> const& next,
                                               unsigned int const& limit, std::vector<Node*>& out) {
  return HandOnChain(*this, next, node->nextSibling(), kNextSibling, limit, out);
}

unsigned int PreceedingSiblingsFilter::doFilter(Node* const& node,
                                                std::weak_ptr<NodeFilter> const& next,
                                                unsigned int const& limit,
                                                std::vector<Node*>& out) {
  return HandOnChain(*this, next, node->previousSibling(), kPreviousSibling, limit, out);
}

PersistTypeFilter::PersistTypeFilter(ClassMetaInfo const* info) : metaInfo(info) {}

unsigned int PersistTypeFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                         unsigned int const& limit, std::vector<Node*>& out) {
  const size_t before = out.size();
  if (!node->IsKindOf(metaInfo) || Full(out, limit)) return 0;
  forwardNext(node, next, limit, out);
  return Appended(out, before);
}

// Pre-order with an explicit stack of (parent, next child index) instead of recursion, so the
// depth of the tree cannot exhaust the stack. Siblings are taken from their parent's child
// array rather than along the sibling links: the same nodes in the same order, but the array
// lets the processor fetch the next sibling without waiting for the current one.
unsigned int DecendentsFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                        unsigned int const& limit, std::vector<Node*>& out) {
  struct Level {
    Node* parent;
    unsigned index;
  };
  constexpr size_t kInline = 64;
  Level inline_levels[kInline];
  std::vector<Level> deep_levels;  // used once the tree is deeper than kInline
  size_t depth = 0;
  auto push = [&](Node* parent) {
    if (depth < kInline) {
      inline_levels[depth] = {parent, 0};
    } else {
      deep_levels.push_back({parent, 0});
    }
    ++depth;
  };
  auto top = [&]() -> Level& {
    return depth <= kInline ? inline_levels[depth - 1] : deep_levels[depth - 1 - kInline];
  };
  auto pop = [&] {
    if (depth > kInline) deep_levels.pop_back();
    --depth;
  };

  const size_t before = out.size();
  internal::HandOn hand_on(*this, next);
  push(node);
  while (depth > 0) {
    Level& level = top();
    Node* child = level.parent->childAtIndex(level.index);
    if (child == nullptr) {
      pop();
      continue;
    }
    if (Full(out, limit)) break;
    ++level.index;
    // Start fetching the next sibling while this one goes down the chain.
    if (Node* following = level.parent->childAtIndex(level.index)) {
      __builtin_prefetch(following);
      __builtin_prefetch(reinterpret_cast<const char*>(following) + 64);
    }
    hand_on(child, limit, out);
    if (child->childCount() > 0) push(child);
  }
  return Appended(out, before);
}

unsigned int AncestorFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                      unsigned int const& limit, std::vector<Node*>& out) {
  return HandOnChain(*this, next, node->parent(), kParent, limit, out);
}

unsigned int SelfFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                  unsigned int const& limit, std::vector<Node*>& out) {
  const size_t before = out.size();
  if (Full(out, limit)) return 0;
  forwardNext(node, next, limit, out);
  return Appended(out, before);
}

unsigned int AncestorOrSelfFilter::doFilter(Node* const& node,
                                            std::weak_ptr<NodeFilter> const& next,
                                            unsigned int const& limit, std::vector<Node*>& out) {
  return HandOnChain(*this, next, node, kParent, limit, out);
}

PredicateFilter::PredicateFilter(std::function<bool(Node*)> const& p) : predicate(p) {
  if (!predicate) {
    throw std::invalid_argument("The predicate of a predicate filter can not be empty");
  }
}

unsigned int PredicateFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                       unsigned int const& limit, std::vector<Node*>& out) {
  const size_t before = out.size();
  if (Full(out, limit) || !predicate(node)) return 0;
  forwardNext(node, next, limit, out);
  return Appended(out, before);
}

unsigned int RootFilter::doFilter(Node* const& node, std::weak_ptr<NodeFilter> const& next,
                                  unsigned int const& limit, std::vector<Node*>& out) {
  const size_t before = out.size();
  if (Full(out, limit)) return 0;
  Node* top = node;
  while (Node* p = top->parent()) top = p;
  forwardNext(top, next, limit, out);
  return Appended(out, before);
}

}  // namespace DataAccess
}  // namespace Qarnel
