// A short tour of the library: build a small project tree with attributes, save it as a node
// file and as XML, load it back both ways, and query the copies with NodeSeeker and XPath.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data_access/file_serialization.h"
#include "data_access/node.h"
#include "query/node_reader.h"
#include "query/node_seeker.h"
#include "xml_config/file_mgr.h"
#include "xml_config/xml_config_helper.h"

using Qarnel::BzLogic::XmlConfigHelper;
using Qarnel::DataAccess::Node;
using Qarnel::DataAccess::NodeSeeker;

namespace {

// The caller owns the returned node until appendChild hands it to a parent.
Node* MakeNode(const std::wstring& type, const std::wstring& name) {
  Node* node = new Node();
  node->attribute(L"nodeType", type);
  node->attribute(L"name", name);
  return node;
}

void Print(const Node& node, int depth) {
  // Padding an empty string to depth * 2 makes the indent: depth 1 gives two spaces, depth 2 four.
  // The count includes nodeType and name, so a floor with a height shows 3.
  std::printf("%*s%ls \"%ls\" (%zu attributes)\n", depth * 2, "",
              node.attribute(L"nodeType").c_str(), node.attribute(L"name").c_str(),
              node.GetNodeAttributes().size());
  for (unsigned i = 0; i < node.childCount(); ++i) Print(*node.childAtIndex(i), depth + 1);
}

// The names of a query's results, in order.
std::string Names(const std::vector<Node*>& nodes) {
  std::string out;
  for (Node* n : nodes) {
    if (!out.empty()) out += ", ";
    for (wchar_t c : n->attribute(L"name")) {
      char buffer[8];
      // The encoding is that of the current locale, which main must have set to UTF-8; a character
      // then takes at most four bytes, and one that cannot be encoded gives -1 and is left out.
      int k = std::wctomb(buffer, c);
      if (k > 0) out.append(buffer, static_cast<std::size_t>(k));
    }
  }
  return out;
}

void Query(const char* label, Node* root) {
  std::vector<Node*> beams =
      NodeSeeker(root).descendants().attribute(L"nodeType", L"Beam").results();
  std::vector<Node*> tall;
  // On the sample tree 3.6 > 3 holds and 2.8 > 3 fails, so the path yields KZ-1 and KL-2, while
  // the seeker matches by nodeType under both floors and yields KL-2 and WKL-1.
  Qarnel::DataAccess::nodesFromPath(L"//Floor[@height > 3]/*", root, tall);
  std::printf("%s: NodeSeeker beams = [%s]; XPath //Floor[@height > 3]/* = [%s]\n", label,
              Names(beams).c_str(), Names(tall).c_str());
}

}  // namespace

int main() {
  // Must precede any output: in the default C locale neither %ls nor wctomb can convert the
  // Chinese names.
  std::setlocale(LC_ALL, "C.UTF-8");
  std::unique_ptr<Node> project(MakeNode(L"Project", L"办公楼"));
  Node* floor = MakeNode(L"Floor", L"一层");
  floor->attribute(L"height", L"3.6");
  // The project now owns the floor, but the pointer stays valid for adding children, since the
  // tree holds this same node.
  project->appendChild(floor);
  floor->appendChild(MakeNode(L"Column", L"KZ-1"));
  floor->appendChild(MakeNode(L"Beam", L"KL-2"));
  Node* roof = MakeNode(L"Floor", L"屋面");
  roof->attribute(L"height", L"2.8");
  project->appendChild(roof);
  roof->appendChild(MakeNode(L"Beam", L"WKL-1"));

  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::filesystem::path dat = dir / "quickstart.kxd";
  const std::filesystem::path xml = dir / "quickstart.xml";

  // A node file: the compact binary form.
  FileSerialization files;
  files.StreamToFile(project.get(), dat.wstring());
  std::unique_ptr<Node> fromDat(files.StreamFromFlie(dat.wstring()));
  std::printf("node file: %ju bytes, loaded back:\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(dat)));
  Print(*fromDat, 1);
  std::printf("floor height as a number: %.1f\n",
              fromDat->firstChild()->attributeEx<double>(L"height"));

  // XML: elements named by "nodeType", every attribute kept; imported back as nodes.
  XmlConfigHelper::SaveNodeToXml(xml.wstring(), project.get());
  // A null result is allowed for: it counts as 0 floors and its query is skipped.
  std::unique_ptr<Node> fromXml(CFileMgr().ImportXmlFile(xml.wstring()));
  std::printf("XML file: %ju bytes (UTF-16LE), imported back with %u floors\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(xml)),
              fromXml ? fromXml->childCount() : 0u);

  Query("from the node file", fromDat.get());
  if (fromXml) Query("from the XML file", fromXml.get());

  // Both copies live in memory, so the files can go before the trees do.
  std::filesystem::remove(dat);
  std::filesystem::remove(xml);
  return 0;
}
