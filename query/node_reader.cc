#include "query/node_reader.h"

#include <cwchar>

#include "data_access/node.h"

using Qarnel::DataAccess::Node;
using Qarnel::DataAccess::NodeAttribute;

namespace {

Node* AsNode(void* h) { return static_cast<Node*>(h); }
NodeAttribute* AsAttr(void* h) { return static_cast<NodeAttribute*>(h); }

bool SameText(const wchar_t* a, const wchar_t* b) { return a && b && std::wcscmp(a, b) == 0; }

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
  void* type = node_find_attr(node, L"nodeType");
  return type ? AsAttr(type)->value : nullptr;
}

const wchar_t* CNodeReader::node_value(void*) const { return nullptr; }

void* CNodeReader::node_parent(void* node) const { return node ? AsNode(node)->parent() : nullptr; }

void* CNodeReader::node_root(void* node) const {
  if (!node) return nullptr;
  Node* n = AsNode(node);
  while (Node* p = n->parent()) n = p;
  return n;
}

void* CNodeReader::node_first_child(void* node) const {
  return node ? AsNode(node)->firstChild() : nullptr;
}

void* CNodeReader::node_next_sibling(void* node) const {
  return node ? AsNode(node)->nextSibling() : nullptr;
}

void* CNodeReader::node_first_attr(void* node) const {
  if (!node) return nullptr;
  const std::vector<NodeAttribute>& records = AsNode(node)->GetAttributeVec();
  return records.empty() ? nullptr : const_cast<NodeAttribute*>(&records.front());
}

void* CNodeReader::node_find_attr(void* node, const wchar_t* name) const {
  if (!node || !name) return nullptr;
  for (const NodeAttribute& r : AsNode(node)->GetAttributeVec()) {
    if (SameText(r.name, name)) return const_cast<NodeAttribute*>(&r);
  }
  return nullptr;
}

namespace Qarnel::DataAccess {

void nodesFromPath(const std::wstring& path, Node* context, std::vector<Node*>& out) {
  CNodeReader reader;
  xpath::node start(context, &reader);
  xpath::querier q(start);
  xpath::xpath_node_set results;
  results = q.select_nodes(path.c_str(), nullptr);
  if (results.size() == 0) return;
  for (const xpath::xpath_node* it = results.begin(); it != results.end(); ++it) {
    if (Node* n = AsNode(it->node().xpath_node().handle())) out.push_back(n);
  }
}

Node* nodeFromPath(const std::wstring& path, Node* context) {
  CNodeReader reader;
  xpath::node start(context, &reader);
  xpath::querier q(start);
  return AsNode(q.select_node(path.c_str(), nullptr).node().xpath_node().handle());
}

}  // namespace Qarnel::DataAccess
