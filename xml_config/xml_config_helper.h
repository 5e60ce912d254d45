// XmlConfigHelper: static functions that read the application's XML configuration files
// (element schemes, attribute values, settings from the "System" folder, code lists by
// category), turn XML elements into Node trees, and write Node trees as XML files.
//
// Every function runs on the caller's thread and keeps nothing between calls. Readers load
// their file into a local document and hand back copies of its texts. They report failure
// only by leaving their output as it was (LoadEleSchemeXmlFile also answers false, having
// cleared its map first). They add to the caller's maps without replacing what is there: the
// first insertion of a key wins, except in GetOptBQCodes, which appends to a category already
// present. Documents nested more deeply than the library converts (see
// xml_node_conversion.h) are refused the same silent way. Only std::bad_alloc escapes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/export.h"

namespace Qarnel::DataAccess {
class Node;
}
namespace Qarnel::Utilities {
class CXmlElement;
}

class XmlConfigHelperTestPeer;

namespace Qarnel::BzLogic {

class KXD_API XmlConfigHelper {
 public:
  using Element = Qarnel::Utilities::CXmlElement;
  using Node = Qarnel::DataAccess::Node;

  // The first child of `parent`, of any kind, whose name equals `name` ignoring case; with
  // `create` nonzero and no match, a new element of that name appended to parent. Null for a
  // null parent or no match.
  static Element* GetChildElement(const std::wstring& name, Element* parent, int create);

  // Clears `out`, then reads an element scheme from `path` (8-bit text without a byte-order
  // mark in the ANSI code page): below a document element named exactly `rootName`, group
  // elements, each holding key elements that carry an attribute named like themselves.
  // out[group][key] = that attribute's value ("" when absent). Returns false when the file
  // does not load, the document element has another name, or it has no children.
  static bool LoadEleSchemeXmlFile(
      const std::wstring& path, const std::wstring& rootName,
      std::map<std::wstring, std::map<std::wstring, std::wstring>>& out);

  // For each child C of the document element's child named `elementName` (ignoring case):
  // out[C's name] = C's attribute `attrName` ("" when absent). Reads in the ANSI code page.
  static void GetChildEleAttrValues(const std::wstring& path, const std::wstring& elementName,
                                    const std::wstring& attrName,
                                    std::map<std::wstring, std::wstring>& out);

  // Reads the file `fileName` in the application's "System" folder (8-bit text as UTF-8) and
  // appends to `node` the subtree of the document element's child named `elementName` (its
  // first child when elementName is ""): that element itself with its attributes and subtree
  // when asChildNode is true, else only its children with their subtrees.
  static void GetXmlSetting(Node* node, std::wstring fileName, std::wstring elementName,
                            bool asChildNode);

  // Appends to `parent` one node per child of `element`, with the children's whole subtrees.
  // Makes element's child list when it had none.
  static void GetXmlChildNode(Element* element, Node* parent);

  // Sets on `node` each attribute of `element` that the node does not have yet.
  static void CombineXmlInfo(Element* element, Node* node);

  // Appends to `parent` one node per child of `element`, without grandchildren. Makes
  // element's child list when it had none.
  static void GetChildNodesFromElems(Element* element, Node* parent);

  // A new node carrying the element's attributes in order, owned by the caller; null for a
  // null element.
  static Node* GetNodeFromElem(Element* element);

  // For each child C of the document element's child named `elementName`: the code list in
  // C's attribute `attrName` is expanded ("A-1~A-3,B-2" gives, B-2) and its
  // codes are appended to out[C's "category" attribute]. A child with no codes is skipped;
  // a new category is created even when its list expands to nothing. Reads in the ANSI code
  // page.
  static void GetOptBQCodes(const std::wstring& path, const std::wstring& elementName,
                            const std::wstring& attrName,
                            std::map<std::wstring, std::vector<std::wstring>>& out);

  // Writes the tree of `node` to `path` as UTF-16LE XML with a byte-order mark, tab
  // indentation and CR LF line ends: one element per node, named by its "nodeType"
  // attribute and carrying all its attributes, written straight from the nodes. The file's
  // old content is replaced, whatever the tree's depth (a tree deeper than the import's limit
  // is written whole, and ImportXmlFile refuses it). Reports nothing: a file that cannot be
  // written is silently skipped; a null tree writes nothing and leaves the file untouched.
  static void SaveNodeToXml(const std::wstring& path, Node* node);

 private:
  friend class ::XmlConfigHelperTestPeer;

  // Adds the attributes and the child elements of `node`'s whole tree to `element`.
  static void WriteXMLElements(Node* node, Element* element);

  // Appends (name, value) to the element's attributes; nothing for a null element. Always
  // returns true.
  static bool AddAttribute(Element* element, const std::wstring& name, const std::wstring& value);
};

}  // namespace Qarnel::BzLogic
