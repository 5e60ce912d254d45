/*
 * Gives the query tests a Node subclass with a class record of its own, a duplicate of Node's
 * record and a node that guards one attribute.
 */
#include "test_classes.h"

namespace query_test {

namespace {

ClassMetaInfo* NodeRecord() { return const_cast<ClassMetaInfo*>(&Node::m_NodeClassMetaInfo); }

// Has the return type that the record's creator argument takes; the Beam belongs to the caller.
Qarnel::DataAccess::Object* CreateBeam() { return new Beam(); }

}  // namespace

const ClassMetaInfo Beam::m_BeamClassMetaInfo(
    boost::uuids::uuid{{0x6b, 0x1e, 0x27, 0x90, 0x3c, 0x44, 0x4f, 0x0a, 0x9d, 0x52, 0x11, 0xc3,
                        0x7e, 0x88, 0x20, 0x01}},
    const_cast<char*>("Beam"), 1, &CreateBeam, NodeRecord());

ClassMetaInfo* Beam::GetClassMetaInfo() const {
  return const_cast<ClassMetaInfo*>(&m_BeamClassMetaInfo);
}

const ClassMetaInfo* BeamClass() { return &Beam::m_BeamClassMetaInfo; }

const ClassMetaInfo* NodeRecordCopy() {
  // The static is copied on the first call, so repeated calls return one address.
  static const ClassMetaInfo copy = Node::m_NodeClassMetaInfo;
  return &copy;
}

std::unique_ptr<Node> BuildMixedTree() {
  auto root = std::make_unique<Node>();
  root->attribute(L"id", L"r");
  const wchar_t* ids[] = {L"b1", L"n", L"b2"};
  for (const wchar_t* id : ids) {
    // The first letter picks the type: "b1" and "b2" give a Beam, "n" a plain Node.
    Node* child = id[0] == L'b' ? new Beam() : new Node();
    child->attribute(L"id", id);
    root->appendChild(child);
  }
  return root;
}

Node::AttributeAccessibility GuardedNode::attrAccessibility(const std::wstring& name) const {
  if (name == L"secret") return static_cast<AttributeAccessibility>(Writable | Addable | Deletable);
  return Node::attrAccessibility(name);
}

}  // namespace query_test
