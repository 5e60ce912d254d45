#include "data_access/node.h"

#include <algorithm>
#include <boost/lexical_cast.hpp>
#include <cstring>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <streambuf>

#include "data_access/archiver.h"
#include "data_access/archiver_impl.h"
#include "platform/stack_room.h"

namespace Qarnel::DataAccess {
namespace {

// What the getter answers when it has no value to give. Never destroyed, so that host code
// may read attributes from destructors that run at thread or process exit.
const std::wstring& EmptyString() {
  static const std::wstring* const empty = new std::wstring();
  return *empty;
}

// Children a load makes room for before it has read them.
constexpr unsigned kChildrenReservedAtOnce = 256;

constexpr Node::AttributeAccessibility kAllAccess = static_cast<Node::AttributeAccessibility>(
    Node::Writable | Node::Addable | Node::Deletable | Node::Readable);

}  // namespace

// Part of the archive format: never change.
const ClassMetaInfo Node::m_NodeClassMetaInfo(
    boost::uuids::uuid{{0x05, 0xd7, 0xf7, 0x8f, 0xcc, 0x41, 0x45, 0xe7, 0x87, 0x3a, 0xa9, 0x37,
                        0xe1, 0xb3, 0xf5, 0x9c}},
    const_cast<char*>("Node"), 1, &Node::CreateObject,
    const_cast<ClassMetaInfo*>(&Object::m_ObjectClassMetaInfo));

namespace {
const bool kNodeRegistered =
    RegisterClassMetaInfo(const_cast<ClassMetaInfo*>(&Node::m_NodeClassMetaInfo));
}  // namespace

NodeAttribute::~NodeAttribute() = default;

Node::Node() : m_AliveFlag(std::make_shared<int>(0)) {}

namespace {

// Deletes `node` with its subtree on a stack with room for the walk below it.
void DeleteWithRoom(Node* node) noexcept {
  try {
    platform::WithStackRoom([node] { delete node; });
  } catch (...) {
    // No segment could be mapped (destructors never throw): go on on this stack.
    delete node;
  }
}

}  // namespace

Node::~Node() {
  if (m_Parent != nullptr) m_Parent->removeChild(this);
  DeleteEachChild();
}

void Node::DeleteEachChild() noexcept {
  // Plain recursion, each level on a stack with room (a fresh segment when the thread's runs
  // low), so that host destructors see the order and the living ancestors that recursion
  // gives them at any depth. The list is read by position: a host destructor may add to it.
  for (std::size_t i = 0; i < m_Children.size(); ++i) {
    Node* child = m_Children[i];
    child->m_Parent = nullptr;
    DeleteWithRoom(child);
  }
}

Object* Node::CreateObject() { return new Node(); }

ClassMetaInfo* Node::GetClassMetaInfo() const {
  return const_cast<ClassMetaInfo*>(&m_NodeClassMetaInfo);
}

unsigned Node::indexOfChild(Node* node) const {
  for (std::size_t i = 0; i < m_Children.size(); ++i) {
    if (m_Children[i] == node) return static_cast<unsigned>(i);
  }
  return 0xFFFFFFFFu;
}

bool Node::enumerateChildren(std::function<bool(Node*)> callback) const {
  if (m_Children.empty()) return false;
  for (std::size_t i = 0; i < m_Children.size(); ++i) callback(m_Children[i]);
  return true;
}

int Node::insertChild(Node* child, int index) {
  if (child == nullptr || child->m_Parent != nullptr) return -1;
  const std::size_t count = m_Children.size();
  std::size_t pos = static_cast<unsigned>(index);
  if (index == -1 || pos >= count) pos = count;
  m_Children.insert(m_Children.begin() + static_cast<std::ptrdiff_t>(pos), child);
  child->m_Parent = this;
  Node* next = pos + 1 < m_Children.size() ? m_Children[pos + 1] : nullptr;
  child->m_NextSibling = next;
  if (next != nullptr) next->m_PreviousSibling = child;
  Node* previous = pos == 0 ? nullptr : m_Children[pos - 1];
  child->m_PreviousSibling = previous;
  if (previous != nullptr) previous->m_NextSibling = child;
  return static_cast<int>(m_Children.size());
}

int Node::appendChild(Node* child) { return insertChild(child, -1); }

Node* Node::removeChildAt(unsigned index) {
  if (index >= m_Children.size()) return nullptr;
  Node* child = m_Children[index];
  Node* next = index + 1 < m_Children.size() ? m_Children[index + 1] : nullptr;
  Node* previous = index == 0 ? nullptr : m_Children[index - 1];
  if (next != nullptr) next->m_PreviousSibling = previous;
  if (previous != nullptr) previous->m_NextSibling = next;
  child->m_NextSibling = nullptr;
  child->m_PreviousSibling = nullptr;
  child->m_Parent = nullptr;
  m_Children.erase(m_Children.begin() + index);
  return child;
}

int Node::removeChild(Node* child) {
  unsigned index = indexOfChild(child);
  if (index == 0xFFFFFFFFu) return -1;
  removeChildAt(index);
  return static_cast<int>(m_Children.size());
}

int Node::deleteChild(Node* child) {
  unsigned index = indexOfChild(child);
  if (index == 0xFFFFFFFFu) return -1;
  delete removeChildAt(index);
  return static_cast<int>(m_Children.size());
}

bool Node::deleteChildren() {
  DeleteEachChild();
  m_Children.clear();
  return true;
}

Node* Node::clone() {
  ClassMetaInfo* info = GetClassMetaInfo();
  if (info == nullptr || info->m_Factory == nullptr) return nullptr;
  Object* object = info->m_Factory();
  Node* copy = dynamic_cast<Node*>(object);
  if (copy == nullptr) {
    delete object;
    return nullptr;
  }
  for (const auto& [name, value] : GetNodeAttributes()) copy->attribute(name, value);
  return copy;
}

bool Node::hasAttribute(const std::wstring& name) const {
  return m_Attributes.find(name) != m_Attributes.end();
}

void Node::attribute(const std::wstring& name, const std::wstring& value) {
  const int access = attrAccessibility(name);
  if ((access & (Writable | Addable)) == 0) return;
  auto it = m_Attributes.find(name);
  if (it != m_Attributes.end()) {
    it->second = value;
    for (NodeAttribute& record : m_AttributeVec) {
      if (record.name == it->first.c_str()) {
        record.value = it->second.c_str();
        break;
      }
    }
    return;
  }
  if ((access & Addable) == 0) return;
  it = m_Attributes.emplace(name, value).first;
  const NodeAttribute* before = m_AttributeVec.data();
  const bool moves = m_AttributeVec.size() == m_AttributeVec.capacity();
  m_AttributeVec.emplace_back(it->first.c_str(), it->second.c_str());
  if (moves || before != m_AttributeVec.data()) {
    LinkAttributeRecords();
  } else if (m_AttributeVec.size() > 1) {
    m_AttributeVec[m_AttributeVec.size() - 2].next = &m_AttributeVec.back();
  }
}

const std::wstring& Node::attribute(const std::wstring& name) const {
  if ((attrAccessibility(name) & Readable) == 0) return EmptyString();
  auto it = m_Attributes.find(name);
  return it == m_Attributes.end() ? EmptyString() : it->second;
}

void Node::deleteAttribute(const std::wstring& name) {
  if ((attrAccessibility(name) & Deletable) == 0) return;
  auto it = m_Attributes.find(name);
  if (it == m_Attributes.end()) return;
  for (auto r = m_AttributeVec.begin(); r != m_AttributeVec.end(); ++r) {
    if (r->name == it->first.c_str()) {
      m_AttributeVec.erase(r);
      break;
    }
  }
  LinkAttributeRecords();
  m_Attributes.erase(it);
}

Node::AttributeAccessibility Node::attrAccessibility(const std::wstring&) const {
  return kAllAccess;
}

void Node::enumerateAttributes(
    std::function<bool(const std::wstring&, const std::wstring&)> callback) {
  for (const auto& [name, value] : m_Attributes) callback(name, value);
}

const Node::AttributeMap& Node::GetNodeAttributes() const { return m_Attributes; }

const std::vector<NodeAttribute>& Node::GetAttributeVec() const { return m_AttributeVec; }

void Node::LinkAttributeRecords() {
  const std::size_t n = m_AttributeVec.size();
  for (std::size_t i = 0; i < n; ++i) {
    m_AttributeVec[i].next = i + 1 < n ? &m_AttributeVec[i + 1] : nullptr;
  }
}

void Node::Serialize(Archiver& ar, unsigned char schema) {
  Object::Serialize(ar, schema);
  if (!ar.IsLoading()) {
    ar << static_cast<unsigned int>(m_Attributes.size());
    for (auto it = m_Attributes.begin(); it != m_Attributes.end(); ++it) {
      // Big trees are bound by memory latency: fetch the next entry's texts and the entry
      // after it early.
      auto next = std::next(it);
      if (next != m_Attributes.end()) {
        __builtin_prefetch(next->first.data());
        __builtin_prefetch(next->second.data());
        auto after = std::next(next);
        if (after != m_Attributes.end()) __builtin_prefetch(&*after);
      }
      ar << it->first << it->second;
    }
    unsigned int count = 0;
    for (const Node* child : m_Children) count += child->IsSerializable() ? 1 : 0;
    ar << count;
    const std::size_t n = m_Children.size();
    for (std::size_t i = 0; i < n; ++i) {
      // Fetch the next siblings early too: their objects, their first entries, their slots in
      // the archive's object table.
      if (i + 2 < n) __builtin_prefetch(m_Children[i + 2]);
      if (i + 1 < n) {
        const Node* next = m_Children[i + 1];
        ar.m_Impl->m_ObjectIndexes.Prefetch(next);
        if (!next->m_Attributes.empty()) __builtin_prefetch(&*next->m_Attributes.begin());
      }
      if (m_Children[i]->IsSerializable()) ar.WriteObject(m_Children[i]);
    }
    return;
  }

  unsigned int count = 0;
  ar >> count;
  if (count != 0) LoadAttributes(*ar.m_Impl, count);

  ar >> count;
  // Room for a bounded number of children up front (the count comes from the file); beyond
  // that the list grows as vectors grow.
  m_Children.reserve(m_Children.size() + std::min(count, kChildrenReservedAtOnce));
  for (unsigned int i = 0; i < count; ++i) {
    // Room first, so that appending the child read cannot fail: from the moment it is read
    // the child is this node's.
    if (m_Children.size() == m_Children.capacity()) m_Children.reserve(2 * m_Children.size());
    // Node's own appendChild: a subclass override does not run here.
    if (Node* child = ReadChildNode(ar)) Node::appendChild(child);
  }
}

void Node::LoadAttributes(ArchiverImpl& ar, unsigned count) {
  // Every pair is read first, as string numbers: a load that fails part-way leaves the node as
  // it was, and a name that comes again and again costs no copy of its values.
  struct Pair {
    std::uint32_t name;
    std::uint32_t value;
  };
  constexpr std::uint32_t kDropped = 0xFFFFFFFFu;  // never a string number
  constexpr unsigned kInline = 64;                 // pairs held without allocating
  Pair inlinePairs[kInline];
  std::vector<Pair> heapPairs;  // grows as pairs arrive: the count comes from the file
  for (unsigned i = 0; i < count; ++i) {
    Pair pair;
    pair.name = ar.ReadWideNumber();
    pair.value = ar.ReadWideNumber();
    if (count <= kInline) {
      inlinePairs[i] = pair;
    } else {
      heapPairs.push_back(pair);
    }
  }
  Pair* pairs = count <= kInline ? inlinePairs : heapPairs.data();

  // A name that comes twice keeps its last value: few pairs are compared with each other,
  // more are sorted by name number (and position).
  if (count <= 16) {
    for (unsigned i = 0; i < count; ++i) {
      for (unsigned j = i + 1; j < count; ++j) {
        if (pairs[j].name == pairs[i].name) {
          pairs[i].name = kDropped;
          break;
        }
      }
    }
  } else {
    std::uint64_t inlineOrder[kInline];
    std::vector<std::uint64_t> heapOrder(count <= kInline ? 0 : count);
    std::uint64_t* order = count <= kInline ? inlineOrder : heapOrder.data();
    for (unsigned i = 0; i < count; ++i) order[i] = std::uint64_t{pairs[i].name} << 32 | i;
    std::sort(order, order + count);
    for (unsigned k = 0; k + 1 < count; ++k) {
      if (order[k] >> 32 == order[k + 1] >> 32) pairs[order[k] & 0xFFFFFFFFu].name = kDropped;
    }
  }

  std::uint64_t units = 0;
  std::size_t kept = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (pairs[i].name == kDropped) continue;
    units += ar.WideAt(pairs[i].name).size() + ar.WideAt(pairs[i].value).size();
    ++kept;
  }
  ar.ChargeText(units);

  // The records are made afresh from the whole map; their room is taken before the map
  // changes, so that they can be made whatever happens.
  std::vector<NodeAttribute> records;
  records.reserve(m_Attributes.size() + kept);
  m_Attributes.reserve(m_Attributes.size() + kept);
  try {
    for (unsigned i = 0; i < count; ++i) {
      if (pairs[i].name == kDropped) continue;
      const std::wstring_view value = ar.WideAt(pairs[i].value);
      auto [it, added] = m_Attributes.try_emplace(std::wstring(ar.WideAt(pairs[i].name)), value);
      if (!added) it->second.assign(value);
    }
  } catch (...) {
    RecordsFromMap(records);
    throw;
  }
  RecordsFromMap(records);
}

void Node::RecordsFromMap(std::vector<NodeAttribute>& records) noexcept {
  records.clear();
  for (const auto& [name, value] : m_Attributes) records.emplace_back(name.c_str(), value.c_str());
  m_AttributeVec.swap(records);
  LinkAttributeRecords();
}

namespace {

// The bytes of a deep copy: written once into blocks, then read once from the front, each
// block freed as soon as it has been read, so that the copy's nodes reuse the memory of the
// bytes they come from. The blocks stay below the size that the allocator maps on its own.
class CopyBuffer : public std::streambuf {
 public:
  CopyBuffer() = default;
  CopyBuffer(const CopyBuffer&) = delete;
  CopyBuffer& operator=(const CopyBuffer&) = delete;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize left = n; left > 0;) {
      if (blocks_.empty() || used_.back() == kBlock) {
        blocks_.push_back(std::make_unique<char[]>(kBlock));
        used_.push_back(0);
      }
      const auto take = std::min<std::streamsize>(left, kBlock - used_.back());
      std::memcpy(blocks_.back().get() + used_.back(), s, static_cast<std::size_t>(take));
      used_.back() += static_cast<std::size_t>(take);
      s += take;
      left -= take;
    }
    return n;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
  }
  int_type underflow() override {
    if (next_ > 0) blocks_[next_ - 1].reset();  // the block just read
    if (next_ >= blocks_.size()) {
      setg(nullptr, nullptr, nullptr);
      return traits_type::eof();
    }
    char* block = blocks_[next_].get();
    setg(block, block, block + used_[next_]);
    ++next_;
    return traits_type::to_int_type(*block);
  }

 private:
  static constexpr std::size_t kBlock = 60 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::size_t> used_;
  std::size_t next_ = 0;  // the block that the next underflow hands out
};

}  // namespace

Node* Node::copyNode() {
  CopyBuffer bytes;
  std::ostream out(&bytes);
  {
    Archiver storing(out);
    storing.WriteObject(this);
  }
  std::istream in(&bytes);
  Archiver loading(in);
  loading.m_Impl->m_TextBounded = false;  // bytes of this tree: every copy exists already
  loading.m_Impl->ReadAhead();
  Object* object = loading.ReadOwnedObject(nullptr);
  Node* copy = dynamic_cast<Node*>(object);
  if (copy == nullptr) delete object;
  return copy;
}

Archiver& operator>>(Archiver& ar, Node*& node) {
  node = dynamic_cast<Node*>(ar.ReadObject(&Node::m_NodeClassMetaInfo));
  return ar;
}

namespace {

// An optional sign and decimal digits, nothing else: lexical_cast alone would also take the
// digit separators of a grouping global locale.
bool IsIntegerText(const std::wstring& text) {
  std::size_t i = !text.empty() && (text[0] == L'+' || text[0] == L'-') ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
  }
  return true;
}

}  // namespace

template <typename T>
T Node::attributeEx(const std::wstring& name) const {
  const std::wstring text = attribute(name);
  if constexpr (std::is_same_v<T, std::wstring>) {
    return text;
  } else {
    if constexpr (std::is_same_v<T, int>) {
      if (!IsIntegerText(text)) return 0;
    }
    try {
      return boost::lexical_cast<T>(text);
    } catch (const std::exception&) {
      return T();
    }
  }
}

template KXD_API int Node::attributeEx<int>(const std::wstring&) const;
template KXD_API float Node::attributeEx<float>(const std::wstring&) const;
template KXD_API double Node::attributeEx<double>(const std::wstring&) const;
template KXD_API bool Node::attributeEx<bool>(const std::wstring&) const;
template KXD_API std::wstring Node::attributeEx<std::wstring>(const std::wstring&) const;

}  // namespace Qarnel::DataAccess
