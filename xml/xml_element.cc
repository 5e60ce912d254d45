/*
 * Builds, searches, copies and deletes the node tree, and converts attribute values between text
 * and numbers. Lists are made on demand through GetChildElements and GetAttributes; AddNew then
 * makes an item from the owner's pool, and Adopt links it to its owner. That link has to exist
 * before an attribute's text is set, because an attribute reaches the pool through its owner.
 * Walks over whole subtrees keep their pending nodes in a vector, so depth costs heap memory
 * instead of call stack.
 */
#include "xml/xml_element.h"

#include <algorithm>
#include <cwchar>
#include <memory>
#include <typeinfo>

#include "xml/xml_string_pool.h"

namespace Qarnel {
namespace Utilities {
namespace {

// Letters outside A to Z come back unchanged, so accented or full-width letters match only
// themselves.
inline wchar_t FoldAscii(wchar_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

}  // namespace

bool XmlNamesEqualNoCase(const wchar_t* a, const wchar_t* b) {
  if (a == nullptr) a = L"";
  if (b == nullptr) b = L"";
  for (;; ++a, ++b) {
    // A shorter name ends the loop here, since its terminator differs from the other's character:
    // "ID" against "id2" passes two letters, then compares 0 with '2' and answers false. Neither
    // text is read past its end.
    if (*a != *b && FoldAscii(*a) != FoldAscii(*b)) return false;
    if (*a == 0) return true;
  }
}

CXmlElement* CXmlElements::MakeItem(CXmlElement* owner) {
  CXmlElement* node = new (owner ? owner->m_pPool : nullptr) CXmlElement();
  // The constructor leaves the pool null, so it is set here; Adopt then finds it set and skips its
  // walk.
  node->m_pPool = owner ? owner->m_pPool : nullptr;
  return node;
}

// A node handed to InsertAt keeps its own pool. One made elsewhere (the heap, another pool,
// a derived class) makes the owner's pool delete its tree item by item.
void CXmlElements::Adopt(CXmlElement* owner, CXmlElement* item) {
  item->m_pParent = owner;
  CXmlStringPool* pool = owner ? owner->m_pPool : nullptr;
  if (pool == nullptr) return;
  if (CXmlStringPool::OwnerOf(item) != pool || typeid(*item) != typeid(CXmlElement)) {
    pool->NoteForeignItem();
  }
  // A node made without a pool (plain new, and what it holds) stores its texts in this tree's.
  if (item->m_pPool != nullptr) return;
  std::vector<CXmlElement*> pending{item};
  while (!pending.empty()) {
    CXmlElement* node = pending.back();
    pending.pop_back();
    // A node that already has a pool ends the walk on its branch, and its descendants are not
    // visited.
    if (node->m_pPool != nullptr) continue;
    node->m_pPool = pool;
    if (node->m_pChildren) {
      pending.insert(pending.end(), node->m_pChildren->m_pData,
                     node->m_pChildren->m_pData + node->m_pChildren->m_nCount);
    }
  }
}

CXmlAttribute* CXmlAttributes::MakeItem(CXmlElement* owner) {
  return new (owner ? owner->GetStringPool() : nullptr) CXmlAttribute();
}

void CXmlAttributes::Adopt(CXmlElement* owner, CXmlAttribute* item) {
  item->m_pOwner = owner;
  CXmlStringPool* pool = owner ? owner->GetStringPool() : nullptr;
  if (pool && CXmlStringPool::OwnerOf(item) != pool) pool->NoteForeignItem();
}

// ---- CXmlAttribute

void CXmlAttribute::SetName(const wchar_t* text) {
  // The owner is used without a null check: an attribute must be in a node's list before its texts
  // are set.
  AssignXmlString(m_pOwner->GetStringPool(), &m_pName, text);
}

void CXmlAttribute::SetValue(const wchar_t* text) {
  AssignXmlString(m_pOwner->GetStringPool(), &m_pValue, text);
}

void CXmlAttribute::SetValue(int value) {
  wchar_t buffer[32];
  std::swprintf(buffer, 32, L"%d", value);
  SetValue(buffer);
}

void CXmlAttribute::SetValue(long value) {
  wchar_t buffer[32];
  std::swprintf(buffer, 32, L"%ld", value);
  SetValue(buffer);
}

void CXmlAttribute::SetValue(double value) {
  // With sign, point, six decimals and terminator that makes 318 characters at most.
  wchar_t buffer[400];  // %f of the largest double has 309 digits before the point
  std::swprintf(buffer, 400, L"%f", value);
  SetValue(buffer);
}

int CXmlAttribute::GetIntValue() const {
  // Where long has 64 bits, "3000000000" arrives whole and is cut to 2147483647 below; where it
  // has 32, wcstol has already limited it.
  long v = std::wcstol(GetValue(), nullptr, 10);
  if (v > 0x7FFFFFFFL) return 0x7FFFFFFF;
  if (v < -0x7FFFFFFFL - 1) return -0x7FFFFFFF - 1;
  return static_cast<int>(v);
}

long CXmlAttribute::GetLongValue() const { return std::wcstol(GetValue(), nullptr, 10); }

double CXmlAttribute::GetDoubleValue() const { return std::wcstod(GetValue(), nullptr); }

// ---- CXmlElement

CXmlElement::~CXmlElement() {
  // The pool is called here, so it must outlive every node that points to it.
  if (m_pPool) m_pPool->NoteNodeDeleted(this);
  if (m_pChildren) {
    // Emptying the list first leaves its destructor nothing to delete, which keeps that destructor
    // from recursing through the subtree.
    DeleteDescendants();
    delete m_pChildren;
  }
  delete m_pAttributes;
}

void CXmlElement::DeleteDescendants() {
  CXmlElements* list = m_pChildren;
  // Fast path: children without children of their own are deleted by the list itself.
  bool deep = false;
  for (unsigned i = 0; i < list->m_nCount && !deep; ++i) {
    deep = list->m_pData[i]->GetChildCount() > 0;
  }
  if (!deep) {
    list->RemoveAll();
    return;
  }
  // Every node waiting for deletion sits in one vector, its children already taken out,
  // so no destructor below this one has anything to recurse into.
  std::vector<CXmlElement*> pending(list->m_pData, list->m_pData + list->m_nCount);
  // The vector now owns these nodes. With the count left as it was, the list's destructor would
  // delete them a second time.
  list->m_nCount = 0;
  while (!pending.empty()) {
    CXmlElement* node = pending.back();
    pending.pop_back();
    // For children A (holding A1 and A2) and B, the order of deletion is B, A, A2, A1: a node goes
    // before its own children, which by then wait in the vector.
    if (CXmlElements* children = node->m_pChildren; children && children->m_nCount) {
      pending.insert(pending.end(), children->m_pData, children->m_pData + children->m_nCount);
      children->m_nCount = 0;
    }
    delete node;
  }
}

CXmlElements* CXmlElement::GetChildElements(int create) {
  if (m_pChildren == nullptr && create) {
    m_pChildren = new (m_pPool) CXmlElements();
    // The owner must be set before the first AddNew, because MakeItem takes the pool from it and
    // Adopt makes it the parent.
    m_pChildren->m_pOwner = this;
    m_pChildren->m_pArrayPool = m_pPool;
  }
  return m_pChildren;
}

CXmlAttributes* CXmlElement::GetAttributes(int create) {
  if (m_pAttributes == nullptr && create) {
    m_pAttributes = new (m_pPool) CXmlAttributes();
    m_pAttributes->m_pOwner = this;
    m_pAttributes->m_pArrayPool = m_pPool;
  }
  return m_pAttributes;
}

CXmlElement* CXmlElement::AppendChild() { return GetChildElements(1)->AddNew(); }

CXmlAttribute* CXmlElement::AppendAttribute() { return GetAttributes(1)->AddNew(); }

CXmlElement* CXmlElement::GetChildElement(const wchar_t* name, int create) {
  if (m_pChildren) {
    for (unsigned i = 0; i < m_pChildren->GetCount(); ++i) {
      CXmlElement* child = m_pChildren->m_pData[i];
      // The kind is not looked at, so a child of another kind can match too if its name does.
      if (XmlNamesEqualNoCase(name, child->m_pName)) return child;
    }
  }
  if (!create) return nullptr;
  CXmlElement* child = AppendChild();
  child->SetName(name);
  return child;
}

CXmlAttribute* CXmlElement::GetAttribute(const wchar_t* name, int create) {
  unsigned index;
  // A nonzero answer means that the list exists and index is set; neither may be used otherwise.
  if (FindAttribute(name, &index)) return m_pAttributes->m_pData[index];
  if (!create) return nullptr;
  CXmlAttribute* attribute = AppendAttribute();
  attribute->SetName(name);
  return attribute;
}

int CXmlElement::FindAttribute(const wchar_t* name, unsigned* index) {
  if (m_pAttributes == nullptr) return 0;
  for (unsigned i = 0; i < m_pAttributes->GetCount(); ++i) {
    if (XmlNamesEqualNoCase(name, m_pAttributes->m_pData[i]->m_pName)) {
      *index = i;
      return 1;
    }
  }
  return 0;
}

const wchar_t* CXmlElement::GetAttributeValue(const wchar_t* name, const wchar_t* default_value) {
  CXmlAttribute* attribute = GetAttribute(name, 0);
  return attribute ? attribute->GetValue() : default_value;
}

void CXmlElement::SetAttribute(const wchar_t* name, const wchar_t* value) {
  if (CXmlAttribute* attribute = GetAttribute(name, 0)) {
    attribute->SetValue(value);
  } else {
    AddAttribute(name, value);
  }
}

// CopyTree relies on this not searching: repeated names in the source stay separate, in their
// order.
void CXmlElement::AddAttribute(const wchar_t* name, const wchar_t* value) {
  CXmlAttribute* attribute = AppendAttribute();
  attribute->SetName(name);
  attribute->SetValue(value);
}

void CXmlElement::SetName(const wchar_t* text) { AssignXmlString(m_pPool, &m_pName, text); }

void CXmlElement::SetValue(const wchar_t* text) { AssignXmlString(m_pPool, &m_pValue, text); }

void CXmlElement::Clear() {
  if (m_pChildren) {
    DeleteDescendants();
    delete m_pChildren;
    m_pChildren = nullptr;
  }
  delete m_pAttributes;
  m_pAttributes = nullptr;
  if (m_pPool) {
    // Only this node's two strings are given back; those of the deleted attributes and descendants
    // stay in the pool.
    m_pPool->FreeString(m_pName);
    m_pPool->FreeString(m_pValue);
  }
  m_pName = nullptr;
  m_pValue = nullptr;
  m_nSpare = 0;
}

void CXmlElement::DropTree() {
  m_pChildren = nullptr;
  m_pAttributes = nullptr;
  m_pName = nullptr;
  m_pValue = nullptr;
  m_nSpare = 0;
}

namespace {

// Whether `node` lies in the subtree below `top` (not `top` itself).
bool IsBelow(const CXmlElement* node, const CXmlElement* top) {
  // Starting at the parent makes a node not count as below itself.
  for (const CXmlElement* p = node->GetParent(); p != nullptr; p = p->GetParent()) {
    if (p == top) return true;
  }
  return false;
}

}  // namespace

void CXmlElement::CopyFrom(CXmlElement* source) {
  if (source != this && (IsBelow(source, this) || IsBelow(this, source))) {
    // The source lies inside what Clear deletes, or this node inside what the copy walks: copy
    // the source as it stands into a node of this tree's pool first, then take its contents.
    std::unique_ptr<CXmlElement> snapshot(new (m_pPool) CXmlElement());
    // Needed before CopyTree, which stores texts and makes children through this pool, and so that
    // TakeContents moves objects within one pool.
    snapshot->m_pPool = m_pPool;
    snapshot->CopyTree(source);
    // This may delete the source, so it has to follow the finished copy.
    Clear();
    TakeContents(snapshot.get());
    return;
  }
  Clear();
  CopyTree(source);
}

void CXmlElement::TakeContents(CXmlElement* from) {
  m_pChildren = from->m_pChildren;
  m_pAttributes = from->m_pAttributes;
  m_pName = from->m_pName;
  m_pValue = from->m_pValue;
  m_nType = from->m_nType;
  m_nSpare = from->m_nSpare;
  // Without this, deleting the emptied node would also delete the lists just taken over. Only
  // direct children and attributes need new links, as deeper nodes still have the same parents.
  from->DropTree();
  if (m_pChildren) {
    m_pChildren->m_pOwner = this;
    for (unsigned i = 0; i < m_pChildren->m_nCount; ++i) m_pChildren->m_pData[i]->m_pParent = this;
  }
  if (m_pAttributes) {
    m_pAttributes->m_pOwner = this;
    for (unsigned i = 0; i < m_pAttributes->m_nCount; ++i) {
      m_pAttributes->m_pData[i]->m_pOwner = this;
    }
  }
}

void CXmlElement::CopyTree(const CXmlElement* source) {
  // Pairs of (source, target) still to copy; targets are fresh nodes already in place, so
  // the walk needs no recursion whatever the depth.
  std::vector<std::pair<const CXmlElement*, CXmlElement*>> pending;
  pending.emplace_back(source, this);
  while (!pending.empty()) {
    // The pair is copied out, since the pop and the later emplace_back calls would invalidate a
    // reference into the vector.
    auto [from, to] = pending.back();
    pending.pop_back();
    to->SetName(from->GetName());
    to->SetValue(from->GetValue());
    to->m_nType = from->m_nType;
    to->m_nSpare = from->m_nSpare;
    if (from->m_pAttributes) {
      for (unsigned i = 0; i < from->m_pAttributes->GetCount(); ++i) {
        const CXmlAttribute* a = from->m_pAttributes->m_pData[i];
        to->AddAttribute(a->GetName(), a->GetValue());
      }
    }
    if (from->m_pChildren) {
      const unsigned count = from->m_pChildren->GetCount();
      // Marks where this node's children start, so that the reversal leaves earlier entries alone.
      // Children a, b, c are pushed in that order and turned to c, b, a, so a is popped next. The
      // tree's own order is already fixed by AppendChild.
      const std::size_t base = pending.size();
      for (unsigned i = 0; i < count; ++i) {
        pending.emplace_back(from->m_pChildren->m_pData[i], to->AppendChild());
      }
      // Copy in document order: the first child is taken next.
      std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(base), pending.end());
    }
  }
}

void CXmlElement::SetDeclaration(int flag) {
  if (flag) {
    m_nType = kXmlKindDeclaration;
    SetName(L"xml");
  } else {
    // A former declaration therefore remains named "xml" until SetName is called.
    m_nType = kXmlKindElement;
  }
}

// ---- free functions

bool IsEqualNoCase(CString a, CString b) { return a.CompareNoCase(b) == 0; }

CString QuoteString(const wchar_t* text) {
  CString result;
  // An empty text gives two quotes, unlike null, which gives an empty result.
  if (text != nullptr) result.Format(L"\"%s\"", text);
  return result;
}

CString UnquoteString(const wchar_t* text) {
  if (text == nullptr) return CString();
  CString result(text);
  const int n = result.GetLength();
  // The length test keeps a lone quote from counting as both ends. Stripping comes before the
  // replacement, so quotes produced from markers at the ends of the text are kept.
  if (n >= 2 && result[0] == '"' && result[n - 1] == '"') result = result.Mid(1, n - 2);
  result.Replace(L"<QUOT>", L"\"");
  return result;
}

}  // namespace Utilities
}  // namespace Qarnel
