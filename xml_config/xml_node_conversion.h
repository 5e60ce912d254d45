// Conversions between XML element trees and Node trees shared by CFileMgr and
// XmlConfigHelper. Not exported.
//
// The walks here use explicit stacks, never recursion, so that the depth of outside input
// cannot exhaust the call stack. Documents deeper than kMaxConvertedDepth levels are refused
// by the callers before anything is converted. The limit is the node files' own, so
// that every tree imported from XML can also be stored as a node file, and a tree of that
// depth is still safe to delete and to walk recursively.
#pragma once

#include <cstddef>

namespace Qarnel::DataAccess {
class Node;
}
namespace Qarnel::Utilities {
class CXmlElement;
}

namespace Qarnel::BzLogic::internal {

// The deepest document converted, counted in levels (a lone element is 1 level).
inline constexpr std::size_t kMaxConvertedDepth = 1024;

// True when the subtree of `top` (top counted as one level) has at most `levels` levels.
// A null top has none.
bool XmlDepthWithin(Qarnel::Utilities::CXmlElement* top, std::size_t levels);

// A new Node carrying the element's attributes, set in list order through the node's
// setter; no children. The element must not be null.
Qarnel::DataAccess::Node* NodeFromElementAttributes(Qarnel::Utilities::CXmlElement* element);

// Appends to `parent`, in order, one new node per child of `element` with each child's whole
// subtree below it. Each child list's count is read once, before its children are converted.
// The caller has checked the depth; neither argument is null.
void AppendElementSubtrees(Qarnel::Utilities::CXmlElement* element,
                           Qarnel::DataAccess::Node* parent);

}  // namespace Qarnel::BzLogic::internal
