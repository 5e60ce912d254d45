// The trees the query and XPath benchmarks run on, generated the same way for every contender:
// a shape is emitted as a sequence of Open/Close calls in document order, so that a Node tree
// and a libxml2 document built from it hold the same elements with the same attributes in the
// same order, and each is allocated in document order, as a tree loaded from a file is.
//
// Anchor shape: 600,865 nodes, depth 8 below the root, 1 to 10 children per node, 3 to 8
// attributes per node (nodeType included). The levels are filled breadth first with a fixed
// seed, the last one until the count is reached. The root is a Project, its children Floors,
// every deeper node a Unit, Room, Param or Wall.
//
// Wide shape: Project > 100 Floor > (50 Unit, 50 Room > 118 Unit), 600,101 nodes.
//
// Every node has a "nodeType" (first) and an "id"; every Unit a "b" from 0 to 9; every seventh
// node a "hidden"; on the anchor shape the other attributes of a node are fillers "p0".. with
// short numbers. With `selectable`, every node also has a "kind" (one in four "beam") and a
// "code" ("c0" to "c99", so one in a hundred "c7") before the fillers: the NodeSeeker
// benchmark selects on those.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "data_access/node.h"

namespace kxd_bench {

struct Attr {
  std::wstring name;
  std::wstring value;
};

// Builds a Node tree from a shape, each node with its attributes in the order given. The
// attribute type is any with `name` and `value` that Node::attribute takes.
template <class A>
struct BasicNodeBuilder {
  std::unique_ptr<Qarnel::DataAccess::Node> root;
  std::vector<Qarnel::DataAccess::Node*> open;
  void Open(const std::vector<A>& attrs) {
    auto* n = new Qarnel::DataAccess::Node;
    for (const A& a : attrs) n->attribute(a.name, a.value);
    if (open.empty()) {
      root.reset(n);
    } else {
      open.back()->appendChild(n);
    }
    open.push_back(n);
  }
  void Close() { open.pop_back(); }
};
using NodeBuilder = BasicNodeBuilder<Attr>;

// Emits the nodes of one shape to a builder with Open(const std::vector<Attr>&) and Close().
class TreeShapes {
 public:
  static constexpr size_t kAnchorNodes = 600865;
  static constexpr int kAnchorDepth = 8;

  // The shape of Anchor and of larger project-shaped trees: `count` nodes, up to `max_depth`
  // levels below the root, every node above that depth with a fan-out drawn from `fan` (the
  // levels filled breadth first, the last one until the count is reached). Calls open(depth)
  // for every node in document order and close() after its subtree; all fan-outs are drawn
  // from rng first, so that open may draw from it too and the tree is the same every time.
  template <typename Open, typename Close>
  static void InDocumentOrder(size_t count, int max_depth, std::mt19937& rng,
                              std::uniform_int_distribution<int>& fan, Open&& open, Close&& close) {
    // Fan-out of every node in breadth-first order; the children of node i are the nodes
    // first[i] .. first[i] + fanout[i] - 1.
    std::vector<uint8_t> fanout;
    std::vector<uint8_t> depth{0};
    fanout.reserve(count);
    depth.reserve(count);
    size_t made = 1;
    for (size_t i = 0; i < depth.size(); ++i) {
      int k = depth[i] < max_depth ? fan(rng) : 0;
      if (made + k > count) k = static_cast<int>(count - made);
      fanout.push_back(static_cast<uint8_t>(k));
      for (int j = 0; j < k; ++j) depth.push_back(static_cast<uint8_t>(depth[i] + 1));
      made += k;
    }
    std::vector<uint32_t> first(fanout.size());
    for (size_t i = 0, next = 1; i < fanout.size(); ++i) {
      first[i] = static_cast<uint32_t>(next);
      next += fanout[i];
    }
    // Document order: an explicit stack of (node, next child to emit).
    std::vector<std::pair<uint32_t, int>> stack{{0, 0}};
    open(depth[0]);
    while (!stack.empty()) {
      auto& [i, next] = stack.back();
      if (next == fanout[i]) {
        close();
        stack.pop_back();
        continue;
      }
      const uint32_t child = first[i] + static_cast<uint32_t>(next++);
      open(depth[child]);
      stack.push_back({child, 0});
    }
  }

  template <typename Builder>
  static size_t Anchor(Builder& b, bool selectable = false) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> fan(1, 10);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> extra(3, 8);
    std::uniform_int_distribution<int> number(0, 999);
    size_t count = 0;
    std::vector<Attr> attrs;
    auto open = [&](int depth) {
      const wchar_t* type;
      if (depth == 0) {
        type = L"Project";
      } else if (depth == 1) {
        type = L"Floor";
      } else {
        const int k = kind(rng);
        type = k < 4 ? L"Unit" : k < 6 ? L"Room" : k < 9 ? L"Param" : L"Wall";
      }
      Common(count, type, selectable, attrs);
      const size_t want = static_cast<size_t>(extra(rng));
      for (int p = 0; attrs.size() < want; ++p) {
        attrs.push_back({L"p" + std::to_wstring(p), std::to_wstring(number(rng))});
      }
      b.Open(attrs);
      ++count;
    };
    InDocumentOrder(kAnchorNodes, kAnchorDepth, rng, fan, open, [&] { b.Close(); });
    return count;
  }

  template <typename Builder>
  static size_t Wide(Builder& b, bool selectable = false) {
    size_t count = 0;
    std::vector<Attr> attrs;
    auto leaf = [&](const wchar_t* type) {
      Common(count++, type, selectable, attrs);
      b.Open(attrs);
      b.Close();
    };
    auto open = [&](const wchar_t* type) {
      Common(count++, type, selectable, attrs);
      b.Open(attrs);
    };
    open(L"Project");
    for (int f = 0; f < 100; ++f) {
      open(L"Floor");
      for (int u = 0; u < 50; ++u) leaf(L"Unit");
      for (int r = 0; r < 50; ++r) {
        open(L"Room");
        for (int u = 0; u < 118; ++u) leaf(L"Unit");
        b.Close();
      }
      b.Close();
    }
    b.Close();
    return count;
  }

 private:
  static void Common(size_t i, const wchar_t* type, bool selectable, std::vector<Attr>& attrs) {
    static const wchar_t* const kKinds[] = {L"beam", L"column", L"slab", L"wall"};
    attrs.clear();
    attrs.push_back({L"nodeType", type});
    attrs.push_back({L"id", std::to_wstring(i)});
    if (type[0] == L'U') attrs.push_back({L"b", std::to_wstring(i % 10)});
    if (i % 7 == 3) attrs.push_back({L"hidden", L"1"});
    if (!selectable) return;
    // Spread so that neither follows the node's position among its siblings.
    attrs.push_back({L"kind", kKinds[(i * 2654435761u >> 7) % 4]});
    attrs.push_back({L"code", L"c" + std::to_wstring((i * 40503u >> 3) % 100)});
  }
};

}  // namespace kxd_bench
