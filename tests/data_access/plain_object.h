// An archivable class that is not a node, for checking how node loaders treat the objects of
// other classes. Including this header registers its class record once per executable.
#pragma once

#include "data_access/object.h"

namespace Qarnel::DataAccess::testing {

class Plain : public Object {
 public:
  static Object* CreateObject() { return new Plain(); }
  // The fuzz seed corpus stores this uuid.
  static inline const ClassMetaInfo m_PlainClassMetaInfo{
      boost::uuids::uuid{{0xf0, 0x0d, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},
      const_cast<char*>("Plain"), 1, &Plain::CreateObject,
      const_cast<ClassMetaInfo*>(&Object::m_ObjectClassMetaInfo)};
  ClassMetaInfo* GetClassMetaInfo() const override {
    return const_cast<ClassMetaInfo*>(&m_PlainClassMetaInfo);
  }
};

// Whether the registration succeeded; inline, so it runs once however many files include it.
inline const bool kPlainRegistered =
    RegisterClassMetaInfo(const_cast<ClassMetaInfo*>(&Plain::m_PlainClassMetaInfo));

}  // namespace Qarnel::DataAccess::testing
