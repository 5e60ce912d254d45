// XPath over node trees: CNodeReader presents a Node tree to the XPath engine, and
// nodesFromPath / nodeFromPath run an expression from a context node.
//
// The engine sees a node's element name in its "nodeType" attribute and every attribute of
// the node, whatever the accessibility bits say. The handles and texts the reader hands out
// point into the tree: the tree must not change while a query runs. Each call makes its own
// reader and result set, so separate trees may be queried from separate threads.
#pragma once

#include <string>
#include <vector>

#include "platform/export.h"
#include "xpath_engine/xpath.h"

namespace Qarnel::DataAccess {
class Node;
}

// Node handles are Node*, attribute handles NodeAttribute* (records of the node's attribute
// vector), texts the records' name and value characters. Every operation answers null for
// a null handle. The reader holds no state; to ask the memory for nodes before a walk reaches
// them, it keeps a per-thread note of where walks are among the children of wide nodes, which
// never changes an answer.
class KXD_API CNodeReader : public xpath::wrapper_reader {
 public:
  CNodeReader();
  CNodeReader(const CNodeReader& other);
  CNodeReader& operator=(const CNodeReader& other);
  ~CNodeReader() override;

  const wchar_t* attr_name(void* attr) const override;
  const wchar_t* attr_value(void* attr) const override;
  void* attr_next_sibling(void* attr) const override;
  // The value of the first record named "nodeType" (exact comparison), or null.
  const wchar_t* node_name(void* node) const override;
  // Always null: nodes carry no text.
  const wchar_t* node_value(void* node) const override;
  void* node_parent(void* node) const override;
  // The topmost ancestor; the node itself when it has no parent.
  void* node_root(void* node) const override;
  void* node_first_child(void* node) const override;
  void* node_next_sibling(void* node) const override;
  void* node_first_attr(void* node) const override;
  // The first record named name (exact comparison), or null.
  void* node_find_attr(void* node, const wchar_t* name) const override;
};

namespace Qarnel::DataAccess {

// Appends the nodes that path selects from context to out, in document order, skipping
// results that are no node (attributes, the root above the topmost node). out is never
// cleared. Throws xpath::xpath_exception for an expression the engine refuses; out is then
// unchanged.
KXD_API void nodesFromPath(const std::wstring& path, Node* context, std::vector<Node*>& out);

// The first node in document order that path selects from context (results that are no
// node skipped, so it is the first node nodesFromPath appends), or null. Throws as
// nodesFromPath does.
KXD_API Node* nodeFromPath(const std::wstring& path, Node* context);

// The work limit of nodesFromPath and nodeFromPath, for every thread of the process (see
// xpath::querier): an evaluation may spend xpathWorkLimit() units on any tree and, once past
// those, xpathWorkPerNode() units for every node of the tree it runs on, so that work linear in
// the tree is never refused while an expression whose work grows faster is refused with
// xpath::xpath_exception. The defaults are xpath::querier's; a setting applies to the calls
// that start after it.
KXD_API void setXPathWorkLimit(unsigned long long units);
KXD_API unsigned long long xpathWorkLimit();
KXD_API void setXPathWorkPerNode(unsigned long long units);
KXD_API unsigned long long xpathWorkPerNode();

}  // namespace Qarnel::DataAccess
