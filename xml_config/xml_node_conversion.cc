#include "xml_config/xml_node_conversion.h"

#include <memory>
#include <string>
#include <vector>

#include "data_access/archiver_impl.h"
#include "data_access/node.h"
#include "xml/xml_element.h"

namespace Qarnel::BzLogic::internal {

using Qarnel::DataAccess::Node;

static_assert(kMaxConvertedDepth == Qarnel::DataAccess::ArchiverImpl::kMaxObjectNesting,
              "trees converted from XML must fit in a node file");
using Qarnel::Utilities::CXmlAttributes;
using Qarnel::Utilities::CXmlElement;
using Qarnel::Utilities::CXmlElements;

bool XmlDepthWithin(CXmlElement* top, std::size_t levels) {
  if (top == nullptr) return true;
  if (levels == 0) return false;
  struct Frame {
    CXmlElements* list;
    unsigned next;
  };
  std::vector<Frame> stack;
  // The stack holds one frame per level below `top` that is being walked.
  if (top->GetChildCount() > 0) stack.push_back({top->GetChildElements(0), 0});
  while (!stack.empty()) {
    if (stack.size() + 1 > levels) return false;
    Frame& frame = stack.back();
    if (frame.next >= frame.list->GetCount()) {
      stack.pop_back();
      continue;
    }
    CXmlElement* child = frame.list->GetAt(frame.next++);
    if (child->GetChildCount() > 0) stack.push_back({child->GetChildElements(0), 0});
  }
  return true;
}

namespace {

// Sets the element's attributes on `node`; `name` and `value` are scratch buffers that keep
// their room from one attribute to the next, so that copying a text out of the document
// needs no allocation of its own.
void CopyAttributes(CXmlElement* element, Node* node, std::wstring& name, std::wstring& value) {
  CXmlAttributes* attributes = element->GetAttributes(0);
  if (attributes == nullptr) return;
  const unsigned count = attributes->GetCount();
  for (unsigned i = 0; i < count; ++i) {
    auto* attribute = attributes->GetAt(i);
    name.assign(attribute->GetName());
    value.assign(attribute->GetValue());
    node->attribute(name, value);
  }
}

std::unique_ptr<Node> NewNode(CXmlElement* element, std::wstring& name, std::wstring& value) {
  auto node = std::make_unique<Node>();
  CopyAttributes(element, node.get(), name, value);
  return node;
}

}  // namespace

Node* NodeFromElementAttributes(CXmlElement* element) {
  std::wstring name, value;
  return NewNode(element, name, value).release();
}

void AppendElementSubtrees(CXmlElement* element, Node* parent) {
  struct Frame {
    CXmlElements* list;
    unsigned count;  // read once, when the list is entered
    unsigned next;
    Node* parent;
  };
  CXmlElements* top = element->GetChildElements(1);
  std::vector<Frame> stack;
  stack.push_back({top, top->GetCount(), 0, parent});
  std::wstring name, value;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.count) {
      stack.pop_back();
      continue;
    }
    CXmlElement* child = frame.list->GetAt(frame.next++);
    std::unique_ptr<Node> owned = NewNode(child, name, value);
    // A host's node may refuse the child; then the child and its subtree are dropped.
    if (frame.parent->appendChild(owned.get()) < 0) continue;
    Node* node = owned.release();
    if (child->GetChildCount() > 0) {
      CXmlElements* list = child->GetChildElements(0);
      stack.push_back({list, list->GetCount(), 0, node});
    }
  }
}

}  // namespace Qarnel::BzLogic::internal
