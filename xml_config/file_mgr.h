// CFileMgr: turns an XML file into a new Node tree, one node per XML node below (and
// including) the document element, each carrying that XML node's attributes in document
// order. Element names and element text are not kept. Also holds a private reader of binary
// node files.
//
// The class has no state; any instance serves any number of calls on the caller's thread.
// Trees it hands back belong to the caller, who deletes them through their root.
#pragma once

#include <string>

#include "platform/export.h"

namespace Qarnel::DataAccess {
class Node;
}
namespace Qarnel::Utilities {
class CXmlElement;
}

class CFileMgrTestPeer;

class KXD_API CFileMgr {
 public:
  CFileMgr();
  CFileMgr(const CFileMgr& other);
  CFileMgr& operator=(const CFileMgr& other);
  virtual ~CFileMgr();

  // Loads the XML file at `path` (text without a byte-order mark read as UTF-8; when that
  // load fails, once more read in the ANSI code page) and returns a new tree for its document
  // element: the XML declaration when the file begins with one, else the root element.
  // Returns null when neither load succeeds, or when the document is nested more deeply than
  // the library converts (see xml_node_conversion.h). Throws only std::bad_alloc.
  Qarnel::DataAccess::Node* ImportXmlFile(const std::wstring& path);

 private:
  friend class ::CFileMgrTestPeer;

  // Reads the root object of the binary node file at `path`; null when it is not a Node.
  // Throws std::runtime_error "文件打开失败" (GBK bytes) when the file cannot be opened, and
  // the archive's own exceptions for a bad or short archive.
  Qarnel::DataAccess::Node* OpenNodeFile(const std::wstring& path);

  // A new tree for `element` and its whole subtree; null for a null element or a subtree
  // nested too deeply.
  Qarnel::DataAccess::Node* WriteDatNode(Qarnel::Utilities::CXmlElement* element);

  // One new node carrying the element's attributes, without children.
  Qarnel::DataAccess::Node* ConvertToNode(Qarnel::Utilities::CXmlElement* element);
};
