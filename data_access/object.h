// The root of every archivable class, its run-time class records and the class registry.
//
// Each archivable class has one static `ClassMetaInfo` record: its 16-byte uuid (the identity
// written into archives), its name, its schema byte, a factory for an empty instance and the
// record of its base class. The process-wide registry maps uuids to records so that a loading
// archive can create objects by the uuid it reads. Records live for the whole process and are
// compared by address everywhere but in the registry, which is keyed by uuid.
//
// A host class follows the pattern of `Node`: derive from `Object` (or `Node`), declare a static
// const record `m_<Class>ClassMetaInfo`, override `GetClassMetaInfo` and `Serialize`, give it a
// static `CreateObject` factory, and register the record once with `RegisterClassMetaInfo`
// before archives that name the class are read.
//
// Nothing here is locked: registrations happen while modules load, look-ups during archive
// loads on the host's thread.
#pragma once

#include <boost/uuid/uuid.hpp>
#include <map>

#include "platform/export.h"

namespace Qarnel::DataAccess {

class Archiver;
class Object;

// An empty base; `DerivedFrom<T>` derives from T and adds nothing.
struct EmptyType {};

template <typename T>
struct DerivedFrom : public T {};

// Run-time class record of an archivable class. Records are static objects that must outlive
// their registration; the registry keeps only their address.
struct KXD_API ClassMetaInfo {
  constexpr ClassMetaInfo(const boost::uuids::uuid& uuid, char* name, unsigned char schema,
                          Object* (*factory)(), ClassMetaInfo* base)
      : m_Uuid(uuid), m_Name(name), m_Schema(schema), m_Factory(factory), m_Base(base) {}

  // Returns true when `c` is this record or a record on its base chain; false for null.
  bool IsDerivedFrom(const ClassMetaInfo* c) const;

  boost::uuids::uuid m_Uuid;  // identity; the 16 bytes an archive writes for the class
  char* m_Name;               // class name (a literal); never written to an archive
  unsigned char m_Schema;     // written after every class record, handed to Serialize on load
  Object* (*m_Factory)();     // creates an empty instance owned by the caller; null if none
  ClassMetaInfo* m_Base;      // record of the direct base class; null at the root
};

// Base of every archivable class.
class KXD_API Object : public DerivedFrom<EmptyType> {
 public:
  virtual ~Object();

  // Writes or reads the object's own body (by `ar.IsLoading()`); `Object` has none.
  virtual void Serialize(Archiver& ar, unsigned char schema);

  // Returns the record of the object's class.
  virtual ClassMetaInfo* GetClassMetaInfo() const;

  // Returns true when the object's class is `c` or derives from it; false for null.
  bool IsKindOf(const ClassMetaInfo* c) const;

  // Returns true unless the schema byte of Object's own record is 0xFF (so: always).
  bool IsSerializable() const;

  static const ClassMetaInfo m_ObjectClassMetaInfo;

 protected:
  Object() = default;
  Object(const Object&) {}
  void operator=(const Object&) {}
};

// Adds `info` to the class registry under its uuid. Returns false, leaving the registry as it
// was, when that uuid is already registered (the first registration wins).
KXD_API bool RegisterClassMetaInfo(ClassMetaInfo* info);

// The process-wide class registry, created on first use. Library-internal.
std::map<boost::uuids::uuid, ClassMetaInfo*>& GetClassRegistry();

// Reads one object of any class into `p`. Not exported.
Archiver& operator>>(Archiver& ar, Object*& p);

}  // namespace Qarnel::DataAccess
