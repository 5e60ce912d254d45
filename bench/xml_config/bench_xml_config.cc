// Export of a 600,000-node project tree to XML and import of the same project from XML, each
// figure in a fresh process (bench/common/fresh_process.h), contenders interleaved round by
// round. Usage: bench_xml_config [rounds]   (default 5)
//
// Export: SaveNodeToXml of a tree built in the process, next to CXmlDocument::SaveFile of a
// document holding the same elements (loaded from the file the export wrote), and next to the
// save through an XML document built from the tree (what the export did before it wrote
// straight from the nodes). Memory: the peak of a process that builds the tree and exports it,
// against one that only builds it.
// Import: in one process, CXmlDocument::LoadFile of a UTF-8 file with a declaration, then the
// conversion of the loaded document into nodes (the walk of ImportXmlFile); and the whole
// CFileMgr::ImportXmlFile on its own, next to LoadFile alone.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/fresh_process.h"
#include "data_access/node.h"
#include "platform/unicode.h"
#include "xml/xml_document.h"
#include "xml/xml_element.h"
#include "xml_config/file_mgr.h"
#include "xml_config/xml_config_helper.h"

using Qarnel::BzLogic::XmlConfigHelper;
using Qarnel::DataAccess::Node;
using Qarnel::Utilities::CXmlDocument;
using Qarnel::Utilities::CXmlElement;

namespace {

constexpr std::size_t kElements = 600000;

// The project: floors, 100 components on each, 3 to 8 rebars in each component; every element
// has 3 to 8 attributes, "nodeType" first, Chinese values among them. `open(tag, attributes,
// leaf)` and `close()` receive it in document order.
template <typename Open, typename Close>
void Project(Open&& open, Close&& close) {
  static const wchar_t* const kNames[] = {L"名称", L"code", L"len", L"w", L"h", L"n", L"mat"};
  static const wchar_t* const kWords[] = {L"钢筋混凝土", L"C30",    L"框架柱", L"HRB400",
                                          L"一层",       L"剪力墙", L"<标准>", L"梁",
                                          L"现浇板",     L"构造柱"};
  std::mt19937 random(42);
  auto between = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::vector<std::pair<std::wstring, std::wstring>> attributes;
  auto element = [&](const wchar_t* tag, bool leaf) {
    attributes.clear();
    attributes.emplace_back(L"nodeType", tag);
    for (int n = between(2, 7), i = 0; i < n; ++i) {
      attributes.emplace_back(kNames[i], i % 2 == 0 ? std::wstring(kWords[between(0, 9)])
                                                    : std::to_wstring(between(0, 999)));
    }
    open(tag, attributes, leaf);
  };
  std::size_t made = 1;
  element(L"Project", false);
  while (made < kElements) {
    element(L"Floor", false);
    ++made;
    for (int c = 0; c < 100 && made < kElements; ++c) {
      element(L"Component", false);
      ++made;
      for (int r = between(3, 8); r > 0 && made < kElements; --r, ++made) element(L"Rebar", true);
      close();
    }
    close();
  }
  close();
}

// The project as UTF-8 text with a declaration, tab indentation and CR LF line ends.
std::string ProjectText() {
  std::wstring text = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  std::vector<const wchar_t*> open;
  Project(
      [&](const wchar_t* tag, const auto& attributes, bool leaf) {
        text.append(open.size(), L'\t');
        text += L'<';
        text += tag;
        for (const auto& [name, value] : attributes) {
          text += L' ' + name + L"=\"";
          for (wchar_t c : value) {
            if (c == '<')
              text += L"&lt;";
            else if (c == '>')
              text += L"&gt;";
            else
              text += c;
          }
          text += L'"';
        }
        text += leaf ? L" />\r\n" : L">\r\n";
        if (!leaf) open.push_back(tag);
      },
      [&] {
        const wchar_t* tag = open.back();
        open.pop_back();
        text.append(open.size(), L'\t');
        text += L"</" + std::wstring(tag) + L">\r\n";
      });
  return platform::ToUtf8(text);
}

// The project as a node tree, attributes set in document order.
std::unique_ptr<Node> ProjectTree() {
  std::unique_ptr<Node> top;
  std::vector<Node*> open;
  Project(
      [&](const wchar_t*, const auto& attributes, bool leaf) {
        auto* node = new Node();
        for (const auto& [name, value] : attributes) node->attribute(name, value);
        if (open.empty()) {
          top.reset(node);
        } else {
          open.back()->appendChild(node);
        }
        if (!leaf) open.push_back(node);
      },
      [&] { open.pop_back(); });
  return top;
}

// The save through a document, as the export was made before: one element per node (named by
// "nodeType", attributes in enumeration order), then SaveFile, then the document freed.
void SaveThroughDocument(Node* tree, const std::wstring& path) {
  CXmlDocument document;
  CXmlElement* top = document.GetDocumentElement();
  top->SetName(tree->attribute(L"nodeType").c_str());
  std::vector<std::pair<Node*, CXmlElement*>> pending = {{tree, top}};
  while (!pending.empty()) {
    Node* node = pending.back().first;
    CXmlElement* element = pending.back().second;
    pending.pop_back();
    node->enumerateAttributes([element](const std::wstring& name, const std::wstring& value) {
      element->AddAttribute(name.c_str(), value.c_str());
      return true;
    });
    const unsigned count = node->childCount();
    std::vector<CXmlElement*> children;
    for (unsigned i = 0; i < count; ++i) {
      CXmlElement* child = element->GetChildElements(1)->AddNew();
      child->SetName(node->childAtIndex(i)->attribute(L"nodeType").c_str());
      children.push_back(child);
    }
    for (unsigned i = count; i-- > 0;) pending.push_back({node->childAtIndex(i), children[i]});
  }
  document.SaveFile(path.c_str(), CXmlDocument::kSaveUtf16LE);
}

// Resident memory of this process now, in MB.
double ResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

// The files every child works on, in one folder.
struct Files {
  explicit Files(const std::string& folder)
      : project(platform::FromUtf8(folder + "/project.xml")),
        exported(platform::FromUtf8(folder + "/export.xml")),
        saved(platform::FromUtf8(folder + "/save.xml")),
        through(platform::FromUtf8(folder + "/through.xml")) {}
  std::wstring project, exported, saved, through;
};

// One child: args[0] names the figure, args[1] the folder.
int Child(const std::vector<std::string>& args) {
  using kxd_bench::Now;
  using kxd_bench::Report;
  const std::string& what = args.at(0);
  const Files files(args.at(1));
  if (what == "prepare") {
    const std::string text = ProjectText();
    std::ofstream(args[1] + "/project.xml", std::ios::binary).write(text.data(), text.size());
    std::unique_ptr<Node> tree = ProjectTree();
    XmlConfigHelper::SaveNodeToXml(files.exported, tree.get());
    Report(static_cast<double>(text.size()));
  } else if (what == "tree") {
    const double start = Now();
    std::unique_ptr<Node> tree = ProjectTree();
    Report(Now() - start);
    Report(ResidentMb());
  } else if (what == "export") {
    std::unique_ptr<Node> tree = ProjectTree();
    const double before = ResidentMb();
    const double start = Now();
    XmlConfigHelper::SaveNodeToXml(files.exported, tree.get());
    Report(Now() - start);
    Report(before);
  } else if (what == "through-document") {
    std::unique_ptr<Node> tree = ProjectTree();
    const double start = Now();
    SaveThroughDocument(tree.get(), files.through);
    Report(Now() - start);
  } else if (what == "save") {
    CXmlDocument document;
    if (document.LoadFile(files.exported.c_str(), 2) == 0) return 1;
    const double start = Now();
    document.SaveFile(files.saved.c_str(), CXmlDocument::kSaveUtf16LE);
    Report(Now() - start);
  } else if (what == "load") {
    auto* document = new CXmlDocument();
    const double start = Now();
    if (document->LoadFile(files.project.c_str(), 2) == 0) return 1;
    Report(Now() - start);
    delete document;
  } else if (what == "parse-then-nodes") {
    // The steps of ImportXmlFile one by one: the parse, the conversion of the document
    // element into a tree, the document freed.
    auto* document = new CXmlDocument();
    double start = Now();
    if (document->LoadFile(files.project.c_str(), 2) == 0) return 1;
    Report(Now() - start);
    start = Now();
    CXmlElement* top = document->GetDocumentElement();
    std::unique_ptr<Node> tree(XmlConfigHelper::GetNodeFromElem(top));
    XmlConfigHelper::GetXmlChildNode(top, tree.get());
    Report(Now() - start);
    start = Now();
    delete document;
    Report(Now() - start);
    if (tree->childCount() != 1) return 1;
  } else if (what == "import") {
    const double start = Now();
    std::unique_ptr<Node> tree(CFileMgr().ImportXmlFile(files.project));
    Report(Now() - start);
    if (!tree) return 1;
  } else {
    return 2;
  }
  return 0;
}

bool SameBytes(const std::wstring& a, const std::wstring& b) {
  std::ifstream x(platform::ToUtf8(a), std::ios::binary), y(platform::ToUtf8(b), std::ios::binary);
  std::vector<char> p(1 << 20), q(1 << 20);
  for (;;) {
    x.read(p.data(), p.size());
    y.read(q.data(), q.size());
    if (x.gcount() != y.gcount() || std::memcmp(p.data(), q.data(), x.gcount()) != 0) return false;
    if (x.gcount() == 0) return true;
  }
}

// Per-round quotients of figure `fi` of `a` over figure `fj` of `b`.
std::vector<double> Ratios(const kxd_bench::Rounds& a, std::size_t fi, const kxd_bench::Rounds& b,
                           std::size_t fj) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.runs.size() && i < b.runs.size(); ++i) {
    r.push_back(a.runs[i].values.at(fi) / b.runs[i].values.at(fj));
  }
  return r;
}

std::vector<double> Differences(std::vector<double> a, const std::vector<double>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] -= b[i];
  return a;
}

void Row(const char* what, const std::vector<double>& values, const char* unit) {
  const kxd_bench::Summary s = kxd_bench::Summarize(values);
  std::printf("  %-44s %9.3f %9.3f  %s\n", what, s.min, s.median, unit);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> child = kxd_bench::ChildMode(argc, argv);
  if (!child.empty()) return Child(child);

  const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 5;
  std::string folder =
      (std::filesystem::temp_directory_path() / "kxd_bench_xml_configXXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const Files files(folder);
  const double bytes = kxd_bench::RunFresh({"prepare", folder}).values.at(0);
  std::printf("project: %zu elements, %.1f MB of UTF-8 with a declaration; %d rounds\n", kElements,
              bytes / 1e6, rounds);

  enum { kTree, kExport, kThrough, kSave, kLoad, kSteps, kImport };
  const std::vector<kxd_bench::Contender> contenders = {
      {"tree", {"tree", folder}},
      {"export", {"export", folder}},
      {"through", {"through-document", folder}},
      {"save", {"save", folder}},
      {"load", {"load", folder}},
      {"steps", {"parse-then-nodes", folder}},
      {"import", {"import", folder}},
  };
  const std::vector<kxd_bench::Rounds> r = kxd_bench::RunInterleaved(contenders, rounds);
  using kxd_bench::Figure;
  using kxd_bench::PeakRss;

  std::printf("\n%-46s %9s %9s\n", "export (seconds, MB)", "min", "median");
  Row("tree built (no export)", Figure(r[kTree], 0), "s");
  Row("SaveNodeToXml", Figure(r[kExport], 0), "s");
  Row("CXmlDocument::SaveFile, same content", Figure(r[kSave], 0), "s");
  Row("save through a document built from the tree", Figure(r[kThrough], 0), "s");
  Row("SaveNodeToXml / SaveFile, per round", Ratios(r[kExport], 0, r[kSave], 0), "target <= 1.5");
  Row("through a document / SaveFile, per round", Ratios(r[kThrough], 0, r[kSave], 0), "");
  Row("peak RSS, tree built", PeakRss(r[kTree]), "MB");
  Row("peak RSS, tree built and exported", PeakRss(r[kExport]), "MB");
  Row("peak RSS, tree built and saved through a document", PeakRss(r[kThrough]), "MB");
  Row("peak added by the export (same round)", Differences(PeakRss(r[kExport]), PeakRss(r[kTree])),
      "MB, target <= 32");
  Row("peak added by the export (its own process)",
      Differences(PeakRss(r[kExport]), Figure(r[kExport], 1)), "MB, peak - RSS before the export");
  Row("peak added through a document (same round)",
      Differences(PeakRss(r[kThrough]), PeakRss(r[kTree])), "MB");

  std::printf("\n%-46s %9s %9s\n", "import (seconds, MB)", "min", "median");
  Row("LoadFile alone", Figure(r[kLoad], 0), "s");
  Row("LoadFile, then in the same process:", Figure(r[kSteps], 0), "s");
  Row("  conversion to nodes", Figure(r[kSteps], 1), "s");
  Row("  document freed", Figure(r[kSteps], 2), "s");
  Row("conversion / the parse before it, per process", Ratios(r[kSteps], 1, r[kSteps], 0),
      "target <= 1.5");
  Row("ImportXmlFile", Figure(r[kImport], 0), "s");
  Row("(ImportXmlFile - LoadFile) / LoadFile, per round",
      Differences(Ratios(r[kImport], 0, r[kLoad], 0), std::vector<double>(rounds, 1.0)), "");
  Row("peak RSS, LoadFile", PeakRss(r[kLoad]), "MB");
  Row("peak RSS, ImportXmlFile", PeakRss(r[kImport]), "MB");

  const bool same =
      SameBytes(files.exported, files.saved) && SameBytes(files.exported, files.through);
  std::printf("\nexport, SaveFile and the save through a document wrote %s bytes\n",
              same ? "the same" : "DIFFERENT");
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return same ? 0 : 1;
}
