// The data model at scale: a tree of about a million nodes with five attributes each is built
// in memory, saved and loaded as a node file, deep-copied with copyNode, and compared with
// Boost.Serialization's own binary archive (object tracking on) over an equivalent plain tree.
// Prints one table; every figure is the best of several runs, each in a fresh process.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/unordered_map.hpp>
#include <boost/serialization/vector.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "data_access/file_serialization.h"
#include "data_access/node.h"

namespace {

using Qarnel::DataAccess::Node;
namespace fs = std::filesystem;

constexpr int kFanout = 100;  // root, 100 children, 100 each, 100 each: 1,010,101 nodes
constexpr int kLevels = 3;
constexpr int kAttributes = 5;
constexpr int kNames = 50;
constexpr int kRepeatedValues = 500;

// The same tree for both libraries: per node, five name numbers and five value numbers.
struct Input {
  std::vector<std::wstring> names;
  std::vector<std::wstring> values;
  std::vector<std::uint32_t> nameOf;   // kAttributes per node
  std::vector<std::uint32_t> valueOf;  // kAttributes per node
  std::size_t nodes = 0;
};

Input MakeInput() {
  Input in;
  const wchar_t* stems[] = {L"nodeType",      L"name",     L"编号",   L"截面",  L"标高",
                            L"materialGrade", L"钢筋等级", L"length", L"width", L"备注"};
  for (int i = 0; i < kNames; ++i) in.names.push_back(stems[i % 10] + std::to_wstring(i / 10));
  const wchar_t* words[] = {L"C30",  L"HRB400",  L"KZ-",    L"框架梁", L"一层",
                            L"3600", L"Φ12@200", L"剪力墙", L"0.000",  L"板"};
  for (int i = 0; i < kRepeatedValues; ++i) {
    in.values.push_back(std::wstring(words[i % 10]) + std::to_wstring(i));
  }
  std::size_t nodes = 1;
  for (int l = 0, width = 1; l < kLevels; ++l) nodes += static_cast<std::size_t>(width *= kFanout);
  in.nodes = nodes;
  std::mt19937 rng(42);
  for (std::size_t n = 0; n < nodes; ++n) {
    const std::uint32_t first = rng() % kNames;
    for (int a = 0; a < kAttributes; ++a) {
      in.nameOf.push_back((first + 7 * a) % kNames);
      if (a == 1 && rng() % 2 == 0) {  // a unique text now and then: ids and names
        in.valueOf.push_back(static_cast<std::uint32_t>(in.values.size()));
        in.values.push_back(L"构件-" + std::to_wstring(n));
      } else {
        in.valueOf.push_back(rng() % kRepeatedValues);
      }
    }
  }
  return in;
}

// Visits the tree's nodes in creation order with their parent's number (-1 for the root).
template <typename Fn>
void ForEachNode(const Input& in, Fn fn) {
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
    level.swap(below);
  }
  (void)in;
}

std::unique_ptr<Node> BuildNodes(const Input& in) {
  std::vector<Node*> made(in.nodes);
  ForEachNode(in, [&](std::size_t n, std::size_t parent) {
    Node* node = new Node();
    for (int a = 0; a < kAttributes; ++a) {
      node->attribute(in.names[in.nameOf[n * kAttributes + a]],
                      in.values[in.valueOf[n * kAttributes + a]]);
    }
    if (parent != static_cast<std::size_t>(-1)) made[parent]->appendChild(node);
    made[n] = node;
  });
  return std::unique_ptr<Node>(made[0]);
}

// The plain tree that Boost archives on its own terms.
struct PlainNode {
  std::unordered_map<std::wstring, std::wstring> attributes;
  std::vector<PlainNode*> children;
  ~PlainNode() {
    for (PlainNode* c : children) delete c;
  }
  template <typename Archive>
  void serialize(Archive& ar, unsigned) {
    ar& attributes& children;
  }
};

std::unique_ptr<PlainNode> BuildPlain(const Input& in) {
  std::vector<PlainNode*> made(in.nodes);
  ForEachNode(in, [&](std::size_t n, std::size_t parent) {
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

std::size_t CountNodes(const Node& node) {
  std::size_t n = 1;
  for (unsigned i = 0; i < node.childCount(); ++i) n += CountNodes(*node.childAtIndex(i));
  return n;
}

std::size_t CountPlain(const PlainNode& node) {
  std::size_t n = 1;
  for (const PlainNode* c : node.children) n += CountPlain(*c);
  return n;
}

double Seconds(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum Phase { kBuild, kSave, kLoad, kCopy, kDelete, kPlainBuild, kBoostSave, kBoostLoad, kPhases };

struct Files {
  fs::path ours;
  fs::path theirs;
};

// One measurement in a process of its own (forked), so that every figure starts from the same
// fresh heap: what one step frees never speeds up or slows down the next. The state a step
// needs (the tree, the files) is made untimed first.
double MeasureInChild(Phase phase, const Input& in, const Files& files) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    close(fds[0]);
    FileSerialization io;
    double t = 0;
    switch (phase) {
      case kBuild: {
        std::unique_ptr<Node> tree;
        t = Seconds([&] { tree = BuildNodes(in); });
        break;
      }
      case kSave:
      case kCopy:
      case kDelete: {
        std::unique_ptr<Node> tree = BuildNodes(in);
        if (phase == kSave) t = Seconds([&] { io.StreamToFile(tree.get(), files.ours.wstring()); });
        if (phase == kDelete) t = Seconds([&] { tree.reset(); });
        if (phase == kCopy) {
          std::unique_ptr<Node> copy;
          t = Seconds([&] { copy.reset(tree->copyNode()); });
          if (CountNodes(*copy) != in.nodes) std::abort();
        }
        break;
      }
      case kLoad: {
        std::unique_ptr<Node> loaded;
        t = Seconds([&] { loaded.reset(io.StreamFromFlie(files.ours.wstring())); });
        if (CountNodes(*loaded) != in.nodes) std::abort();
        break;
      }
      case kPlainBuild: {
        std::unique_ptr<PlainNode> plain;
        t = Seconds([&] { plain = BuildPlain(in); });
        break;
      }
      case kBoostSave: {
        std::unique_ptr<PlainNode> plain = BuildPlain(in);
        t = Seconds([&] {
          std::ofstream os(files.theirs, std::ios::binary);
          boost::archive::binary_oarchive oa(os);
          const PlainNode* root = plain.get();
          oa << root;
        });
        break;
      }
      case kBoostLoad: {
        PlainNode* loaded = nullptr;
        t = Seconds([&] {
          std::ifstream is(files.theirs, std::ios::binary);
          boost::archive::binary_iarchive ia(is);
          ia >> loaded;
        });
        if (CountPlain(*loaded) != in.nodes) std::abort();
        break;
      }
      default:
        break;
    }
    if (write(fds[1], &t, sizeof t) != sizeof t) _exit(1);
    _exit(0);  // the trees are left to the end of the process
  }
  close(fds[1]);
  double t = -1;
  if (read(fds[0], &t, sizeof t) != sizeof t) t = -1;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (t < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_data_access: measurement %d failed\n", static_cast<int>(phase));
    std::exit(1);
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const Input in = MakeInput();
  const fs::path dir = fs::temp_directory_path();
  const Files files{dir / ("bench_data_access_" + std::to_string(getpid()) + ".kxd"),
                    dir / ("bench_data_access_" + std::to_string(getpid()) + ".boost")};

  // The saves come first: the loads read their files. Each figure is the best of `runs`
  // processes.
  const Phase order[] = {kBuild, kSave, kLoad, kCopy, kDelete, kPlainBuild, kBoostSave, kBoostLoad};
  double best[kPhases];
  for (Phase phase : order) {
    best[phase] = 1e300;
    for (int r = 0; r < runs; ++r)
      best[phase] = std::min(best[phase], MeasureInChild(phase, in, files));
  }

  const auto ourSize = fs::file_size(files.ours);
  const auto boostSize = fs::file_size(files.theirs);
  fs::remove(files.ours);
  fs::remove(files.theirs);

  const double build = best[kBuild], save = best[kSave], load = best[kLoad];
  const double boostSave = best[kBoostSave], boostLoad = best[kBoostLoad];
  std::printf(
      "data model: %zu nodes, %d attributes each (%d names, %d repeated values plus "
      "unique ones); each figure the best of %d fresh processes\n\n",
      in.nodes, kAttributes, kNames, kRepeatedValues, runs);
  std::printf("| step | time (s) | figure | target |\n|---|---|---|---|\n");
  std::printf("| build the Node tree in memory | %.3f | | |\n", build);
  std::printf("| save node file (StreamToFile) | %.3f | %.2fx faster than Boost | >= 1.5x |\n",
              save, boostSave / save);
  std::printf(
      "| load node file (StreamFromFlie) | %.3f | %.2fx the build; %.2fx faster than "
      "Boost | <= 1.5x; >= 1.5x |\n",
      load, load / build, boostLoad / load);
  std::printf("| copyNode of the whole tree | %.3f | %.2fx the build | |\n", best[kCopy],
              best[kCopy] / build);
  std::printf("| delete the tree | %.3f | | |\n", best[kDelete]);
  std::printf("| build the plain tree (Boost's side) | %.3f | | |\n", best[kPlainBuild]);
  std::printf("| Boost binary_oarchive save | %.3f | | |\n", boostSave);
  std::printf("| Boost binary_iarchive load | %.3f | | |\n", boostLoad);
  std::printf("| node file size | %.1f MB | %.2fx Boost's | <= 1x |\n", ourSize / 1e6,
              static_cast<double>(ourSize) / boostSize);
  std::printf("| Boost archive size | %.1f MB | | |\n", boostSize / 1e6);
  return 0;
}
