/*
 * Checks how class records identify classes and link them to their bases. A record carries a uuid,
 * name, schema, factory and base pointer; the registry finds records by uuid, while kind tests
 * compare the records' addresses along the base chain. The library's own records serve as
 * fixtures, next to a local class that is never registered here.
 */
#include "data_access/object.h"

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>

#include "data_access/node.h"

namespace Qarnel::DataAccess {
namespace {

// A class whose own record says "not serialisable"; IsSerializable still answers true.
class Unserialisable : public Object {
 public:
  static const ClassMetaInfo m_UnserialisableClassMetaInfo;
  // The accessor hands out a non-const pointer to a const record, so callers must only read
  // through it.
  ClassMetaInfo* GetClassMetaInfo() const override {
    return const_cast<ClassMetaInfo*>(&m_UnserialisableClassMetaInfo);
  }
};
const ClassMetaInfo Unserialisable::m_UnserialisableClassMetaInfo(
    boost::uuids::uuid{{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc,
                        0xdd, 0xee, 0xff, 0x00}},
    const_cast<char*>("Unserialisable"), 0xFF, nullptr,
    const_cast<ClassMetaInfo*>(&Object::m_ObjectClassMetaInfo));

TEST(ObjectTest, LibraryRecordsHoldTheirIdentities) {
  const ClassMetaInfo& object = Object::m_ObjectClassMetaInfo;
  EXPECT_EQ(boost::uuids::to_string(object.m_Uuid), "38b4ba86-cf3c-4225-a5e1-d4b120999ec9");
  EXPECT_STREQ(object.m_Name, "Object");
  EXPECT_EQ(object.m_Schema, 1);
  EXPECT_EQ(object.m_Factory, nullptr);
  EXPECT_EQ(object.m_Base, nullptr);

  const ClassMetaInfo& node = Node::m_NodeClassMetaInfo;
  EXPECT_EQ(boost::uuids::to_string(node.m_Uuid), "05d7f78f-cc41-45e7-873a-a937e1b3f59c");
  EXPECT_STREQ(node.m_Name, "Node");
  EXPECT_EQ(node.m_Schema, 1);
  EXPECT_EQ(node.m_Factory, &Node::CreateObject);
  EXPECT_EQ(node.m_Base, &Object::m_ObjectClassMetaInfo);
}

TEST(ObjectTest, RegistryHoldsNodeButNotObjectAndFirstRegistrationWins) {
  auto& registry = GetClassRegistry();
  // Looking up with count leaves the registry as it was.
  EXPECT_EQ(registry.count(Object::m_ObjectClassMetaInfo.m_Uuid), 0u);
  ASSERT_EQ(registry.count(Node::m_NodeClassMetaInfo.m_Uuid), 1u);
  EXPECT_EQ(registry.at(Node::m_NodeClassMetaInfo.m_Uuid), &Node::m_NodeClassMetaInfo);

  // Even the same record is refused a second time: a uuid already present is enough.
  EXPECT_FALSE(RegisterClassMetaInfo(const_cast<ClassMetaInfo*>(&Node::m_NodeClassMetaInfo)));
  // Shares Node's uuid but not its address or name. It is static because the registry holds
  // pointers, so the record must outlive the test.
  static ClassMetaInfo impostor(Node::m_NodeClassMetaInfo.m_Uuid, const_cast<char*>("Impostor"), 1,
                                nullptr, nullptr);
  EXPECT_FALSE(RegisterClassMetaInfo(&impostor));
  EXPECT_EQ(registry.at(Node::m_NodeClassMetaInfo.m_Uuid), &Node::m_NodeClassMetaInfo);
}

TEST(ObjectTest, KindTestsWalkTheBaseChainByAddress) {
  Node node;
  // Equal in every field to Node's record, yet no match, since only the address counts.
  const ClassMetaInfo copyOfNodeRecord = Node::m_NodeClassMetaInfo;
  struct Case {
    const ClassMetaInfo* c;
    bool expected;
  };
  const Case kCases[] = {{&Object::m_ObjectClassMetaInfo, true},
                         {&Node::m_NodeClassMetaInfo, true},
                         {nullptr, false},
                         {&copyOfNodeRecord, false},
                         {&Unserialisable::m_UnserialisableClassMetaInfo, false}};
  for (const auto& c : kCases) {
    EXPECT_EQ(node.IsKindOf(c.c), c.expected) << (c.c ? c.c->m_Name : "null");
  }
  // Derivation runs one way: Object's base is null, so the walk ends without meeting Node.
  EXPECT_FALSE(Object::m_ObjectClassMetaInfo.IsDerivedFrom(&Node::m_NodeClassMetaInfo));
}

TEST(ObjectTest, IsSerializableReadsObjectsOwnRecord) {
  Unserialisable object;
  EXPECT_TRUE(object.IsSerializable());
  EXPECT_TRUE(Node().IsSerializable());
}

}  // namespace
}  // namespace Qarnel::DataAccess
