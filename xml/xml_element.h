// The in-memory tree of an XML document. Every node is a CXmlElement whatever it stands for
// (document root, element, CDATA section, comment, processing instruction, XML declaration,
// document type declaration); its kind says which. A node may own a list of children
// (CXmlElements) and a list of attributes (CXmlAttributes of CXmlAttribute name/value pairs),
// both made on demand. Text belongs to nodes: an element's text is its value; there are no
// text nodes.
//
// Names and values live in the document's string pool (xml_string_pool.h); nodes and
// attributes hold pointers into it and store every text with AssignXmlString. Deleting nodes
// gives no string back: the strings stay until the pool goes away with its document.
//
// Lookups by name ignore the case of the ASCII letters only (as CString::CompareNoCase) and
// answer the first match in list order. A position not below the count throws
// CAtlException(E_INVALIDARG). Deleting, copying and clearing never recurse, so a tree of any
// depth is safe to free and copy.
//
// Not thread-safe: one thread at a time uses a tree together with its pool.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/atl_exception.h"
#include "platform/cstring.h"
#include "xml/xml_string_pool.h"

namespace Qarnel {
namespace Utilities {

class CXmlStringPool;
class CXmlElement;
class CXmlAttribute;
class CXmlDocument;
class CXmlParser;
template <class Unit>
class CXmlFastParser;

// The kind of a node.
enum XmlElementKind : int {
  kXmlKindDocument = 1,
  kXmlKindElement = 2,
  kXmlKindCdata = 3,
  kXmlKindComment = 4,
  kXmlKindInstruction = 5,
  kXmlKindDeclaration = 6,
  kXmlKindDoctype = 7,
};

// The storage of nodes, attributes and lists: `new (pool) T` takes the object from the
// document's pool (plain `new T` from the heap), and `delete` gives it back to where it came
// from, so items made by a host with plain new can still be handed to a list.
#define KXD_XML_POOLED_STORAGE                                                              \
  static void* operator new(std::size_t size) {                                             \
    void* p = CXmlStringPool::AllocateHeapObject(size);                                     \
    if (p == nullptr) throw std::bad_alloc();                                               \
    return p;                                                                               \
  }                                                                                         \
  static void* operator new(std::size_t size, CXmlStringPool* pool) {                       \
    void* p = pool ? pool->AllocateObject(size) : CXmlStringPool::AllocateHeapObject(size); \
    if (p == nullptr) throw std::bad_alloc();                                               \
    return p;                                                                               \
  }                                                                                         \
  static void operator delete(void* p) { CXmlStringPool::FreeObject(p); }                   \
  static void operator delete(void* p, CXmlStringPool*) { CXmlStringPool::FreeObject(p); }

// Answers whether `a` and `b` (null counts as "") are equal when the ASCII letters are folded.
bool XmlNamesEqualNoCase(const wchar_t* a, const wchar_t* b);

// A growable list of owned items; the base of the child and attribute lists. Derived provides
// `static Item* MakeItem(CXmlElement* owner)` and `static void Adopt(CXmlElement* owner, Item*)`.
template <class Derived, class Item>
class CXmlContainer {
 public:
  KXD_XML_POOLED_STORAGE

  CXmlContainer() = default;
  // Deletes every item, from the last to the first.
  virtual ~CXmlContainer() {
    RemoveAll();
    CXmlStringPool::FreeObject(m_pData);
  }
  CXmlContainer(const CXmlContainer&) = delete;
  CXmlContainer& operator=(const CXmlContainer&) = delete;

  unsigned GetCount() const { return m_nCount; }
  // Throws CAtlException(E_INVALIDARG) when `index` is not below the count.
  Item* GetAt(unsigned index) const {
    if (index >= m_nCount) AtlThrow(E_INVALIDARG);
    return m_pData[index];
  }
  // Makes a new item and appends it.
  Item* AddNew() { return InsertNewAt(m_nCount); }
  // Makes a new item and inserts it at `index` (at most the count).
  Item* InsertNewAt(unsigned index) {
    std::unique_ptr<Item> item(Derived::MakeItem(m_pOwner));
    InsertAt(index, item.get());
    return item.release();
  }
  // Inserts an item that no list holds and takes ownership of it. A node made without a pool
  // (plain new) takes the owner's pool, with every node below it that has none, so that it
  // works as any node of the tree.
  Item* InsertAt(unsigned index, Item* item) {
    if (index > m_nCount) AtlThrow(E_INVALIDARG);
    if (m_nCount == m_nCapacity) Grow();
    if (index < m_nCount) {
      std::memmove(m_pData + index + 1, m_pData + index, (m_nCount - index) * sizeof(Item*));
    }
    m_pData[index] = item;
    ++m_nCount;
    Derived::Adopt(m_pOwner, item);
    return item;
  }
  // Deletes the item at `index`; the later items move down. Throws for a bad index.
  void RemoveAt(unsigned index) {
    if (index >= m_nCount) AtlThrow(E_INVALIDARG);
    Item* item = m_pData[index];
    std::memmove(m_pData + index, m_pData + index + 1, (m_nCount - index - 1) * sizeof(Item*));
    --m_nCount;
    delete item;
  }
  // Deletes every item, from the last to the first.
  void RemoveAll() {
    while (m_nCount > 0) RemoveAt(m_nCount - 1);
  }
  CXmlElement* GetOwner() const { return m_pOwner; }

 protected:
  friend class CXmlElement;
  template <class Unit>
  friend class CXmlFastParser;

  void Grow() {
    if (m_nCapacity == 0xFFFFFFFFu) AtlThrow(static_cast<HRESULT>(0x80070216u));
    unsigned capacity = m_nCapacity == 0            ? 4u
                        : m_nCapacity > 0x7FFFFFFFu ? 0xFFFFFFFFu
                                                    : m_nCapacity * 2;
    const std::size_t bytes = static_cast<std::size_t>(capacity) * sizeof(Item*);
    void* data = m_pArrayPool ? m_pArrayPool->AllocateObject(bytes)
                              : CXmlStringPool::AllocateHeapObject(bytes);
    if (data == nullptr) throw std::bad_alloc();
    if (m_nCount) std::memcpy(data, m_pData, m_nCount * sizeof(Item*));
    CXmlStringPool::FreeObject(m_pData);
    m_pData = static_cast<Item**>(data);
    m_nCapacity = capacity;
  }

  Item** m_pData = nullptr;
  unsigned m_nCount = 0;
  unsigned m_nCapacity = 0;
  CXmlStringPool* m_pArrayPool = nullptr;  // where the array grows: the owner's pool
  CXmlElement* m_pOwner = nullptr;
};

class CXmlElements : public CXmlContainer<CXmlElements, CXmlElement> {
 public:
  ~CXmlElements() override = default;
  static CXmlElement* MakeItem(CXmlElement* owner);
  static void Adopt(CXmlElement* owner, CXmlElement* item);
};

class CXmlAttributes : public CXmlContainer<CXmlAttributes, CXmlAttribute> {
 public:
  ~CXmlAttributes() override = default;
  static CXmlAttribute* MakeItem(CXmlElement* owner);
  static void Adopt(CXmlElement* owner, CXmlAttribute* item);
};

// A name/value pair held by a node; its strings live in the pool of the node that holds it.
class CXmlAttribute {
 public:
  KXD_XML_POOLED_STORAGE

  CXmlAttribute() = default;
  // Forgets the strings; gives nothing back to the pool.
  ~CXmlAttribute() { m_pName = m_pValue = nullptr; }
  CXmlAttribute(const CXmlAttribute&) = delete;
  CXmlAttribute& operator=(const CXmlAttribute&) = delete;

  // The strings; "" when not set.
  const wchar_t* GetName() const { return m_pName ? m_pName : L""; }
  const wchar_t* GetValue() const { return m_pValue ? m_pValue : L""; }
  // Store through the owner's pool; "" makes the field null. A text that the pool cannot
  // store leaves the old one.
  void SetName(const wchar_t* text);
  void SetValue(const wchar_t* text);
  // The number's text: "%d" for int and long, "%f" (six decimals) for double.
  void SetValue(int value);
  void SetValue(long value);
  void SetValue(double value);
  // The value read as the C runtime's _wtoi, _wtol and _wtof read it: leading white space, an
  // optional sign, the digits up to the first other character; 0 when there are none.
  int GetIntValue() const;
  long GetLongValue() const;
  double GetDoubleValue() const;

  CXmlElement* GetOwner() const { return m_pOwner; }

 private:
  friend class CXmlAttributes;
  friend class CXmlElement;
  friend class CXmlParser;
  template <class Unit>
  friend class CXmlFastParser;

  wchar_t* m_pName = nullptr;
  wchar_t* m_pValue = nullptr;
  CXmlElement* m_pOwner = nullptr;
};

class CXmlElement {
 public:
  KXD_XML_POOLED_STORAGE

  // A node of kind 2 without lists, strings, parent or pool.
  CXmlElement() = default;
  // Deletes the children (the whole subtree, without recursion) and the attributes; gives no
  // string back to the pool and does not leave the parent's list.
  virtual ~CXmlElement();
  CXmlElement(const CXmlElement&) = delete;
  CXmlElement& operator=(const CXmlElement&) = delete;

  int GetType() const { return m_nType; }
  CXmlElement* GetParent() const { return m_pParent; }
  CXmlStringPool* GetStringPool() const { return m_pPool; }

  // 0 when there is no child list (none is made).
  int GetChildCount() const { return m_pChildren ? static_cast<int>(m_pChildren->GetCount()) : 0; }
  // The child list; made first when missing and `create` is nonzero, else null.
  CXmlElements* GetChildElements(int create);
  // The first child whose name matches ignoring case; when none does and `create` is nonzero,
  // a new kind-2 child of that name is appended and returned; otherwise null.
  CXmlElement* GetChildElement(const wchar_t* name, int create);

  int GetAttributeCount() const {
    return m_pAttributes ? static_cast<int>(m_pAttributes->GetCount()) : 0;
  }
  CXmlAttributes* GetAttributes(int create);
  // The first attribute whose name matches ignoring case; when none does and `create` is
  // nonzero, a new attribute of that name without value is appended; otherwise null.
  CXmlAttribute* GetAttribute(const wchar_t* name, int create);
  // 1 and the position of the first match through `index`; 0 (index untouched) when none.
  int FindAttribute(const wchar_t* name, unsigned* index);
  // The first match's value ("" without value); `default_value` itself when none matches.
  const wchar_t* GetAttributeValue(const wchar_t* name, const wchar_t* default_value);
  // Sets the first match's value (its name stays), or appends (name, value).
  void SetAttribute(const wchar_t* name, const wchar_t* value);
  // Appends (name, value) without looking for the name.
  void AddAttribute(const wchar_t* name, const wchar_t* value);

  const wchar_t* GetName() const { return m_pName ? m_pName : L""; }
  const wchar_t* GetValue() const { return m_pValue ? m_pValue : L""; }
  void SetName(const wchar_t* text);
  void SetValue(const wchar_t* text);

  // Deep copy of `source` (which may belong to another document) into this node, which is
  // cleared first; this node's parent and pool stay. A source above or below this node in
  // the same tree is copied as it stood before the call. Copying a node onto itself empties it.
  void CopyFrom(CXmlElement* source);
  // Deletes both lists, gives name and value back to the pool, sets the spare integer to 0.
  // Kind, parent and pool stay.
  void Clear();
  // Nonzero: kind 6 and name "xml". Zero: kind 2, the name stays.
  void SetDeclaration(int flag);

  // The node and its subtree as XML text (no indentation, CR LF line ends); returns 1.
  int GetXmlString(CString& text, CString* unused = nullptr);

 private:
  friend class CXmlElements;
  friend class CXmlDocument;
  friend class CXmlParser;
  template <class Unit>
  friend class CXmlFastParser;

  // Deletes every node below this one without recursion, leaving an empty child list.
  void DeleteDescendants();
  // Forgets both lists and both strings without deleting anything, as Clear leaves the node:
  // for a tree whose objects all go with their pool (CXmlStringPool::HasForeignItems).
  void DropTree();
  // Copies `source` and its subtree into this empty node.
  void CopyTree(const CXmlElement* source);
  // Takes the lists, strings, kind and spare integer of `from` (of the same pool), which is
  // left empty; this node must be empty.
  void TakeContents(CXmlElement* from);
  CXmlElement* AppendChild();
  CXmlAttribute* AppendAttribute();

  CXmlElements* m_pChildren = nullptr;
  CXmlAttributes* m_pAttributes = nullptr;
  wchar_t* m_pValue = nullptr;
  wchar_t* m_pName = nullptr;
  int m_nSpare = 0;
  CXmlElement* m_pParent = nullptr;
  int m_nType = kXmlKindElement;
  CXmlStringPool* m_pPool = nullptr;
};

// True when `a` and `b` are equal ignoring case (CString::CompareNoCase).
bool IsEqualNoCase(CString a, CString b);
// "" for null; otherwise the text between two double quotes (inner quotes unchanged).
CString QuoteString(const wchar_t* text);
// "" for null; otherwise drops a leading and a trailing double quote when the text has at
// least two characters and both are there, then turns every "<QUOT>" into a double quote.
CString UnquoteString(const wchar_t* text);

}  // namespace Utilities
}  // namespace Qarnel
