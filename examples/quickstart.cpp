// A short tour of the library: build a small project tree with attributes, save it as a node
// file, load it back, walk it and print it.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "data_access/file_serialization.h"
#include "data_access/node.h"

using Qarnel::DataAccess::Node;

namespace {

Node* MakeNode(const std::wstring& type, const std::wstring& name) {
  Node* node = new Node();
  node->attribute(L"nodeType", type);
  node->attribute(L"name", name);
  return node;
}

void Print(const Node& node, int depth) {
  std::printf("%*s%ls \"%ls\" (%zu attributes)\n", depth * 2, "",
              node.attribute(L"nodeType").c_str(), node.attribute(L"name").c_str(),
              node.GetNodeAttributes().size());
  for (unsigned i = 0; i < node.childCount(); ++i) Print(*node.childAtIndex(i), depth + 1);
}

}  // namespace

int main() {
  std::setlocale(LC_ALL, "C.UTF-8");
  std::unique_ptr<Node> project(MakeNode(L"Project", L"办公楼"));
  Node* floor = MakeNode(L"Floor", L"一层");
  floor->attribute(L"height", L"3.6");
  project->appendChild(floor);
  floor->appendChild(MakeNode(L"Column", L"KZ-1"));
  floor->appendChild(MakeNode(L"Beam", L"KL-2"));

  const std::filesystem::path file = std::filesystem::temp_directory_path() / "quickstart.kxd";
  FileSerialization files;
  files.StreamToFile(project.get(), file.wstring());
  std::unique_ptr<Node> loaded(files.StreamFromFlie(file.wstring()));
  std::printf("saved %ju bytes to %s, loaded back:\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(file)), file.c_str());
  std::filesystem::remove(file);

  Print(*loaded, 1);
  std::printf("floor height as a number: %.1f\n",
              loaded->firstChild()->attributeEx<double>(L"height"));
  return 0;
}
