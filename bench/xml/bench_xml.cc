// Loading and saving XML project files as a host meets them: this library against tinyxml2,
// RapidXML and libxml2 on the same files, each figure both in a fresh process of its own (the
// default allocator in its first state, every page fault counted, peak RSS of that process)
// and in one long-lived process that runs the contenders interleaved, round after round.
//
// Two generated documents, each as UTF-8 (with a declaration naming UTF-8) and as UTF-16LE
// with FF FE:
// - "project": the shape of a real project file (about 52 MB of UTF-8, 600,865 elements, 8
//   levels deep, about 3.3 million attributes drawn from 50 distinct names, Chinese values);
// - "components": this benchmark's own older file (540,000 elements of 4 levels: floors,
//   components with 3 to 8 attributes, rebar items with 4).
// Then the memory a host gets back (RSS after a free, 8 threads, 10,000 small documents) and
// the hash-flood file against its ordinary twin.
//
// Usage: bench_xml [rounds=5] [only=project|components|memory|flood]
// The table it prints is described in README.md beside this file.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <sys/resource.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/fresh_process.h"
#include "platform/unicode.h"
#include "rapidxml/rapidxml.hpp"
#include "xml/xml_document.h"
#include "xml/xml_element.h"

using Qarnel::Utilities::CXmlDocument;
using Qarnel::Utilities::CXmlElement;

namespace {

// ---- the documents

// The shape of a real project file: eight levels, attributes from 50 names, short values
// that are numbers, codes or Chinese words.
std::string MakeProjectDocument() {
  // The index is the level of the element, from 0 for the root to 7, and the same index picks the
  // mean in kFanout. The two arrays must keep the same length, and the final 0 in kFanout is what
  // ends the descent before a level without a tag is reached.
  static const char* const kTags[] = {"工程", "单项", "楼层", "分类", "构件", "部位", "钢筋", "段"};
  // Mean number of children per level (the last level has none).
  static const double kFanout[] = {4, 8, 12, 12, 6, 4.5, 4, 0};
  // There are 50 names, the first 30 ASCII and the last 20 Chinese. The list of indexes shuffled
  // below has the same length, so a change here needs the same change there.
  static const char* const kNames[] = {
      "ID",   "Name", "Code", "Type", "Qty",  "Unit", "Len",  "Wid",  "Hgt",  "Area",
      "Vol",  "Wt",   "Dia",  "Num",  "Grd",  "Size", "Mat",  "Pos",  "Elev", "Ang",
      "Cnt",  "Lyr",  "Seq",  "Ref",  "Flag", "Ver",  "Tag",  "Grp",  "Cat",  "Key",
      "名称", "编号", "类型", "规格", "材质", "单位", "数量", "长度", "宽度", "高度",
      "面积", "体积", "重量", "直径", "级别", "部位", "楼层", "标高", "备注", "做法"};
  // The draws below use uniform(20), which must match the length of this list. None of the words
  // holds a quote, an ampersand or an angle bracket, so they can be written into an attribute
  // without escaping.
  static const char* const kWords[] = {
      "混凝土", "框架梁", "现浇板", "剪力墙", "构造柱", "圈梁", "过梁",   "楼梯", "承台", "纵筋",
      "箍筋",   "拉筋",   "上部",   "下部",   "左",     "右",   "按图集", "C30",  "抗渗", "m³"};
  constexpr int kElements = 600865;
  // The fixed seed makes repeated runs of one build generate the same document, which keeps their
  // figures comparable.
  std::mt19937 rng(20240611);
  // Gives 0 to n - 1. The cast keeps the remainder unsigned and thus never negative; n must be
  // above zero.
  auto uniform = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // One draw of ten sets the kind of value: four in ten are numbers below 100, one is below 10000,
  // one has a decimal digit, one is a G code, and the last three are words. Half of the values in
  // the last case join two words.
  auto value = [&]() -> std::string {
    switch (uniform(10)) {
      case 0:
      case 1:
      case 2:
        return std::to_string(uniform(100));
      case 3:
        return std::to_string(uniform(10000));
      case 4:
        return std::to_string(uniform(100));
      case 5:
        return std::to_string(uniform(100)) + "." + std::to_string(uniform(10));
      case 6:
        return "G" + std::to_string(uniform(100));
      case 7:
      case 8:
        return kWords[uniform(20)];
      default:
        if (uniform(2)) return kWords[uniform(20)];
        return std::string(kWords[uniform(20)]) + kWords[uniform(20)];
    }
  };
  std::string out;
  // This is 58.7 million bytes, a little above the expected size, so that the string need not grow
  // and copy itself while it is filled.
  out.reserve(56u << 20);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  int made = 0;
  // Holds a permutation of 0 to 49. Shuffling keeps it one, so it is never reset between elements.
  std::vector<int> names(50);
  for (int i = 0; i < 50; ++i) names[static_cast<std::size_t>(i)] = i;
  // Depth-first with an explicit stack of (level, children left).
  struct Open {
    int level;
    int left;
  };
  std::vector<Open> stack;
  // Decides how many children an element gets. The levels 0 to 2 take their mean exactly, giving
  // 4, then 32, then 384 elements on the levels 1 to 3; deeper levels draw around the mean.
  auto children = [&](int level) {
    const double mean = kFanout[level];
    if (mean == 0) return 0;
    if (level < 3) return static_cast<int>(mean);  // the top of the tree is fixed
    // The bounds are half and one and a half times the mean, rounded. A mean of 12 gives 6 to 18,
    // and 4.5 gives 2 to 7 (2.75 and 7.25 cut down), which is again 4.5 on average.
    const int lo = static_cast<int>(mean * 0.5 + 0.5);
    const int hi = static_cast<int>(mean * 1.5 + 0.5);
    return lo + uniform(hi - lo + 1);
  };
  // Writes one start tag with its attributes. An element with children goes on the stack and is
  // closed later by the loop below; one without is closed at once and never reaches the stack.
  auto start = [&](int level) {
    ++made;
    out.append(static_cast<std::size_t>(level), '\t');
    out += '<';
    out += kTags[level];
    const int attrs = 1 + uniform(10);  // 1 to 10, mean 5.5
    // Taking the first names of a shuffled permutation gives distinct names within the element.
    // Drawing each name on its own could repeat one, and XML forbids the same attribute twice in a
    // tag.
    std::shuffle(names.begin(), names.end(), rng);
    for (int a = 0; a < attrs; ++a) {
      out += ' ';
      out += kNames[names[static_cast<std::size_t>(a)]];
      out += "=\"";
      out += value();
      out += '"';
    }
    // The count already includes this element, so the one that reaches kElements gets no children.
    // An element opened here with children therefore has room for at least one of them.
    const int n = made < kElements ? children(level) : 0;
    if (n == 0) {
      out += "/>\r\n";
    } else {
      out += ">\r\n";
      stack.push_back({level, n});
    }
  };
  start(0);
  while (!stack.empty()) {
    Open& top = stack.back();
    // Once kElements is reached, the children still owed are dropped and the loop only writes the
    // end tags of the open elements, so the document stays well formed with exactly the wanted
    // number at most.
    if (top.left > 0 && made < kElements) {
      // The count must drop before the call: start may push onto the stack and move its storage,
      // after which `top` no longer refers to a live entry. The `continue` then fetches it anew.
      --top.left;
      start(top.level + 1);
      continue;
    }
    out.append(static_cast<std::size_t>(top.level), '\t');
    out += "</";
    out += kTags[top.level];
    out += ">\r\n";
    stack.pop_back();
  }
  return out;
}

// The benchmark's own older document: floors holding components holding rebar items.
std::string MakeComponentsDocument() {
  static const char* const kNames[] = {"钢筋混凝土柱", "框架梁", "现浇板", "剪力墙",  "构造柱",
                                       "圈梁",         "过梁",   "楼梯",   "基础承台"};
  static const char* const kGrades[] = {"HRB400", "HRB500", "HPB300", "CRB550"};
  constexpr int kElements = 540000;
  std::mt19937 rng(42);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string out;
  // Sets aside 100 bytes per element, 54 million in all, to spare the string repeated growth.
  out.reserve(static_cast<std::size_t>(kElements) * 100);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<工程 名称=\"综合楼项目\" 版本=\"3.2\">\r\n";
  // Starts at 1 because the root element is already in the text.
  int made = 1;
  int floor = 0;
  while (made < kElements) {
    ++floor;
    out += "\t<楼层 编号=\"" + std::to_string(floor) + "\" 名称=\"第" + std::to_string(floor) +
           "层\" 层高=\"3600\">\r\n";
    ++made;
    // Each increment of `made` follows a test against kElements, so the total stops exactly there,
    // even in the middle of a floor or a component. The end tags are written all the same.
    for (int c = 0; c < 200 && made < kElements; ++c) {
      // Gives 3 to 8 attributes. Three are always written, and each threshold below adds one more:
      // with 5, the tests against 3 and 4 pass and two optional attributes join the fixed three.
      const int attrs = 3 + pick(6);
      // The running element count serves as the component number. It grows with every element, so
      // numbers are unique but have gaps where floors and rebar items were counted.
      out += "\t\t<构件 编号=\"C" + std::to_string(made) + "\" 名称=\"" + kNames[pick(9)] + "\"";
      if (attrs > 3) out += " 截面=\"" + std::to_string(300 + pick(500)) + "×600\"";
      // The entity makes the loaders decode a reference inside a value, which the project document
      // never asks of them. The rebar items below do the same with angle brackets.
      if (attrs > 4) out += " 混凝土=\"C30&amp;抗渗\"";
      if (attrs > 5) out += " 数量=\"" + std::to_string(1 + pick(40)) + "\"";
      if (attrs > 6) out += " 备注=\"按图集施工\"";
      if (attrs > 7) out += " 单位=\"m³\"";
      out += " 长度=\"" + std::to_string(pick(90000)) + ".5\">\r\n";
      ++made;
      const int bars = 1 + pick(4);
      for (int b = 0; b < bars && made < kElements; ++b) {
        // Diameters are the even numbers from 8 to 30, and the bar counts run from 2 to 21.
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

// The hash-flood file and its ordinary twin: one root holding 41 rounds of 16,384 empty
// elements whose names are 7 letters, each name once a round. In the crafted file every name's
// FNV-1a hash (over its bytes, unkeyed) agrees in its low 15 bits, which is where an unkeyed
// table of 32,768 slots puts it; the twin's names are drawn at random.
std::string MakeFloodDocument(bool crafted) {
  constexpr int kNames = 16384;
  constexpr int kRounds = 41;
  std::mt19937 rng(crafted ? 915 : 916);
  auto letter = [&] { return static_cast<char>('a' + rng() % 26); };
  std::set<std::string> seen;
  std::vector<std::string> names;
  // The low 15 bits of FNV-1a evolve on their own: s' = ((s ^ byte) * 403) mod 2^15.
  auto step = [](unsigned s, unsigned char c) { return ((s ^ c) * 403u) & 0x7FFFu; };
  unsigned inverse = 1;  // of 403 modulo 2^15
  while ((inverse * 403u & 0x7FFFu) != 1) inverse += 2;
  const unsigned target = 0x1234;
  while (static_cast<int>(names.size()) < kNames) {
    std::string prefix;
    for (int i = 0; i < 4; ++i) prefix += letter();
    if (!crafted) {
      std::string name = prefix + letter() + letter() + letter();
      if (seen.insert(name).second) names.push_back(name);
      continue;
    }
    unsigned s = 2166136261u & 0x7FFFu;
    for (char c : prefix) s = step(s, static_cast<unsigned char>(c));
    // Two letters forward from the prefix meet one letter back from the target.
    std::map<unsigned, std::string> forward;
    for (char a = 'a'; a <= 'z'; ++a) {
      for (char b = 'a'; b <= 'z'; ++b) {
        forward[step(step(s, static_cast<unsigned char>(a)), static_cast<unsigned char>(b))] =
            std::string{a, b};
      }
    }
    for (char c = 'a'; c <= 'z'; ++c) {
      const unsigned before = ((target * inverse) & 0x7FFFu) ^ static_cast<unsigned char>(c);
      auto it = forward.find(before);
      if (it == forward.end()) continue;
      std::string name = prefix + it->second + c;
      if (seen.insert(name).second) names.push_back(name);
    }
  }
  names.resize(kNames);
  std::string out = "<r>\n";
  for (int r = 0; r < kRounds; ++r) {
    for (const std::string& name : names) {
      out += '<';
      out += name;
      out += "/>\n";
    }
  }
  out += "</r>\n";
  return out;
}

// A small document of about 1 KB in the shape of a project file.
std::string MakeSmallDocument(int seed) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<工程 名称=\"综合楼" +
                    std::to_string(seed) + "\" 版本=\"3.2\">\r\n";
  for (int i = 0; i < 6; ++i) {
    out += "\t<构件 编号=\"C" + std::to_string(seed * 10 + i) +
           "\" 名称=\"框架梁\" 截面=\"300×600\" 数量=\"" + std::to_string(i + 1) + "\" 长度=\"" +
           std::to_string(3600 + i) + ".5\">\r\n\t\t<钢筋 级别=\"HRB400\" 直径=\"" +
           std::to_string(8 + 2 * i) + "\"/>\r\n\t</构件>\r\n";
  }
  out += "</工程>\r\n";
  return out;
}

std::string ToUtf16File(const std::string& utf8) {
  // These two bytes are the UTF-16 little-endian byte order mark. The declaration is converted
  // along with the rest and still names UTF-8, so a reader has to go by the mark and not by the
  // declaration.
  std::string out = "\xFF\xFE";
  platform::AppendUtf16LE(out, platform::FromUtf8(utf8));
  return out;
}

// Figures of a document for the heading of its report. They are measured in the generating child
// and travel to the parent as plain numbers.
struct Shape {
  long elements = 0;
  long attributes = 0;
  std::size_t names = 0;
  int depth = 0;
  // Length of the whole decoded file text, markup and line ends included, not just of the values.
  std::size_t characters = 0;
};

// Counts the loaded tree (below the declaration).
Shape ShapeOf(const std::string& path, std::size_t characters) {
  // Walks the tree with an explicit stack instead of recursion. Siblings come off in reverse
  // order, which does not matter for sums, a maximum and a set.
  Shape s;
  s.characters = characters;
  CXmlDocument doc;
  if (!doc.LoadFile(platform::FromUtf8(path).c_str(), 2)) {
    std::fprintf(stderr, "load failed: %ls\n", doc.GetErrorText());
    std::exit(1);
  }
  std::set<std::wstring> names;
  // (node, number of element ancestors)
  std::vector<std::pair<CXmlElement*, int>> stack = {{doc.GetRootElement(), 0}};
  while (!stack.empty()) {
    auto [n, level] = stack.back();
    stack.pop_back();
    if (n->GetType() == 2) {
      ++s.elements;
      s.depth = std::max(s.depth, level + 1);  // the root element is at depth 1
      s.attributes += n->GetAttributeCount();
      for (int i = 0; i < n->GetAttributeCount(); ++i) {
        names.insert(n->GetAttributes(0)->GetAt(static_cast<unsigned>(i))->GetName());
      }
    }
    // Only nodes of type 2 count as a level. A node of another type passes its own level on, so an
    // element right below a non-element root still has level 0 and depth 1.
    const int next = n->GetType() == 2 ? level + 1 : level;
    for (int i = 0; i < n->GetChildCount(); ++i) {
      stack.push_back({n->GetChildElements(0)->GetAt(static_cast<unsigned>(i)), next});
    }
  }
  s.names = names.size();
  return s;
}

// ---- the contenders (run in children)

std::vector<char> ReadWhole(const std::string& path) {
  std::vector<char> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::exit(2);
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  // The extra byte is for the terminating zero set at the end, which RapidXML needs to find the
  // end of its input.
  bytes.resize(static_cast<std::size_t>(size) + 1);
  if (std::fread(bytes.data(), 1, static_cast<std::size_t>(size), f) !=
      static_cast<std::size_t>(size)) {
    std::exit(2);
  }
  std::fclose(f);
  bytes[static_cast<std::size_t>(size)] = 0;
  return bytes;
}

// One loaded document of any contender; `Free` is untimed.
struct Loaded {
  // Load sets the pointer of the library it used and leaves the others null. The struct has no
  // destructor, so copies share the same document and only one of them may be freed.
  CXmlDocument* ours = nullptr;
  tinyxml2::XMLDocument* tiny = nullptr;
  rapidxml::xml_document<>* rapid = nullptr;
  // The text that the RapidXML tree points into. It must live as long as `rapid` does.
  std::vector<char>* rapid_text = nullptr;
  xmlDocPtr lx = nullptr;
  // Deleting a null pointer does nothing, so no test is needed for the first four. The reset at
  // the end makes a second call harmless.
  void Free() {
    delete ours;
    delete tiny;
    delete rapid;
    delete rapid_text;
    if (lx) xmlFreeDoc(lx);
    *this = Loaded();
  }
};

// The position in this list is the contender's number. Load switches on it, LoaderOfSave returns
// it, it is passed to children as text, and RunFile picks its ratios by it, so a reordering has to
// touch all of these.
const char* const kLoadContenders[] = {"ours LoadFile UTF-8", "ours LoadFile UTF-16LE",
                                       "tinyxml2 LoadFile", "RapidXML read+parse",
                                       "libxml2 xmlReadFile"};

// Loads with contender `c`: UTF-8 file for all but ours UTF-16LE.
Loaded Load(int c, const std::string& utf8, const std::string& utf16) {
  // A failed load ends the child with status 3 in place of returning a partly filled result.
  Loaded l;
  switch (c) {
    case 0:
    case 1:
      l.ours = new CXmlDocument();
      if (!l.ours->LoadFile(platform::FromUtf8(c == 0 ? utf8 : utf16).c_str(), 2)) std::exit(3);
      break;
    case 2:
      l.tiny = new tinyxml2::XMLDocument();
      if (l.tiny->LoadFile(utf8.c_str()) != tinyxml2::XML_SUCCESS) std::exit(3);
      break;
    case 3:
      // Reading the file into memory is part of the timed load, as the other contenders also start
      // from a path.
      l.rapid_text = new std::vector<char>(ReadWhole(utf8));
      l.rapid = new rapidxml::xml_document<>();
      // RapidXML parses in place: it writes into this buffer, and names and values in the tree
      // point into it. That is why the buffer is a private, writable copy kept beside the tree.
      l.rapid->parse<0>(l.rapid_text->data());
      break;
    default:
      // The null encoding leaves libxml2 to find it from the document itself, and the option lifts
      // the parser's built-in size limits for large input.
      l.lx = xmlReadFile(utf8.c_str(), nullptr, XML_PARSE_HUGE);
      if (l.lx == nullptr) std::exit(3);
      break;
  }
  return l;
}

// As with the load contenders, the position is the number used everywhere else. The order by
// library matters: LoaderOfSave tells them apart by range, 0 to 2, 3 to 5, and 6.
const char* const kSaveContenders[] = {"ours SaveFile UTF-16LE (type 0)",
                                       "ours SaveFile UTF-8 (type 2)",
                                       "ours SaveFile GBK (type 3)",
                                       "libxml2 save UTF-16",
                                       "libxml2 save UTF-8",
                                       "libxml2 save GBK",
                                       "tinyxml2 SaveFile UTF-8"};

// Which loader a save contender needs: 0 ours, 4 libxml2, 2 tinyxml2.
int LoaderOfSave(int s) { return s < 3 ? 0 : s < 6 ? 4 : 2; }

// The document in `l` must come from the loader that LoaderOfSave gives for `s`; with another one
// the pointer used here would be null.
void Save(int s, Loaded& l, const std::string& out) {
  switch (s) {
    case 0:
    case 1:
    case 2:
      // Contender numbers and file types differ: 0, 1 and 2 become the types 0, 2 and 3.
      l.ours->SaveFile(platform::FromUtf8(out).c_str(), s == 0 ? 0 : s == 1 ? 2 : 3);
      break;
    case 3:
    case 4:
    case 5:
      xmlSaveFormatFileEnc(out.c_str(), l.lx, s == 3 ? "UTF-16" : s == 4 ? "UTF-8" : "GBK", 1);
      break;
    default:
      l.tiny->SaveFile(out.c_str());
      break;
  }
}

// Child: one timed load; reports seconds, minor faults, user and system seconds of the load.
int ChildLoad(int c, const std::string& utf8, const std::string& utf16) {
  // The usage snapshots lie outside the two clock readings, so their own cost stays out of the
  // reported seconds.
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const double t0 = kxd_bench::Now();
  [[maybe_unused]] Loaded l = Load(c, utf8, utf16);
  const double t1 = kxd_bench::Now();
  getrusage(RUSAGE_SELF, &after);
  kxd_bench::Report(t1 - t0);
  kxd_bench::Report(static_cast<double>(after.ru_minflt - before.ru_minflt));
  // Seconds and microseconds are subtracted apart, and a negative microsecond part corrects the
  // sum: from 1 s 900000 to 2 s 100000 gives 1 - 0.8 = 0.2 s.
  kxd_bench::Report((after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                    (after.ru_utime.tv_usec - before.ru_utime.tv_usec) * 1e-6);
  kxd_bench::Report((after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                    (after.ru_stime.tv_usec - before.ru_stime.tv_usec) * 1e-6);
  // This skips destructors and exit handlers, and standard streams need not be flushed, so the
  // values must have left the process by the time Report returns.
  std::_Exit(0);  // the document dies with the process
}

// Child: load untimed, one timed save.
int ChildSave(int s, const std::string& utf8, const std::string& out) {
  // The UTF-8 path fills both places because LoaderOfSave never returns 1, the one contender that
  // reads the second path.
  Loaded l = Load(LoaderOfSave(s), utf8, utf8);
  const double t0 = kxd_bench::Now();
  Save(s, l, out);
  kxd_bench::Report(kxd_bench::Now() - t0);
  std::_Exit(0);
}

// Child: every load contender in this one process, `rounds` rounds, the order turning each
// round; reports the seconds of round r, contender c at r * contenders + c.
int ChildInProcessLoads(int rounds, const std::string& utf8, const std::string& utf16) {
  const int n = static_cast<int>(std::size(kLoadContenders));
  std::vector<double> seconds(static_cast<std::size_t>(rounds * n));
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < n; ++k) {
      // Round r starts with contender r modulo n, so no contender keeps a fixed place. With five,
      // round 1 runs 1, 2, 3, 4, 0, and contender 0, though last, is stored in slot 5.
      const int c = (k + r) % n;
      const double t0 = kxd_bench::Now();
      Loaded l = Load(c, utf8, utf16);
      seconds[static_cast<std::size_t>(r * n + c)] = kxd_bench::Now() - t0;
      // Freed after the clock is read, and before the next load, so that memory does not pile up
      // over the rounds.
      l.Free();
    }
  }
  for (double s : seconds) kxd_bench::Report(s);
  return 0;
}

int ChildInProcessSaves(int rounds, const std::string& utf8, const std::string& out) {
  const int n = static_cast<int>(std::size(kSaveContenders));
  // The three documents are loaded once, untimed, and stay in memory together for all rounds, so a
  // save here runs beside the trees of the other libraries.
  Loaded ours = Load(0, utf8, utf8), lx = Load(4, utf8, utf8), tiny = Load(2, utf8, utf8);
  std::vector<double> seconds(static_cast<std::size_t>(rounds * n));
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < n; ++k) {
      const int s = (k + r) % n;
      Loaded& l = LoaderOfSave(s) == 0 ? ours : LoaderOfSave(s) == 4 ? lx : tiny;
      const double t0 = kxd_bench::Now();
      Save(s, l, out);
      seconds[static_cast<std::size_t>(r * n + s)] = kxd_bench::Now() - t0;
    }
  }
  for (double s : seconds) kxd_bench::Report(s);
  return 0;
}

// ---- memory as a host sees it: /proc/self of the child

// Resident and mapped bytes of this process, in MB.
double StatmMb(int field) {
  std::ifstream statm("/proc/self/statm");
  double pages[2] = {0, 0};
  statm >> pages[0] >> pages[1];
  return pages[field] * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}
double RssMb() { return StatmMb(1); }
double MappedMb() { return StatmMb(0); }
long MappingCount() {
  std::ifstream maps("/proc/self/maps");
  long n = 0;
  for (std::string line; std::getline(maps, line);) ++n;
  return n;
}

// Child: one load of `path` and its free; RSS after the load, right after the free and 10 s
// later.
int ChildRssAfterFree(const std::string& path) {
  kxd_bench::Report(RssMb());
  CXmlDocument* doc = new CXmlDocument();
  if (!doc->LoadFile(platform::FromUtf8(path).c_str(), 2)) std::exit(3);
  kxd_bench::Report(RssMb());
  delete doc;
  kxd_bench::Report(RssMb());
  sleep(10);
  kxd_bench::Report(RssMb());
  return 0;
}

// Child: 8 threads each load `path` and free it, then wait until all have; RSS while they
// all still live.
int ChildThreads(const std::string& path) {
  constexpr int kThreads = 8;
  kxd_bench::Report(RssMb());
  std::mutex m;
  std::condition_variable cv;
  int freed = 0;
  bool done = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      {
        CXmlDocument doc;
        if (!doc.LoadFile(platform::FromUtf8(path).c_str(), 2)) std::exit(3);
      }
      std::unique_lock<std::mutex> lock(m);
      ++freed;
      cv.notify_all();
      cv.wait(lock, [&] { return done; });
    });
  }
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return freed == kThreads; });
    kxd_bench::Report(RssMb());
    done = true;
    cv.notify_all();
  }
  for (std::thread& t : threads) t.join();
  kxd_bench::Report(RssMb());
  return 0;
}

// Child: 10,000 live documents each loaded from a file of about 1 KB; address space and
// mappings they add, then the same after every second one is freed.
int ChildSmallDocuments(const std::string& dir) {
  constexpr int kDocuments = 10000;
  constexpr int kFiles = 16;
  std::vector<std::wstring> paths;
  double bytes = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string text = MakeSmallDocument(i);
    bytes += static_cast<double>(text.size());
    const std::string path = dir + "/small" + std::to_string(i) + ".xml";
    std::ofstream(path, std::ios::binary) << text;
    paths.push_back(platform::FromUtf8(path));
  }
  // One document first, so that what a thread keeps for its loads is not counted.
  {
    CXmlDocument warm;
    warm.LoadFile(paths[0].c_str(), 2);
  }
  const double mapped0 = MappedMb();
  const long maps0 = MappingCount();
  std::vector<CXmlDocument*> docs;
  for (int i = 0; i < kDocuments; ++i) {
    docs.push_back(new CXmlDocument());
    if (!docs.back()->LoadFile(paths[static_cast<std::size_t>(i % kFiles)].c_str(), 2)) {
      std::exit(3);
    }
  }
  kxd_bench::Report(bytes / kFiles);
  kxd_bench::Report(MappedMb() - mapped0);
  kxd_bench::Report(static_cast<double>(MappingCount() - maps0));
  for (int i = 0; i < kDocuments; i += 2) {
    delete docs[static_cast<std::size_t>(i)];
    docs[static_cast<std::size_t>(i)] = nullptr;
  }
  kxd_bench::Report(MappedMb() - mapped0);
  kxd_bench::Report(static_cast<double>(MappingCount() - maps0));
  for (CXmlDocument* d : docs) delete d;
  return 0;
}

// Child: `rounds` loads of each path in this one process, interleaved.
int ChildInProcessOurs(int rounds, const std::vector<std::string>& paths) {
  std::vector<double> seconds;
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& path : paths) {
      const double t0 = kxd_bench::Now();
      {
        CXmlDocument doc;
        if (!doc.LoadFile(platform::FromUtf8(path).c_str(), 2)) std::exit(3);
      }
      seconds.push_back(kxd_bench::Now() - t0);
    }
  }
  for (double s : seconds) kxd_bench::Report(s);
  return 0;
}

// Child: writes one document in both encodings and reports its sizes and shape.
int ChildGenerate(const std::string& key, const std::string& utf8_path,
                  const std::string& utf16_path) {
  const std::string utf8 = key == "project"      ? MakeProjectDocument()
                           : key == "flood"      ? MakeFloodDocument(true)
                           : key == "flood-twin" ? MakeFloodDocument(false)
                                                 : MakeComponentsDocument();
  const std::string utf16 = ToUtf16File(utf8);
  std::ofstream(utf8_path, std::ios::binary) << utf8;
  std::ofstream(utf16_path, std::ios::binary) << utf16;
  const Shape shape = ShapeOf(utf8_path, platform::FromUtf8(utf8).size());
  for (double v : {static_cast<double>(utf8.size()), static_cast<double>(utf16.size()),
                   static_cast<double>(shape.elements), static_cast<double>(shape.attributes),
                   static_cast<double>(shape.names), static_cast<double>(shape.depth),
                   static_cast<double>(shape.characters)}) {
    kxd_bench::Report(v);
  }
  return 0;
}

// ---- the parent

struct File {
  std::string key;
  std::string utf8_path;
  std::string utf16_path;
  // Millions of bytes, not binary megabytes.
  double mb = 0;
  double mb16 = 0;
  Shape shape;
};

// The format must hold exactly two floating-point conversions. Text beyond 63 characters is cut
// off.
std::string Fmt(const char* format, double a, double b) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// "min / median" of a list.
std::string MinMed(const std::vector<double>& v, const char* format = "%.3f / %.3f") {
  const kxd_bench::Summary s = kxd_bench::Summarize(v);
  return Fmt(format, s.min, s.median);
}

// Per-round ratios a[r] / b[r].
std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
  // Dividing within a round compares runs made close together in time, so a slow spell of the
  // machine tends to hit both sides. Surplus values of the longer list are left out.
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
  return r;
}

// A target on per-round ratios, judged on their median; min and max show the spread.
void PrintTarget(const char* what, const std::vector<double>& ratio, double target, bool above) {
  // The list must not be empty, since the maximum is dereferenced. For ratios of 1.4, 1.6 and 1.7
  // with a target of at least 1.5, the median 1.6 meets it although one round fell short. A miss
  // is only printed and does not alter the exit status.
  const kxd_bench::Summary s = kxd_bench::Summarize(ratio);
  const double max = *std::max_element(ratio.begin(), ratio.end());
  const bool met = above ? s.median >= target : s.median <= target;
  std::printf("  %-52s min %.2f  median %.2f  max %.2f  (median %s %.2f: %s)\n", what, s.min,
              s.median, max, above ? ">=" : "<=", target, met ? "met" : "MISSED");
}

void RunFile(const File& f, int rounds, const std::string& dir) {
  std::printf(
      "\n=== %s: %.1f MB UTF-8 / %.1f MB UTF-16LE, %ld elements, %ld attributes (%zu distinct "
      "names), depth %d, %zu characters ===\n",
      f.key.c_str(), f.mb, f.mb16, f.shape.elements, f.shape.attributes, f.shape.names,
      f.shape.depth, f.shape.characters);

  // Loads, fresh processes.
  std::vector<kxd_bench::Contender> contenders;
  const int nl = static_cast<int>(std::size(kLoadContenders));
  for (int c = 0; c < nl; ++c) {
    contenders.push_back(
        {kLoadContenders[c], {"load", std::to_string(c), f.utf8_path, f.utf16_path}});
  }
  // This extra entry lands at index nl and shows how much of the peak memory belongs to the
  // program itself before any document is loaded.
  contenders.push_back({"(empty child: the program alone)", {"idle"}});
  const std::vector<kxd_bench::Rounds> fresh = kxd_bench::RunInterleaved(contenders, rounds);

  // Loads, one process.
  const kxd_bench::ProcessResult one =
      kxd_bench::RunFresh({"inprocess-loads", std::to_string(rounds), f.utf8_path, f.utf16_path});
  std::vector<std::vector<double>> in(static_cast<std::size_t>(nl));
  for (int r = 0; r < rounds; ++r) {
    for (int c = 0; c < nl; ++c) {
      // Undoes the flat layout of the child: with five contenders, round 2 of contender 3 is value
      // 13.
      in[static_cast<std::size_t>(c)].push_back(one.values[static_cast<std::size_t>(r * nl + c)]);
    }
  }

  std::printf(
      "\nLOAD (seconds min / median over %d interleaved rounds; MB/s of the median on the "
      "UTF-8 size)\n",
      rounds);
  std::printf("%-34s %17s %7s %17s %15s %9s %13s\n", "contender", "fresh process", "MB/s",
              "in one process", "peak RSS MB", "faults", "user / sys s");
  // The bound is inclusive to reach the empty child, which gets a row with memory only, as it has
  // no load time to show.
  for (int c = 0; c <= nl; ++c) {
    const kxd_bench::Rounds& r = fresh[static_cast<std::size_t>(c)];
    if (c == nl) {
      std::printf("%-34s %17s %7s %17s %15s\n", r.name.c_str(), "", "", "",
                  MinMed(kxd_bench::PeakRss(r), "%.0f / %.0f").c_str());
      continue;
    }
    const std::vector<double> t = kxd_bench::Figure(r, 0);
    // The UTF-16LE row is divided by the UTF-8 size as well, so equal speeds mean equal time for
    // the same text. A 52 MB file in a median of 0.5 s shows as 104 MB/s.
    std::printf("%-34s %17s %7.0f %17s %15s %9.0f %13s\n", r.name.c_str(), MinMed(t).c_str(),
                f.mb / kxd_bench::Summarize(t).median,
                MinMed(in[static_cast<std::size_t>(c)]).c_str(),
                MinMed(kxd_bench::PeakRss(r), "%.0f / %.0f").c_str(),
                kxd_bench::Summarize(kxd_bench::Figure(r, 1)).median,
                Fmt("%.2f / %.2f", kxd_bench::Summarize(kxd_bench::Figure(r, 2)).median,
                    kxd_bench::Summarize(kxd_bench::Figure(r, 3)).median)
                    .c_str());
  }
  // Figure 0 is the first value each child reports, its seconds; the indexes into `fresh` follow
  // kLoadContenders.
  const std::vector<double> ours = kxd_bench::Figure(fresh[0], 0);
  const std::vector<double> ours16 = kxd_bench::Figure(fresh[1], 0);
  const std::vector<double> tiny = kxd_bench::Figure(fresh[2], 0);
  const std::vector<double> rapid = kxd_bench::Figure(fresh[3], 0);
  std::printf("targets, per round (fresh processes):\n");
  PrintTarget("tinyxml2 time / ours LoadFile UTF-8", Ratios(tiny, ours), 1.5, true);
  PrintTarget("ours LoadFile UTF-8 time / RapidXML (copy counted)", Ratios(ours, rapid), 1.3,
              false);
  PrintTarget("ours UTF-16LE time / ours UTF-8 (same characters)", Ratios(ours16, ours), 1.0,
              false);
  PrintTarget("tinyxml2 peak RSS / ours LoadFile UTF-8 peak RSS",
              Ratios(kxd_bench::PeakRss(fresh[2]), kxd_bench::PeakRss(fresh[0])), 1.0, true);
  std::printf("targets, per round (one process):\n");
  // The same three time targets on the figures of the long-lived process. Memory is left out here,
  // because one process has a single peak for all contenders.
  PrintTarget("tinyxml2 time / ours LoadFile UTF-8", Ratios(in[2], in[0]), 1.5, true);
  PrintTarget("ours LoadFile UTF-8 time / RapidXML (copy counted)", Ratios(in[0], in[3]), 1.3,
              false);
  PrintTarget("ours UTF-16LE time / ours UTF-8 (same characters)", Ratios(in[1], in[0]), 1.0,
              false);

  // Saves.
  const int ns = static_cast<int>(std::size(kSaveContenders));
  // Every save goes to this one path, so each overwrites the file of the one before.
  const std::string out = dir + "/out.xml";
  std::vector<kxd_bench::Contender> savers;
  for (int s = 0; s < ns; ++s) {
    savers.push_back({kSaveContenders[s], {"save", std::to_string(s), f.utf8_path, out}});
  }
  const std::vector<kxd_bench::Rounds> fresh_saves = kxd_bench::RunInterleaved(savers, rounds);
  const kxd_bench::ProcessResult one_saves =
      kxd_bench::RunFresh({"inprocess-saves", std::to_string(rounds), f.utf8_path, out});
  std::vector<std::vector<double>> in_saves(static_cast<std::size_t>(ns));
  for (int r = 0; r < rounds; ++r) {
    for (int s = 0; s < ns; ++s) {
      in_saves[static_cast<std::size_t>(s)].push_back(
          one_saves.values[static_cast<std::size_t>(r * ns + s)]);
    }
  }
  std::printf("\nSAVE of the loaded UTF-8 file (seconds min / median)\n");
  std::printf("%-34s %17s %17s\n", "contender", "fresh process", "in one process");
  for (int s = 0; s < ns; ++s) {
    std::printf("%-34s %17s %17s\n", kSaveContenders[s],
                MinMed(kxd_bench::Figure(fresh_saves[static_cast<std::size_t>(s)], 0)).c_str(),
                MinMed(in_saves[static_cast<std::size_t>(s)]).c_str());
  }
  std::printf("targets, per round: peer time / ours in the same encoding (fresh; one process)\n");
  // Pairs each peer with our save in the same encoding, both as positions in kSaveContenders. Our
  // UTF-8 save appears twice, against libxml2 and against tinyxml2.
  const struct {
    const char* what;
    int peer;
    int ours;
  } kPairs[] = {{"libxml2 UTF-16 / ours type 0", 3, 0},
                {"libxml2 UTF-8 / ours type 2", 4, 1},
                {"libxml2 GBK / ours type 3", 5, 2},
                {"tinyxml2 UTF-8 / ours type 2", 6, 1}};
  for (const auto& p : kPairs) {
    PrintTarget((std::string(p.what) + " (fresh)").c_str(),
                Ratios(kxd_bench::Figure(fresh_saves[static_cast<std::size_t>(p.peer)], 0),
                       kxd_bench::Figure(fresh_saves[static_cast<std::size_t>(p.ours)], 0)),
                1.0, true);
    PrintTarget((std::string(p.what) + " (one process)").c_str(),
                Ratios(in_saves[static_cast<std::size_t>(p.peer)],
                       in_saves[static_cast<std::size_t>(p.ours)]),
                1.0, true);
  }
}

// The hash-flood file against its ordinary twin: ours loads both, each in fresh processes
// and in one process; RapidXML on both for scale.
void RunFlood(const File& crafted, const File& twin, int rounds) {
  std::printf(
      "\n=== hash flood: %.1f MB, %ld elements: 41 rounds of 16,384 names crafted to collide in "
      "an unkeyed FNV-1a table, against its twin of random names ===\n",
      crafted.mb, crafted.shape.elements);
  (void)twin.shape;
  const std::vector<kxd_bench::Contender> contenders = {
      {"ours LoadFile UTF-8, crafted", {"load", "0", crafted.utf8_path, crafted.utf16_path}},
      {"ours LoadFile UTF-8, twin", {"load", "0", twin.utf8_path, twin.utf16_path}},
      {"ours LoadFile UTF-16LE, crafted", {"load", "1", crafted.utf8_path, crafted.utf16_path}},
      {"ours LoadFile UTF-16LE, twin", {"load", "1", twin.utf8_path, twin.utf16_path}},
      {"RapidXML read+parse, crafted", {"load", "3", crafted.utf8_path, crafted.utf16_path}},
      {"RapidXML read+parse, twin", {"load", "3", twin.utf8_path, twin.utf16_path}},
  };
  const std::vector<kxd_bench::Rounds> fresh = kxd_bench::RunInterleaved(contenders, rounds);
  const kxd_bench::ProcessResult one = kxd_bench::RunFresh(
      {"inprocess-ours", std::to_string(rounds), crafted.utf8_path, twin.utf8_path});
  std::vector<double> in_crafted, in_twin;
  for (int r = 0; r < rounds; ++r) {
    in_crafted.push_back(one.values[static_cast<std::size_t>(2 * r)]);
    in_twin.push_back(one.values[static_cast<std::size_t>(2 * r + 1)]);
  }
  std::printf("%-34s %17s %15s\n", "contender", "fresh process", "peak RSS MB");
  for (const kxd_bench::Rounds& r : fresh) {
    std::printf("%-34s %17s %15s\n", r.name.c_str(), MinMed(kxd_bench::Figure(r, 0)).c_str(),
                MinMed(kxd_bench::PeakRss(r), "%.0f / %.0f").c_str());
  }
  std::printf("  in one process: crafted %s, twin %s\n", MinMed(in_crafted).c_str(),
              MinMed(in_twin).c_str());
  std::printf("targets, per round:\n");
  PrintTarget("ours UTF-8 crafted / twin (fresh)",
              Ratios(kxd_bench::Figure(fresh[0], 0), kxd_bench::Figure(fresh[1], 0)), 3.0, false);
  PrintTarget("ours UTF-16LE crafted / twin (fresh)",
              Ratios(kxd_bench::Figure(fresh[2], 0), kxd_bench::Figure(fresh[3], 0)), 3.0, false);
  PrintTarget("ours UTF-8 crafted / twin (one process)", Ratios(in_crafted, in_twin), 3.0, false);
}

// Memory given back: RSS around a load and its free, 8 threads that each loaded and freed a
// document, and 10,000 live small documents.
void RunMemory(const File& f, int rounds, const std::string& dir) {
  std::printf("\n=== memory: the %s file (%.1f MB), each figure from a fresh process ===\n",
              f.key.c_str(), f.mb);
  std::vector<double> before, loaded, freed, idle;
  for (int r = 0; r < std::min(rounds, 3); ++r) {
    const kxd_bench::ProcessResult p =
        kxd_bench::RunFresh({"rss-after-free", "0", f.utf8_path, ""});
    before.push_back(p.values[0]);
    loaded.push_back(p.values[1]);
    freed.push_back(p.values[2]);
    idle.push_back(p.values[3]);
  }
  std::printf(
      "RSS MB (min / median): before the load %s, loaded %s, right after the free %s, "
      "10 s later %s\n",
      MinMed(before, "%.0f / %.0f").c_str(), MinMed(loaded, "%.0f / %.0f").c_str(),
      MinMed(freed, "%.0f / %.0f").c_str(), MinMed(idle, "%.0f / %.0f").c_str());
  const double kept = kxd_bench::Summarize(freed).median - kxd_bench::Summarize(before).median;
  std::printf("  kept after the free: %.0f MB (target <= 64: %s)\n", kept,
              kept <= 64 ? "met" : "MISSED");

  const kxd_bench::ProcessResult t = kxd_bench::RunFresh({"threads", "0", f.utf8_path, ""});
  const double threads_kept = t.values[1] - t.values[0];
  std::printf(
      "8 threads, each loaded and freed one: RSS %.0f MB with all 8 alive (%.0f MB "
      "above the start; target <= 8 x 64: %s), %.0f MB after they ended; peak %.0f MB\n",
      t.values[1], threads_kept, threads_kept <= 8 * 64 ? "met" : "MISSED", t.values[2],
      t.peak_rss_mb);

  const kxd_bench::ProcessResult m = kxd_bench::RunFresh({"small-docs", "0", dir, ""});
  std::printf(
      "10,000 live documents of %.0f bytes each: +%.0f MB of address space (target <= "
      "100: %s), +%.0f mappings (target <= 1000: %s); every second one freed: +%.0f MB, "
      "+%.0f mappings (target <= 1000: %s)\n",
      m.values[0], m.values[1], m.values[1] <= 100 ? "met" : "MISSED", m.values[2],
      m.values[2] <= 1000 ? "met" : "MISSED", m.values[3], m.values[4],
      m.values[4] <= 1000 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> child = kxd_bench::ChildMode(argc, argv);
  if (!child.empty()) {
    xmlInitParser();
    const std::string& what = child[0];
    if (what == "idle") {
      kxd_bench::Report(0);
      return 0;
    }
    if (child.size() < 4) return 1;
    const int which = std::atoi(child[1].c_str());
    if (what == "generate") return ChildGenerate(child[1], child[2], child[3]);
    if (what == "load") return ChildLoad(which, child[2], child[3]);
    if (what == "save") return ChildSave(which, child[2], child[3]);
    if (what == "inprocess-loads") return ChildInProcessLoads(which, child[2], child[3]);
    if (what == "inprocess-saves") return ChildInProcessSaves(which, child[2], child[3]);
    if (what == "inprocess-ours") return ChildInProcessOurs(which, {child[2], child[3]});
    if (what == "rss-after-free") return ChildRssAfterFree(child[2]);
    if (what == "threads") return ChildThreads(child[2]);
    if (what == "small-docs") return ChildSmallDocuments(child[2]);
    return 1;
  }

  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string only = argc > 2 ? argv[2] : "";
  char pattern[] = "/tmp/kxd_bench_xml_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;

  // The files are made in a child, so that this process stays small: a child's peak RSS
  // starts from what its parent holds when it forks.
  // Sections: project, components, memory (of the project file), flood.
  auto wanted = [&](const std::string& key) { return only.empty() || only == key; };
  std::vector<File> files;
  for (const char* key : {"project", "components", "flood", "flood-twin"}) {
    const std::string k = key;
    const bool need = k == "project"      ? wanted("project") || wanted("memory")
                      : k == "components" ? wanted("components")
                                          : wanted("flood");
    if (!need) continue;
    File f;
    f.key = key;
    f.utf8_path = dir + "/" + key + "_utf8.xml";
    f.utf16_path = dir + "/" + key + "_utf16.xml";
    const kxd_bench::ProcessResult made =
        kxd_bench::RunFresh({"generate", key, f.utf8_path, f.utf16_path});
    f.mb = made.values[0] / 1e6;
    f.mb16 = made.values[1] / 1e6;
    f.shape.elements = static_cast<long>(made.values[2]);
    f.shape.attributes = static_cast<long>(made.values[3]);
    f.shape.names = static_cast<std::size_t>(made.values[4]);
    f.shape.depth = static_cast<int>(made.values[5]);
    f.shape.characters = static_cast<std::size_t>(made.values[6]);
    files.push_back(f);
  }
  std::printf("bench_xml: %d rounds; machine load: ", rounds);
  std::fflush(stdout);
  if (std::system("cat /proc/loadavg") != 0) std::printf("\n");
  for (const File& f : files) {
    if ((f.key == "project" && wanted("project")) || f.key == "components") {
      RunFile(f, rounds, dir);
    }
  }
  for (const File& f : files) {
    if (f.key == "project" && wanted("memory")) RunMemory(f, rounds, dir);
  }
  if (wanted("flood")) {
    const File* crafted = nullptr;
    const File* twin = nullptr;
    for (const File& f : files) {
      if (f.key == "flood") crafted = &f;
      if (f.key == "flood-twin") twin = &f;
    }
    RunFlood(*crafted, *twin, rounds);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
