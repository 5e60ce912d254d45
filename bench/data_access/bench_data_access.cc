// The data model at scale, as a host meets it: a tree of about a million nodes with five
// attributes each is built in memory, saved as a node file and loaded back, deep-copied with
// copyNode and deleted; Boost.Serialization's binary archive (object tracking on) saves and
// loads an equivalent plain struct tree; two hostile files of about 1 MiB are refused. Every figure
// comes from a fresh process (see bench/common/fresh_process.h), the contenders interleaved round
// by round; the tables give the min and the median over the rounds, the memory a built or loaded
// tree adds per node, and each process's peak resident memory. Usage: bench_data_access [rounds
// [step,step...]]
#include <unistd.h>

#include <algorithm>
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/unordered_map.hpp>
#include <boost/serialization/vector.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/common/fresh_process.h"
#include "data_access/archiver.h"
#include "data_access/file_serialization.h"
#include "data_access/node.h"
#include "tests/data_access/archive_bytes.h"

namespace {

using Qarnel::DataAccess::Node;
namespace fs = std::filesystem;

constexpr int kFanout = 100;  // root, 100 children, 100 each, 100 each: 1,010,101 nodes
constexpr int kLevels = 3;
constexpr int kAttributes = 5;

// The two kinds of trees. "project": names of 5 to 9 characters from a vocabulary of 50,
// values from 500 repeated texts and a unique one on about every tenth attribute. "short":
// names and values of one to three characters (held inside the strings themselves).
struct Input {
  // Names and values are pools of distinct texts; the nodes refer to them by index, so both kinds
  // of tree are built from the same strings.
  std::vector<std::wstring> names;
  std::vector<std::wstring> values;
  // Attribute a of node n is at n * kAttributes + a in both index vectors: attribute 2 of node 3
  // is entry 17.
  std::vector<std::uint32_t> nameOf;   // kAttributes per node
  std::vector<std::uint32_t> valueOf;  // kAttributes per node
  std::size_t nodes = 0;
};

// The generator is deterministic, so every child that asks for a shape rebuilds the same input,
// and a tree loaded from a file written by another process can be checked against in.nodes. A
// shape other than "project" gives the short one.
Input MakeInput(const std::string& shape) {
  Input in;
  const bool project = shape == "project";
  const int names = project ? 50 : 26;
  const int repeated = project ? 500 : 100;
  const wchar_t* stems[] = {L"nodeType",      L"name",     L"编号",   L"截面",  L"标高",
                            L"materialGrade", L"钢筋等级", L"length", L"width", L"备注"};
  for (int i = 0; i < names; ++i) {
    // The stem cycles through the ten words and the number counts the cycles, so i = 10 gives
    // "nodeType1" and i = 11 "name1". In the short shape the 26 names are the letters a to z.
    in.names.push_back(project ? stems[i % 10] + std::to_wstring(i / 10)
                               : std::wstring(1, static_cast<wchar_t>(L'a' + i)));
  }
  const wchar_t* words[] = {L"C30",  L"HRB400",  L"KZ-",    L"框架梁", L"一层",
                            L"3600", L"Φ12@200", L"剪力墙", L"0.000",  L"板"};
  for (int i = 0; i < repeated; ++i) {
    // Appending i itself keeps the pool free of duplicates although the words repeat: i = 12 gives
    // "KZ-12" and i = 22 "KZ-22".
    in.values.push_back(project ? std::wstring(words[i % 10]) + std::to_wstring(i)
                                : std::to_wstring(i));
  }
  std::size_t nodes = 1;
  // The width is multiplied before it is added, so the sum runs 1 + 100 + 10,000 + 1,000,000.
  for (int l = 0, width = 1; l < kLevels; ++l) nodes += static_cast<std::size_t>(width *= kFanout);
  in.nodes = nodes;
  std::mt19937 rng(42);
  for (std::size_t n = 0; n < nodes; ++n) {
    const std::uint32_t first = rng() % names;
    for (int a = 0; a < kAttributes; ++a) {
      // Steps of 7 keep the five names of a node distinct, because 7, 14, 21 and 28 are not
      // multiples of 50 or 26. With 50 names and first = 48 the indexes are 48, 5, 12, 19 and 26.
      // A repeated name would leave a plain node with fewer attributes, since emplace ignores a
      // key it already has.
      in.nameOf.push_back((first + 7 * a) % names);
      // The random draw happens only for attribute 1 of a project node, so changing the order of
      // these conditions would change the whole sequence that follows and with it the generated
      // tree.
      if (project && a == 1 && rng() % 2 == 0) {  // ids and names: a text of their own
        // The index is taken before the push, when size() is still the position the new text will
        // get.
        in.valueOf.push_back(static_cast<std::uint32_t>(in.values.size()));
        in.values.push_back(L"构件-" + std::to_wstring(n));
      } else {
        in.valueOf.push_back(rng() % repeated);
      }
    }
  }
  return in;
}

// Visits the nodes in creation order with their parent's number (-1 for the root).
template <typename Fn>
void ForEachNode(Fn fn) {
  // Numbers are handed out level by level: the root is 0, its children are 1 to 100, and the
  // children of node 1 are 101 to 200. A parent is therefore always visited before its children,
  // which both builders need in order to find it in their table of made nodes.
  std::size_t next = 1;
  std::vector<std::size_t> level = {0}, below;
  fn(0, static_cast<std::size_t>(-1));
  for (int l = 0; l < kLevels; ++l) {
    below.clear();
    for (std::size_t parent : level) {
      for (int c = 0; c < kFanout; ++c) {
        fn(next, parent);
        below.push_back(next++);
      }
    }
    // The nodes just created become the parents of the next level; swapping lets the two vectors
    // reuse their storage.
    level.swap(below);
  }
}

// Builds top down, attaching each node to its parent as soon as its attributes are set. The table
// of made nodes exists to look up parents by number and goes away on return; the caller gets the
// root. Filling that table is part of the timed build, here and in BuildPlain alike.
std::unique_ptr<Node> BuildNodes(const Input& in) {
  std::vector<Node*> made(in.nodes);
  ForEachNode([&](std::size_t n, std::size_t parent) {
    Node* node = new Node();
    for (int a = 0; a < kAttributes; ++a) {
      node->attribute(in.names[in.nameOf[n * kAttributes + a]],
                      in.values[in.valueOf[n * kAttributes + a]]);
    }
    // The root arrives with the largest size_t as its parent, which must not be used as an index.
    if (parent != static_cast<std::size_t>(-1)) made[parent]->appendChild(node);
    made[n] = node;
  });
  return std::unique_ptr<Node>(made[0]);
}

// The plain tree that Boost archives on its own terms.
struct PlainNode {
  std::unordered_map<std::wstring, std::wstring> attributes;
  std::vector<PlainNode*> children;
  // A node owns its children, so deleting the root frees the whole tree. The recursion goes no
  // deeper than the tree, which is three levels below the root here.
  ~PlainNode() {
    for (PlainNode* c : children) delete c;
  }
  // One function serves both directions, because & writes to an output archive and reads from an
  // input one. The children go through the archive as pointers, so loading allocates them with
  // new, which fits the destructor above.
  template <typename Archive>
  void serialize(Archive& ar, unsigned) {
    ar& attributes& children;
  }
};

// Follows BuildNodes step by step, with the same visiting order and the same strings, so that the
// two build times and memory figures compare containers and not inputs.
std::unique_ptr<PlainNode> BuildPlain(const Input& in) {
  std::vector<PlainNode*> made(in.nodes);
  ForEachNode([&](std::size_t n, std::size_t parent) {
    auto* node = new PlainNode();
    for (int a = 0; a < kAttributes; ++a) {
      node->attributes.emplace(in.names[in.nameOf[n * kAttributes + a]],
                               in.values[in.valueOf[n * kAttributes + a]]);
    }
    if (parent != static_cast<std::size_t>(-1)) made[parent]->children.push_back(node);
    made[n] = node;
  });
  return std::unique_ptr<PlainNode>(made[0]);
}

// Walks with an explicit stack and leaves it to the callback to push a node's children, which lets
// one loop count both kinds of tree. The last child pushed is visited first, but the order does
// not affect the count.
template <typename T, typename Children>
std::size_t Count(const T& root, Children children) {
  std::size_t n = 0;
  std::vector<const T*> stack = {&root};
  while (!stack.empty()) {
    const T* t = stack.back();
    stack.pop_back();
    ++n;
    children(*t, stack);
  }
  return n;
}

std::size_t CountNodes(const Node& root) {
  return Count(root, [](const Node& n, std::vector<const Node*>& s) {
    for (unsigned i = 0; i < n.childCount(); ++i) s.push_back(n.childAtIndex(i));
  });
}

std::size_t CountPlain(const PlainNode& root) {
  return Count(root, [](const PlainNode& n, std::vector<const PlainNode*>& s) {
    for (const PlainNode* c : n.children) s.push_back(c);
  });
}

// A hostile node file of about 1 MiB: one long text that string references name again and
// again, each reference asking for a copy. "hostile-one": one node whose 49,152 attributes all
// name a text of 180,224 characters (8.8 G characters asked for). "hostile-many": 20,000
// nodes that each name a text of 250,000 characters once (5 G characters).
std::string HostileBytes(const std::string& what) {
  Qarnel::DataAccess::testing::Bytes b;
  const bool one = what == "hostile-one";
  const unsigned units = one ? 180224 : 250000;
  const unsigned names = one ? 49152 : 0;
  const unsigned nodes = one ? 0 : 20000;
  b.header().newNode(true).u32(names + 1).newWide("v").u32(0xFFFFFFFF).u32(units);
  for (unsigned i = 0; i < units; ++i) b.u16('x');
  for (unsigned i = 0; i < names; ++i) b.u32(0xFFFFFFFF).u32(1).u16(0x100 + i).u32(1);
  b.u32(nodes);
  for (unsigned i = 0; i < nodes; ++i) b.newNode(false).u32(1).u32(0).u32(1).u32(0);
  return b.str();
}

// Resident memory of this process now, in bytes.
double ResidentBytes() {
  long total = 0, resident = 0;
  // statm starts with the total size and the resident size, both counted in pages, so two numbers
  // are enough. A failed read aborts, and the parent then reports a failed child instead of a
  // wrong figure.
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr || std::fscanf(f, "%ld %ld", &total, &resident) != 2) std::abort();
  std::fclose(f);
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// In a child the exit status 1 makes RunFresh stop the whole benchmark, so figures already
// reported before a failed check never reach a table.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench_data_access: %s\n", what);
    std::exit(1);
  }
}

// One measurement in a fresh child: args are {what, shape, ours file, Boost file}. Reports the
// seconds of the measured step, then for builds and loads the bytes the tree added per node.
// The state a step needs (the input, a tree to save, copy or delete) is made untimed first.
int RunChild(const std::vector<std::string>& args) {
  const std::string& what = args.at(0);
  const Input in = MakeInput(args.at(1));
  const std::wstring ours = fs::path(args.at(2)).wstring();
  const fs::path theirs = args.at(3);
  FileSerialization io;
  const double before = ResidentBytes();
  auto perNode = [&] { return (ResidentBytes() - before) / static_cast<double>(in.nodes); };
  double start = 0;

  if (what == "prepare") {
    std::unique_ptr<Node> tree = BuildNodes(in);
    io.StreamToFile(tree.get(), ours);
    std::unique_ptr<PlainNode> plain = BuildPlain(in);
    std::ofstream os(theirs, std::ios::binary);
    boost::archive::binary_oarchive oa(os);
    const PlainNode* root = plain.get();
    oa << root;
    kxd_bench::Report(0);
  } else if (what == "build") {
    start = kxd_bench::Now();
    std::unique_ptr<Node> tree = BuildNodes(in);
    kxd_bench::Report(kxd_bench::Now() - start);
    kxd_bench::Report(perNode());
    tree.release();  // left to the end of the process, as every tree here
  } else if (what == "load") {
    start = kxd_bench::Now();
    std::unique_ptr<Node> tree(io.StreamFromFlie(ours));
    kxd_bench::Report(kxd_bench::Now() - start);
    kxd_bench::Report(perNode());
    Check(tree != nullptr && CountNodes(*tree) == in.nodes, "loaded tree is wrong");
    tree.release();
  } else if (what == "save" || what == "copy" || what == "delete") {
    std::unique_ptr<Node> tree = BuildNodes(in);
    start = kxd_bench::Now();
    if (what == "save") {
      io.StreamToFile(tree.get(), ours + L".saved");
    } else if (what == "copy") {
      std::unique_ptr<Node> copy(tree->copyNode());
      kxd_bench::Report(kxd_bench::Now() - start);
      Check(copy != nullptr && CountNodes(*copy) == in.nodes, "copy is wrong");
      copy.release();
    } else {
      tree.reset();
    }
    if (what != "copy") kxd_bench::Report(kxd_bench::Now() - start);
    tree.release();
  } else if (what == "hostile-one" || what == "hostile-many") {
    const std::string bytes = HostileBytes(what);
    const fs::path path = fs::path(args.at(2)).string() + "." + what;
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bool refused = false;
    start = kxd_bench::Now();
    try {
      delete io.StreamFromFlie(path.wstring());
    } catch (const std::runtime_error&) {
      refused = true;
    }
    kxd_bench::Report(kxd_bench::Now() - start);
    kxd_bench::Report(static_cast<double>(bytes.size()));
    fs::remove(path);
    Check(refused, "a hostile file loaded");
  } else if (what == "boost-build") {
    start = kxd_bench::Now();
    std::unique_ptr<PlainNode> plain = BuildPlain(in);
    kxd_bench::Report(kxd_bench::Now() - start);
    kxd_bench::Report(perNode());
    plain.release();
  } else if (what == "boost-save") {
    std::unique_ptr<PlainNode> plain = BuildPlain(in);
    start = kxd_bench::Now();
    {
      std::ofstream os(fs::path(theirs.string() + ".saved"), std::ios::binary);
      boost::archive::binary_oarchive oa(os);
      const PlainNode* root = plain.get();
      oa << root;
    }
    kxd_bench::Report(kxd_bench::Now() - start);
    plain.release();
  } else if (what == "boost-load") {
    PlainNode* loaded = nullptr;
    start = kxd_bench::Now();
    {
      std::ifstream is(theirs, std::ios::binary);
      boost::archive::binary_iarchive ia(is);
      ia >> loaded;
    }
    kxd_bench::Report(kxd_bench::Now() - start);
    kxd_bench::Report(perNode());
    Check(loaded != nullptr && CountPlain(*loaded) == in.nodes, "Boost's tree is wrong");
  } else {
    Check(false, "unknown measurement");
  }
  return 0;
}

// Keeps the first three fields of the file, the averages over 1, 5 and 15 minutes.
std::string LoadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string one, five, fifteen;
  f >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct Files {
  std::string ours;
  std::string theirs;
};

// The process id keeps two runs at the same time from sharing files. The children receive these
// paths as arguments, since their own ids would give other names. With /tmp and id 4321 the short
// shape gives /tmp/bench_data_access_4321_short.kxd.
Files FilesFor(const std::string& shape) {
  const std::string stem =
      (fs::temp_directory_path() / ("bench_data_access_" + std::to_string(getpid()) + "_" + shape))
          .string();
  return {stem + ".kxd", stem + ".boost"};
}

void RemoveFiles(const Files& f) {
  for (const std::string& p : {f.ours, f.theirs, f.ours + ".saved", f.theirs + ".saved"}) {
    // With an error code fs::remove does not throw on failure. The .saved files exist only if a
    // save step ran for that shape, and no contender saves the short one.
    std::error_code ignored;
    fs::remove(p, ignored);
  }
}

// The format must hold exactly one conversion for a double, as it is used once for each number.
// With "%.2f", a min of 1.2 and a median of 1.34 become "1.20 / 1.34".
std::string Cell(const kxd_bench::Summary& s, const char* format) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, s.min);
  std::string out = buffer;
  std::snprintf(buffer, sizeof buffer, format, s.median);
  return out + " / " + buffer;
}

// Divides min by min and median by median of the reported seconds, not round by round. If num has
// a min of 3.0 s and den 1.5 s, the first ratio is 2.0.
kxd_bench::Summary Ratio(const kxd_bench::Rounds& num, const kxd_bench::Rounds& den) {
  const auto n = kxd_bench::Summarize(kxd_bench::Figure(num, 0));
  const auto d = kxd_bench::Summarize(kxd_bench::Figure(den, 0));
  return {n.min / d.min, n.median / d.median};
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> child = kxd_bench::ChildMode(argc, argv);
  if (!child.empty()) return RunChild(child);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string loadBefore = LoadAverage();

  const Files project = FilesFor("project");
  const Files brief = FilesFor("short");
  auto args = [](const char* what, const char* shape, const Files& f) {
    return std::vector<std::string>{what, shape, f.ours, f.theirs};
  };
  kxd_bench::RunFresh(args("prepare", "project", project));
  kxd_bench::RunFresh(args("prepare", "short", brief));

  const std::vector<kxd_bench::Contender> contenders = {
      {"build", args("build", "project", project)},
      {"save", args("save", "project", project)},
      {"load", args("load", "project", project)},
      {"copy", args("copy", "project", project)},
      {"delete", args("delete", "project", project)},
      {"boost-build", args("boost-build", "project", project)},
      {"boost-save", args("boost-save", "project", project)},
      {"boost-load", args("boost-load", "project", project)},
      {"short-build", args("build", "short", brief)},
      {"short-load", args("load", "short", brief)},
      {"short-boost-build", args("boost-build", "short", brief)},
      {"short-boost-load", args("boost-load", "short", brief)},
      {"hostile-one", args("hostile-one", "short", brief)},
      {"hostile-many", args("hostile-many", "short", brief)},
  };
  if (argc > 2) {
    // Only the steps named, for profiling one of them: bench_data_access 5 load,boost-load
    const std::string only = std::string(",") + argv[2] + ",";
    std::vector<kxd_bench::Contender> chosen;
    for (const auto& c : contenders) {
      if (only.find("," + c.name + ",") != std::string::npos) chosen.push_back(c);
    }
    for (const auto& r : kxd_bench::RunInterleaved(chosen, rounds)) {
      const auto t = kxd_bench::Summarize(kxd_bench::Figure(r, 0));
      std::printf("%-18s %.3f / %.3f s\n", r.name.c_str(), t.min, t.median);
    }
    RemoveFiles(project);
    RemoveFiles(brief);
    return 0;
  }
  const std::vector<kxd_bench::Rounds> results = kxd_bench::RunInterleaved(contenders, rounds);
  auto get = [&](const std::string& name) -> const kxd_bench::Rounds& {
    for (const auto& r : results) {
      if (r.name == name) return r;
    }
    std::abort();
  };
  const auto ourSize = fs::file_size(project.ours);
  const auto boostSize = fs::file_size(project.theirs);
  RemoveFiles(project);
  RemoveFiles(brief);

  std::printf(
      "data model: %zu nodes, %d attributes each; %d interleaved rounds, each figure from a "
      "fresh process (default allocator); min / median\n"
      "load average before: %s, after: %s\n\n",
      static_cast<std::size_t>(1010101), kAttributes, rounds, loadBefore.c_str(),
      LoadAverage().c_str());

  std::printf(
      "project tree (names of 5-9 characters, 500 repeated values plus unique ones)\n\n"
      "| step | time (s) | peak RSS (MB) | figure (min / median) | target |\n"
      "|---|---|---|---|---|\n");
  auto row = [&](const char* label, const std::string& name, const std::string& figure,
                 const char* target) {
    const auto& r = get(name);
    std::printf("| %s | %s | %s | %s | %s |\n", label,
                Cell(kxd_bench::Summarize(kxd_bench::Figure(r, 0)), "%.3f").c_str(),
                Cell(kxd_bench::Summarize(kxd_bench::PeakRss(r)), "%.0f").c_str(), figure.c_str(),
                target);
  };
  auto times = [](const kxd_bench::Summary& s, const char* what) {
    return Cell(s, "%.2f") + "x " + what;
  };
  row("build the Node tree", "build", "", "");
  row("save node file (StreamToFile)", "save",
      times(Ratio(get("boost-save"), get("save")), "faster than Boost"), ">= 1.5x");
  row("load node file (StreamFromFlie)", "load",
      times(Ratio(get("boost-load"), get("load")), "faster than Boost"), ">= 1.5x");
  row("copyNode of the whole tree", "copy", times(Ratio(get("copy"), get("build")), "the build"),
      "<= 1.3x");
  row("delete the tree", "delete", "", "");
  row("build the plain tree (Boost's side)", "boost-build", "", "");
  row("Boost binary_oarchive save", "boost-save", "", "");
  row("Boost binary_iarchive load", "boost-load", "", "");
  std::printf("| node file size | %.1f MB | | %.2fx Boost's archive (%.1f MB) | |\n\n",
              static_cast<double>(ourSize) / 1e6,
              static_cast<double>(ourSize) / static_cast<double>(boostSize),
              static_cast<double>(boostSize) / 1e6);

  std::printf(
      "memory a tree adds, bytes per node (resident memory after minus before, min / median)\n\n"
      "| tree | ours built | ours loaded | Boost built | Boost loaded | target |\n"
      "|---|---|---|---|---|---|\n");
  auto bytes = [&](const std::string& name) {
    return Cell(kxd_bench::Summarize(kxd_bench::Figure(get(name), 1)), "%.0f");
  };
  std::printf("| 5 short attributes | %s | %s | %s | %s | <= 1,100 |\n",
              bytes("short-build").c_str(), bytes("short-load").c_str(),
              bytes("short-boost-build").c_str(), bytes("short-boost-load").c_str());
  std::printf("| project (names of 5-9 characters) | %s | %s | %s | %s | |\n\n",
              bytes("build").c_str(), bytes("load").c_str(), bytes("boost-build").c_str(),
              bytes("boost-load").c_str());

  std::printf(
      "hostile node files of about 1 MiB, refused by the load text bound (%.0f Mi characters, "
      "%.0f MiB of text)\n\n"
      "| file | size (MB) | time to refuse (s) | peak RSS (MB) | target |\n"
      "|---|---|---|---|---|\n",
      static_cast<double>(Qarnel::DataAccess::GetLoadTextBound()) / (1 << 20),
      static_cast<double>(Qarnel::DataAccess::GetLoadTextBound() * sizeof(wchar_t)) / (1 << 20));
  for (const char* name : {"hostile-one", "hostile-many"}) {
    const auto& r = get(name);
    std::printf("| %s | %.2f | %s | %s | <= the bound's text plus the file |\n",
                std::string(name) == "hostile-one"
                    ? "one node, 49,152 names of one 180,224-character text"
                    : "20,000 nodes naming one 250,000-character text",
                kxd_bench::Summarize(kxd_bench::Figure(r, 1)).min / 1e6,
                Cell(kxd_bench::Summarize(kxd_bench::Figure(r, 0)), "%.3f").c_str(),
                Cell(kxd_bench::Summarize(kxd_bench::PeakRss(r)), "%.0f").c_str());
  }
  return 0;
}
