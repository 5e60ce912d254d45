// The XPath 1.0 engine's public interface. The engine evaluates expressions over any tree
// that a caller presents through a wrapper_reader: it never sees the tree's own types, only
// opaque node and attribute handles and the NUL-terminated texts the reader answers.
//
// The engine puts a root node above the reader's topmost node (the node_root of the
// context), so "/" is that root and "/Name" selects the topmost node when its name is Name.
// Results come in document order without duplicates. Attribute results and the root carry a
// null node handle.
//
// A querier holds no state between calls; one tree may be queried from several threads at
// once as long as it does not change and the reader itself is safe for concurrent reads.
#pragma once

#include <exception>
#include <map>
#include <string>
#include <vector>

#include "xpath_engine/xpath_export.h"

namespace xpath {

// How the engine reads a tree. Every operation answers null for a null handle. Texts are
// NUL-terminated code points and must stay valid while a query runs.
class XPATH_API wrapper_reader {
 public:
  wrapper_reader();
  wrapper_reader(const wrapper_reader& other);
  wrapper_reader& operator=(const wrapper_reader& other);

  virtual const wchar_t* attr_name(void* attr) const = 0;
  virtual const wchar_t* attr_value(void* attr) const = 0;
  virtual void* attr_next_sibling(void* attr) const = 0;
  virtual const wchar_t* node_name(void* node) const = 0;
  virtual const wchar_t* node_value(void* node) const = 0;
  virtual void* node_parent(void* node) const = 0;
  virtual void* node_root(void* node) const = 0;
  virtual void* node_first_child(void* node) const = 0;
  virtual void* node_next_sibling(void* node) const = 0;
  virtual void* node_first_attr(void* node) const = 0;
  virtual void* node_find_attr(void* node, const wchar_t* name) const = 0;

  // Declared after the eleven operations so that they keep their slots 0 to 10.
  virtual ~wrapper_reader();
};

// A node handle together with the reader that understands it.
class XPATH_API node {
 public:
  node();
  node(void* handle, wrapper_reader* reader);

  void* handle() const { return handle_; }
  wrapper_reader* reader() const { return reader_; }

 private:
  void* handle_;
  wrapper_reader* reader_;
};

// The node part of one result.
class XPATH_API xml_node {
 public:
  xml_node();
  explicit xml_node(const node& n);

  // The node of this part; its handle is null for attribute results and the root.
  const node& xpath_node() const { return node_; }

 private:
  node node_;
};

// One result: a node, or an attribute with the node that carries it.
class XPATH_API xpath_node {
 public:
  xpath_node();
  xpath_node(const xml_node& n, void* attribute, void* parent);

  // The node part: the selected node, or a null handle for an attribute or the root.
  xml_node node() const { return node_; }
  // The attribute handle of an attribute result; null otherwise.
  void* attribute() const { return attribute_; }
  // For an attribute result, the node that carries the attribute; otherwise a null handle.
  xml_node parent() const { return xml_node(xpath::node(parent_, node_.xpath_node().reader())); }

 private:
  xml_node node_;
  void* attribute_;
  void* parent_;
};

// The results of select_nodes, first to last in document order.
class XPATH_API xpath_node_set {
 public:
  xpath_node_set();
  ~xpath_node_set();
  xpath_node_set(const xpath_node_set& other);
  xpath_node_set& operator=(const xpath_node_set& other);
  xpath_node_set(xpath_node_set&& other) noexcept;
  xpath_node_set& operator=(xpath_node_set&& other) noexcept;

  unsigned int size() const { return static_cast<unsigned int>(nodes_.size()); }
  bool empty() const { return nodes_.empty(); }
  const xpath_node* begin() const { return nodes_.data(); }
  const xpath_node* end() const { return nodes_.data() + nodes_.size(); }
  const xpath_node& operator[](unsigned int i) const { return nodes_[i]; }

  // Used by the engine to fill a set.
  void push_back(const xpath_node& n) { nodes_.push_back(n); }
  void reserve(size_t n) { nodes_.reserve(n); }

 private:
  std::vector<xpath_node> nodes_;
};

// Values for the variable references ($name) of an expression.
class XPATH_API xpath_variable_set {
 public:
  enum value_type { type_node_set, type_number, type_string, type_boolean };

  xpath_variable_set();
  ~xpath_variable_set();
  xpath_variable_set(const xpath_variable_set& other);
  xpath_variable_set& operator=(const xpath_variable_set& other);

  // Sets (or replaces) the variable name.
  void set(const wchar_t* name, double value);
  void set(const wchar_t* name, const wchar_t* value);
  void set(const wchar_t* name, bool value);
  void set(const wchar_t* name, const xpath_node_set& value);

  struct variable {
    value_type type = type_number;
    double number = 0;
    bool boolean = false;
    std::wstring string;
    xpath_node_set nodes;
  };
  // The variable called name, or null when it is not set.
  const variable* find(const wchar_t* name) const;

 private:
  std::map<std::wstring, variable> vars_;
};

// Raised for a malformed expression, an unknown function, a wrong argument count, an unset
// variable, a value of the wrong type, nesting beyond the depth limit, or an evaluation that
// exceeds the work limit. what() names the problem and its offset in the expression.
class XPATH_API xpath_exception : public std::exception {
 public:
  xpath_exception(const std::string& problem, size_t offset);
  ~xpath_exception() override;
  const char* what() const noexcept override;
  // The offset of the offending character in the expression, counted in wchar_t from 0.
  size_t offset() const { return offset_; }

 private:
  std::string what_;
  size_t offset_;
};

// Evaluates expressions with one start node as the context node.
//
// Every evaluation is bounded by a work limit: units of work are node visits, attribute
// lookups, predicates applied, steps taken, node-set entries sorted or merged and steps climbed
// (one each), expressions evaluated (a quarter each) and texts handled (one, and one for every
// 16 characters). An evaluation may spend work_limit() units, and once past those,
// work_per_node() units for every node of the tree it runs on (it counts the tree's nodes once,
// when it first needs more): work that grows linearly with the tree is never refused, however
// large the tree, while an expression whose work grows faster (nested walks over the whole
// tree, joins, thousands of predicates) is refused with xpath_exception ("... needs more work
// than the limit allows") at a fixed multiple of a walk over the tree. With the defaults,
// ordinary queries spend 2 to 9 units per node, and any expression over a tree of a million
// nodes is answered or refused within a few seconds.
class XPATH_API querier {
 public:
  static constexpr unsigned long long kDefaultWorkLimit = 15000000;
  static constexpr unsigned long long kDefaultWorkPerNode = 24;

  explicit querier(const node& context);

  // The units that the evaluations that follow may spend on any tree.
  void set_work_limit(unsigned long long units) { work_limit_ = units; }
  unsigned long long work_limit() const { return work_limit_; }
  // The units per node of the tree that they may spend once past work_limit(); 0: none.
  void set_work_per_node(unsigned long long units) { work_per_node_ = units; }
  unsigned long long work_per_node() const { return work_per_node_; }

  // Every node the expression selects, in document order. Throws xpath_exception when the
  // expression is malformed or does not yield a node-set.
  xpath_node_set select_nodes(const wchar_t* query, xpath_variable_set* variables) const;
  // The first node in document order, or a result with a null node handle.
  xpath_node select_node(const wchar_t* query, xpath_variable_set* variables) const;

  // The expression's value converted as XPath's number(), string() and boolean() do.
  double evaluate_number(const wchar_t* query, xpath_variable_set* variables) const;
  std::wstring evaluate_string(const wchar_t* query, xpath_variable_set* variables) const;
  bool evaluate_boolean(const wchar_t* query, xpath_variable_set* variables) const;

 private:
  node context_;
  unsigned long long work_limit_ = kDefaultWorkLimit;
  unsigned long long work_per_node_ = kDefaultWorkPerNode;
};

}  // namespace xpath
