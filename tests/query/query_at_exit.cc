// Queries that host objects run from their destructors at thread end and at process exit: a
// global, and thread-locals made before their thread's first query, on the main thread and on
// a second thread. Built twice, against the internal static library and against the shared
// library; each run exits with 0 only when every destructor ran its queries and each answered
// as it does in the middle of the program.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data_access/node.h"
#include "query/node_reader.h"
#include "query/node_seeker.h"

namespace {

using Qarnel::DataAccess::Node;
using Qarnel::DataAccess::NodeSeeker;

// Four of the seven nodes carry code=1.
std::unique_ptr<Node> MakeTree() {
  auto root = std::make_unique<Node>();
  for (int i = 0; i < 3; ++i) {
    Node* child = new Node();
    child->attribute(L"nodeType", L"Unit");
    child->attribute(L"code", std::to_wstring(i % 2));
    root->appendChild(child);
    Node* grandchild = new Node();
    grandchild->attribute(L"nodeType", L"Param");
    grandchild->attribute(L"code", L"1");
    child->appendChild(grandchild);
  }
  return root;
}

constexpr size_t kExpected = 4;
std::atomic<int> g_answered{0};

[[noreturn]] void Fail(const char* where, const char* what, size_t got) {
  std::fprintf(stderr, "%s: %s found %zu nodes, not %zu\n", where, what, got, kExpected);
  std::fflush(stderr);
  std::_Exit(1);
}

// Runs one query of each kind; exits the process with 1 when one answers otherwise.
void RunQueries(const char* where, Node* tree) {
  const size_t seeker = NodeSeeker(tree).descendants().attribute(L"code", L"1").results().size();
  if (seeker != kExpected) Fail(where, "NodeSeeker", seeker);
  std::vector<Node*> out;
  Qarnel::DataAccess::nodesFromPath(L"//*[@code='1']", tree, out);
  if (out.size() != kExpected) Fail(where, "nodesFromPath", out.size());
  ++g_answered;
}

struct QueriesOnDestruction {
  explicit QueriesOnDestruction(const char* w) : where(w), tree(MakeTree()) {}
  ~QueriesOnDestruction() { RunQueries(where, tree.get()); }
  const char* where;
  std::unique_ptr<Node> tree;
};

// Destroyed last of all: checks that every other destructor ran its queries.
struct FinalCheck {
  ~FinalCheck() {
    const int others = g_answered.load();
    if (others != 3) {
      std::fprintf(stderr, "%d of 3 destructors ran their queries before the last one\n", others);
      std::fflush(stderr);
      std::_Exit(1);
    }
    std::printf("every query at thread end and at exit answered\n");
    std::fflush(stdout);
  }
} g_final_check;

QueriesOnDestruction g_global("global");

QueriesOnDestruction& ThreadObject(const char* where) {
  thread_local QueriesOnDestruction object(where);
  return object;
}

// Makes the thread's host object, then runs the thread's first queries.
void ThreadBody(const char* where) {
  QueriesOnDestruction& object = ThreadObject(where);
  RunQueries("before the end", object.tree.get());
  --g_answered;
}

}  // namespace

int main() {
  std::thread worker(ThreadBody, "thread_local of a second thread");
  worker.join();
  ThreadBody("thread_local of the main thread");
  RunQueries("in main", g_global.tree.get());
  --g_answered;
  return 0;
}
