// Host-style Node subclasses for the query tests: a class of its own (for the class tests)
// and a node that refuses to read one attribute.
#pragma once

#include <memory>

#include "data_access/node.h"

namespace query_test {

using Qarnel::DataAccess::ClassMetaInfo;
using Qarnel::DataAccess::Node;

// A host class derived from Node, with a class record of its own.
class Beam : public Node {
 public:
  ClassMetaInfo* GetClassMetaInfo() const override;
  static const ClassMetaInfo m_BeamClassMetaInfo;
};

const ClassMetaInfo* BeamClass();

// A record with Node's uuid and fields at another address: not Node's class for class tests.
const ClassMetaInfo* NodeRecordCopy();

// "r(b1 n b2)", where b1 and b2 are Beams.
std::unique_ptr<Node> BuildMixedTree();

// A node whose attribute "secret" may be added, changed and deleted but not read.
class GuardedNode : public Node {
 public:
  AttributeAccessibility attrAccessibility(const std::wstring& name) const override;
};

}  // namespace query_test
