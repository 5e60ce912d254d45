// Loads and saves one generated project document (about 50 MB of UTF-8 with a declaration,
// about 600,000 elements with 3 to 8 attributes and Chinese values, and the same document in
// UTF-16LE) with this library and with libxml2, tinyxml2, RapidXML and expat, round by round
// interleaved on the same bytes, and prints per-round ratios, the median, and the memory a
// loaded document takes. Usage: bench_xml [rounds] [elements]
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <malloc.h>
#include <sys/wait.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "rapidxml/rapidxml.hpp"
#include "xml/xml_document.h"
#include "xml/xml_element.h"
#include "xml/xml_parser.h"

using Qarnel::Utilities::CXmlDocument;

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A project document: floors holding components holding rebar items.
std::string MakeDocument(int elements) {
  static const char* const kNames[] = {"钢筋混凝土柱", "框架梁", "现浇板", "剪力墙",  "构造柱",
                                       "圈梁",         "过梁",   "楼梯",   "基础承台"};
  static const char* const kGrades[] = {"HRB400", "HRB500", "HPB300", "CRB550"};
  std::mt19937 rng(42);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string out;
  out.reserve(static_cast<std::size_t>(elements) * 96);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<工程 名称=\"综合楼项目\" 版本=\"3.2\">\r\n";
  int made = 1;
  int floor = 0;
  while (made < elements) {
    ++floor;
    out += "\t<楼层 编号=\"" + std::to_string(floor) + "\" 名称=\"第" + std::to_string(floor) +
           "层\" 层高=\"3600\">\r\n";
    ++made;
    for (int c = 0; c < 200 && made < elements; ++c) {
      const int attrs = 3 + pick(6);
      out += "\t\t<构件 编号=\"C" + std::to_string(made) + "\" 名称=\"" + kNames[pick(9)] + "\"";
      if (attrs > 3) out += " 截面=\"" + std::to_string(300 + pick(500)) + "×600\"";
      if (attrs > 4) out += " 混凝土=\"C30&amp;抗渗\"";
      if (attrs > 5) out += " 数量=\"" + std::to_string(1 + pick(40)) + "\"";
      if (attrs > 6) out += " 备注=\"按图集施工\"";
      if (attrs > 7) out += " 单位=\"m³\"";
      out += " 长度=\"" + std::to_string(pick(90000)) + ".5\">\r\n";
      ++made;
      const int bars = 1 + pick(4);
      for (int b = 0; b < bars && made < elements; ++b) {
        out += "\t\t\t<钢筋 级别=\"" + std::string(kGrades[pick(4)]) + "\" 直径=\"" +
               std::to_string(8 + 2 * pick(12)) + "\" 根数=\"" + std::to_string(2 + pick(20)) +
               "\" 描述=\"纵筋 &lt;上部&gt;\"/>\r\n";
        ++made;
      }
      out += "\t\t</构件>\r\n";
    }
    out += "\t</楼层>\r\n";
  }
  out += "</工程>\r\n";
  return out;
}

std::string ToUtf16File(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  platform::AppendUtf16LE(out, platform::FromUtf8(utf8));
  return out;
}

struct Counts {
  long elements = 0;
  long attributes = 0;
};

void XMLCALL ExpatStart(void* data, const XML_Char*, const XML_Char** atts) {
  Counts* c = static_cast<Counts*>(data);
  ++c->elements;
  for (; *atts; atts += 2) ++c->attributes;
}
void XMLCALL ExpatEnd(void*, const XML_Char*) {}

struct Timing {
  std::string name;
  std::function<void()> run;    // one load or save, timed
  std::function<void()> after;  // untimed cleanup
  std::vector<double> seconds;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

long ReadStatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return -1;
}

// Runs `load` in a child process and answers the peak and the retained resident memory (MB)
// that the load added, measured from the child's high-water mark after resetting it. The
// child first gives the heap's free memory back, so that the load's pages are new ones.
std::pair<double, double> MeasureMemory(const std::function<void()>& load) {
  int pipes[2];
  if (pipe(pipes) != 0) return {-1, -1};
  pid_t pid = fork();
  if (pid == 0) {
    close(pipes[0]);
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long base = ReadStatusKb("VmRSS:");
    load();
    const long peak = ReadStatusKb("VmHWM:");
    const long kept = ReadStatusKb("VmRSS:");
    double r[2] = {(peak - base) / 1024.0, (kept - base) / 1024.0};
    if (write(pipes[1], r, sizeof r) != sizeof r) _exit(1);
    _exit(0);
  }
  close(pipes[1]);
  double r[2] = {-1, -1};
  if (read(pipes[0], r, sizeof r) != sizeof r) r[0] = r[1] = -1;
  close(pipes[0]);
  waitpid(pid, nullptr, 0);
  return {r[0], r[1]};
}

void PrintTable(const std::vector<Timing>& t, const char* base_name, double megabytes) {
  const Timing* base = t.empty() ? nullptr : &t[0];
  for (const auto& x : t) {
    if (x.name == base_name) base = &x;
  }
  if (base == nullptr) return;
  std::printf("%-34s %9s %9s   %s\n", "contender", "median s", "MB/s", "per-round time / ours");
  for (const auto& x : t) {
    std::printf("%-34s %9.3f %9.1f  ", x.name.c_str(), Median(x.seconds),
                megabytes / Median(x.seconds));
    for (std::size_t r = 0; r < x.seconds.size(); ++r) {
      std::printf(" %5.2f", x.seconds[r] / base->seconds[r]);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int elements = argc > 2 ? std::atoi(argv[2]) : 540000;
  xmlInitParser();
  const std::string utf8 = MakeDocument(elements);
  const std::string utf16 = ToUtf16File(utf8);
  const std::string dir = "/tmp/kxd_bench_xml_" + std::to_string(getpid());
  if (std::system(("mkdir -p " + dir).c_str()) != 0) return 1;
  const std::string utf8_path = dir + "/project_utf8.xml";
  const std::string utf16_path = dir + "/project_utf16.xml";
  std::ofstream(utf8_path, std::ios::binary) << utf8;
  std::ofstream(utf16_path, std::ios::binary) << utf16;
  const double mb = utf8.size() / 1e6;
  {
    CXmlDocument check;
    if (!check.LoadFile(platform::FromUtf8(utf8_path).c_str(), 2)) {
      std::fprintf(stderr, "load failed: %ls\n", check.GetErrorText());
      return 1;
    }
  }
  Counts counted;
  {
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetUserData(p, &counted);
    XML_SetElementHandler(p, ExpatStart, ExpatEnd);
    XML_Parse(p, utf8.data(), static_cast<int>(utf8.size()), 1);
    XML_ParserFree(p);
  }
  std::printf(
      "document: %.1f MB UTF-8, %.1f MB UTF-16LE, %ld elements, %ld attributes, "
      "%d rounds\n\n",
      mb, utf16.size() / 1e6, counted.elements, counted.attributes, rounds);

  // ---- loading
  std::unique_ptr<CXmlDocument> ours;
  xmlDocPtr lx = nullptr;
  std::unique_ptr<tinyxml2::XMLDocument> tx;
  std::unique_ptr<rapidxml::xml_document<>> rx;
  std::vector<char> rx_text;
  std::vector<Timing> loads = {
      {"ours LoadFile UTF-8 (mode 2)",
       [&] {
         ours = std::make_unique<CXmlDocument>();
         ours->LoadFile(platform::FromUtf8(utf8_path).c_str(), 2);
       },
       [&] { ours.reset(); },
       {}},
      {"ours LoadBuffer UTF-8",
       [&] {
         ours = std::make_unique<CXmlDocument>();
         ours->LoadBuffer(const_cast<char*>(utf8.data()), utf8.size(), 0x111, 0, false, false);
       },
       [&] { ours.reset(); },
       {}},
      {"ours LoadFile UTF-16LE",
       [&] {
         ours = std::make_unique<CXmlDocument>();
         ours->LoadFile(platform::FromUtf8(utf16_path).c_str(), 2);
       },
       [&] { ours.reset(); },
       {}},
      {"ours LoadBuffer UTF-16LE",
       [&] {
         ours = std::make_unique<CXmlDocument>();
         ours->LoadBuffer(const_cast<char*>(utf16.data()), utf16.size(), 0x111, 0, false, false);
       },
       [&] { ours.reset(); },
       {}},
      {"libxml2 xmlReadMemory UTF-8",
       [&] {
         lx = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), "p.xml", nullptr,
                            XML_PARSE_HUGE);
       },
       [&] { xmlFreeDoc(lx); },
       {}},
      {"libxml2 xmlReadMemory UTF-16LE",
       [&] {
         lx = xmlReadMemory(utf16.data(), static_cast<int>(utf16.size()), "p.xml", nullptr,
                            XML_PARSE_HUGE);
       },
       [&] { xmlFreeDoc(lx); },
       {}},
      {"tinyxml2 Parse UTF-8",
       [&] {
         tx = std::make_unique<tinyxml2::XMLDocument>();
         tx->Parse(utf8.data(), utf8.size());
       },
       [&] { tx.reset(); },
       {}},
      {"RapidXML parse<0> (copy counted)",
       [&] {
         rx_text.assign(utf8.begin(), utf8.end());
         rx_text.push_back(0);
         rx = std::make_unique<rapidxml::xml_document<>>();
         rx->parse<0>(rx_text.data());
       },
       [&] { rx.reset(); },
       {}},
      {"expat counting callbacks",
       [&] {
         Counts c;
         XML_Parser p = XML_ParserCreate("UTF-8");
         XML_SetUserData(p, &c);
         XML_SetElementHandler(p, ExpatStart, ExpatEnd);
         XML_Parse(p, utf8.data(), static_cast<int>(utf8.size()), 1);
         XML_ParserFree(p);
       },
       [] {},
       {}},
  };
  // An optional third argument keeps only the contenders whose name starts with it (for
  // profiling one of them).
  const std::string only = argc > 3 ? argv[3] : "";
  auto keep = [&](std::vector<Timing>& v) {
    if (only.empty()) return;
    std::erase_if(v, [&](const Timing& t) { return t.name.rfind(only, 0) != 0; });
  };
  keep(loads);
  for (int r = 0; r < rounds; ++r) {
    for (auto& t : loads) {
      const double start = Now();
      t.run();
      t.seconds.push_back(Now() - start);
      t.after();
    }
  }
  std::printf("LOAD (same bytes; ratios are this contender's time over ours LoadBuffer UTF-8)\n");
  PrintTable(loads, "ours LoadBuffer UTF-8", mb);

  // ---- saving
  CXmlDocument ours_doc;
  ours_doc.LoadBuffer(const_cast<char*>(utf8.data()), utf8.size(), 0x111, 0, false, false);
  xmlDocPtr lx_doc =
      xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), "p.xml", nullptr, XML_PARSE_HUGE);
  tinyxml2::XMLDocument tx_doc;
  tx_doc.Parse(utf8.data(), utf8.size());
  const std::wstring out_path = platform::FromUtf8(dir + "/out.xml");
  const std::string out_narrow = dir + "/out.xml";
  std::vector<Timing> saves = {
      {"ours SaveFile UTF-8 (type 2)", [&] { ours_doc.SaveFile(out_path.c_str(), 2); }, [] {}, {}},
      {"ours SaveFile UTF-16LE (type 0)",
       [&] { ours_doc.SaveFile(out_path.c_str(), 0); },
       [] {},
       {}},
      {"ours SaveFile GBK (type 3)", [&] { ours_doc.SaveFile(out_path.c_str(), 3); }, [] {}, {}},
      {"libxml2 xmlSaveFormatFileEnc UTF-8",
       [&] { xmlSaveFormatFileEnc(out_narrow.c_str(), lx_doc, "UTF-8", 1); },
       [] {},
       {}},
      {"libxml2 xmlSaveFormatFileEnc UTF-16",
       [&] { xmlSaveFormatFileEnc(out_narrow.c_str(), lx_doc, "UTF-16", 1); },
       [] {},
       {}},
      {"libxml2 xmlSaveFormatFileEnc GBK",
       [&] { xmlSaveFormatFileEnc(out_narrow.c_str(), lx_doc, "GBK", 1); },
       [] {},
       {}},
      {"tinyxml2 SaveFile UTF-8", [&] { tx_doc.SaveFile(out_narrow.c_str()); }, [] {}, {}},
  };
  keep(saves);
  for (int r = 0; r < rounds; ++r) {
    for (auto& t : saves) {
      const double start = Now();
      t.run();
      t.seconds.push_back(Now() - start);
    }
  }
  std::printf("\nSAVE (ratios over ours SaveFile UTF-8; MB/s of the UTF-8 input size)\n");
  PrintTable(saves, "ours SaveFile UTF-8 (type 2)", mb);
  xmlFreeDoc(lx_doc);

  // ---- memory
  std::printf("\nMEMORY of a loaded document (resident MB added: peak during the load, kept)\n");
  struct Mem {
    const char* name;
    std::function<void()> load;
  };
  const Mem mems[] = {
      {"ours LoadBuffer UTF-8",
       [&] {
         auto* d = new CXmlDocument();
         d->LoadBuffer(const_cast<char*>(utf8.data()), utf8.size(), 0x111, 0, false, false);
       }},
      {"ours LoadFile UTF-16LE",
       [&] { (new CXmlDocument())->LoadFile(platform::FromUtf8(utf16_path).c_str(), 2); }},
      {"libxml2 xmlReadMemory UTF-8",
       [&] {
         xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), "p", nullptr, XML_PARSE_HUGE);
       }},
      {"tinyxml2 Parse UTF-8",
       [&] { (new tinyxml2::XMLDocument())->Parse(utf8.data(), utf8.size()); }},
  };
  for (const auto& m : mems) {
    if (!only.empty()) break;
    auto [peak, kept] = MeasureMemory(m.load);
    std::printf("%-34s peak %8.1f   kept %8.1f\n", m.name, peak, kept);
  }
  std::system(("rm -rf " + dir).c_str());
  xmlCleanupParser();
  return 0;
}
