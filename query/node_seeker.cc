// Filters have no virtual destructor; each is made here by make_shared of its exact kind, whose
// control block destroys it as that kind. Clang warns about that destruction all the same,
// from inside the standard headers, so the warning is turned off before they are read.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wdelete-non-abstract-non-virtual-dtor"
#endif

#include "query/node_seeker.h"

#include <unordered_set>
#include <utility>

#include "data_access/node.h"
#include "query/seeker_predicates.h"

namespace Qarnel {
namespace DataAccess {

namespace {

using internal::attributeEqualsPredicate;
using internal::derivedFromPredicate;
using internal::hasAttributePredicate;

// Whether a run that starts at `start` can reach `target`: along next links and into the
// sub-chains of the library's composite kinds.
bool LeadsTo(const std::shared_ptr<NodeFilter>& start, const NodeFilter* target) {
  std::vector<std::shared_ptr<NodeFilter>> pending{start};
  std::unordered_set<const NodeFilter*> seen;
  while (!pending.empty()) {
    std::shared_ptr<NodeFilter> f = std::move(pending.back());
    pending.pop_back();
    if (!f || !seen.insert(f.get()).second) continue;
    if (f.get() == target) return true;
    pending.push_back(f->nextFilter());
    if (auto* u = dynamic_cast<UnionFilter*>(f.get())) {
      pending.insert(pending.end(), u->filters.begin(), u->filters.end());
    } else if (auto* d = dynamic_cast<DiffFilter*>(f.get())) {
      pending.push_back(d->first);
      pending.push_back(d->second);
    }
  }
  return false;
}

// Appends a filter of kind `F`, made exactly as that kind (see the note at the top).
template <typename F, typename... Args>
NodeSeeker& Append(NodeSeeker& seeker, Args&&... args) {
  seeker.addFilter(std::make_shared<F>(std::forward<Args>(args)...));
  return seeker;
}

}  // namespace

NodeSeeker::NodeSeeker(Node* const& node)
    : refNode(node), filters(std::make_shared<FilterVector>()) {}

NodeSeeker::NodeSeeker(Node* const& node, std::shared_ptr<FilterVector> const& shared)
    : refNode(node), filters(shared) {}

void NodeSeeker::resetRefNode(Node* const& node) { refNode = node; }

void NodeSeeker::addFilter(std::shared_ptr<NodeFilter> const& filter) {
  if (!filter) return;
  if (!filters) filters = std::make_shared<FilterVector>();
  if (!filters->empty()) filters->back()->nextFilter(filter);
  filters->push_back(filter);
}

NodeSeeker& NodeSeeker::ancestors() { return Append<AncestorFilter>(*this); }

NodeSeeker& NodeSeeker::children() { return Append<ChildrenFilter>(*this); }

NodeSeeker& NodeSeeker::descendants() { return Append<DecendentsFilter>(*this); }

NodeSeeker& NodeSeeker::parent() { return Append<ParentFilter>(*this); }

NodeSeeker& NodeSeeker::root() { return Append<RootFilter>(*this); }

NodeSeeker& NodeSeeker::siblingsAndSelf() { return Append<SiblingAndSelfFilter>(*this); }

NodeSeeker& NodeSeeker::persistType(ClassMetaInfo const* classInfo) {
  return Append<PersistTypeFilter>(*this, classInfo);
}

NodeSeeker& NodeSeeker::matchPredicate(std::function<bool(Node* const&)> const& predicate) {
  std::function<bool(Node*)> wrapper;
  if (predicate) wrapper = [predicate](Node* node) { return predicate(node); };
  return Append<PredicateFilter>(*this, wrapper);
}

// The three predicate builders hand their function object to the filter directly: the same
// step as matchPredicate, without a second wrapper around it.
NodeSeeker& NodeSeeker::hasAttribute(std::wstring const& name) {
  return Append<PredicateFilter>(*this, hasAttributePredicate{name});
}

NodeSeeker& NodeSeeker::attribute(std::wstring const& name, std::wstring const& value) {
  return Append<PredicateFilter>(*this, attributeEqualsPredicate{name, value});
}

NodeSeeker& NodeSeeker::derivedFrom(ClassMetaInfo const* classInfo) {
  return Append<PredicateFilter>(*this, derivedFromPredicate{classInfo});
}

std::shared_ptr<NodeFilter> NodeSeeker::memberHead(const NodeSeeker& s,
                                                   const NodeFilter* composite) {
  if (!s.filters || s.filters->empty()) return nullptr;
  const std::shared_ptr<NodeFilter>& head = s.filters->front();
  return LeadsTo(head, composite) ? nullptr : head;
}

void NodeSeeker::appendSteps(const FilterVector& steps) {
  filters->insert(filters->end(), steps.begin(), steps.end());
}

// A given query may share this query's vector (the query itself, or a copy): its head then
// leads back to the new union and it is skipped, and the steps of the others are copied out
// before anything is appended, so no vector is walked while it grows.
NodeSeeker& NodeSeeker::unionSeekers(std::vector<NodeSeeker> const& seekers) {
  auto u = std::make_shared<UnionFilter>();
  addFilter(u);
  std::vector<FilterVector> members;
  for (const NodeSeeker& s : seekers) {
    if (s.filters == filters) continue;
    if (std::shared_ptr<NodeFilter> head = memberHead(s, u.get())) {
      u->addFilter(head);
      members.push_back(*s.filters);
    }
  }
  for (const FilterVector& steps : members) appendSteps(steps);
  return *this;
}

// The difference is linked first and given its sides afterwards, so that a side that leads
// back to it can be recognised and left empty.
NodeSeeker NodeSeeker::diff(NodeSeeker const& a, NodeSeeker const& b) {
  if (!filters) filters = std::make_shared<FilterVector>();
  NodeSeeker s(refNode, filters);
  auto d = std::make_shared<DiffFilter>(nullptr, nullptr);
  s.addFilter(d);
  std::shared_ptr<NodeFilter> sa = a.filters == filters ? nullptr : memberHead(a, d.get());
  std::shared_ptr<NodeFilter> sb = b.filters == filters ? nullptr : memberHead(b, d.get());
  FilterVector stepsA = sa ? *a.filters : FilterVector();
  FilterVector stepsB = sb ? *b.filters : FilterVector();
  d->first = sa;
  d->second = sb;
  s.appendSteps(stepsA);
  s.appendSteps(stepsB);
  return s;
}

void NodeSeeker::run(unsigned int limit, std::vector<Node*>& out) const {
  if (refNode == nullptr) return;
  if (!filters || filters->empty()) {
    out.push_back(refNode);
    return;
  }
  filters->front()->filter(refNode, limit, out);
}

Node* NodeSeeker::firstResult() const {
  std::vector<Node*> list;
  run(1, list);
  return list.empty() ? nullptr : list.front();
}

const std::vector<Node*> NodeSeeker::results() const {
  std::vector<Node*> list;
  run(NodeFilter::kNoLimit, list);
  return list;
}

void NodeSeeker::results(std::vector<Node*>& out) const { run(NodeFilter::kNoLimit, out); }

}  // namespace DataAccess
}  // namespace Qarnel
