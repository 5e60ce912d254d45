#include "query/node_reader.h"

#include <atomic>

#include "data_access/node.h"

using Qarnel::DataAccess::Node;
using Qarnel::DataAccess::NodeAttribute;

namespace {

Node* AsNode(void* h) { return static_cast<Node*>(h); }
NodeAttribute* AsAttr(void* h) { return static_cast<NodeAttribute*>(h); }

// Exact comparison, inline: names are short and this runs for every node a query visits.
bool SameText(const wchar_t* a, const wchar_t* b) {
  if (!a) return false;
  while (*a == *b) {
    if (*a == 0) return true;
    ++a;
    ++b;
  }
  return false;
}

// Whether s is "nodeType", compared against constants: node_name runs for every node that a
// name test meets.
bool IsNodeType(const wchar_t* s) {
  return s && s[0] == L'n' && s[1] == L'o' && s[2] == L'd' && s[3] == L'e' && s[4] == L'T' &&
         s[5] == L'y' && s[6] == L'p' && s[7] == L'e' && s[8] == 0;
}

const NodeAttribute* FindRecord(const Node* node, const wchar_t* name) {
  for (const NodeAttribute& r : node->GetAttributeVec()) {
    if (SameText(r.name, name)) return &r;
  }
  return nullptr;
}

}  // namespace

CNodeReader::CNodeReader() = default;
CNodeReader::CNodeReader(const CNodeReader& other) = default;
CNodeReader& CNodeReader::operator=(const CNodeReader& other) = default;
CNodeReader::~CNodeReader() = default;

const wchar_t* CNodeReader::attr_name(void* attr) const {
  return attr ? AsAttr(attr)->name : nullptr;
}

const wchar_t* CNodeReader::attr_value(void* attr) const {
  return attr ? AsAttr(attr)->value : nullptr;
}

void* CNodeReader::attr_next_sibling(void* attr) const {
  return attr ? AsAttr(attr)->next : nullptr;
}

const wchar_t* CNodeReader::node_name(void* node) const {
  if (!node) return nullptr;
  for (const NodeAttribute& r : AsNode(node)->GetAttributeVec()) {
    // The caller reads the value next: its fetch overlaps the comparison of the name.
    __builtin_prefetch(r.value);
    if (IsNodeType(r.name)) return r.value;
  }
  return nullptr;
}

const wchar_t* CNodeReader::node_value(void*) const { return nullptr; }

void* CNodeReader::node_parent(void* node) const { return node ? AsNode(node)->parent() : nullptr; }

void* CNodeReader::node_root(void* node) const {
  if (!node) return nullptr;
  Node* n = AsNode(node);
  while (Node* p = n->parent()) n = p;
  return n;
}

namespace {

// Where the walk on this thread is among the children of the wide nodes it has entered, so
// that node_next_sibling can ask the memory for the sibling kAhead places ahead of it. A hint
// only: a wrong one makes the reader fetch a node it does not need, never a wrong answer. It is
// only compared with live nodes (a node's own parent), and children are looked up with their
// bounds checked. The library reaches its thread-locals through TLS descriptors, so these cost
// about as little as a program's own.
constexpr unsigned kAhead = 16;
constexpr unsigned kHintDepth = 16;
struct HintLevel {
  const Node* parent;
  unsigned index;  // of the child handed out last
};
thread_local HintLevel t_hint[kHintDepth];
thread_local unsigned t_hint_depth;

inline void PrefetchNode(const Node* n) {
  const char* p = reinterpret_cast<const char*>(n);
  __builtin_prefetch(p);
  __builtin_prefetch(p + 40);  // the links may straddle two cache lines
}

// The level of the hint for parent p, once the levels of subtrees left behind are dropped.
__attribute__((noinline)) HintLevel* LevelOf(const Node* p) {
  unsigned depth = t_hint_depth;
  while (depth && t_hint[depth - 1].parent != p) --depth;
  t_hint_depth = depth;
  return depth ? &t_hint[depth - 1] : nullptr;
}

}  // namespace

void* CNodeReader::node_first_child(void* node) const {
  if (!node) return nullptr;
  const Node* n = AsNode(node);
  const unsigned count = n->childCount();
  if (count == 0) return nullptr;
  // A walk visits the children next, one after the other along their sibling links; asking
  // for the first ones at once lets the memory fetch them side by side instead of one by one,
  // and node_next_sibling keeps asking ahead of the walk.
  const unsigned ahead = count < kAhead ? count : kAhead;
  for (unsigned i = 1; i < ahead; ++i) PrefetchNode(n->childAtIndex(i));
  if (count > kAhead && t_hint_depth < kHintDepth) t_hint[t_hint_depth++] = {n, 0};
  return n->childAtIndex(0);
}

void* CNodeReader::node_next_sibling(void* node) const {
  if (!node) return nullptr;
  const Node* k = AsNode(node);
  Node* next = k->nextSibling();
  if (next && t_hint_depth) {
    const Node* p = k->parent();
    HintLevel* level = &t_hint[t_hint_depth - 1];
    if (level->parent != p) level = LevelOf(p);
    if (level) {
      if (const Node* ahead = p->childAtIndex(++level->index + kAhead - 1)) PrefetchNode(ahead);
    }
  }
  return next;
}

void* CNodeReader::node_first_attr(void* node) const {
  if (!node) return nullptr;
  const std::vector<NodeAttribute>& records = AsNode(node)->GetAttributeVec();
  return records.empty() ? nullptr : const_cast<NodeAttribute*>(&records.front());
}

void* CNodeReader::node_find_attr(void* node, const wchar_t* name) const {
  if (!node || !name) return nullptr;
  return const_cast<NodeAttribute*>(FindRecord(AsNode(node), name));
}

namespace Qarnel::DataAccess {

namespace {

// Plain values, never destroyed: read by queries wherever host code runs them.
constinit std::atomic<unsigned long long> g_work_limit{xpath::querier::kDefaultWorkLimit};
constinit std::atomic<unsigned long long> g_work_per_node{xpath::querier::kDefaultWorkPerNode};

void ApplyWorkLimit(xpath::querier& q) {
  q.set_work_limit(g_work_limit.load(std::memory_order_relaxed));
  q.set_work_per_node(g_work_per_node.load(std::memory_order_relaxed));
}

}  // namespace

void setXPathWorkLimit(unsigned long long units) {
  g_work_limit.store(units, std::memory_order_relaxed);
}

unsigned long long xpathWorkLimit() { return g_work_limit.load(std::memory_order_relaxed); }

void setXPathWorkPerNode(unsigned long long units) {
  g_work_per_node.store(units, std::memory_order_relaxed);
}

unsigned long long xpathWorkPerNode() { return g_work_per_node.load(std::memory_order_relaxed); }

void nodesFromPath(const std::wstring& path, Node* context, std::vector<Node*>& out) {
  CNodeReader reader;
  xpath::node start(context, &reader);
  xpath::querier q(start);
  ApplyWorkLimit(q);
  xpath::xpath_node_set results;
  results = q.select_nodes(path.c_str(), nullptr);
  if (results.size() == 0) return;
  for (const xpath::xpath_node* it = results.begin(); it != results.end(); ++it) {
    if (Node* n = AsNode(it->node().xpath_node().handle())) out.push_back(n);
  }
}

// The engine's first result may be the root above the topmost node or an attribute, neither of
// which is a node of the tree: the answer is the first result that is one, so that it is
// always the first node nodesFromPath lists.
Node* nodeFromPath(const std::wstring& path, Node* context) {
  CNodeReader reader;
  xpath::node start(context, &reader);
  xpath::querier q(start);
  ApplyWorkLimit(q);
  xpath::xpath_node_set results = q.select_nodes(path.c_str(), nullptr);
  for (const xpath::xpath_node* it = results.begin(); it != results.end(); ++it) {
    if (Node* n = AsNode(it->node().xpath_node().handle())) return n;
  }
  return nullptr;
}

}  // namespace Qarnel::DataAccess
