// Node trees written as XML straight from the nodes: one element per node, named by its
// "nodeType" attribute, carrying all its attributes and holding its children's elements in
// order. The text goes through the XML writer's output buffer, escaping and indentation as a
// document's save would write the same elements, with no XML document in between, so the
// export costs a walk of the tree and the output buffer, whatever the tree's size. Not
// exported.
//
// The walk keeps its own stack, never recursion, so a tree of any depth is written; the
// writer bounds the indentation. Host classes are asked through Node's virtual getter and
// enumerator, as for any other reader of a node's attributes.
#pragma once

#include <string>

namespace Qarnel::DataAccess {
class Node;
}
namespace Qarnel::Utilities {
class CXmlOutputBuffer;
}

namespace Qarnel::BzLogic::internal {

// Writes `top` (not null) and its subtree with tab indentation from depth 0 and CR LF line
// ends: a node's name is its "nodeType" value up to a first NUL (":anonymous" when that is
// empty), its attributes come in the order enumerateAttributes gives them, each name and value
// up to a first NUL; a node without children is an empty-element tag. Only what the nodes'
// virtual operations throw (std::bad_alloc) escapes, leaving the output cut short.
void WriteNodeElements(Qarnel::Utilities::CXmlOutputBuffer& out, Qarnel::DataAccess::Node* top);

// Writes FF FE and the tree of `top` (not null) in UTF-16LE to the file at `path`, as
// CXmlDocument::SaveFile writes type 0: the file is replaced only when the whole tree is
// written. A file that cannot be opened is not created, and a save that fails (a failed write,
// an exception from a node) leaves the previous file as it was; failures are not reported.
void SaveNodeTreeFile(const std::wstring& path, Qarnel::DataAccess::Node* top);

}  // namespace Qarnel::BzLogic::internal
