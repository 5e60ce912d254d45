#include "query/filter_run.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "data_access/node.h"
#include "platform/stack_room.h"
#include "query/composite_filters.h"
#include "query/filters.h"
#include "query/seeker_predicates.h"

namespace Qarnel::DataAccess::internal {
namespace {

constexpr const char* kCycle = "The filters of a node query lead back into themselves";

// What a predicate step calls.
enum class Test : uint8_t { kFunction, kHasAttribute, kAttributeEquals, kDerivedFrom };

struct KindOf {
  Kind kind;
  bool host;  // a kind of the host's: the run calls its virtual doFilter
};

// The library's kinds, each with its class, in the order a subclass's base is looked for.
template <class T>
bool IsA(const NodeFilter& f) {
  return dynamic_cast<const T*>(&f) != nullptr;
}

struct LibraryKind {
  Kind kind;
  const std::type_info* type;
  bool (*is)(const NodeFilter&);
};

template <class T>
constexpr LibraryKind KindEntry(Kind k) {
  return {k, &typeid(T), &IsA<T>};
}

const LibraryKind kLibraryKinds[] = {
    KindEntry<DecendentsFilter>(Kind::kDescendants),
    KindEntry<PredicateFilter>(Kind::kPredicate),
    KindEntry<ChildrenFilter>(Kind::kChildren),
    KindEntry<ParentFilter>(Kind::kParent),
    KindEntry<PersistTypeFilter>(Kind::kPersistType),
    KindEntry<AncestorFilter>(Kind::kAncestors),
    KindEntry<SiblingAndSelfFilter>(Kind::kSiblings),
    KindEntry<RootFilter>(Kind::kRoot),
    KindEntry<UnionFilter>(Kind::kUnion),
    KindEntry<DiffFilter>(Kind::kDiff),
    KindEntry<SelfFilter>(Kind::kSelf),
    KindEntry<AncestorOrSelfFilter>(Kind::kAncestorsOrSelf),
    KindEntry<FollowingSiblingsFilter>(Kind::kFollowing),
    KindEntry<PreceedingSiblingsFilter>(Kind::kPreceding),
};

// The kind of `f`, by the identity of its type record: a subclass of a library kind has a
// record of its own and is the host's, run through its own doFilter; its kind is the library's
// class it derives from, or kOther.
KindOf Classify(const NodeFilter& f) {
  const std::type_info* t = &typeid(f);
  for (const LibraryKind& k : kLibraryKinds) {
    if (k.type == t) return {k.kind, false};
  }
  for (const LibraryKind& k : kLibraryKinds) {
    if (k.is(f)) return {k.kind, true};
  }
  return {Kind::kOther, true};
}

bool IsComposite(Kind k) { return k == Kind::kUnion || k == Kind::kDiff; }

struct Step {
  NodeFilter* filter;
  // PersistType: the class record. Predicate: the library's predicate object, or the
  // filter's std::function.
  const void* object = nullptr;
  int32_t next = -1;   // the step that candidates go to; -1: this step ends the chain
  uint32_t first = 0;  // composites: their sub-chain heads in Plan::members[first, first+count)
  uint32_t count = 0;
  Kind kind = Kind::kOther;  // for a filter of the host's: the library's class it derives from
  bool host = false;
  Test test = Test::kFunction;
};

// The step of filter f, run as the library's class of kind `kind`.
Step Describe(NodeFilter* f, Kind kind) {
  Step s;
  s.filter = f;
  s.kind = kind;
  if (kind == Kind::kPersistType) {
    s.object = static_cast<PersistTypeFilter*>(f)->metaInfo;
  } else if (kind == Kind::kPredicate) {
    const std::function<bool(Node*)>& p = static_cast<PredicateFilter*>(f)->predicate;
    if (const auto* o = p.target<hasAttributePredicate>()) {
      s.test = Test::kHasAttribute;
      s.object = o;
    } else if (const auto* o = p.target<attributeEqualsPredicate>()) {
      s.test = Test::kAttributeEquals;
      s.object = o;
    } else if (const auto* o = p.target<derivedFromPredicate>()) {
      s.test = Test::kDerivedFrom;
      s.object = o;
    } else {
      s.object = &p;
    }
  }
  return s;
}

// Every filter that a run can reach from its start, each once, with the links between them.
class Plan {
 public:
  std::vector<Step> steps;
  std::vector<int32_t> members;  // sub-chain heads of the composites; -1 for an empty side
  // Host code runs during the run: a filter of another kind, or a predicate of the host's.
  bool watched = false;
  // No composite among the steps.
  bool linear = true;

  // Takes the plan of a run that starts at `entry`, whose candidates go to `next`. With
  // `entry_kind`, the start is run as the library's class of that kind, whatever the class of
  // `entry` (the base doFilter of a subclass). Throws std::runtime_error when the reachable
  // filters form a cycle.
  void Build(NodeFilter& entry, const std::weak_ptr<NodeFilter>& next,
             const Kind* entry_kind = nullptr) {
    Reset();
    std::shared_ptr<NodeFilter> first_next = next.lock();
    // The start stands for its filter only when it hands on to the filter's own next link;
    // reached again through the chain with its own link, the filter is a step of its own.
    entry_is_filter_ = first_next == entry.next.lock();
    AddStep(&entry, entry_kind ? KindOf{*entry_kind, false} : Classify(entry));
    color_.push_back(kGrey);
    Visit(0, std::move(first_next));
    while (!dfs_.empty()) {
      Pending& p = dfs_.back();
      if (p.edge == p.edges) {
        color_[p.step] = kBlack;
        succ_.resize(p.succ_begin);
        dfs_.pop_back();
        continue;
      }
      const uint32_t edge = p.edge++;
      const int32_t from = p.step;
      NodeFilter* target = succ_[p.succ_begin + edge];
      int32_t to = -1;
      bool fresh = false;
      if (target != nullptr) {
        to = IndexOf(target);
        if (to < 0) {
          to = AddStep(target, Classify(*target));
          color_.push_back(kGrey);
          fresh = true;
        } else if (color_[to] == kGrey) {
          throw std::runtime_error(kCycle);
        }
      }
      Step& s = steps[from];
      if (IsComposite(s.kind)) {
        members[s.first + edge] = to;
      } else {
        s.next = to;
      }
      if (fresh) Visit(to, nullptr);
    }
  }

  // The step of filter f, or -1.
  int32_t IndexOf(const NodeFilter* f) const {
    if (steps.size() <= kLinearSearch) {
      for (size_t i = entry_is_filter_ ? 0 : 1; i < steps.size(); ++i) {
        if (steps[i].filter == f) return static_cast<int32_t>(i);
      }
      return -1;
    }
    auto it = index_.find(f);
    return it == index_.end() ? -1 : it->second;
  }

  // Lets go of the filters; the vectors keep their room for the next run.
  void Reset() {
    steps.clear();
    members.clear();
    keep_.clear();
    index_.clear();
    color_.clear();
    succ_.clear();
    dfs_.clear();
    watched = false;
    linear = true;
  }

 private:
  static constexpr size_t kLinearSearch = 16;
  static constexpr uint8_t kGrey = 1, kBlack = 2;

  struct Pending {
    int32_t step;
    uint32_t edge;
    uint32_t edges;
    size_t succ_begin;
  };

  int32_t AddStep(NodeFilter* f, KindOf k) {
    Step s = Describe(f, k.kind);
    s.host = k.host;
    if (k.host) watched = true;
    if (IsComposite(s.kind)) linear = false;
    if (s.kind == Kind::kPredicate && s.test == Test::kFunction) watched = true;
    const auto index = static_cast<int32_t>(steps.size());
    steps.push_back(s);
    if (steps.size() > kLinearSearch) {
      if (index_.empty()) {
        for (size_t i = entry_is_filter_ ? 0 : 1; i < steps.size(); ++i) {
          index_.emplace(steps[i].filter, static_cast<int32_t>(i));
        }
      } else {
        index_.emplace(f, index);
      }
    }
    return index;
  }

  // Notes the successors of step i (its next filter, or its sub-chain heads) for the walk;
  // `next` stands in for the first step's own link.
  void Visit(int32_t i, std::shared_ptr<NodeFilter> next) {
    const size_t begin = succ_.size();
    Step& s = steps[i];
    if (s.kind == Kind::kUnion) {
      auto* u = static_cast<UnionFilter*>(s.filter);
      s.first = static_cast<uint32_t>(members.size());
      for (const std::shared_ptr<NodeFilter>& h : u->filters) {
        if (!h) continue;
        keep_.push_back(h);
        succ_.push_back(h.get());
      }
      s.count = static_cast<uint32_t>(succ_.size() - begin);
      members.resize(members.size() + s.count, -1);
    } else if (s.kind == Kind::kDiff) {
      auto* d = static_cast<DiffFilter*>(s.filter);
      s.first = static_cast<uint32_t>(members.size());
      s.count = 2;
      members.resize(members.size() + 2, -1);
      for (const std::shared_ptr<NodeFilter>& h : {d->first, d->second}) {
        if (h) keep_.push_back(h);
        succ_.push_back(h.get());
      }
    } else {
      std::shared_ptr<NodeFilter> n = i == 0 ? std::move(next) : s.filter->next.lock();
      if (n) {
        succ_.push_back(n.get());
        keep_.push_back(std::move(n));
      }
    }
    dfs_.push_back({i, 0, static_cast<uint32_t>(succ_.size() - begin), begin});
  }

  bool entry_is_filter_ = true;
  std::vector<std::shared_ptr<NodeFilter>> keep_;  // every filter of the plan but the start
  std::unordered_map<const NodeFilter*, int32_t> index_;
  std::vector<uint8_t> color_;
  std::vector<NodeFilter*> succ_;
  std::vector<Pending> dfs_;
};

// Whether node c passes the predicate step s; in line, as walks call it for every node.
[[gnu::always_inline]] inline bool PassesTest(const Step& s, Node* c) {
  switch (s.test) {
    case Test::kHasAttribute:
      return (*static_cast<const hasAttributePredicate*>(s.object))(c);
    case Test::kAttributeEquals:
      return (*static_cast<const attributeEqualsPredicate*>(s.object))(c);
    case Test::kDerivedFrom:
      return (*static_cast<const derivedFromPredicate*>(s.object))(c);
    case Test::kFunction:
      break;
  }
  return (*static_cast<const std::function<bool(Node*)>*>(s.object))(c);
}

// Asks the memory for a node's first three cache lines (its links, child array and the head of
// its attribute map, wherever the allocation puts them).
inline void Prefetch(const Node* n) {
  if (n == nullptr) return;
  __builtin_prefetch(n);
  __builtin_prefetch(reinterpret_cast<const char*>(n) + 64);
  __builtin_prefetch(reinterpret_cast<const char*>(n) + 128);
}

struct Level {
  Node* parent;
  unsigned index;
};

struct Frame {
  const Step* step;
  Node* input;
  Node* cur;  // the candidate handed on last (axis steps)
  std::vector<Node*>* out;
  unsigned limit;
  // Descendants: where its levels start. Union: members run so far. Diff: its phase.
  uint32_t aux;
  uint32_t list;  // composites: their first temporary list
  bool started;
};

// What the runs of one thread share. Runs nest (a filter of the host's may start one), each on
// top of the ones it runs within, so one stack of each serves them all.
struct Scratch {
  std::vector<Frame> frames;
  std::vector<Level> levels;
  std::deque<std::vector<Node*>> lists;
  size_t lists_used = 0;
  std::vector<std::unique_ptr<Plan>> plans;
  size_t plans_used = 0;

  uint32_t AcquireList() {
    if (lists_used == lists.size()) lists.emplace_back();
    lists[lists_used].clear();
    return static_cast<uint32_t>(lists_used++);
  }
  void ReleaseLists(size_t to) {
    for (; lists_used > to; --lists_used) {
      std::vector<Node*>& l = lists[lists_used - 1];
      if (l.capacity() > 65536) std::vector<Node*>().swap(l);
    }
  }
  Plan* innermost() { return plans_used ? plans[plans_used - 1].get() : nullptr; }
};

// The scratch of the run in progress on this thread, if any, and the one the thread keeps
// between runs. Both are plain pointers: nothing here is destroyed behind a later query's back.
constinit thread_local Scratch* t_active = nullptr;
constinit thread_local Scratch* t_kept = nullptr;
// Set once the thread's kept scratch is released, as the thread ends: later runs (from host
// destructors that run after it) hold their own.
constinit thread_local bool t_kept_gone = false;

struct KeptScratchRelease {
  ~KeptScratchRelease() {
    delete t_kept;
    t_kept = nullptr;
    t_kept_gone = true;
  }
};

Scratch* KeptScratch() {
  if (t_kept != nullptr || t_kept_gone) return t_kept;
  thread_local KeptScratchRelease release;  // its destructor runs when the thread ends
  (void)release;
  t_kept = new Scratch();
  return t_kept;
}

// The scratch a run works on: the one of the run it is nested in, else the thread's kept one,
// else (at thread end) one of its own.
class ScratchScope {
 public:
  ScratchScope() : scratch_(t_active) {
    if (scratch_ != nullptr) return;
    scratch_ = KeptScratch();
    if (scratch_ == nullptr) scratch_ = &own_.emplace();
    t_active = scratch_;
    outermost_ = true;
  }
  ~ScratchScope() {
    if (outermost_) t_active = nullptr;
  }
  ScratchScope(const ScratchScope&) = delete;
  ScratchScope& operator=(const ScratchScope&) = delete;
  Scratch& scratch() { return *scratch_; }

 private:
  Scratch* scratch_;
  bool outermost_ = false;
  std::optional<Scratch> own_;
};

// One plan per run in progress on this thread; given back when the run ends.
class PlanLease {
 public:
  explicit PlanLease(Scratch& s) : s_(s) {
    if (s.plans_used == s.plans.size()) s.plans.push_back(std::make_unique<Plan>());
    plan_ = s.plans[s.plans_used++].get();
  }
  ~PlanLease() {
    plan_->Reset();
    --s_.plans_used;
  }
  PlanLease(const PlanLease&) = delete;
  PlanLease& operator=(const PlanLease&) = delete;
  Plan& plan() { return *plan_; }

 private:
  Scratch& s_;
  Plan* plan_;
};

// Calls the virtual doFilter of a filter, as forwardNext does: with room on the stack, however
// deeply the host's filters nest.
void CallDoFilter(NodeFilter& f, Node* node, unsigned limit, std::vector<Node*>& out) {
  platform::WithStackRoom([&] { f.doFilter(node, f.next, limit, out); });
}

// Whether two links name the same filter (or are both empty or expired alike): the same
// control block, compared without locking.
bool SameLink(const std::weak_ptr<NodeFilter>& a, const std::weak_ptr<NodeFilter>& b) {
  return &a == &b || (!a.owner_before(b) && !b.owner_before(a));
}

class Runner {
 public:
  Runner(Scratch& s, const Plan& plan, bool deferred) : s_(s), plan_(plan), deferred_(deferred) {}

  // Runs the step `entry` from `node`, as its filter's doFilter does.
  void Run(const Step* entry, Node* node, unsigned limit, std::vector<Node*>& out) {
    const Restore restore(s_);
    Enter(entry, node, limit, out);
    Loop(restore.frames);
  }

  // Hands `c` on from step `from`, as forwardNext does.
  void Continue(const Step* from, Node* c, unsigned limit, std::vector<Node*>& out) {
    const Restore restore(s_);
    HandOn(from, c, limit, out);
    Loop(restore.frames);
  }

 private:
  // Takes the stacks back to where a run found them, also when an exception leaves it.
  struct Restore {
    explicit Restore(Scratch& s)
        : s(s), frames(s.frames.size()), levels(s.levels.size()), lists(s.lists_used) {}
    ~Restore() {
      if (s.frames.size() != frames) s.frames.resize(frames);
      if (s.levels.size() != levels) s.levels.resize(levels);
      if (s.lists_used != lists) s.ReleaseLists(lists);
    }
    Scratch& s;
    size_t frames, levels, lists;
  };

  static bool Full(const std::vector<Node*>& out, unsigned limit) { return out.size() >= limit; }

  // Hands `c` to step s as its input node: applies the single-candidate steps in turn and
  // leaves a frame for the first step that yields several.
  void Enter(const Step* s, Node* c, unsigned limit, std::vector<Node*>& out) {
    for (;;) {
      if (s->host) {
        CallDoFilter(*s->filter, c, limit, out);
        return;
      }
      switch (s->kind) {
        case Kind::kSelf:
          if (Full(out, limit)) return;
          break;
        case Kind::kParent:
          c = c->parent();
          if (c == nullptr || Full(out, limit)) return;
          break;
        case Kind::kRoot:
          if (Full(out, limit)) return;
          while (Node* p = c->parent()) c = p;
          break;
        case Kind::kPersistType:
          if (!c->IsKindOf(static_cast<ClassMetaInfo const*>(s->object)) || Full(out, limit))
            return;
          break;
        case Kind::kPredicate:
          if (Full(out, limit) || !PassesTest(*s, c)) return;
          break;
        case Kind::kOther:  // always the host's
          CallDoFilter(*s->filter, c, limit, out);
          return;
        default:
          Push(s, c, limit, out);
          return;
      }
      if (s->next < 0) {
        Output(*s->filter, c, out);
        return;
      }
      s = &plan_.steps[s->next];
    }
  }

  void HandOn(const Step* s, Node* c, unsigned limit, std::vector<Node*>& out) {
    if (s->next < 0) {
      Output(*s->filter, c, out);
    } else {
      Enter(&plan_.steps[s->next], c, limit, out);
    }
  }

  void Output(NodeFilter& f, Node* c, std::vector<Node*>& out) {
    if (deferred_) {
      out.push_back(c);
    } else {
      OutputOnce(f, c, out);
    }
  }

  void Push(const Step* s, Node* c, unsigned limit, std::vector<Node*>& out) {
    Frame f{s, c, nullptr, &out, limit, 0, 0, false};
    switch (s->kind) {
      case Kind::kDescendants:
        f.aux = static_cast<uint32_t>(s_.levels.size());
        s_.levels.push_back({c, 0});
        break;
      case Kind::kUnion:
        f.list = s_.AcquireList();
        break;
      case Kind::kDiff:
        f.list = s_.AcquireList();
        s_.AcquireList();
        break;
      default:
        break;
    }
    s_.frames.push_back(f);
  }

  void Pop() { s_.frames.pop_back(); }

  // Runs the frames above `base` until they are done.
  void Loop(size_t base) {
    while (s_.frames.size() > base) {
      switch (s_.frames.back().step->kind) {
        case Kind::kDescendants:
          if (deferred_ && EndsWithOneTest(*s_.frames.back().step)) {
            DescendantsTested(plan_.steps[s_.frames.back().step->next]);
          } else {
            Descendants();
          }
          break;
        case Kind::kUnion:
          Union();
          break;
        case Kind::kDiff:
          Diff();
          break;
        default:
          Links();
          break;
      }
    }
  }

  // The axis steps that follow one link from candidate to candidate.
  void Links() {
    const size_t depth = s_.frames.size();
    for (;;) {
      Frame& f = s_.frames.back();
      Node* c;
      const Kind kind = f.step->kind;
      if (!f.started) {
        f.started = true;
        switch (kind) {
          case Kind::kChildren:
            c = f.input->firstChild();
            break;
          case Kind::kSiblings:
            if (Node* p = f.input->parent()) {
              c = p->firstChild();
            } else {
              c = f.input;
              while (Node* prev = c->previousSibling()) c = prev;
            }
            break;
          case Kind::kFollowing:
            c = f.input->nextSibling();
            break;
          case Kind::kPreceding:
            c = f.input->previousSibling();
            break;
          case Kind::kAncestors:
            c = f.input->parent();
            break;
          default:  // kAncestorsOrSelf
            c = f.input;
            break;
        }
      } else {
        switch (kind) {
          case Kind::kPreceding:
            c = f.cur->previousSibling();
            break;
          case Kind::kAncestors:
          case Kind::kAncestorsOrSelf:
            c = f.cur->parent();
            break;
          default:
            c = f.cur->nextSibling();
            break;
        }
      }
      if (c == nullptr || Full(*f.out, f.limit)) {
        Pop();
        return;
      }
      f.cur = c;
      HandOn(f.step, c, f.limit, *f.out);
      if (s_.frames.size() != depth) return;  // a frame was left for c: it runs first
    }
  }

  // Pre-order over the child arrays, without recursion. Siblings are taken from their
  // parent's child array rather than along the sibling links: the same nodes in the same
  // order, but the array lets the processor fetch the next sibling before it is needed.
  void Descendants() {
    const size_t depth = s_.frames.size();
    for (;;) {
      Frame& f = s_.frames.back();
      if (Node* done = f.cur) {
        // Its subtree comes next: read after it was handed on, as the chain may have changed it.
        f.cur = nullptr;
        if (const unsigned n = done->childCount()) {
          s_.levels.push_back({done, 0});
          for (unsigned i = 0; i < n && i < 8; ++i) {
            __builtin_prefetch(done->childAtIndex(i));
            __builtin_prefetch(reinterpret_cast<const char*>(done->childAtIndex(i)) + 64);
          }
        }
      }
      if (s_.levels.size() == f.aux) {
        Pop();
        return;
      }
      Level& level = s_.levels.back();
      Node* child = level.parent->childAtIndex(level.index);
      if (child == nullptr) {
        s_.levels.pop_back();
        continue;
      }
      if (Full(*f.out, f.limit)) {
        s_.levels.resize(f.aux);
        Pop();
        return;
      }
      ++level.index;
      if (Node* following = level.parent->childAtIndex(level.index)) {
        __builtin_prefetch(following);
        __builtin_prefetch(reinterpret_cast<const char*>(following) + 64);
      }
      f.cur = child;
      HandOn(f.step, child, f.limit, *f.out);
      if (s_.frames.size() != depth) return;
    }
  }

  // Whether step s hands its candidates to one single-candidate test that ends the chain.
  bool EndsWithOneTest(const Step& s) const {
    if (s.next < 0) return false;
    const Step& t = plan_.steps[s.next];
    return t.next < 0 &&
           (t.kind == Kind::kPredicate || t.kind == Kind::kPersistType || t.kind == Kind::kSelf);
  }

  // Descendants followed by one test that ends the chain, in a run that appends its nodes
  // without the result set (the query object's descendants().attribute(...) and the like):
  // the same walk, with the test applied in place. Host code does not run here but for the
  // nodes' own getters; should they start runs of their own, those add to the stacks and take
  // their additions back, so levels are read afresh after every test.
  void DescendantsTested(const Step& test) {
    const Frame f = s_.frames.back();
    std::vector<Node*>& out = *f.out;
    const unsigned limit = f.limit;
    Node* done = f.cur;
    for (;;) {
      if (done) {
        if (const unsigned n = done->childCount()) {
          s_.levels.push_back({done, 0});
          for (unsigned i = 0; i < n && i < 8; ++i) {
            __builtin_prefetch(done->childAtIndex(i));
            __builtin_prefetch(reinterpret_cast<const char*>(done->childAtIndex(i)) + 64);
          }
        }
        done = nullptr;
      }
      if (s_.levels.size() == f.aux) break;
      Level& level = s_.levels.back();
      Node* child = level.parent->childAtIndex(level.index);
      if (child == nullptr) {
        s_.levels.pop_back();
        continue;
      }
      if (Full(out, limit)) {
        s_.levels.resize(f.aux);
        break;
      }
      ++level.index;
      if (Node* following = level.parent->childAtIndex(level.index)) {
        __builtin_prefetch(following);
        __builtin_prefetch(reinterpret_cast<const char*>(following) + 64);
      }
      bool pass;
      switch (test.kind) {
        case Kind::kPredicate:
          pass = PassesTest(test, child);
          break;
        case Kind::kPersistType:
          pass = child->IsKindOf(static_cast<ClassMetaInfo const*>(test.object));
          break;
        default:
          pass = true;
          break;
      }
      if (pass) out.push_back(child);
      done = child;
    }
    Pop();
  }

  // Each member runs from the input node into a list of its own (its result set emptied before
  // and after); then the nodes the enclosing chain has not output yet are appended.
  void Union() {
    Frame& f = s_.frames.back();
    const Step& u = *f.step;
    NodeFilter& self = *u.filter;
    if (f.started) {
      self_result(self);
      const Step& member = plan_.steps[plan_.members[u.first + f.aux - 1]];
      member.filter->clearResult();
      std::unordered_set<Node*>& set = *self.result;
      for (Node* n : s_.lists[f.list]) {
        if (set.insert(n).second) f.out->push_back(n);
      }
    }
    if (f.aux == u.count) {
      s_.ReleaseLists(f.list);
      Pop();
      return;
    }
    f.started = true;
    const Step* member = &plan_.steps[plan_.members[u.first + f.aux++]];
    std::vector<Node*>& tmp = s_.lists[f.list];
    tmp.clear();
    member->filter->clearResult();
    Enter(member, f.input, f.limit, tmp);
  }

  // Both sides run from the input node without limit; then the first side's nodes that the
  // second did not select and the enclosing chain has not output are appended, up to the limit.
  void Diff() {
    Frame& f = s_.frames.back();
    const Step& d = *f.step;
    const int32_t first = plan_.members[d.first];
    const int32_t second = plan_.members[d.first + 1];
    switch (f.aux) {
      case 0: {
        if (first < 0 || Full(*f.out, f.limit)) break;
        f.aux = 1;
        const Step* side = &plan_.steps[first];
        side->filter->clearResult();
        Enter(side, f.input, NodeFilter::kNoLimit, s_.lists[f.list]);
        return;
      }
      case 1:
        f.aux = 2;
        if (second >= 0) {
          const Step* side = &plan_.steps[second];
          side->filter->clearResult();
          Enter(side, f.input, NodeFilter::kNoLimit, s_.lists[f.list + 1]);
          return;
        }
        [[fallthrough]];
      default: {
        NodeFilter& self = *d.filter;
        self_result(self);
        NodeFilter* excluded = second >= 0 ? plan_.steps[second].filter : nullptr;
        std::unordered_set<Node*>& set = *self.result;
        for (Node* n : s_.lists[f.list]) {
          if (Full(*f.out, f.limit)) break;
          if (excluded && excluded->isResultIn(n)) continue;
          if (set.insert(n).second) f.out->push_back(n);
        }
        break;
      }
    }
    s_.ReleaseLists(f.list);
    Pop();
  }

  static void self_result(NodeFilter& f) {
    if (!f.result) f.result = std::make_shared<std::unordered_set<Node*>>();
  }

  Scratch& s_;
  const Plan& plan_;
  const bool deferred_;
};

// Whether a run from plan step 0 can append nodes without the result set and insert them after
// the walk: no host code runs during it, and it is one step followed by single-candidate
// tests, so no node reaches its end twice. Answers the filter that ends the chain.
NodeFilter* DeferredEnd(const Plan& plan, const NodeFilter& head) {
  if (plan.watched || !plan.linear) return nullptr;
  const Step* s = &plan.steps[0];
  while (s->next >= 0) {
    s = &plan.steps[s->next];
    if (s->kind != Kind::kPredicate && s->kind != Kind::kPersistType && s->kind != Kind::kSelf) {
      return nullptr;
    }
  }
  // The set must be the one the run emptied at its start.
  if (s->filter->result != head.result) return nullptr;
  return s->filter;
}

// Makes end's result set hold out[from..], as the run would have one node after another from
// an emptied set. The nodes are distinct (one step, then tests). A query run again over the
// same tree finds its set holding exactly these nodes already: then nothing changes.
void FillAfterWalk(NodeFilter& end, std::vector<Node*>& out, size_t from) {
  using Set = std::unordered_set<Node*>;
  if (!end.result) end.result = std::make_shared<Set>();
  Set& set = *end.result;
  const size_t n = out.size() - from;
  if (set.size() == n) {
    size_t i = from;
    while (i < out.size() && set.find(out[i]) != set.end()) ++i;
    if (i == out.size()) return;
  }
  end.clearResult();
  size_t kept = from;
  try {
    set.reserve(n);
    for (size_t i = from; i < out.size(); ++i) {
      if (set.insert(out[i]).second) out[kept++] = out[i];
    }
  } catch (...) {
    out.resize(kept);  // out of memory: out and the set still agree on what was output
    throw;
  }
  out.resize(kept);
}

// Hands c to step t when t is a test of the library's that ends the chain, as the run's loop
// would (the same limit and class tests in the same order), without starting one: the common
// end of a chain behind a filter of the host's. Answers false for any other step.
bool HandOnToLastTest(const Step& t, Node* c, unsigned limit, std::vector<Node*>& out) {
  if (t.host || t.next >= 0) return false;
  switch (t.kind) {
    case Kind::kSelf:
      if (out.size() >= limit) return true;
      break;
    case Kind::kPersistType:
      if (!c->IsKindOf(static_cast<ClassMetaInfo const*>(t.object)) || out.size() >= limit) {
        return true;
      }
      break;
    case Kind::kPredicate:
      if (out.size() >= limit || !PassesTest(t, c)) return true;
      break;
    default:
      return false;
  }
  OutputOnce(*t.filter, c, out);
  return true;
}

// Where filter f hands on along link `next` in the innermost run's plan: the step it hands on
// from and the step that follows it; both null when no run is in progress, f is not part of
// that plan, or not with that link.
struct Planned {
  const Step* from = nullptr;
  const Step* to = nullptr;
};

Planned PlannedStep(const NodeFilter& f, const std::weak_ptr<NodeFilter>& next) {
  const Scratch* s = t_active;
  const Plan* p = s != nullptr && s->plans_used != 0 ? s->plans[s->plans_used - 1].get() : nullptr;
  if (p == nullptr) return {};
  const int32_t i = p->IndexOf(&f);
  if (i < 0 || IsComposite(p->steps[i].kind) || !SameLink(next, f.next)) return {};
  const Step* from = &p->steps[i];
  return {from, from->next >= 0 ? &p->steps[from->next] : nullptr};
}

// forwardNext from filter f along link `next`, with `from` its PlannedStep (found once for
// many candidates), once the candidate is not simply one for a last test: on a plan the chain
// continues there; otherwise the next filter's doFilter is called or, at the end of the chain,
// the candidate is output. Not in line, so that the frames of a recursion that hands on at
// every level stay small.
[[gnu::noinline]] void ForwardFrom(NodeFilter& f, const Step* from,
                                   const std::weak_ptr<NodeFilter>& next, Node* c, unsigned limit,
                                   std::vector<Node*>& out) {
  if (from != nullptr) {
    Scratch& s = *t_active;
    Runner(s, *s.innermost(), false).Continue(from, c, limit, out);
  } else if (std::shared_ptr<NodeFilter> n = next.lock()) {
    CallDoFilter(*n, c, limit, out);
  } else {
    OutputOnce(f, c, out);
  }
}

}  // namespace

unsigned RunDoFilter(NodeFilter& self, Kind kind, Node* node, const std::weak_ptr<NodeFilter>& next,
                     unsigned limit, std::vector<Node*>& out) {
  const size_t before = out.size();
  ScratchScope scope;
  Scratch& s = scope.scratch();
  // Called from a filter of the host's during a run (a subclass calling its base, or a host
  // filter handing on): the step runs on the run's plan when this filter is part of it with
  // the same link, and the rest of the chain continues there.
  if (Plan* p = s.innermost()) {
    const int32_t i = p->IndexOf(&self);
    if (i >= 0 && p->steps[i].kind == kind && (IsComposite(kind) || SameLink(next, self.next))) {
      // The step's test as the filter holds it now: an override may have set it.
      Step entry = Describe(&self, kind);
      entry.next = p->steps[i].next;
      entry.first = p->steps[i].first;
      entry.count = p->steps[i].count;
      Runner(s, *p, false).Run(&entry, node, limit, out);
      return static_cast<unsigned>(out.size() - before);
    }
  }
  PlanLease lease(s);
  lease.plan().Build(self, next, &kind);
  Runner(s, lease.plan(), false).Run(&lease.plan().steps[0], node, limit, out);
  return static_cast<unsigned>(out.size() - before);
}

// The links are read as the walk reaches them (the chain may change the tree); the memory is
// asked for the children some places ahead, through the parent's child array, as the library's
// own walk does. Where the filter is part of the run's plan, the step it hands on from is
// looked up once for all its children.
unsigned SubclassDescendants(NodeFilter& self, Node* node, const std::weak_ptr<NodeFilter>& next,
                             const unsigned& limit, std::vector<Node*>& out) {
  constexpr unsigned kAhead = 8;
  const size_t before = out.size();
  Node* child = node->firstChild();
  if (child == nullptr) return 0;
  for (unsigned i = 1; i < kAhead; ++i) Prefetch(node->childAtIndex(i));
  const Planned planned = PlannedStep(self, next);
  for (unsigned i = kAhead; child != nullptr; child = child->nextSibling(), ++i) {
    if (out.size() >= limit) break;
    Prefetch(node->childAtIndex(i));
    if (planned.to == nullptr || !HandOnToLastTest(*planned.to, child, limit, out)) {
      ForwardFrom(self, planned.from, next, child, limit, out);
    }
    platform::WithStackRoom([&] { self.doFilter(child, next, limit, out); });
  }
  return static_cast<unsigned>(out.size() - before);
}

void RunFilter(NodeFilter& head, Node* node, unsigned limit, std::vector<Node*>& out) {
  ScratchScope scope;
  Scratch& s = scope.scratch();
  PlanLease lease(s);
  Plan& plan = lease.plan();
  try {
    plan.Build(head, head.next);
  } catch (...) {
    head.clearResult();  // a refused run starts as every run does
    throw;
  }
  if (plan.steps[0].host) {
    // The host's filter runs as it will; what it hands on continues on the plan.
    head.clearResult();
    CallDoFilter(head, node, limit, out);
    return;
  }
  NodeFilter* end = DeferredEnd(plan, head);
  if (end == nullptr) {
    head.clearResult();
    Runner(s, plan, false).Run(&plan.steps[0], node, limit, out);
    return;
  }
  // Nobody sees the set during this run: it is emptied and filled after the walk.
  const size_t before = out.size();
  try {
    Runner(s, plan, true).Run(&plan.steps[0], node, limit, out);
  } catch (...) {
    FillAfterWalk(*end, out, before);
    throw;
  }
  FillAfterWalk(*end, out, before);
}

void ForwardNext(NodeFilter& self, Node* node, const std::weak_ptr<NodeFilter>& next,
                 unsigned limit, std::vector<Node*>& out) {
  const Planned planned = PlannedStep(self, next);
  if (planned.to == nullptr || !HandOnToLastTest(*planned.to, node, limit, out)) {
    ForwardFrom(self, planned.from, next, node, limit, out);
  }
}

}  // namespace Qarnel::DataAccess::internal
