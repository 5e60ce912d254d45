#include "xpath_engine/xpath_evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "xpath_engine/xpath_convert.h"

namespace xpath::detail {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool IsRoot(XNode n) { return !n.h && !n.a; }
bool IsAttr(XNode n) { return n.a != nullptr; }

bool IsReverse(Axis a) {
  return a == Axis::kAncestor || a == Axis::kAncestorOrSelf || a == Axis::kPreceding ||
         a == Axis::kPrecedingSibling || a == Axis::kParent;
}

const wchar_t* Safe(const wchar_t* s) { return s ? s : L""; }

// Whether two NUL-terminated texts are equal; inline, as names are short.
inline bool SameText(const wchar_t* a, const wchar_t* b) {
  while (*a == *b) {
    if (*a == 0) return true;
    ++a;
    ++b;
  }
  return false;
}

// The part of a qualified name after its prefix.
std::wstring_view LocalPart(std::wstring_view name) {
  size_t colon = name.find(L':');
  return colon == std::wstring_view::npos ? name : name.substr(colon + 1);
}

class Evaluator {
 public:
  Evaluator(const wrapper_reader& r, void* context, const xpath_variable_set* vars,
            const WorkLimit& limit)
      : r_(r), vars_(vars), budget_(limit.units), limit_(limit.units), per_node_(limit.per_node) {
    context_ = XNode{context, nullptr};
    top_ = context ? r_.node_root(context) : nullptr;
    if (!context) context_ = XNode{};  // no tree: the context is an empty root
  }

  Value Run(const Expr& e) { return Eval(e, Context{context_, 1, 1}); }

  // What the evaluation has spent so far, and the limit it ran under.
  WorkUse Use() const { return WorkUse{limit_ - budget_, limit_, tree_nodes_}; }

  // XPath's number() and string() of a value.
  double Number(const Value& v) {
    switch (v.type) {
      case Value::kNumber:
        return v.number;
      case Value::kBoolean:
        return v.boolean ? 1 : 0;
      case Value::kString:
        SpendText(v.string.size());
        return StringToNumber(v.string);
      case Value::kNodeSet:
        return v.set.nodes.empty() ? kNaN : NumberValue(v.set.nodes.front());
    }
    return kNaN;
  }

  double ToNumber(const std::wstring& text) {
    SpendText(text.size());
    return StringToNumber(text);
  }

  std::wstring String(const Value& v) {
    switch (v.type) {
      case Value::kNumber:
        return NumberToString(v.number);
      case Value::kBoolean:
        return v.boolean ? L"true" : L"false";
      case Value::kString:
        SpendText(v.string.size());
        return v.string;
      case Value::kNodeSet:
        return v.set.nodes.empty() ? std::wstring() : StringValue(v.set.nodes.front());
    }
    return {};
  }

  // number(string(n)), charged as that, without a copy of an attribute's text.
  double NumberValue(XNode n) {
    if (!IsAttr(n)) return ToNumber(StringValue(n));
    const std::wstring_view value(Safe(r_.attr_value(n.a)));
    SpendText(value.size() + 16);
    SpendText(value.size());
    return StringToNumber(value);
  }

  std::wstring StringValue(XNode n) {
    if (IsAttr(n)) {
      std::wstring value = Safe(r_.attr_value(n.a));
      SpendText(value.size() + 16);  // a copy of its own, as often as it is asked for
      return value;
    }
    std::wstring out;
    if (n.h) out += Safe(r_.node_value(n.h));
    WalkSubtree(n, [&](void* d) {
      if (const wchar_t* v = r_.node_value(d)) out += v;
      return true;
    });
    SpendText(out.size());
    return out;
  }

 private:
  struct Context {
    XNode node;
    size_t position;
    size_t size;
  };

  // ---- work accounting -----------------------------------------------------------------
  //
  // One unit for every node visited, every attribute looked up, every predicate applied, every
  // step taken, every node-set entry merged and every step climbed, four for every entry
  // sorted, a quarter for every expression evaluated, one for every text handled and for every
  // 16 characters of it: each unit stands for a bounded amount of time (about a visit of a node
  // of a large tree: a hundred nanoseconds or so), so the limit bounds the time of any
  // evaluation.
  //
  // The limit is the querier's number of units; an evaluation that passes it counts the nodes
  // of the tree once, and may then spend up to the querier's units per node of the tree, so
  // that work linear in the tree is never refused, however large the tree.

  void Spend(uint64_t n = 1) {
    if (budget_ < n) Grow(n);
    budget_ -= n;
  }
  void SpendText(size_t chars) { Spend(1 + chars / 16); }
  // An expression evaluated: a quarter of a unit, as it costs a few nanoseconds where a node
  // visit over a large tree costs tens.
  void SpendEvaluation() {
    if ((++evaluations_ & 3) == 0) Spend();
  }

  // Out of units: the limit grows with the tree, once; leaves at least n units or throws.
  __attribute__((noinline)) void Grow(uint64_t n) {
    if (!counted_) {
      counted_ = true;
      tree_nodes_ = CountTree();
      const uint64_t grown = per_node_ != 0 && tree_nodes_ > UINT64_MAX / per_node_
                                 ? UINT64_MAX
                                 : tree_nodes_ * per_node_;
      if (grown > limit_) {
        budget_ += grown - limit_;
        limit_ = grown;
      }
    }
    if (budget_ < n) {
      throw xpath_exception("the expression needs more work than the limit allows", offset_);
    }
  }

  // The number of nodes of the tree the context belongs to (the topmost node and below).
  uint64_t CountTree() {
    if (!top_ || per_node_ == 0) return 0;
    uint64_t n = 1;
    auto count = [&n](void*) {
      ++n;
      return true;
    };
    WalkBelow</*kCharged=*/false>(top_, count);
    return n;
  }

  // ---- tree walks ----------------------------------------------------------------------

  // The node handles below n (the root: the topmost node and everything below it) in
  // document order; f answers false to stop. Answers false when stopped.
  template <typename F>
  bool WalkSubtree(XNode n, F&& f) {
    if (IsAttr(n)) return true;
    if (IsRoot(n)) {
      if (!top_) return true;
      Spend();
      if (!f(top_)) return false;
      return WalkBelow(top_, f);
    }
    return WalkBelow(n.h, f);
  }

  // With kCharged, every node visited costs a unit of work.
  template <bool kCharged = true, typename F>
  bool WalkBelow(void* start, F& f) {
    void* cur = r_.node_first_child(start);
    while (cur) {
      if constexpr (kCharged) Spend();
      if (!f(cur)) return false;
      void* next = r_.node_first_child(cur);
      if (!next) {
        while (cur && cur != start) {
          next = r_.node_next_sibling(cur);
          if (next) break;
          cur = r_.node_parent(cur);
        }
      }
      cur = next;
    }
    return true;
  }

  // The parent of a node: the virtual root for the topmost node.
  XNode Parent(XNode n) {
    if (IsRoot(n)) return n;
    if (IsAttr(n)) return XNode{n.h, nullptr};
    if (n.h == top_) return XNode{};
    void* p = r_.node_parent(n.h);
    return XNode{p, nullptr};
  }

  // Whether element e lies in the subtree of anc (anc itself included).
  bool InSubtree(void* e, XNode anc) {
    if (IsRoot(anc)) return true;
    if (IsAttr(anc)) return false;
    for (void* p = e; p; p = (p == top_ ? nullptr : r_.node_parent(p))) {
      Spend();
      if (p == anc.h) return true;
    }
    return false;
  }

  // The nodes on axis from c in proximity order (reverse axes nearest first).
  template <typename F>
  bool WalkAxis(Axis axis, XNode c, F&& f) {
    switch (axis) {
      case Axis::kSelf:
        Spend();
        return f(c);
      case Axis::kChild:
        if (IsAttr(c)) return true;
        if (IsRoot(c)) {
          if (!top_) return true;
          Spend();
          return f(XNode{top_, nullptr});
        }
        for (void* k = r_.node_first_child(c.h); k; k = r_.node_next_sibling(k)) {
          Spend();
          if (!f(XNode{k, nullptr})) return false;
        }
        return true;
      case Axis::kDescendantOrSelf:
        Spend();
        if (!f(c)) return false;
        [[fallthrough]];
      case Axis::kDescendant:
        return WalkSubtree(c, [&](void* d) { return f(XNode{d, nullptr}); });
      case Axis::kAttribute:
        if (IsAttr(c) || IsRoot(c)) return true;
        for (void* a = r_.node_first_attr(c.h); a; a = r_.attr_next_sibling(a)) {
          Spend();
          if (!f(XNode{c.h, a})) return false;
        }
        return true;
      case Axis::kParent:
        if (IsRoot(c)) return true;
        Spend();
        return f(Parent(c));
      case Axis::kAncestorOrSelf:
        Spend();
        if (!f(c)) return false;
        [[fallthrough]];
      case Axis::kAncestor: {
        if (IsRoot(c)) return true;
        XNode p = Parent(c);
        for (;;) {
          Spend();
          if (!f(p)) return false;
          if (IsRoot(p)) return true;
          p = Parent(p);
        }
      }
      case Axis::kFollowingSibling:
        if (IsRoot(c) || IsAttr(c) || c.h == top_) return true;
        for (void* s = r_.node_next_sibling(c.h); s; s = r_.node_next_sibling(s)) {
          Spend();
          if (!f(XNode{s, nullptr})) return false;
        }
        return true;
      case Axis::kPrecedingSibling: {
        if (IsRoot(c) || IsAttr(c) || c.h == top_) return true;
        void* p = r_.node_parent(c.h);
        if (!p) return true;
        std::vector<void*> before;
        for (void* s = r_.node_first_child(p); s && s != c.h; s = r_.node_next_sibling(s)) {
          Spend();
          before.push_back(s);
        }
        for (size_t i = before.size(); i-- > 0;) {
          if (!f(XNode{before[i], nullptr})) return false;
        }
        return true;
      }
      case Axis::kFollowing: {
        if (IsRoot(c)) return true;
        XNode x = c;
        if (IsAttr(c)) {
          // The carrier's descendants follow its attributes.
          x = XNode{c.h, nullptr};
          if (!WalkSubtree(x, [&](void* d) { return f(XNode{d, nullptr}); })) return false;
        }
        for (; !IsRoot(x) && x.h != top_; x = Parent(x)) {
          Spend();
          for (void* s = r_.node_next_sibling(x.h); s; s = r_.node_next_sibling(s)) {
            Spend();
            if (!f(XNode{s, nullptr})) return false;
            if (!WalkSubtree(XNode{s, nullptr}, [&](void* d) { return f(XNode{d, nullptr}); })) {
              return false;
            }
          }
        }
        return true;
      }
      case Axis::kPreceding: {
        if (IsRoot(c)) return true;
        XNode x = IsAttr(c) ? XNode{c.h, nullptr} : c;
        // Levels from the context up; each holds the earlier siblings with their subtrees
        // in document order. Walked backwards they give the reverse document order.
        std::vector<void*> nodes;
        std::vector<std::pair<size_t, size_t>> levels;
        for (; !IsRoot(x) && x.h != top_; x = Parent(x)) {
          Spend();
          void* p = r_.node_parent(x.h);
          if (!p) break;
          size_t from = nodes.size();
          for (void* s = r_.node_first_child(p); s && s != x.h; s = r_.node_next_sibling(s)) {
            Spend();
            nodes.push_back(s);
            WalkSubtree(XNode{s, nullptr}, [&](void* d) {
              nodes.push_back(d);
              return true;
            });
          }
          levels.emplace_back(from, nodes.size());
        }
        for (const auto& [from, to] : levels) {
          for (size_t i = to; i-- > from;) {
            if (!f(XNode{nodes[i], nullptr})) return false;
          }
        }
        return true;
      }
      case Axis::kNamespace:
        return true;
    }
    return true;
  }

  // ---- node tests ----------------------------------------------------------------------

  bool Test(const Step& s, XNode n) {
    const bool attr_axis = s.axis == Axis::kAttribute;
    switch (s.test) {
      case NodeTest::kNode:
        return true;
      case NodeTest::kText:
      case NodeTest::kComment:
      case NodeTest::kPi:
        return false;  // the trees hold no such nodes
      case NodeTest::kAny:
        return attr_axis ? IsAttr(n) : (!IsAttr(n) && !IsRoot(n));
      case NodeTest::kName:
      case NodeTest::kPrefixStar: {
        const wchar_t* name;
        if (attr_axis) {
          if (!IsAttr(n)) return false;
          name = r_.attr_name(n.a);
        } else {
          if (IsAttr(n) || IsRoot(n)) return false;
          name = r_.node_name(n.h);
        }
        if (!name) return false;
        if (s.test == NodeTest::kName) {
          return SameText(name, s.name);
        }
        return std::wcsncmp(name, s.name, s.name_length) == 0;
      }
    }
    return false;
  }

  // ---- document order ------------------------------------------------------------------

  // The handles from the topmost node down to e.
  void Chain(void* e, std::vector<void*>& out) {
    out.clear();
    for (void* p = e; p; p = (p == top_ ? nullptr : r_.node_parent(p))) {
      Spend();
      out.push_back(p);
    }
    std::reverse(out.begin(), out.end());
  }

  bool Before(XNode a, XNode b, std::vector<void*>& ca, std::vector<void*>& cb) {
    if (a == b) return false;
    if (IsRoot(a)) return true;
    if (IsRoot(b)) return false;
    if (a.h == b.h) {
      if (!a.a) return true;
      if (!b.a) return false;
      for (void* x = r_.node_first_attr(a.h); x; x = r_.attr_next_sibling(x)) {
        Spend();
        if (x == a.a) return true;
        if (x == b.a) return false;
      }
      return a.a < b.a;
    }
    Chain(a.h, ca);
    Chain(b.h, cb);
    // Nodes of separate trees (from a variable) keep a fixed, arbitrary order.
    if (ca.front() != cb.front()) return std::less<void*>()(ca.front(), cb.front());
    size_t i = 0;
    while (i < ca.size() && i < cb.size() && ca[i] == cb[i]) ++i;
    if (i == ca.size()) return true;   // a's element is an ancestor of b's
    if (i == cb.size()) return false;  // b's element is an ancestor of a's
    for (void* s = r_.node_next_sibling(ca[i]); s; s = r_.node_next_sibling(s)) {
      Spend();
      if (s == cb[i]) return true;
    }
    return false;
  }

  struct XNodeHash {
    size_t operator()(const XNode& n) const {
      return std::hash<void*>()(n.h) * 31 + std::hash<void*>()(n.a);
    }
  };

  // Puts set in document order and removes its duplicates.
  void Sort(NodeSet& set) {
    auto& v = set.nodes;
    set.sorted = true;
    if (v.size() <= 1) return;
    if (v.size() <= 32) {
      std::vector<void*> ca, cb;
      std::sort(v.begin(), v.end(), [&](XNode a, XNode b) { return Before(a, b, ca, cb); });
      v.erase(std::unique(v.begin(), v.end()), v.end());
      return;
    }
    SortByWalk(v);
  }

  // Puts the nodes of v in document order, without duplicates, by one walk over the part of
  // the tree that leads to them: only nodes above a member are entered.
  void SortByWalk(std::vector<XNode>& v) {
    std::unordered_set<void*> elems, carriers, attrs, above;
    bool has_root = false;
    // Four units an entry: its hash-set work costs as much as a few visits.
    Spend(4 * v.size());
    for (XNode n : v) {
      if (IsRoot(n)) {
        has_root = true;
        continue;
      }
      if (IsAttr(n)) {
        carriers.insert(n.h);
        attrs.insert(n.a);
      } else {
        elems.insert(n.h);
      }
      // Mark the ancestors (of the carrier, for an attribute) up to one marked before.
      for (XNode p = Parent(XNode{n.h, nullptr}); !IsRoot(p) && above.insert(p.h).second;
           p = Parent(p)) {
        Spend();
      }
    }
    const size_t want = elems.size() + attrs.size() + (has_root ? 1 : 0);
    std::vector<XNode> out;
    out.reserve(want);
    if (has_root) out.push_back(XNode{});
    auto relevant = [&](void* d) { return elems.count(d) || carriers.count(d) || above.count(d); };
    // Each entry is the next sibling to look at on one level of the walk.
    std::vector<void*> stack;
    if (top_ && relevant(top_)) stack.push_back(top_);
    while (!stack.empty() && out.size() < want) {
      void* d = stack.back();
      if (!d) {
        stack.pop_back();
        continue;
      }
      Spend();
      // The topmost node has no siblings as the engine sees the tree.
      stack.back() = stack.size() == 1 ? nullptr : r_.node_next_sibling(d);
      if (!relevant(d)) continue;
      if (elems.count(d)) out.push_back(XNode{d, nullptr});
      if (carriers.count(d)) {
        for (void* a = r_.node_first_attr(d); a; a = r_.attr_next_sibling(a)) {
          Spend();
          if (attrs.count(a)) out.push_back(XNode{d, a});
        }
      }
      if (above.count(d)) stack.push_back(r_.node_first_child(d));
    }
    if (out.size() < want) {
      // What the walk did not meet belongs to other trees (from a variable): it follows, in
      // the order of its handles.
      std::unordered_set<XNode, XNodeHash> met(out.begin(), out.end());
      std::vector<XNode> rest;
      for (XNode n : v) {
        if (met.insert(n).second) rest.push_back(n);
      }
      std::sort(rest.begin(), rest.end(), [](XNode a, XNode b) {
        if (a.h != b.h) return std::less<void*>()(a.h, b.h);
        return std::less<void*>()(a.a, b.a);
      });
      out.insert(out.end(), rest.begin(), rest.end());
    }
    v = std::move(out);
  }

  // ---- location steps ------------------------------------------------------------------

  // Evaluates one step from in into out. With count set, a step whose output needs no
  // sorting only counts its nodes into *count and answers true; out stays empty then.
  bool EvalStep(const Step& s, const NodeSet& in, NodeSet& out, size_t* count = nullptr) {
    offset_ = s.offset;
    out.nodes.clear();
    const Axis axis = s.axis;
    const bool reverse = IsReverse(axis);
    // An attribute in the input breaks the order of descendant-or-self.
    Spend(1 + in.nodes.size() / 16);
    const bool has_attr = std::any_of(in.nodes.begin(), in.nodes.end(), IsAttr);
    // What the step's output is known to be without sorting.
    const bool single = in.nodes.size() <= 1;
    bool sorted = single, flat = false;
    switch (axis) {
      case Axis::kSelf:
        sorted = in.sorted;
        flat = in.flat;
        break;
      case Axis::kChild:
        sorted = single || (in.sorted && in.flat);
        flat = in.flat;
        break;
      case Axis::kAttribute:
        sorted = single || in.sorted;
        flat = true;
        break;
      case Axis::kDescendant:
      case Axis::kDescendantOrSelf:
        sorted = single || (in.sorted && (in.flat || !s.positional) &&
                            !(has_attr && axis == Axis::kDescendantOrSelf));
        break;
      case Axis::kParent:
      case Axis::kFollowingSibling:
      case Axis::kPrecedingSibling:
        flat = single;
        break;
      case Axis::kFollowing:
      case Axis::kPreceding:
        // Without positions, the step from many nodes is one walk in document order.
        sorted = single || (in.sorted && !s.positional);
        break;
      default:
        break;
    }
    const bool counting = count && sorted && !s.positional;
    if (!s.positional && !single && in.sorted &&
        (axis == Axis::kFollowing || axis == Axis::kPreceding)) {
      size_t found = 0;
      const size_t start = out.nodes.size();
      WalkAxis(axis, axis == Axis::kFollowing ? EarliestEnd(in) : in.nodes.back(), [&](XNode n) {
        if (Test(s, n) && PassesAll(s.predicates(), n)) {
          if (counting) {
            ++found;
          } else {
            out.nodes.push_back(n);
          }
        }
        return true;
      });
      if (counting) {
        *count = found;
        return true;
      }
      if (reverse) std::reverse(out.nodes.begin() + start, out.nodes.end());
      out.flat = out.nodes.size() <= 1;
      out.sorted = true;
      return false;
    }
    if (!s.positional && !single &&
        (axis == Axis::kFollowingSibling || axis == Axis::kPrecedingSibling)) {
      SiblingsOfMany(s, in, out);
      return false;
    }
    if (!s.positional) {
      // Descendants of a node that lies below an earlier context node were found already.
      const bool skip_nested =
          (axis == Axis::kDescendant || axis == Axis::kDescendantOrSelf) && in.sorted && !in.flat;
      NestedSkipper nested(*this);
      size_t found = 0;
      std::unordered_set<XNode, XNodeHash> climbed;
      for (XNode c : in.nodes) {
        if (skip_nested && nested.Skip(c)) continue;
        if (axis == Axis::kDescendant || axis == Axis::kDescendantOrSelf) {
          // The hot path of most queries: one tight walk over the elements below c.
          if (axis == Axis::kDescendantOrSelf) {
            Spend();
            if (Test(s, c) && PassesAll(s.predicates(), c)) {
              if (counting) {
                ++found;
              } else {
                out.nodes.push_back(c);
              }
            }
          }
          if (counting) {
            ScanBelow<true>(s, c, nullptr, &found);
          } else {
            ScanBelow<false>(s, c, &out.nodes, nullptr);
          }
          continue;
        }
        if (axis == Axis::kChild && !IsAttr(c) && !IsRoot(c)) {
          for (void* k = r_.node_first_child(c.h); k; k = r_.node_next_sibling(k)) {
            if (budget_ == 0) Grow(1);
            --budget_;
            if (TestElement(s, k) && PassesAll(s.predicates(), XNode{k, nullptr})) {
              if (counting) {
                ++found;
              } else {
                out.nodes.push_back(XNode{k, nullptr});
              }
            }
          }
          continue;
        }
        if (axis == Axis::kAttribute && s.test == NodeTest::kName) {
          // The one attribute of that name, found by name: the step costs what it finds.
          const XNode a = AttributeNamed(s, c);
          if (a.a && PassesAll(s.predicates(), a)) {
            if (counting) {
              ++found;
            } else {
              out.nodes.push_back(a);
            }
          }
          continue;
        }
        if ((axis == Axis::kParent || axis == Axis::kAncestor || axis == Axis::kAncestorOrSelf) &&
            in.nodes.size() > 1) {
          // Context nodes share their ancestors: each is tested once, and a climb ends
          // where an earlier one passed.
          WalkAxis(axis, c, [&](XNode n) {
            if (!climbed.insert(n).second) return false;
            if (Test(s, n) && PassesAll(s.predicates(), n)) out.nodes.push_back(n);
            return true;
          });
          continue;
        }
        if (counting) {
          WalkAxis(axis, c, [&](XNode n) {
            if (Test(s, n) && PassesAll(s.predicates(), n)) ++found;
            return true;
          });
          continue;
        }
        const size_t start = out.nodes.size();
        WalkAxis(axis, c, [&](XNode n) {
          if (Test(s, n) && PassesAll(s.predicates(), n)) out.nodes.push_back(n);
          return true;
        });
        if (reverse) std::reverse(out.nodes.begin() + start, out.nodes.end());
      }
      if (counting) {
        *count = found;
        return true;
      }
    } else {
      std::vector<XNode> tmp;
      // Nested context nodes find the same nodes again: duplicates are removed whenever they
      // may have doubled the list.
      size_t distinct = 0;
      for (XNode c : in.nodes) {
        if (!sorted && out.nodes.size() > 2 * distinct + 4096) {
          Sort(out);
          distinct = out.nodes.size();
        }
        if (axis == Axis::kChild) {
          SelectedChildren(s, c, tmp);
        } else if (axis == Axis::kDescendant || axis == Axis::kDescendantOrSelf) {
          // As below, through the tight walk: a first predicate [k] needs k candidates only.
          const size_t want = Wanted(s);
          tmp.clear();
          if (axis == Axis::kDescendantOrSelf) {
            Spend();
            if (Test(s, c)) tmp.push_back(c);
          }
          if (tmp.size() < want) ScanBelow<false>(s, c, &tmp, nullptr, false, want);
          FilterByPredicates(s.predicates(), tmp);
        } else if (axis == Axis::kAttribute && s.test == NodeTest::kName) {
          tmp.clear();
          const XNode a = AttributeNamed(s, c);
          if (a.a) tmp.push_back(a);
          FilterByPredicates(s.predicates(), tmp);
        } else {
          const size_t want = Wanted(s);
          tmp.clear();
          WalkAxis(axis, c, [&](XNode n) {
            if (Test(s, n)) tmp.push_back(n);
            return tmp.size() < want;
          });
          FilterByPredicates(s.predicates(), tmp);
          if (reverse) std::reverse(tmp.begin(), tmp.end());
        }
        out.nodes.insert(out.nodes.end(), tmp.begin(), tmp.end());
      }
    }
    out.flat = flat || out.nodes.size() <= 1;
    out.sorted = sorted;
    if (!sorted) Sort(out);
    return false;
  }

  // Whether c lies in the subtree of anc (anc itself excluded): the root holds everything, an
  // attribute nothing; an attribute lies where its element does.
  bool Contains(XNode anc, XNode c) {
    if (IsRoot(anc)) return !IsRoot(c);
    if (IsAttr(anc) || IsRoot(c)) return false;
    void* p = c.h;
    if (IsAttr(c)) {
      if (p == anc.h) return true;
    }
    while (p != top_) {
      Spend();
      p = r_.node_parent(p);
      if (p == nullptr) return false;
      if (p == anc.h) return true;
    }
    return false;
  }

  // Of the nodes of a sorted set, the one whose subtree ends first: its following nodes are
  // the following nodes of all. It is found along the run of nodes at the start of the set
  // that each lie in the one before, so the climbs add up to the depth of the tree.
  XNode EarliestEnd(const NodeSet& in) {
    XNode cur = in.nodes.front();
    for (size_t i = 1; i < in.nodes.size() && Contains(cur, in.nodes[i]); ++i) cur = in.nodes[i];
    return cur;
  }

  // following-sibling or preceding-sibling without positions from many nodes: the siblings
  // after the first (before the last) input child of each parent, each parent's once.
  void SiblingsOfMany(const Step& s, const NodeSet& in, NodeSet& out) {
    const bool following = s.axis == Axis::kFollowingSibling;
    std::unordered_set<void*> parents;
    std::vector<void*> before;
    const size_t n = in.nodes.size();
    for (size_t i = 0; i < n; ++i) {
      const XNode c = in.nodes[following ? i : n - 1 - i];
      Spend();
      if (IsRoot(c) || IsAttr(c) || c.h == top_) continue;
      void* p = r_.node_parent(c.h);
      if (!p || !parents.insert(p).second) continue;
      if (following) {
        for (void* k = r_.node_next_sibling(c.h); k; k = r_.node_next_sibling(k)) {
          Spend();
          if (TestElement(s, k) && PassesAll(s.predicates(), XNode{k, nullptr})) {
            out.nodes.push_back(XNode{k, nullptr});
          }
        }
      } else {
        for (void* k = r_.node_first_child(p); k && k != c.h; k = r_.node_next_sibling(k)) {
          Spend();
          if (TestElement(s, k) && PassesAll(s.predicates(), XNode{k, nullptr})) {
            out.nodes.push_back(XNode{k, nullptr});
          }
        }
      }
    }
    out.flat = parents.size() <= 1;
    out.sorted = parents.size() <= 1;
    if (!out.sorted) Sort(out);
  }

  // For the nodes of a sorted set in turn: whether each lies in the subtree of the last node
  // before it that did not (whose descendants were walked already). Every node of the tree is
  // climbed through at most once: a climb stops at a node met before, which keeps what it was
  // found to be. A node outside the subtree of one such node is outside those of all later
  // ones (they come after it in document order), so that finding stays true.
  class NestedSkipper {
   public:
    explicit NestedSkipper(Evaluator& ev) : ev_(ev) {}

    bool Skip(XNode c) {
      if (IsAttr(c)) return false;  // its descendants are none; itself, it lies nowhere else
      if (root_) return true;
      if (IsRoot(c)) {
        root_ = true;
        return false;
      }
      if (!last_) {
        Start(c.h);
        return false;
      }
      bool inside = false;
      path_.clear();
      for (void* p = c.h; p != ev_.top_;) {
        ev_.Spend();
        p = ev_.r_.node_parent(p);
        if (p == nullptr) break;
        if (p == last_) {
          inside = true;
          break;
        }
        auto it = marks_.find(p);
        if (it != marks_.end()) {
          inside = it->second == generation_;
          break;
        }
        path_.push_back(p);
      }
      for (void* p : path_) marks_[p] = inside ? generation_ : kOutside;
      if (!inside) Start(c.h);
      return inside;
    }

   private:
    static constexpr uint32_t kOutside = 0xFFFFFFFFu;
    void Start(void* h) {
      last_ = h;
      ++generation_;
    }

    Evaluator& ev_;
    std::unordered_map<void*, uint32_t> marks_;  // generation of the last node it lies below
    std::vector<void*> path_;
    void* last_ = nullptr;
    uint32_t generation_ = 0;
    bool root_ = false;
  };

  // Whether the element h passes the node test of a step on an element axis.
  bool TestElement(const Step& s, void* h) {
    switch (s.test) {
      case NodeTest::kNode:
      case NodeTest::kAny:
        return true;
      case NodeTest::kName: {
        const wchar_t* name = r_.node_name(h);
        return name && SameText(name, s.name);
      }
      case NodeTest::kPrefixStar: {
        const wchar_t* name = r_.node_name(h);
        return name && std::wcsncmp(name, s.name, s.name_length) == 0;
      }
      default:
        return false;
    }
  }

  // The elements below c (the root: the topmost node and below) that pass step s: counted
  // into *found, or appended to out, in document order. Without `with_predicates` the node
  // test alone decides; the scan stops once out holds `stop_at` entries.
  template <bool kCount>
  void ScanBelow(const Step& s, XNode c, std::vector<XNode>* out, size_t* found,
                 bool with_predicates = true, size_t stop_at = SIZE_MAX) {
    if (IsAttr(c)) return;
    switch (s.test) {
      case NodeTest::kName:
        return Scan<kCount, kNameTest>(s, c, out, found, with_predicates, stop_at);
      case NodeTest::kPrefixStar:
        return Scan<kCount, kPrefixTest>(s, c, out, found, with_predicates, stop_at);
      case NodeTest::kAny:
      case NodeTest::kNode:
        return Scan<kCount, kAnyTest>(s, c, out, found, with_predicates, stop_at);
      default:
        return;  // the trees hold no text, comments or processing instructions
    }
  }

  static constexpr int kNameTest = 0, kPrefixTest = 1, kAnyTest = 2;

  // The walk of ScanBelow, one instance per kind of node test. It reads the tree through
  // three calls of the reader per node and keeps no list: from a node without children it
  // climbs to the next sibling of the nearest ancestor that has one.
  template <bool kCount, int kTest>
  void Scan(const Step& s, XNode c, std::vector<XNode>* out, size_t* found, bool with_predicates,
            size_t stop_at) {
    void* start;
    void* cur;
    if (IsRoot(c)) {
      start = nullptr;
      cur = top_;
    } else {
      start = c.h;
      cur = r_.node_first_child(start);
    }
    const bool no_preds = !with_predicates || s.predicates().empty();
    const wchar_t* want = s.name;
    const wchar_t want0 = want[0];
    size_t n = 0;
    while (cur) {
      if (budget_ == 0) Grow(1);
      --budget_;
      bool match;
      if constexpr (kTest == kNameTest) {
        // Most names differ in their first character: compared inline.
        const wchar_t* name = r_.node_name(cur);
        match = name && name[0] == want0 && (want0 == 0 || SameText(name + 1, want + 1));
      } else if constexpr (kTest == kPrefixTest) {
        const wchar_t* name = r_.node_name(cur);
        match = name && std::wcsncmp(name, want, s.name_length) == 0;
      } else {
        match = true;
      }
      if (match && (no_preds || PassesAll(s.predicates(), XNode{cur, nullptr}))) {
        if constexpr (kCount) {
          ++n;
        } else {
          out->push_back(XNode{cur, nullptr});
          if (out->size() >= stop_at) return;
        }
      }
      void* next = r_.node_first_child(cur);
      if (!next) {
        // Climb until a following sibling turns up or the walk is back at its start.
        while (cur != start) {
          if (cur == top_) {
            cur = nullptr;
            break;
          }
          next = r_.node_next_sibling(cur);
          if (next) break;
          cur = r_.node_parent(cur);
        }
      }
      cur = next;
    }
    if constexpr (kCount) *found += n;
  }

  bool PassesAll(ExprList preds, XNode n) {
    for (const auto& p : preds) {
      if (!EvalBool(*p, Context{n, 0, 0})) return false;
    }
    return true;
  }

  // Applies preds in turn to v (in proximity order), each to what the ones before kept; once
  // nothing is left, the rest have nothing to apply to.
  void FilterByPredicates(ExprList preds, std::vector<XNode>& v) {
    for (const auto& p : preds) {
      if (v.empty()) return;
      FilterByPredicate(*p, v);
    }
  }

  // Keeps the nodes of v (in proximity order) for which pred holds at their position. Every
  // application is work, also where the answer needs no evaluation.
  void FilterByPredicate(const Expr& pred, std::vector<XNode>& v) {
    const size_t n = v.size();
    if (n == 0) return;
    Spend();
    if (pred.kind == ExprKind::kNumber) {
      const double k = pred.number();
      if (k >= 1 && k <= static_cast<double>(n) && k == std::floor(k)) {
        XNode keep = v[static_cast<size_t>(k) - 1];
        v.assign(1, keep);
      } else {
        v.clear();
      }
      return;
    }
    if (pred.kind == ExprKind::kCall && pred.function == Function::kLast) {
      XNode keep = v.back();
      v.assign(1, keep);
      return;
    }
    size_t w = 0;
    for (size_t i = 0; i < n; ++i) {
      Context c{v[i], i + 1, n};
      Value val = Eval(pred, c);
      bool keep =
          val.type == Value::kNumber ? val.number == static_cast<double>(i + 1) : ToBoolean(val);
      if (keep) v[w++] = v[i];
    }
    v.resize(w);
  }

  NodeSet EvalPath(const Expr& e, const Context& c, size_t* count = nullptr) {
    NodeSet cur;
    if (e.has_filter) {
      cur = NodeSetOf(*e.args()[0], c, "a path must start from a node-set");
    } else if (e.absolute) {
      cur.nodes.push_back(XNode{});
    } else {
      cur.nodes.push_back(c.node);
    }
    NodeSet next;
    // Once no node is left, the remaining steps select nothing.
    for (size_t i = 0; i < e.steps().size() && !cur.nodes.empty(); ++i) {
      const Step& s = e.steps()[i];
      if (s.axis == Axis::kDescendantOrSelf && s.test == NodeTest::kNode &&
          s.predicates().empty() && i + 1 < e.steps().size() &&
          e.steps()[i + 1].axis == Axis::kChild && e.steps()[i + 1].positional && cur.sorted &&
          cur.flat) {
        // "//X[k]": both steps in one walk, which yields document order.
        offset_ = s.offset;
        ChildrenOfDescendants(e.steps()[++i], cur, next);
        std::swap(cur, next);
        continue;
      }
      const bool last = i + 1 == e.steps().size();
      if (EvalStep(s, cur, next, last ? count : nullptr)) return NodeSet{};
      std::swap(cur, next);
    }
    if (count) *count = cur.nodes.size();
    return cur;
  }

  // How many candidates a positional step needs: a first predicate [k] needs no more than k.
  static size_t Wanted(const Step& s) {
    const Expr& first = *s.predicates().front();
    if (first.kind == ExprKind::kNumber && first.number() >= 1 && first.number() < 1e15) {
      return static_cast<size_t>(first.number());
    }
    return std::numeric_limits<size_t>::max();
  }

  // The children of v that pass the child step s with its predicates, in document order.
  void SelectedChildren(const Step& s, XNode v, std::vector<XNode>& sel) {
    sel.clear();
    if (IsAttr(v)) return;
    if (IsRoot(v)) {
      if (top_ && Test(s, XNode{top_, nullptr})) sel.push_back(XNode{top_, nullptr});
    } else {
      const Expr& first = *s.predicates().front();
      // A lone predicate [last()] needs only the last candidate.
      const bool only_last = s.predicates().size() == 1 && first.kind == ExprKind::kCall &&
                             first.function == Function::kLast;
      const size_t want = Wanted(s);
      void* last_match = nullptr;
      for (void* k = r_.node_first_child(v.h); k; k = r_.node_next_sibling(k)) {
        if (budget_ == 0) Grow(1);
        --budget_;
        if (!TestElement(s, k)) continue;
        if (only_last) {
          last_match = k;
          continue;
        }
        sel.push_back(XNode{k, nullptr});
        if (sel.size() >= want) break;
      }
      if (only_last) {
        if (last_match) sel.push_back(XNode{last_match, nullptr});
        return;
      }
    }
    FilterByPredicates(s.predicates(), sel);
  }

  // descendant-or-self::node()/s from the disjoint subtrees of in: one preorder walk per
  // subtree; each node's selected children are found when the walk enters the node and
  // handed out when it reaches them, so the output needs no sorting.
  void ChildrenOfDescendants(const Step& s, const NodeSet& in, NodeSet& out) {
    out.nodes.clear();
    struct Level {
      std::vector<XNode> selected;
      size_t next = 0;
      void* cur = nullptr;  // the next child to visit
    };
    std::vector<Level> levels;  // kept between subtrees so that their vectors are reused
    for (XNode c : in.nodes) {
      if (IsAttr(c)) continue;  // no children below an attribute
      size_t depth = 0;
      auto enter = [&](XNode v, void* first) {
        if (levels.size() <= depth) levels.emplace_back();
        Level& l = levels[depth++];
        SelectedChildren(s, v, l.selected);
        l.next = 0;
        l.cur = first;
      };
      enter(c, IsRoot(c) ? top_ : r_.node_first_child(c.h));
      while (depth > 0) {
        Level& l = levels[depth - 1];
        void* v = l.cur;
        if (!v) {
          --depth;
          continue;
        }
        Spend();
        // The topmost node has no siblings as the engine sees the tree.
        l.cur = v == top_ ? nullptr : r_.node_next_sibling(v);
        if (l.next < l.selected.size() && l.selected[l.next].h == v) {
          out.nodes.push_back(XNode{v, nullptr});
          ++l.next;
        }
        if (void* first = r_.node_first_child(v)) enter(XNode{v, nullptr}, first);
      }
    }
    out.sorted = true;
    out.flat = out.nodes.size() <= 1;
  }

  // The number of nodes e selects, counted without keeping them where possible.
  size_t CountOf(const Expr& e, const Context& c) {
    if (e.kind == ExprKind::kPath && !e.steps().empty()) {
      size_t n = 0;
      EvalPath(e, c, &n);
      return n;
    }
    return NodeSetOf(e, c, "count() needs a node-set").nodes.size();
  }

  NodeSet NodeSetOf(const Expr& e, const Context& c, const char* problem) {
    Value v = Eval(e, c);
    if (v.type != Value::kNodeSet) throw xpath_exception(problem, e.offset);
    return std::move(v.set);
  }

  // ---- expressions ---------------------------------------------------------------------

  static Value Num(double d) {
    Value v;
    v.type = Value::kNumber;
    v.number = d;
    return v;
  }
  static Value Bool(bool b) {
    Value v;
    v.type = Value::kBoolean;
    v.boolean = b;
    return v;
  }
  static Value Str(std::wstring s) {
    Value v;
    v.type = Value::kString;
    v.string = std::move(s);
    return v;
  }
  static Value Set(NodeSet s) {
    Value v;
    v.type = Value::kNodeSet;
    v.set = std::move(s);
    return v;
  }

  Value Eval(const Expr& e, const Context& c) {
    SpendEvaluation();
    switch (e.kind) {
      case ExprKind::kNumber:
        return Num(e.number());
      case ExprKind::kLiteral:
        SpendText(e.n);
        return Str(std::wstring(e.text_view()));
      case ExprKind::kVariable:
        return Variable(e);
      case ExprKind::kCall:
        return Call(e, c);
      case ExprKind::kNegate: {
        double d = Number(Eval(*e.args()[0], c));
        return Num(e.count % 2 ? -d : d);
      }
      case ExprKind::kChain:
        return Chain(e, c);
      case ExprKind::kPath:
        return Set(EvalPath(e, c));
      case ExprKind::kFilter: {
        NodeSet set = NodeSetOf(*e.args()[0], c, "a predicate must filter a node-set");
        FilterByPredicates(e.predicates(), set.nodes);
        return Set(std::move(set));
      }
    }
    return Num(kNaN);
  }

  Value Variable(const Expr& e) {
    const xpath_variable_set::variable* var = vars_ ? vars_->find(e.text()) : nullptr;
    if (!var)
      throw xpath_exception("variable '$" + ToUtf8(e.text_view()) + "' is not set", e.offset);
    switch (var->type) {
      case xpath_variable_set::type_number:
        return Num(var->number);
      case xpath_variable_set::type_boolean:
        return Bool(var->boolean);
      case xpath_variable_set::type_string:
        SpendText(var->string.size());
        return Str(var->string);
      case xpath_variable_set::type_node_set: {
        Spend(var->nodes.size());
        NodeSet set;
        for (const xpath_node& n : var->nodes) {
          if (n.attribute()) {
            set.nodes.push_back(XNode{n.parent().xpath_node().handle(), n.attribute()});
          } else {
            set.nodes.push_back(XNode{n.node().xpath_node().handle(), nullptr});
          }
        }
        set.flat = false;
        Sort(set);
        return Set(std::move(set));
      }
    }
    return Num(kNaN);
  }

  Value Chain(const Expr& e, const Context& c) {
    switch (e.ops()[0]) {
      case BinaryOp::kOr:
      case BinaryOp::kAnd:
        return Bool(EvalBool(e, c));
      case BinaryOp::kUnion: {
        NodeSet all;
        // Duplicates are removed whenever they may have doubled the list, so that it stays
        // within twice the size of the union.
        size_t distinct = 0;
        for (const auto& a : e.args()) {
          NodeSet s = NodeSetOf(*a, c, "'|' joins node-sets only");
          Spend(2 * s.nodes.size());
          all.nodes.insert(all.nodes.end(), s.nodes.begin(), s.nodes.end());
          if (all.nodes.size() > 2 * distinct + 4096) {
            Sort(all);
            distinct = all.nodes.size();
          }
        }
        all.flat = false;
        Sort(all);
        return Set(std::move(all));
      }
      case BinaryOp::kAdd:
      case BinaryOp::kSub:
      case BinaryOp::kMul:
      case BinaryOp::kDiv:
      case BinaryOp::kMod: {
        double acc = Number(Eval(*e.args()[0], c));
        for (size_t i = 0; i < e.ops().size(); ++i) {
          double d = Number(Eval(*e.args()[i + 1], c));
          switch (e.ops()[i]) {
            case BinaryOp::kAdd:
              acc += d;
              break;
            case BinaryOp::kSub:
              acc -= d;
              break;
            case BinaryOp::kMul:
              acc *= d;
              break;
            case BinaryOp::kDiv:
              acc /= d;
              break;
            default:
              acc = std::fmod(acc, d);
              break;
          }
        }
        return Num(acc);
      }
      default: {
        Value acc = Eval(*e.args()[0], c);
        for (size_t i = 0; i < e.ops().size(); ++i) {
          Value rhs = Eval(*e.args()[i + 1], c);
          acc = Bool(Compare(acc, e.ops()[i], rhs));
        }
        return acc;
      }
    }
  }

  // Whether e is @name (or attribute::name) without predicates, relative to the context.
  static bool IsSimpleAttribute(const Expr& e) {
    return e.kind == ExprKind::kPath && !e.absolute && !e.has_filter && e.steps().size() == 1 &&
           e.steps()[0].axis == Axis::kAttribute && e.steps()[0].test == NodeTest::kName &&
           e.steps()[0].predicates().empty();
  }

  void* FindAttr(XNode c, const wchar_t* name) {
    if (IsAttr(c) || IsRoot(c)) return nullptr;
    return r_.node_find_attr(c.h, name);
  }

  // attribute::name from c: the node's attribute of that name (a node holds each name once),
  // or a node without attribute handle.
  XNode AttributeNamed(const Step& s, XNode c) {
    Spend();
    void* a = FindAttr(c, s.name);
    return a ? XNode{c.h, a} : XNode{};
  }

  // The boolean value of e, with shortcuts that avoid building node-sets.
  bool EvalBool(const Expr& e, const Context& c) {
    SpendEvaluation();
    switch (e.kind) {
      case ExprKind::kChain: {
        const BinaryOp op = e.ops()[0];
        if (op == BinaryOp::kOr) {
          for (const auto& a : e.args()) {
            if (EvalBool(*a, c)) return true;
          }
          return false;
        }
        if (op == BinaryOp::kAnd) {
          for (const auto& a : e.args()) {
            if (!EvalBool(*a, c)) return false;
          }
          return true;
        }
        if ((op == BinaryOp::kEq || op == BinaryOp::kNe) && e.args().size() == 2) {
          const Expr* attr = e.args()[0];
          const Expr* lit = e.args()[1];
          if (!IsSimpleAttribute(*attr)) std::swap(attr, lit);
          if (IsSimpleAttribute(*attr) && lit->kind == ExprKind::kLiteral) {
            Spend();  // the attribute looked up
            void* a = FindAttr(c.node, attr->steps()[0].name);
            if (!a) return false;
            if (lit->n >= 16) Spend(lit->n / 16);
            const bool same = SameText(Safe(r_.attr_value(a)), lit->text());
            return op == BinaryOp::kEq ? same : !same;
          }
        }
        break;
      }
      case ExprKind::kCall:
        switch (e.function) {
          case Function::kNot:
            return !EvalBool(*e.args()[0], c);
          case Function::kBoolean:
            return EvalBool(*e.args()[0], c);
          case Function::kTrue:
            return true;
          case Function::kFalse:
            return false;
          default:
            break;
        }
        break;
      case ExprKind::kPath:
        if (IsSimpleAttribute(e)) {
          Spend();  // the attribute looked up
          return FindAttr(c.node, e.steps()[0].name) != nullptr;
        }
        break;
      default:
        break;
    }
    return ToBoolean(Eval(e, c));
  }

  static bool CompareNumbers(double a, BinaryOp op, double b) {
    switch (op) {
      case BinaryOp::kEq:
        return a == b;
      case BinaryOp::kNe:
        return a != b;
      case BinaryOp::kLt:
        return a < b;
      case BinaryOp::kLe:
        return a <= b;
      case BinaryOp::kGt:
        return a > b;
      case BinaryOp::kGe:
        return a >= b;
      default:
        return false;
    }
  }

  static BinaryOp Mirror(BinaryOp op) {
    switch (op) {
      case BinaryOp::kLt:
        return BinaryOp::kGt;
      case BinaryOp::kLe:
        return BinaryOp::kGe;
      case BinaryOp::kGt:
        return BinaryOp::kLt;
      case BinaryOp::kGe:
        return BinaryOp::kLe;
      default:
        return op;
    }
  }

  bool Compare(const Value& a, BinaryOp op, const Value& b) {
    const bool equality = op == BinaryOp::kEq || op == BinaryOp::kNe;
    if (a.type == Value::kNodeSet && b.type == Value::kNodeSet) {
      if (a.set.nodes.empty() || b.set.nodes.empty()) return false;
      if (equality) {
        std::unordered_set<std::wstring> bs;
        for (XNode n : b.set.nodes) {
          Spend(4);  // a hash-set entry of a text
          bs.insert(StringValue(n));
        }
        if (op == BinaryOp::kEq) {
          for (XNode n : a.set.nodes) {
            if (bs.count(StringValue(n))) return true;
          }
          return false;
        }
        // Some pair differs unless both sides hold one and the same text.
        if (bs.size() > 1) return true;
        for (XNode n : a.set.nodes) {
          if (StringValue(n) != *bs.begin()) return true;
        }
        return false;
      }
      // Some pair satisfies the order unless the extremes do not.
      auto range = [&](const NodeSet& s, double* lo, double* hi) {
        *lo = std::numeric_limits<double>::infinity();
        *hi = -*lo;
        bool any = false;
        for (XNode n : s.nodes) {
          double d = NumberValue(n);
          if (std::isnan(d)) continue;
          any = true;
          *lo = std::min(*lo, d);
          *hi = std::max(*hi, d);
        }
        return any;
      };
      double alo, ahi, blo, bhi;
      if (!range(a.set, &alo, &ahi) || !range(b.set, &blo, &bhi)) return false;
      switch (op) {
        case BinaryOp::kLt:
          return alo < bhi;
        case BinaryOp::kLe:
          return alo <= bhi;
        case BinaryOp::kGt:
          return ahi > blo;
        default:
          return ahi >= blo;
      }
    }
    if (b.type == Value::kNodeSet) return Compare(b, Mirror(op), a);
    if (a.type == Value::kNodeSet) {
      switch (b.type) {
        case Value::kBoolean:
          return equality ? ((ToBoolean(a) == b.boolean) == (op == BinaryOp::kEq))
                          : CompareNumbers(ToBoolean(a) ? 1 : 0, op, b.boolean ? 1 : 0);
        case Value::kNumber:
          for (XNode n : a.set.nodes) {
            if (CompareNumbers(NumberValue(n), op, b.number)) return true;
          }
          return false;
        default: {
          if (!equality) {
            const double bn = ToNumber(b.string);
            for (XNode n : a.set.nodes) {
              if (CompareNumbers(NumberValue(n), op, bn)) return true;
            }
            return false;
          }
          for (XNode n : a.set.nodes) {
            SpendText(b.string.size());
            if ((StringValue(n) == b.string) == (op == BinaryOp::kEq)) return true;
          }
          return false;
        }
      }
    }
    if (!equality) return CompareNumbers(Number(a), op, Number(b));
    bool same;
    if (a.type == Value::kBoolean || b.type == Value::kBoolean) {
      same = ToBoolean(a) == ToBoolean(b);
    } else if (a.type == Value::kNumber || b.type == Value::kNumber) {
      return CompareNumbers(Number(a), op, Number(b));
    } else {
      SpendText(std::min(a.string.size(), b.string.size()));
      same = a.string == b.string;
    }
    return same == (op == BinaryOp::kEq);
  }

  // ---- functions -----------------------------------------------------------------------

  std::wstring Arg(const Expr& e, size_t i, const Context& c) {
    return String(Eval(*e.args()[i], c));
  }

  // The node a name function asks about: the first of its argument, or the context.
  bool NameSubject(const Expr& e, const Context& c, XNode* out) {
    if (e.args().empty()) {
      *out = c.node;
      return true;
    }
    NodeSet s = NodeSetOf(*e.args()[0], c, "the argument must be a node-set");
    if (s.nodes.empty()) return false;
    *out = s.nodes.front();
    return true;
  }

  std::wstring NameOf(XNode n) {
    if (IsRoot(n)) return {};
    std::wstring name = Safe(IsAttr(n) ? r_.attr_name(n.a) : r_.node_name(n.h));
    SpendText(name.size());
    return name;
  }

  // a.find(b), charged for the characters it may compare: the lengths of both, and for a
  // long pattern the text's length times the pattern's (the search's worst case).
  size_t Find(const std::wstring& a, const std::wstring& b) {
    SpendText(a.size() + b.size());
    if (b.size() > 16) SpendText((a.size() / 16) * (b.size() / 16) * 16);
    return a.find(b);
  }

  Value Call(const Expr& e, const Context& c) {
    switch (e.function) {
      case Function::kLast:
        return Num(static_cast<double>(c.size));
      case Function::kPosition:
        return Num(static_cast<double>(c.position));
      case Function::kCount:
        return Num(static_cast<double>(CountOf(*e.args()[0], c)));
      case Function::kId:
        // Node trees declare no ID attributes, so id() finds nothing; its argument is still
        // evaluated for its errors.
        Eval(*e.args()[0], c);
        return Set(NodeSet{});
      case Function::kLocalName:
      case Function::kName:
      case Function::kNamespaceUri: {
        XNode n;
        if (!NameSubject(e, c, &n)) return Str(L"");
        if (e.function == Function::kNamespaceUri) return Str(L"");
        std::wstring name = NameOf(n);
        if (e.function == Function::kLocalName) return Str(std::wstring(LocalPart(name)));
        return Str(std::move(name));
      }
      case Function::kString:
        return Str(e.args().empty() ? StringValue(c.node) : Arg(e, 0, c));
      case Function::kConcat: {
        std::wstring out;
        for (size_t i = 0; i < e.args().size(); ++i) out += Arg(e, i, c);
        SpendText(out.size());
        return Str(std::move(out));
      }
      // The searches below take time up to the product of the two lengths in the worst case
      // (std::wstring::find); a search is charged both lengths and, when the text is long,
      // the work of the search itself.
      case Function::kStartsWith: {
        std::wstring a = Arg(e, 0, c), b = Arg(e, 1, c);
        SpendText(b.size());
        return Bool(a.compare(0, b.size(), b) == 0);
      }
      case Function::kContains: {
        std::wstring a = Arg(e, 0, c), b = Arg(e, 1, c);
        return Bool(Find(a, b) != std::wstring::npos);
      }
      case Function::kSubstringBefore: {
        std::wstring a = Arg(e, 0, c), b = Arg(e, 1, c);
        size_t p = Find(a, b);
        return Str(p == std::wstring::npos ? L"" : a.substr(0, p));
      }
      case Function::kSubstringAfter: {
        std::wstring a = Arg(e, 0, c), b = Arg(e, 1, c);
        size_t p = Find(a, b);
        return Str(p == std::wstring::npos ? L"" : a.substr(p + b.size()));
      }
      case Function::kSubstring: {
        std::wstring s = Arg(e, 0, c);
        const double start = RoundHalfUp(Number(Eval(*e.args()[1], c)));
        const double end = e.args().size() > 2 ? start + RoundHalfUp(Number(Eval(*e.args()[2], c)))
                                               : std::numeric_limits<double>::infinity();
        // Characters at positions p (from 1) with start <= p < end.
        if (!(start < end)) return Str(L"");
        const double len = static_cast<double>(s.size());
        const double from = std::max(start, 1.0);
        const double to = std::min(end, len + 1);
        if (!(from < to)) return Str(L"");
        return Str(s.substr(static_cast<size_t>(from) - 1, static_cast<size_t>(to - from)));
      }
      case Function::kStringLength: {
        std::wstring s = e.args().empty() ? StringValue(c.node) : Arg(e, 0, c);
        return Num(static_cast<double>(s.size()));
      }
      case Function::kNormalizeSpace: {
        std::wstring s = e.args().empty() ? StringValue(c.node) : Arg(e, 0, c);
        SpendText(s.size());
        std::wstring out;
        bool pending = false;
        for (wchar_t ch : s) {
          if (ch == L' ' || ch == L'\t' || ch == L'\r' || ch == L'\n') {
            pending = !out.empty();
          } else {
            if (pending) out += L' ';
            pending = false;
            out += ch;
          }
        }
        return Str(std::move(out));
      }
      case Function::kTranslate: {
        std::wstring s = Arg(e, 0, c), from = Arg(e, 1, c), to = Arg(e, 2, c);
        Spend(from.size());  // a map entry each
        SpendText(s.size());
        // What each character becomes: itself (kKeep), nothing (kDrop) or another; the first
        // occurrence in `from` counts. Characters below 256 through a table, others a map.
        constexpr wchar_t kKeep = static_cast<wchar_t>(-1), kDrop = static_cast<wchar_t>(-2);
        wchar_t small[256];
        std::fill(std::begin(small), std::end(small), kKeep);
        std::unordered_map<wchar_t, wchar_t> map;
        for (size_t i = 0; i < from.size(); ++i) {
          const wchar_t to_char = i < to.size() ? to[i] : kDrop;
          const wchar_t f = from[i];
          if (f >= 0 && f < 256) {
            if (small[f] == kKeep) small[f] = to_char;
          } else {
            map.emplace(f, to_char);
          }
        }
        std::wstring out;
        out.reserve(s.size());
        for (wchar_t ch : s) {
          wchar_t t = kKeep;
          if (ch >= 0 && ch < 256) {
            t = small[ch];
          } else if (!map.empty()) {
            auto it = map.find(ch);
            if (it != map.end()) t = it->second;
          }
          if (t == kKeep) {
            out += ch;
          } else if (t != kDrop) {
            out += t;
          }
        }
        return Str(std::move(out));
      }
      case Function::kBoolean:
      case Function::kNot:
      case Function::kTrue:
      case Function::kFalse:
        return Bool(EvalBool(e, c));
      case Function::kLang: {
        std::wstring want = Arg(e, 0, c);
        XNode n = IsAttr(c.node) ? XNode{c.node.h, nullptr} : c.node;
        for (; !IsRoot(n); n = Parent(n)) {
          Spend();
          void* a = r_.node_find_attr(n.h, L"xml:lang");
          if (!a) continue;
          std::wstring have = Safe(r_.attr_value(a));
          SpendText(have.size() + want.size());
          if (have.size() < want.size()) return Bool(false);
          for (size_t i = 0; i < want.size(); ++i) {
            if (std::towlower(have[i]) != std::towlower(want[i])) return Bool(false);
          }
          return Bool(have.size() == want.size() || have[want.size()] == L'-');
        }
        return Bool(false);
      }
      case Function::kNumber:
        return Num(e.args().empty() ? NumberValue(c.node) : Number(Eval(*e.args()[0], c)));
      case Function::kSum: {
        double sum = 0;
        for (XNode n : NodeSetOf(*e.args()[0], c, "sum() needs a node-set").nodes) {
          sum += NumberValue(n);
        }
        return Num(sum);
      }
      case Function::kFloor:
        return Num(std::floor(Number(Eval(*e.args()[0], c))));
      case Function::kCeiling:
        return Num(std::ceil(Number(Eval(*e.args()[0], c))));
      case Function::kRound:
        return Num(RoundHalfUp(Number(Eval(*e.args()[0], c))));
    }
    return Num(kNaN);
  }

  const wrapper_reader& r_;
  const xpath_variable_set* vars_;
  uint64_t budget_;    // units left
  uint64_t limit_;     // units the evaluation may spend
  uint64_t per_node_;  // units per node of the tree, once counted
  uint64_t tree_nodes_ = 0;
  bool counted_ = false;
  uint64_t evaluations_ = 0;
  XNode context_;
  void* top_;
  size_t offset_ = 0;
};

}  // namespace

bool ToBoolean(const Value& v) {
  switch (v.type) {
    case Value::kNumber:
      return v.number != 0 && !std::isnan(v.number);
    case Value::kBoolean:
      return v.boolean;
    case Value::kString:
      return !v.string.empty();
    case Value::kNodeSet:
      return !v.set.nodes.empty();
  }
  return false;
}

Value Evaluate(const Expr& e, const wrapper_reader& reader, void* context_handle,
               const xpath_variable_set* variables, const WorkLimit& limit, WorkUse* use) {
  Evaluator ev(reader, context_handle, variables, limit);
  struct Report {
    Evaluator& ev;
    WorkUse* use;
    ~Report() {
      if (use) *use = ev.Use();
    }
  } report{ev, use};
  return ev.Run(e);
}

double EvaluateNumber(const Expr& e, const wrapper_reader& reader, void* context_handle,
                      const xpath_variable_set* variables, const WorkLimit& limit) {
  Evaluator ev(reader, context_handle, variables, limit);
  return ev.Number(ev.Run(e));
}

std::wstring EvaluateString(const Expr& e, const wrapper_reader& reader, void* context_handle,
                            const xpath_variable_set* variables, const WorkLimit& limit) {
  Evaluator ev(reader, context_handle, variables, limit);
  return ev.String(ev.Run(e));
}

xpath_node_set ToNodeSet(const NodeSet& set, wrapper_reader* reader) {
  xpath_node_set out;
  out.reserve(set.nodes.size());
  for (XNode n : set.nodes) {
    if (n.a) {
      out.push_back(xpath_node(xml_node(node(nullptr, reader)), n.a, n.h));
    } else {
      out.push_back(xpath_node(xml_node(node(n.h, reader)), nullptr, nullptr));
    }
  }
  return out;
}

}  // namespace xpath::detail
