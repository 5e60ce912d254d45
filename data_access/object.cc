/*
 * Answers run-time type questions by following base pointers from one static class record to the
 * next, and keeps the map in which records are found by uuid. Type tests start from the virtual
 * GetClassMetaInfo, so an object whose class does not override it counts as its nearest base that
 * does.
 */
#include "data_access/object.h"

#include "data_access/archiver.h"

namespace Qarnel::DataAccess {

// Part of the archive format: never change.
const ClassMetaInfo Object::m_ObjectClassMetaInfo(
    boost::uuids::uuid{{0x38, 0xb4, 0xba, 0x86, 0xcf, 0x3c, 0x42, 0x25, 0xa5, 0xe1, 0xd4, 0xb1,
                        0x20, 0x99, 0x9e, 0xc9}},
    const_cast<char*>("Object"), 1, nullptr, nullptr);

bool ClassMetaInfo::IsDerivedFrom(const ClassMetaInfo* c) const {
  for (const ClassMetaInfo* p = this; p != nullptr; p = p->m_Base) {
    if (p == c) return true;
  }
  return false;
}

Object::~Object() = default;

void Object::Serialize(Archiver&, unsigned char) {}

ClassMetaInfo* Object::GetClassMetaInfo() const {
  return const_cast<ClassMetaInfo*>(&m_ObjectClassMetaInfo);
}

bool Object::IsKindOf(const ClassMetaInfo* c) const {
  return c != nullptr && GetClassMetaInfo()->IsDerivedFrom(c);
}

bool Object::IsSerializable() const { return m_ObjectClassMetaInfo.m_Schema != 0xFF; }

std::map<boost::uuids::uuid, ClassMetaInfo*>& GetClassRegistry() {
  // Being local to the function, the map is built on the first call, so a registration made from
  // another file's static initializer finds it ready whatever the initialization order.
  static std::map<boost::uuids::uuid, ClassMetaInfo*> registry;
  return registry;
}

bool RegisterClassMetaInfo(ClassMetaInfo* info) {
  return GetClassRegistry().try_emplace(info->m_Uuid, info).second;
}

Archiver& operator>>(Archiver& ar, Object*& p) {
  p = ar.ReadObject(&Object::m_ObjectClassMetaInfo);
  return ar;
}

}  // namespace Qarnel::DataAccess
