#include "xml_config/file_mgr.h"

#include <fstream>
#include <memory>
#include <stdexcept>

#include "data_access/archiver.h"
#include "data_access/node.h"
#include "platform/unicode.h"
#include "xml/xml_document.h"
#include "xml/xml_element.h"
#include "xml_config/xml_node_conversion.h"

using Qarnel::DataAccess::Archiver;
using Qarnel::DataAccess::Node;
using Qarnel::DataAccess::Object;
using Qarnel::Utilities::CXmlDocument;
using Qarnel::Utilities::CXmlElement;

namespace {

// "文件打开失败" in the Chinese code page (GBK), the text of a node file that cannot be opened.
constexpr char kFileOpenFailed[] = "\xCE\xC4\xBC\xFE\xB4\xF2\xBF\xAA\xCA\xA7\xB0\xDC";

}  // namespace

CFileMgr::CFileMgr() = default;
CFileMgr::CFileMgr(const CFileMgr&) = default;
CFileMgr& CFileMgr::operator=(const CFileMgr&) { return *this; }
CFileMgr::~CFileMgr() = default;

Node* CFileMgr::ImportXmlFile(const std::wstring& path) {
  CXmlDocument document;
  if (document.LoadFile(path.c_str(), 2) == 0 && document.LoadFile(path.c_str(), 0) == 0) {
    return nullptr;
  }
  return WriteDatNode(document.GetDocumentElement());
}

Node* CFileMgr::OpenNodeFile(const std::wstring& path) {
  std::ifstream stream(platform::ToUtf8(path), std::ios::in | std::ios::binary);
  if (!stream.is_open()) throw std::runtime_error(kFileOpenFailed);
  Archiver archiver(stream);
  Object* object = archiver.ReadObject(nullptr);
  Node* node = dynamic_cast<Node*>(object);
  // The caller never sees a root that is not a node, so it is released here.
  if (node == nullptr) delete object;
  return node;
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
