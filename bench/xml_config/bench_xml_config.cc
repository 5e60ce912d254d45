// Import and export of a generated ~50 MB project document, next to the XML document's own
// load and save, in one run. Prints one table row per round and the medians.
//
//   load       CXmlDocument::LoadFile (mode 2) of the UTF-8 file, document destroyed
//   import     CFileMgr::ImportXmlFile of the same file (load + conversion to nodes)
//   to-nodes   XmlConfigHelper::GetXmlChildNode over the loaded document: the conversion alone
//   save       CXmlDocument::SaveFile (type 0, UTF-16LE) of the document that export writes
//   export     XmlConfigHelper::SaveNodeToXml of the imported tree (conversion + save)
// The target: the conversion (import - load, export - save) costs less than the load or save.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data_access/node.h"
#include "platform/unicode.h"
#include "xml/xml_document.h"
#include "xml_config/file_mgr.h"
#include "xml_config/xml_config_helper.h"

using Qarnel::BzLogic::XmlConfigHelper;
using Qarnel::DataAccess::Node;
using Qarnel::Utilities::CXmlDocument;

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double Seconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Append(std::wstring& text, const wchar_t* name, const std::wstring& value) {
  text += L' ';
  text += name;
  text += L"=\"";
  text += value;
  text += L'"';
}

// A project: floors, components on each floor, rebars in each component; ~600,000 elements
// with 3 to 8 attributes each (nodeType among them), Chinese values, tab indentation and
// CR LF line ends, UTF-8 with a declaration.
std::string ProjectDocument(std::size_t elements) {
  static const wchar_t* kNames[] = {L"名称", L"code", L"len", L"w", L"h", L"n", L"mat"};
  static const wchar_t* kWords[] = {L"钢筋混凝土", L"C30",    L"框架柱",       L"HRB400",
                                    L"一层",       L"剪力墙", L"&lt;标准&gt;", L"梁",
                                    L"现浇板",     L"构造柱"};
  std::mt19937 random(42);
  auto between = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::wstring text = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  auto element = [&](const wchar_t* tag, int depth, bool empty) {
    text.append(depth, L'\t');
    text += L'<';
    text += tag;
    Append(text, L"nodeType", tag);
    for (int n = between(2, 7), i = 0; i < n; ++i) {
      std::wstring value =
          (i % 2 == 0) ? std::wstring(kWords[between(0, 9)]) : std::to_wstring(between(0, 999));
      Append(text, kNames[i], value);
    }
    text += empty ? L" />\r\n" : L">\r\n";
  };
  std::size_t made = 0;
  element(L"Project", 0, false);
  ++made;
  while (made < elements) {
    element(L"Floor", 1, false);
    ++made;
    for (int c = 0; c < 100 && made < elements; ++c) {
      element(L"Component", 2, false);
      ++made;
      for (int r = between(3, 8); r > 0 && made < elements; --r, ++made) element(L"Rebar", 3, true);
      text += L"\t\t</Component>\r\n";
    }
    text += L"\t</Floor>\r\n";
  }
  text += L"</Project>\r\n";
  return platform::ToUtf8(text);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  std::string folder =
      (std::filesystem::temp_directory_path() / "kxd_bench_xml_configXXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::wstring in = platform::FromUtf8(folder + "/project.xml");
  const std::wstring out = platform::FromUtf8(folder + "/export.xml");
  const std::wstring saved = platform::FromUtf8(folder + "/save.xml");
  {
    const std::string bytes = ProjectDocument(600000);
    std::ofstream(folder + "/project.xml", std::ios::binary).write(bytes.data(), bytes.size());
    std::printf("document: %.1f MB UTF-8, 600000 elements\n", bytes.size() / 1e6);
  }

  std::vector<double> load, importing, toNodes, save, exporting;
  std::printf("%5s %8s %8s %9s %8s %8s %12s %12s\n", "round", "load", "import", "to-nodes", "save",
              "export", "import-load", "export-save");
  for (int round = 1; round <= rounds; ++round) {
    load.push_back(Seconds([&] {
      CXmlDocument document;
      if (document.LoadFile(in.c_str(), 2) == 0) std::abort();
    }));
    std::unique_ptr<Node> tree;
    importing.push_back(Seconds([&] { tree.reset(CFileMgr().ImportXmlFile(in)); }));
    if (!tree) std::abort();
    exporting.push_back(Seconds([&] { XmlConfigHelper::SaveNodeToXml(out, tree.get()); }));
    tree.reset();
    {
      CXmlDocument document;
      if (document.LoadFile(out.c_str(), 2) == 0) std::abort();
      save.push_back(Seconds([&] { document.SaveFile(saved.c_str(), 0); }));
    }
    {
      CXmlDocument document;
      if (document.LoadFile(in.c_str(), 2) == 0) std::abort();
      Node parent;
      toNodes.push_back(Seconds(
          [&] { XmlConfigHelper::GetXmlChildNode(document.GetDocumentElement(), &parent); }));
    }
    std::printf("%5d %8.3f %8.3f %9.3f %8.3f %8.3f %12.3f %12.3f\n", round, load.back(),
                importing.back(), toNodes.back(), save.back(), exporting.back(),
                importing.back() - load.back(), exporting.back() - save.back());
  }
  const double mLoad = Median(load), mImport = Median(importing), mSave = Median(save),
               mExport = Median(exporting);
  std::printf("%5s %8.3f %8.3f %9.3f %8.3f %8.3f %12.3f %12.3f\n", "med", mLoad, mImport,
              Median(toNodes), mSave, mExport, mImport - mLoad, mExport - mSave);
  std::printf("conversion to nodes / load: %.2f   conversion to XML / save: %.2f (target: < 1)\n",
              (mImport - mLoad) / mLoad, (mExport - mSave) / mSave);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
