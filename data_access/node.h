// The node tree: project and template data are trees of `Node` objects.
//
// A node owns its children (an ordered list of pointers, never null), knows its parent and its
// two siblings, carries an alive flag whose weak handle tells observers that it still exists,
// and holds named text attributes: a hash map from name to value plus a vector of
// `NodeAttribute` records that presents them in the order of addition as a linked chain.
// Deleting a node detaches it from its parent and deletes its subtree before `delete` returns,
// in the order of plain recursion whatever the depth (the walk continues on a fresh stack
// segment when the thread's stack runs low). A tree returned by a load or a copy belongs to
// the caller.
//
// Host classes derive from `Node`, override its virtual operations (`attrAccessibility` above
// all, which restricts reading, changing, adding and deleting attributes name by name) and
// register their class records (see object.h).
//
// Nothing is locked: a tree is used by one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "data_access/object.h"
#include "platform/export.h"

namespace Qarnel::DataAccess {

class ArchiverImpl;

// One attribute of a node as seen from outside: name and value point at the characters held in
// the node's attribute map; `next` is the following record of the node (null for the last).
// Valid until the node's attributes next change.
class KXD_API NodeAttribute {
 public:
  NodeAttribute(const wchar_t* name, const wchar_t* value) : name(name), value(value) {}
  NodeAttribute(const NodeAttribute&) = default;
  NodeAttribute& operator=(const NodeAttribute&) = default;
  virtual ~NodeAttribute();

  const wchar_t* name;
  const wchar_t* value;
  NodeAttribute* next = nullptr;
};

class KXD_API Node : public Object {
 public:
  // Access bits of an attribute name, tested by the getter, the setter and deleteAttribute.
  enum AttributeAccessibility {
    Writable = 1,   // change the value of an existing attribute
    Addable = 2,    // add a new name (also allows changing an existing value)
    Deletable = 4,  // delete the attribute
    Readable = 8,   // read the value through the getter
  };

  using AttributeMap = std::unordered_map<std::wstring, std::wstring>;

  Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Detaches the node from its parent (through the parent's removeChild), then deletes every
  // child with its subtree, first to last, each subtree whole before the next; the alive flag
  // expires last. So destructors run as plain recursion runs them, at any depth: a node first,
  // then its children's subtrees in order, and a node is whole and alive (its flag included)
  // while the destructors of its subtree run.
  ~Node() override;

  // Writes the node's attributes and children to `ar`, or reads them from it and merges them
  // into this node. Throws the archive's exceptions.
  void Serialize(Archiver& ar, unsigned char schema) override;

  ClassMetaInfo* GetClassMetaInfo() const override;

  // Returns a deep copy of this node's subtree made through an in-memory archive, or null when
  // no node comes back (the class is not registered). The caller owns the copy.
  virtual Node* copyNode();

  // Returns a new parentless node of this node's class with a copy of its attributes (set
  // through the copy's setter) and no children, or null when the class cannot be created.
  virtual Node* clone();

  // Appends `child`; same as insertChild(child, -1).
  virtual int appendChild(Node* child);

  // Detaches `child`; returns the new child count, or -1 when it is not a child. The caller
  // owns the detached node.
  virtual int removeChild(Node* child);

  // Detaches and deletes `child`; returns the new child count, or -1 when it is not a child.
  virtual int deleteChild(Node* child);

  // Deletes every child with its subtree; returns true.
  virtual bool deleteChildren();

  // Returns whether the map holds `name` (no accessibility test).
  virtual bool hasAttribute(const std::wstring& name) const;

  // Sets `name` to `value` when the accessibility bits allow it; silent otherwise. A new name
  // gets a record at the end of the chain; a changed value keeps its record's place.
  virtual void attribute(const std::wstring& name, const std::wstring& value);

  // Returns the value of `name`, or a shared empty string when it is absent or not readable.
  virtual const std::wstring& attribute(const std::wstring& name) const;

  // Deletes `name` when the accessibility bits allow it; silent otherwise.
  virtual void deleteAttribute(const std::wstring& name);

  // Returns the access bits of `name`; `Node` allows everything (15) for every name.
  virtual AttributeAccessibility attrAccessibility(const std::wstring& name) const;

  // Calls `callback(name, value)` once per attribute in the map's iteration order; what it
  // answers is ignored. It must not change this node's attributes.
  virtual void enumerateAttributes(
      std::function<bool(const std::wstring&, const std::wstring&)> callback);

  virtual const AttributeMap& GetNodeAttributes() const;
  virtual const std::vector<NodeAttribute>& GetAttributeVec() const;

  // The factory of Node's class record: a new node owned by the caller.
  static Object* CreateObject();

  // A weak handle that expires when the node is destroyed.
  std::weak_ptr<int> aliveFlag() const { return m_AliveFlag; }

  unsigned childCount() const { return static_cast<unsigned>(m_Children.size()); }
  // Returns the child at `index`, or null when index is not below childCount().
  Node* childAtIndex(unsigned index) const {
    return index < m_Children.size() ? m_Children[index] : nullptr;
  }
  Node* firstChild() const { return childAtIndex(0); }
  Node* lastChild() const { return childAtIndex(childCount() - 1); }
  // Returns the position of `node` among the children, or 0xFFFFFFFF.
  unsigned indexOfChild(Node* node) const;

  // Calls `callback` once per child, first to last, ignoring its answer; returns false without
  // calling it when there are no children. The callback must not change the child list.
  bool enumerateChildren(std::function<bool(Node*)> callback) const;

  // Inserts `child` before the child at `index` (-1, any negative index or an index past the
  // end appends). Returns the new child count, or -1 (nothing changes) when `child` is null or
  // already has a parent. The caller must never insert a node into its own subtree.
  int insertChild(Node* child, int index);

  // Detaches the child at `index` and returns it (the caller owns it), or null.
  Node* removeChildAt(unsigned index);

  // Plain link getters and setters. The setters keep no invariant; they are for the tree
  // operations.
  Node* parent() const { return m_Parent; }
  void parent(Node* p) { m_Parent = p; }
  Node* nextSibling() const { return m_NextSibling; }
  void nextSibling(Node* n) { m_NextSibling = n; }
  Node* previousSibling() const { return m_PreviousSibling; }
  void previousSibling(Node* n) { m_PreviousSibling = n; }

  // Typed read of an attribute through the getter, converted by boost::lexical_cast; answers
  // T's default value when the text does not convert. T is int, float, double, bool or
  // std::wstring.
  template <typename T>
  T attributeEx(const std::wstring& name) const;

  static const ClassMetaInfo m_NodeClassMetaInfo;

 private:
  void LinkAttributeRecords();
  // Reads `count` name/value pairs and merges them into the map; the records are made afresh.
  void LoadAttributes(ArchiverImpl& ar, unsigned count);
  // Refills `records` (with room for every entry) from the map and makes it the record vector.
  void RecordsFromMap(std::vector<NodeAttribute>& records) noexcept;
  // Clears each child's parent link and deletes it with its subtree, first to last; leaves
  // the list as it is.
  void DeleteEachChild() noexcept;

  std::vector<Node*> m_Children;
  Node* m_Parent = nullptr;
  Node* m_NextSibling = nullptr;
  Node* m_PreviousSibling = nullptr;
  std::shared_ptr<int> m_AliveFlag;
  AttributeMap m_Attributes;
  // Starts empty and grows as vectors grow; whenever it moves, the chain is linked again. A
  // load makes exactly one record per entry.
  std::vector<NodeAttribute> m_AttributeVec;
};

// Reads one object into `node`: the object when it is a Node, otherwise null. Not exported.
Archiver& operator>>(Archiver& ar, Node*& node);

}  // namespace Qarnel::DataAccess
