// A compact one-line dump of an XML tree for readable expectations in tests:
//   element        name[attr=value,...]="value"{child child}
//   declaration    ?xml[...]        instruction  ?target[...]="value"
//   comment        !--="text"       CDATA        !cdata="text"     DOCTYPE  !doctype="text"
// The document root dumps only its children, separated by spaces.
#pragma once

#include <string>
#include <vector>

#include "xml/xml_element.h"

namespace xml_test {

using Qarnel::Utilities::CXmlElement;

inline std::wstring DumpOne(CXmlElement* n) {
  std::wstring out;
  switch (n->GetType()) {
    case 3:
      out = L"!cdata";
      break;
    case 4:
      out = L"!--";
      break;
    case 5:
    case 6:
      out = L"?" + std::wstring(n->GetName());
      break;
    case 7:
      out = L"!doctype";
      break;
    default:
      out = n->GetName();
      break;
  }
  if (n->GetAttributeCount() > 0) {
    out += L"[";
    for (unsigned i = 0; i < n->GetAttributes(0)->GetCount(); ++i) {
      auto* a = n->GetAttributes(0)->GetAt(i);
      if (i) out += L",";
      out += std::wstring(a->GetName()) + L"=" + a->GetValue();
    }
    out += L"]";
  }
  if (*n->GetValue()) out += std::wstring(L"=\"") + n->GetValue() + L"\"";
  return out;
}

// Iterative, so that deep trees can be dumped too.
inline std::wstring Dump(CXmlElement* node) {
  std::wstring out;
  struct Frame {
    CXmlElement* n;
    unsigned next;
  };
  std::vector<Frame> stack;
  if (node->GetType() != 1) out += DumpOne(node);
  if (node->GetChildCount() > 0) {
    if (node->GetType() != 1) out += L"{";
    stack.push_back({node, 0});
  }
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < static_cast<unsigned>(f.n->GetChildCount())) {
      if (f.next) out += L" ";
      CXmlElement* c = f.n->GetChildElements(0)->GetAt(f.next++);
      out += DumpOne(c);
      if (c->GetChildCount() > 0) {
        out += L"{";
        stack.push_back({c, 0});
      }
    } else {
      if (f.n->GetType() != 1 || f.n != node) out += L"}";
      stack.pop_back();
    }
  }
  return out;
}

}  // namespace xml_test
