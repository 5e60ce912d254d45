// Feeds arbitrary bytes to the node-file loader, with host classes among the registered ones
// (a node subclass with a payload, one that owns a node it reads itself with ReadOwnedObject, an
// object that is not a node). A tree that loads is saved and loaded again and must come back the
// same; copyNode must agree as well.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "data_access/archiver.h"
#include "data_access/node.h"
#include "tests/data_access/plain_object.h"

namespace {

using Qarnel::DataAccess::Archiver;
using Qarnel::DataAccess::ClassMetaInfo;
using Qarnel::DataAccess::Node;
using Qarnel::DataAccess::Object;

// A host-style subclass with a payload of its own, so that subclass bodies are fuzzed too.
class Tagged : public Node {
 public:
  static Object* CreateObject() { return new Tagged(); }
  static const ClassMetaInfo m_TaggedClassMetaInfo;
  ClassMetaInfo* GetClassMetaInfo() const override {
    return const_cast<ClassMetaInfo*>(&m_TaggedClassMetaInfo);
  }
  void Serialize(Archiver& ar, unsigned char schema) override {
    Node::Serialize(ar, schema);
    if (ar.IsLoading()) {
      ar >> number >> label;
    } else {
      ar << number << label;
    }
  }
  long number = 0;
  std::string label;
};
const ClassMetaInfo Tagged::m_TaggedClassMetaInfo(
    boost::uuids::uuid{{0xf0, 0x0d, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    const_cast<char*>("Tagged"), 2, &Tagged::CreateObject,
    const_cast<ClassMetaInfo*>(&Node::m_NodeClassMetaInfo));

// A host node that owns a node it reads itself with ReadOwnedObject (std::unique_ptr), followed
// by a value of its own, as a host keeps a part of its data that is a tree of its own. It takes
// any class there and keeps an object that is not a node apart; the archiver refuses a
// back-reference in its place, so whatever the bytes, every object has one owner.
class Owner : public Node {
 public:
  static Object* CreateObject() { return new Owner(); }
  static const ClassMetaInfo m_OwnerClassMetaInfo;
  ClassMetaInfo* GetClassMetaInfo() const override {
    return const_cast<ClassMetaInfo*>(&m_OwnerClassMetaInfo);
  }
  void Serialize(Archiver& ar, unsigned char schema) override {
    Node::Serialize(ar, schema);
    if (!ar.IsLoading()) {
      ar.WriteObject(part.get());
      ar << count;
      return;
    }
    Object* object = ar.ReadOwnedObject(nullptr);
    if (auto* node = dynamic_cast<Node*>(object)) {
      part.reset(node);
    } else {
      other.reset(object);  // kept, not written: only the part is this class's payload
    }
    ar >> count;
  }
  std::unique_ptr<Node> part;
  std::unique_ptr<Object> other;
  int count = 0;
};
const ClassMetaInfo Owner::m_OwnerClassMetaInfo(
    boost::uuids::uuid{{0xf0, 0x0d, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}},
    const_cast<char*>("Owner"), 1, &Owner::CreateObject,
    const_cast<ClassMetaInfo*>(&Node::m_NodeClassMetaInfo));

// Plain, the archivable non-node of the seed corpus, registers itself from its header.
const bool kRegistered = Qarnel::DataAccess::RegisterClassMetaInfo(
                             const_cast<ClassMetaInfo*>(&Tagged::m_TaggedClassMetaInfo)) &&
                         Qarnel::DataAccess::RegisterClassMetaInfo(
                             const_cast<ClassMetaInfo*>(&Owner::m_OwnerClassMetaInfo)) &&
                         Qarnel::DataAccess::testing::kPlainRegistered;

constexpr std::size_t kMaxInput = 64 * 1024;

Node* Load(const std::string& bytes) {
  std::istringstream in(bytes, std::ios::in | std::ios::binary);
  Archiver ar(in);
  Object* object = ar.ReadOwnedObject(nullptr);
  Node* node = dynamic_cast<Node*>(object);
  if (node == nullptr) delete object;
  return node;
}

std::string Save(const Node* node) {
  std::ostringstream out(std::ios::out | std::ios::binary);
  {
    Archiver ar(out);
    ar.WriteObject(node);
  }
  return out.str();
}

bool Same(const Node& a, const Node& b) {
  if (a.GetClassMetaInfo() != b.GetClassMetaInfo()) return false;
  if (a.GetNodeAttributes() != b.GetNodeAttributes()) return false;
  if (a.GetAttributeVec().size() != b.GetAttributeVec().size()) return false;
  if (auto* ta = dynamic_cast<const Tagged*>(&a)) {
    auto* tb = dynamic_cast<const Tagged*>(&b);
    if (ta->number != tb->number || ta->label != tb->label) return false;
  }
  if (auto* oa = dynamic_cast<const Owner*>(&a)) {
    auto* ob = dynamic_cast<const Owner*>(&b);
    if (oa->count != ob->count || (oa->part == nullptr) != (ob->part == nullptr)) return false;
    if (oa->part != nullptr && !Same(*oa->part, *ob->part)) return false;
  }
  if (a.childCount() != b.childCount()) return false;
  for (unsigned i = 0; i < a.childCount(); ++i) {
    if (!Same(*a.childAtIndex(i), *b.childAtIndex(i))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!kRegistered || size > kMaxInput) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Node* node = nullptr;
  try {
    node = Load(bytes);
  } catch (const std::exception&) {
    return 0;  // refused input is fine; the sanitizers check that nothing leaked
  }
  if (node == nullptr) return 0;
  Node* again = Load(Save(node));
  Node* copy = node->copyNode();
  if (again == nullptr || copy == nullptr || !Same(*node, *again) || !Same(*node, *copy)) {
    std::abort();
  }
  delete copy;
  delete again;
  delete node;
  return 0;
}
