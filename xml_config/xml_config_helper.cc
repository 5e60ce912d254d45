#include "xml_config/xml_config_helper.h"

#include <cwchar>
#include <memory>
#include <utility>

#include "data_access/node.h"
#include "utilities/code_list.h"
#include "utilities/path_mgr.h"
#include "xml/xml_document.h"
#include "xml/xml_element.h"
#include "xml_config/node_xml_writer.h"
#include "xml_config/xml_node_conversion.h"

namespace Qarnel::BzLogic {

using Qarnel::Utilities::CXmlAttributes;
using Qarnel::Utilities::CXmlDocument;
using Qarnel::Utilities::CXmlElements;
namespace conv = internal;

namespace {

// Load modes of CXmlDocument::LoadFile: what 8-bit text without a byte-order mark means.
constexpr int kLoadAnsi = 0;
constexpr int kLoadUtf8 = 2;

// The attribute that names a node's element when a tree is written as XML.
const std::wstring& NodeTypeName() {
  static const std::wstring name = L"nodeType";
  return name;
}

const wchar_t* AttributeOrEmpty(XmlConfigHelper::Element* element, const std::wstring& name) {
  return element->GetAttributeValue(name.c_str(), L"");
}

// Loads `path` into `document` (8-bit text in the ANSI code page) and returns the child list
// of the document element's child named `elementName` (ignoring case); null when the file
// does not load, there is no such child, or it has no children.
CXmlElements* LoadNamedChildList(CXmlDocument& document, const std::wstring& path,
                                 const std::wstring& elementName) {
  if (document.LoadFile(path.c_str(), kLoadAnsi) == 0) return nullptr;
  XmlConfigHelper::Element* element =
      XmlConfigHelper::GetChildElement(elementName, document.GetDocumentElement(), 0);
  return element == nullptr ? nullptr : element->GetChildElements(0);
}

}  // namespace

XmlConfigHelper::Element* XmlConfigHelper::GetChildElement(const std::wstring& name,
                                                           Element* parent, int create) {
  if (parent == nullptr) return nullptr;
  return parent->GetChildElement(name.c_str(), create);
}

bool XmlConfigHelper::LoadEleSchemeXmlFile(
    const std::wstring& path, const std::wstring& rootName,
    std::map<std::wstring, std::map<std::wstring, std::wstring>>& out) {
  out.clear();
  CXmlDocument document;
  if (document.LoadFile(path.c_str(), kLoadAnsi) == 0) return false;
  Element* root = document.GetDocumentElement();
  if (rootName != root->GetName()) return false;
  CXmlElements* groups = root->GetChildElements(1);
  const unsigned groupCount = groups->GetCount();
  if (groupCount == 0) return false;
  for (unsigned g = 0; g < groupCount; ++g) {
    Element* group = groups->GetAt(g);
    const wchar_t* groupName = group->GetName();
    if (*groupName == L'\0') continue;
    std::map<std::wstring, std::wstring> keys;
    if (CXmlElements* list = group->GetChildElements(0)) {
      const unsigned keyCount = list->GetCount();
      for (unsigned k = 0; k < keyCount; ++k) {
        Element* key = list->GetAt(k);
        const wchar_t* keyName = key->GetName();
        keys.emplace(keyName, key->GetAttributeValue(keyName, L""));
      }
    }
    out.emplace(groupName, std::move(keys));
  }
  return true;
}

void XmlConfigHelper::GetChildEleAttrValues(const std::wstring& path,
                                            const std::wstring& elementName,
                                            const std::wstring& attrName,
                                            std::map<std::wstring, std::wstring>& out) {
  CXmlDocument document;
  CXmlElements* children = LoadNamedChildList(document, path, elementName);
  if (children == nullptr) return;
  const unsigned count = children->GetCount();
  for (unsigned i = 0; i < count; ++i) {
    Element* child = children->GetAt(i);
    out.emplace(child->GetName(), AttributeOrEmpty(child, attrName));
  }
}

void XmlConfigHelper::GetXmlSetting(Node* node, std::wstring fileName, std::wstring elementName,
                                    bool asChildNode) {
  if (node == nullptr) return;
  const std::wstring path = Qarnel::Utilities::CPathMgr::GetInstance()->GetSystemPath(fileName);
  CXmlDocument document;
  if (document.LoadFile(path.c_str(), kLoadUtf8) == 0) return;
  Element* top = document.GetDocumentElement();
  Element* element = nullptr;
  if (elementName.empty()) {
    if (top->GetChildCount() == 0) return;
    element = top->GetChildElements(0)->GetAt(0);
  } else {
    element = GetChildElement(elementName, top, 0);
  }
  if (element == nullptr || !conv::XmlDepthWithin(element, conv::kMaxConvertedDepth)) return;
  if (asChildNode) {
    std::unique_ptr<Node> child(GetNodeFromElem(element));
    if (node->appendChild(child.get()) < 0) return;
    conv::AppendElementSubtrees(element, child.release());
  } else {
    conv::AppendElementSubtrees(element, node);
  }
}

void XmlConfigHelper::GetXmlChildNode(Element* element, Node* parent) {
  if (element == nullptr || parent == nullptr) return;
  if (!conv::XmlDepthWithin(element, conv::kMaxConvertedDepth)) return;
  conv::AppendElementSubtrees(element, parent);
}

void XmlConfigHelper::CombineXmlInfo(Element* element, Node* node) {
  if (element == nullptr || node == nullptr) return;
  CXmlAttributes* attributes = element->GetAttributes(0);
  if (attributes == nullptr) return;
  const unsigned count = attributes->GetCount();
  for (unsigned i = 0; i < count; ++i) {
    auto* attribute = attributes->GetAt(i);
    const std::wstring name = attribute->GetName();
    if (!node->hasAttribute(name)) node->attribute(name, attribute->GetValue());
  }
}

void XmlConfigHelper::GetChildNodesFromElems(Element* element, Node* parent) {
  if (element == nullptr || parent == nullptr) return;
  CXmlElements* children = element->GetChildElements(1);
  const unsigned count = children->GetCount();
  for (unsigned i = 0; i < count; ++i) {
    std::unique_ptr<Node> child(GetNodeFromElem(children->GetAt(i)));
    if (parent->appendChild(child.get()) >= 0) child.release();
  }
}

XmlConfigHelper::Node* XmlConfigHelper::GetNodeFromElem(Element* element) {
  if (element == nullptr) return nullptr;
  return conv::NodeFromElementAttributes(element);
}

void XmlConfigHelper::GetOptBQCodes(const std::wstring& path, const std::wstring& elementName,
                                    const std::wstring& attrName,
                                    std::map<std::wstring, std::vector<std::wstring>>& out) {
  CXmlDocument document;
  CXmlElements* children = LoadNamedChildList(document, path, elementName);
  if (children == nullptr) return;
  // Every list is expanded before `out` is touched. Ranges that add more than the code
  // lists' length bound, in one list or in all of the file's together, refuse the whole file,
  // as any other failure of this reader does, instead of exhausting memory. Plain codes never
  // count: they come from the file itself.
  std::vector<std::pair<std::wstring, std::vector<std::wstring>>> read;
  std::size_t addedByRanges = 0;
  const unsigned count = children->GetCount();
  for (unsigned i = 0; i < count; ++i) {
    Element* child = children->GetAt(i);
    std::wstring codes = AttributeOrEmpty(child, attrName);
    if (codes.empty()) continue;
    const std::size_t written = codes.size();
    try {
      Qarnel::Utilities::ExpandCodeList(codes);
    } catch (const Qarnel::Utilities::CodeListTooLong&) {
      return;
    }
    if (codes.size() > written) addedByRanges += codes.size() - written;
    if (addedByRanges > Qarnel::Utilities::kMaxExpandedCodeListLength) return;
    std::vector<std::wstring> list;
    Qarnel::Utilities::TokenizeString(codes, list, L",");
    read.emplace_back(AttributeOrEmpty(child, L"category"), std::move(list));
  }
  for (auto& [category, list] : read) {
    auto found = out.find(category);
    if (found == out.end()) {
      out.emplace(std::move(category), std::move(list));
    } else {
      found->second.insert(found->second.end(), std::make_move_iterator(list.begin()),
                           std::make_move_iterator(list.end()));
    }
  }
}

void XmlConfigHelper::SaveNodeToXml(const std::wstring& path, Node* node) {
  // Written straight from the nodes: the same file as the elements of WriteXMLElements saved
  // by their document, without building them.
  if (node == nullptr) return;
  conv::SaveNodeTreeFile(path, node);
}

void XmlConfigHelper::WriteXMLElements(Node* node, Element* element) {
  if (node == nullptr || element == nullptr) return;
  // One frame per level being written: the node, the element that stands for it and the
  // next child to write. The child count is asked again before each child.
  struct Frame {
    Node* node;
    Element* element;
    unsigned next;
  };
  auto addAttributes = [](Node* from, Element* to) {
    from->enumerateAttributes([to](const std::wstring& name, const std::wstring& value) {
      return AddAttribute(to, name, value);
    });
  };
  addAttributes(node, element);
  std::vector<Frame> stack;
  stack.push_back({node, element, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.node->childCount()) {
      stack.pop_back();
      continue;
    }
    Node* child = frame.node->childAtIndex(frame.next++);
    Element* childElement = frame.element->GetChildElements(1)->AddNew();
    // Attributes first: walking them brings the node's map into the cache for the lookup.
    addAttributes(child, childElement);
    childElement->SetName(child->attribute(NodeTypeName()).c_str());
    stack.push_back({child, childElement, 0});
  }
}

bool XmlConfigHelper::AddAttribute(Element* element, const std::wstring& name,
                                   const std::wstring& value) {
  if (element != nullptr) element->AddAttribute(name.c_str(), value.c_str());
  return true;
}

}  // namespace Qarnel::BzLogic
