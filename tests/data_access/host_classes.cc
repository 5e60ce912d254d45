/*
 * Defines three classes that an archive can create and fill: each has a static record naming its
 * factory and its base class, and a Serialize that saves and loads the same fields in the same
 * order. The records are registered during static initialisation, and one flag keeps the outcome.
 * Each Serialize runs its base class first and then branches on IsLoading(), so a change to one
 * branch needs its mirror in the other.
 */
#include "data_access/host_classes.h"

#include "data_access/archiver.h"

namespace host {

using Qarnel::DataAccess::Archiver;
using Qarnel::DataAccess::ClassMetaInfo;
using Qarnel::DataAccess::Node;
using Qarnel::DataAccess::Object;

const ClassMetaInfo Room::m_RoomClassMetaInfo(
    boost::uuids::uuid{{0x6b, 0x1e, 0x0c, 0x52, 0x9d, 0x2f, 0x4a, 0x61, 0xb0, 0x7e, 0x31, 0x5c,
                        0x88, 0x04, 0xd2, 0x19}},
    const_cast<char*>("Room"), 7, &Room::CreateObject,
    const_cast<ClassMetaInfo*>(&Node::m_NodeClassMetaInfo));

const ClassMetaInfo Label::m_LabelClassMetaInfo(
    boost::uuids::uuid{{0x6b, 0x1e, 0x0c, 0x52, 0x9d, 0x2f, 0x4a, 0x61, 0xb0, 0x7e, 0x31, 0x5c,
                        0x88, 0x04, 0xd2, 0x1a}},
    const_cast<char*>("Label"), 1, &Label::CreateObject,
    const_cast<ClassMetaInfo*>(&Object::m_ObjectClassMetaInfo));

const ClassMetaInfo Cabinet::m_CabinetClassMetaInfo(
    boost::uuids::uuid{{0x6b, 0x1e, 0x0c, 0x52, 0x9d, 0x2f, 0x4a, 0x61, 0xb0, 0x7e, 0x31, 0x5c,
                        0x88, 0x04, 0xd2, 0x1b}},
    const_cast<char*>("Cabinet"), 1, &Cabinet::CreateObject,
    const_cast<ClassMetaInfo*>(&Node::m_NodeClassMetaInfo));

namespace {
bool Register(const ClassMetaInfo& info) {
  return Qarnel::DataAccess::RegisterClassMetaInfo(const_cast<ClassMetaInfo*>(&info));
}
// Must stay below the three records, since statics of one source file are initialised in the order
// of their definitions. The && stops at the first failure: if Room is refused, Label and Cabinet
// are not registered either.
const bool kRegistered = Register(Room::m_RoomClassMetaInfo) &&
                         Register(Label::m_LabelClassMetaInfo) &&
                         Register(Cabinet::m_CabinetClassMetaInfo);
}  // namespace

// Reads false until the flag above has been initialised.
bool RoomRegistered() { return kRegistered; }

Object* Room::CreateObject() { return new Room(); }

ClassMetaInfo* Room::GetClassMetaInfo() const {
  return const_cast<ClassMetaInfo*>(&m_RoomClassMetaInfo);
}

void Room::Serialize(Archiver& ar, unsigned char schema) {
  Node::Serialize(ar, schema);
  if (ar.IsLoading()) {
    // Saving leaves loadedSchema alone, so it stays 0 in a Room that was never loaded.
    loadedSchema = schema;
    ar >> area >> note;
  } else {
    ar << area << note;
  }
}

// The match is exact: L"ID" goes to Node's rule.
Node::AttributeAccessibility Room::attrAccessibility(const std::wstring& name) const {
  return name == L"id" ? Readable : Node::attrAccessibility(name);
}

Object* Label::CreateObject() { return new Label(); }

ClassMetaInfo* Label::GetClassMetaInfo() const {
  return const_cast<ClassMetaInfo*>(&m_LabelClassMetaInfo);
}

void Label::Serialize(Archiver& ar, unsigned char schema) {
  Object::Serialize(ar, schema);
  if (ar.IsLoading()) {
    // reset() takes ownership of the node read and deletes any drawing held before.
    drawing.reset(dynamic_cast<Node*>(ar.ReadOwnedObject(&Node::m_NodeClassMetaInfo)));
    ar >> text;
  } else {
    // Called for a null drawing too, because loading reads an object here before the text.
    ar.WriteObject(drawing.get());
    ar << text;
  }
}

Object* Cabinet::CreateObject() { return new Cabinet(); }

ClassMetaInfo* Cabinet::GetClassMetaInfo() const {
  return const_cast<ClassMetaInfo*>(&m_CabinetClassMetaInfo);
}

void Cabinet::Serialize(Archiver& ar, unsigned char schema) {
  Node::Serialize(ar, schema);
  if (ar.IsLoading()) {
    drawing.reset(dynamic_cast<Node*>(ar.ReadOwnedObject(&Node::m_NodeClassMetaInfo)));
    // Second in the stored order, between drawing and shelves.
    label.reset(dynamic_cast<Label*>(ar.ReadOwnedObject(&Label::m_LabelClassMetaInfo)));
    ar >> shelves;
  } else {
    ar.WriteObject(drawing.get());
    ar.WriteObject(label.get());
    ar << shelves;
  }
}

}  // namespace host
