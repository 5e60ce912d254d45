// Library-internal: the function objects behind NodeSeeker's hasAttribute, attribute and
// derivedFrom steps. A run recognises them in its predicate filters (std::function::target), so
// that it calls them directly and knows that they run no code of the host's own but the node's
// virtual getters.
#pragma once

#include <string>

#include "data_access/node.h"

namespace Qarnel::DataAccess::internal {

struct hasAttributePredicate {
  std::wstring name;
  bool operator()(Node* const& node) const { return node->hasAttribute(name); }
};

struct attributeEqualsPredicate {
  std::wstring name;
  std::wstring value;
  bool operator()(Node* const& node) const { return node->attribute(name) == value; }
};

struct derivedFromPredicate {
  ClassMetaInfo const* classInfo;
  bool operator()(Node* const& node) const { return node->IsKindOf(classInfo); }
};

}  // namespace Qarnel::DataAccess::internal
