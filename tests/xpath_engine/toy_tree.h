// A small tree of named nodes with attributes and its reader, for the engine's own tests:
// the engine sees it only through xpath::wrapper_reader, as it sees node trees.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "xpath_engine/xpath.h"

namespace toy {

// The next pointer repeats the order of the owning vector, so the reader steps to a neighbour
// without knowing the carrier.
struct Attr {
  std::wstring name, value;
  Attr* next = nullptr;
};

// The two flags tell an absent name or value, read as null, from an empty one. Children and
// attributes are held by pointer, so their addresses survive growth of the vectors; parent, next
// and the reader's handles rely on that.
struct Element {
  bool has_name = true;
  std::wstring name;
  bool has_value = false;
  std::wstring value;
  Element* parent = nullptr;
  Element* next = nullptr;
  std::vector<std::unique_ptr<Element>> children;
  std::vector<std::unique_ptr<Attr>> attrs;

  // Adds a child named name with the attributes (name, value) in order.
  Element* Add(const std::wstring& child_name,
               std::vector<std::pair<std::wstring, std::wstring>> attributes = {}) {
    auto c = std::make_unique<Element>();
    c->name = child_name;
    c->parent = this;
    for (auto& [n, v] : attributes) c->SetAttr(n, v);
    // The link is set before push_back, while back() is still the previous sibling.
    if (!children.empty()) children.back()->next = c.get();
    children.push_back(std::move(c));
    return children.back().get();
  }
  // Appends without looking for the name, so a repeated name gives two attributes, of which
  // node_find_attr finds the first.
  void SetAttr(const std::wstring& n, const std::wstring& v) {
    auto a = std::make_unique<Attr>();
    a->name = n;
    a->value = v;
    if (!attrs.empty()) attrs.back()->next = a.get();
    attrs.push_back(std::move(a));
  }
};

// Keeps no state of its own: a handle is a plain pointer to an Element or Attr, cast back
// unchecked, so the two kinds must not be mixed. Returned strings belong to the tree.
class Reader : public xpath::wrapper_reader {
 public:
  static Element* E(void* h) { return static_cast<Element*>(h); }
  static Attr* A(void* h) { return static_cast<Attr*>(h); }

  const wchar_t* attr_name(void* a) const override { return a ? A(a)->name.c_str() : nullptr; }
  const wchar_t* attr_value(void* a) const override { return a ? A(a)->value.c_str() : nullptr; }
  void* attr_next_sibling(void* a) const override { return a ? A(a)->next : nullptr; }
  const wchar_t* node_name(void* n) const override {
    return n && E(n)->has_name ? E(n)->name.c_str() : nullptr;
  }
  const wchar_t* node_value(void* n) const override {
    return n && E(n)->has_value ? E(n)->value.c_str() : nullptr;
  }
  void* node_parent(void* n) const override { return n ? E(n)->parent : nullptr; }
  void* node_root(void* n) const override {
    // The null check must come before the climb; a topmost element answers itself.
    if (!n) return nullptr;
    Element* e = E(n);
    while (e->parent) e = e->parent;
    return e;
  }
  void* node_first_child(void* n) const override {
    return n && !E(n)->children.empty() ? E(n)->children.front().get() : nullptr;
  }
  void* node_next_sibling(void* n) const override { return n ? E(n)->next : nullptr; }
  void* node_first_attr(void* n) const override {
    return n && !E(n)->attrs.empty() ? E(n)->attrs.front().get() : nullptr;
  }
  void* node_find_attr(void* n, const wchar_t* name) const override {
    if (!n || !name) return nullptr;
    for (auto& a : E(n)->attrs) {
      // Compares the whole text with its case, in the order of insertion.
      if (a->name == name) return a.get();
    }
    return nullptr;
  }
};

}  // namespace toy
