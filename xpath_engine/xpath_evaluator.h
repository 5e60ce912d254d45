// Evaluates a parsed expression over a tree seen through a wrapper_reader.
//
// Inside the evaluator a node is a pair of handles: an element has its node handle and a
// null attribute; an attribute has the handle of the node that carries it and its own
// handle; the root above the reader's topmost node has both null. Node-sets are kept in
// document order without duplicates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xpath_engine/xpath.h"
#include "xpath_engine/xpath_ast.h"

namespace xpath::detail {

struct XNode {
  void* h = nullptr;
  void* a = nullptr;
  bool operator==(const XNode& o) const { return h == o.h && a == o.a; }
};

struct NodeSet {
  std::vector<XNode> nodes;
  bool sorted = true;  // in document order, without duplicates
  bool flat = true;    // no node is an ancestor of another
};

struct Value {
  enum Type { kNodeSet, kNumber, kString, kBoolean };
  Type type = kNumber;
  double number = 0;
  bool boolean = false;
  std::wstring string;
  NodeSet set;
};

// The units of work that one evaluation may spend (see querier): `units` at least, and once
// past those, `per_node` for every node of the tree it runs on.
struct WorkLimit {
  WorkLimit(uint64_t units_at_least = querier::kDefaultWorkLimit,  // NOLINT: a number of units
            uint64_t units_per_node = querier::kDefaultWorkPerNode)
      : units(units_at_least), per_node(units_per_node) {}
  uint64_t units;
  uint64_t per_node;
};

// What an evaluation spent: units, the limit it ended with, and the tree's nodes when it
// counted them (0 when it never passed its first limit).
struct WorkUse {
  uint64_t spent = 0;
  uint64_t limit = 0;
  uint64_t tree_nodes = 0;
};

// Evaluates e with the node context_handle as context node (position 1, size 1). The root is
// placed above reader.node_root(context_handle). Throws xpath_exception for values of the
// wrong type and when the work limit is exceeded. With `use`, tells what the evaluation
// spent, also when it throws.
Value Evaluate(const Expr& e, const wrapper_reader& reader, void* context_handle,
               const xpath_variable_set* variables, const WorkLimit& limit = WorkLimit(),
               WorkUse* use = nullptr);

// Evaluate, then convert the value as XPath's number() and string() do.
double EvaluateNumber(const Expr& e, const wrapper_reader& reader, void* context_handle,
                      const xpath_variable_set* variables, const WorkLimit& limit = WorkLimit());
std::wstring EvaluateString(const Expr& e, const wrapper_reader& reader, void* context_handle,
                            const xpath_variable_set* variables,
                            const WorkLimit& limit = WorkLimit());

// XPath's boolean() of a value.
bool ToBoolean(const Value& v);

// Results as the public node set holds them.
xpath_node_set ToNodeSet(const NodeSet& set, wrapper_reader* reader);

}  // namespace xpath::detail
