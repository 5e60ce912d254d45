// Host classes defined the way a host module defines its own: subclasses of Node and Object
// with payloads of their own, their own class records, and registrations from the module's
// static initialisation.
#pragma once

#include <memory>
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

// A host object that is not a node and owns a node that it reads itself with ReadOwnedObject,
// followed by a text of its own.
class Label : public Qarnel::DataAccess::Object {
 public:
  static const Qarnel::DataAccess::ClassMetaInfo m_LabelClassMetaInfo;
  static Qarnel::DataAccess::Object* CreateObject();

  Qarnel::DataAccess::ClassMetaInfo* GetClassMetaInfo() const override;
  void Serialize(Qarnel::DataAccess::Archiver& ar, unsigned char schema) override;

  std::unique_ptr<Qarnel::DataAccess::Node> drawing;
  std::wstring text;
};

// A host node that owns, besides its children, a node and a Label that it reads itself with
// ReadOwnedObject, and then a value of its own: what a host writes when a part of its data is a
// tree of its own.
class Cabinet : public Qarnel::DataAccess::Node {
 public:
  static const Qarnel::DataAccess::ClassMetaInfo m_CabinetClassMetaInfo;
  static Qarnel::DataAccess::Object* CreateObject();

  Qarnel::DataAccess::ClassMetaInfo* GetClassMetaInfo() const override;
  void Serialize(Qarnel::DataAccess::Archiver& ar, unsigned char schema) override;

  std::unique_ptr<Qarnel::DataAccess::Node> drawing;
  std::unique_ptr<Label> label;
  int shelves = 0;
};

// Whether the module's registrations of Room, Label and Cabinet succeeded.
bool RoomRegistered();

}  // namespace host
