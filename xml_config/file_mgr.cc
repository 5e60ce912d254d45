#include "xml_config/file_mgr.h"

#include <memory>

#include "data_access/file_serialization.h"
#include "data_access/node.h"
#include "xml/xml_document.h"
#include "xml/xml_element.h"
#include "xml_config/xml_node_conversion.h"

using Qarnel::DataAccess::Node;
using Qarnel::Utilities::CXmlDocument;
using Qarnel::Utilities::CXmlElement;

CFileMgr::CFileMgr() = default;
CFileMgr::CFileMgr(const CFileMgr&) = default;
CFileMgr& CFileMgr::operator=(const CFileMgr&) { return *this; }
CFileMgr::~CFileMgr() = default;

Node* CFileMgr::ImportXmlFile(const std::wstring& path) {
  CXmlDocument document;
  // Mode 2 reads 8-bit text without a byte-order mark as UTF-8, mode 0 in the ANSI code page.
  if (document.LoadFile(path.c_str(), 2) == 0 && document.LoadFile(path.c_str(), 0) == 0) {
    return nullptr;
  }
  return WriteDatNode(document.GetDocumentElement());
}

Node* CFileMgr::OpenNodeFile(const std::wstring& path) {
  // Node files are read one way everywhere: a root that is not a node is released there.
  return FileSerialization().StreamFromFlie(path);
}

Node* CFileMgr::WriteDatNode(CXmlElement* element) {
  if (element == nullptr) return nullptr;
  if (!Qarnel::BzLogic::internal::XmlDepthWithin(element,
                                                 Qarnel::BzLogic::internal::kMaxConvertedDepth)) {
    return nullptr;
  }
  std::unique_ptr<Node> node(ConvertToNode(element));
  Qarnel::BzLogic::internal::AppendElementSubtrees(element, node.get());
  return node.release();
}

Node* CFileMgr::ConvertToNode(CXmlElement* element) {
  return Qarnel::BzLogic::internal::NodeFromElementAttributes(element);
}
