// Feeds arbitrary bytes to the node-file loader. A tree that loads is saved and loaded again
// and must come back the same; copyNode must agree as well.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// Plain, the archivable non-node of the seed corpus, registers itself from its header.
const bool kRegistered = Qarnel::DataAccess::RegisterClassMetaInfo(
                             const_cast<ClassMetaInfo*>(&Tagged::m_TaggedClassMetaInfo)) &&
                         Qarnel::DataAccess::testing::kPlainRegistered;

constexpr std::size_t kMaxInput = 64 * 1024;

Node* Load(const std::string& bytes) {
  std::istringstream in(bytes, std::ios::in | std::ios::binary);
  Archiver ar(in);
  Object* object = ar.ReadObject(nullptr);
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
