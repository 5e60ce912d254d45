// A host class defined the way a host module defines its own: a subclass of Node with a
// payload of its own, its own class record, and a registration from the module's static
// initialisation.
#pragma once

#include <string>

#include "data_access/node.h"

namespace host {

class Room : public Qarnel::DataAccess::Node {
 public:
  static const Qarnel::DataAccess::ClassMetaInfo m_RoomClassMetaInfo;
  static Qarnel::DataAccess::Object* CreateObject();

  Qarnel::DataAccess::ClassMetaInfo* GetClassMetaInfo() const override;
  void Serialize(Qarnel::DataAccess::Archiver& ar, unsigned char schema) override;

  // "id" can be read but never set through the setter.
  AttributeAccessibility attrAccessibility(const std::wstring& name) const override;

  int area = 0;
  std::wstring note;
  unsigned char loadedSchema = 0;
};

// Whether the module's registration of Room succeeded.
bool RoomRegistered();

}  // namespace host
