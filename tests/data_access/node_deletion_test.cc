// Deleting node trees as host classes see it. The contract is the one plain recursion gives:
// `delete` destroys the node's whole subtree before it returns; destructors run node first, then
// its children first to last, each child's subtree whole before the next child; a node is a
// whole, living node while its children's destructors run, and its memory is never freed while
// its alive flag reads alive. Host destructors that delete trees of their own, read their
// ancestors or their siblings, or delete their own children rely on it at any depth.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data_access/node.h"
#include "stack_thread.h"

namespace Qarnel::DataAccess {
namespace {

// A host node that writes one line to a shared log when its destructor runs: its id and its
// child count, then what its `watch` function sees (the line stays in its place when `watch`
// deletes nodes that log too).
class Probe : public Node {
 public:
  Probe(std::vector<std::string>* log, std::string id) : log_(log), id_(std::move(id)) {}
  ~Probe() override {
    const std::size_t line = log_->size();
    log_->push_back(id_ + "(" + std::to_string(childCount()) + ")");
    if (watch) (*log_)[line] += " " + watch(this);
  }
  const std::string& id() const { return id_; }

  std::function<std::string(Probe*)> watch;

 private:
  std::vector<std::string>* log_;
  std::string id_;
};

std::string Alive(const std::weak_ptr<int>& flag) { return flag.expired() ? "gone" : "alive"; }

// Makes a Probe below `parent` (or a root when it is null).
Probe* Add(std::vector<std::string>& log, Probe* parent, const std::string& id) {
  auto* p = new Probe(&log, id);
  if (parent != nullptr) parent->appendChild(p);
  return p;
}

using Log = std::vector<std::string>;

TEST(NodeDeletionTest, HostNodeOwningASeparateTreeHearsFromItsParts) {
  // A host node owns a tree of its own through a unique_ptr; each part of that tree tells its
  // owner that it goes. The owner is deleted within the deletion of its own tree.
  struct Owner : Probe {
    using Probe::Probe;
    std::vector<std::string> heard;
    std::unique_ptr<Node> drawing;  // goes first, while `heard` still lives
  };
  struct Part : Probe {
    Part(Log* log, std::string name, Owner* owner)
        : Probe(log, std::move(name)), log(log), owner(owner), ownerAlive(owner->aliveFlag()) {}
    // As a host writes it: the owner owns the part, so it is there to hear from it.
    ~Part() override {
      owner->heard.push_back(id());
      log->push_back(id() + " tells the owner (" + Alive(ownerAlive) + "), heard " +
                     std::to_string(owner->heard.size()));
    }
    Log* log;
    Owner* owner;
    std::weak_ptr<int> ownerAlive;
  };
  Log log;
  Probe* root = Add(log, nullptr, "root");
  auto* owner = new Owner(&log, "owner");
  root->appendChild(owner);
  Add(log, owner, "owner.child");
  Add(log, root, "sibling");
  auto* p0 = new Part(&log, "p0", owner);
  owner->drawing.reset(p0);
  p0->appendChild(new Part(&log, "p1", owner));
  auto* p2 = new Part(&log, "p2", owner);
  p0->appendChild(p2);
  p2->appendChild(new Part(&log, "p3", owner));
  std::vector<std::weak_ptr<int>> flags = {root->aliveFlag(), owner->aliveFlag(), p0->aliveFlag(),
                                           p2->firstChild()->aliveFlag()};

  delete root;
  // The owner's members go before the Probe part of it logs, and its children after.
  const Log expected = {"root(2)",        "p0 tells the owner (alive), heard 1",
                        "p0(2)",          "p1 tells the owner (alive), heard 2",
                        "p1(0)",          "p2 tells the owner (alive), heard 3",
                        "p2(1)",          "p3 tells the owner (alive), heard 4",
                        "p3(0)",          "owner(1)",
                        "owner.child(0)", "sibling(0)"};
  EXPECT_EQ(log, expected);
  for (const auto& f : flags) EXPECT_TRUE(f.expired());
}

TEST(NodeDeletionTest, DestructorsReadLivingAncestorsAndSiblings) {
  // Below the root, each node reads its ancestors through raw pointers while their flags read
  // alive, and the first of two siblings reads nextSibling()->parent()->childCount().
  Log log;
  Probe* root = Add(log, nullptr, "r");
  Probe* a = Add(log, root, "a");
  Probe* b = Add(log, a, "b");
  Probe* x = Add(log, b, "x");
  Probe* y = Add(log, b, "y");
  Add(log, root, "z");
  for (Node* n : {static_cast<Node*>(a), static_cast<Node*>(b)}) n->attribute(L"name", L"n");
  // An ancestor as its descendants keep it: a name, a raw pointer and its flag. While the
  // ancestor's destructor runs its dynamic type is Node, so only Node is called.
  struct Watched {
    std::string name;
    Node* node;
    std::weak_ptr<int> flag;
  };
  auto readAncestors = [](std::vector<Watched> ancestors) {
    return [ancestors](Probe*) {
      std::string out;
      for (const auto& w : ancestors) {
        out += w.name + ":";
        // Read only while the flag says the ancestor lives.
        out += w.flag.expired() ? "gone"
                                : std::to_string(w.node->childCount()) + "," +
                                      std::to_string(w.node->attribute(L"name").size());
        out += " ";
      }
      return out;
    };
  };
  b->watch = readAncestors({{"a", a, a->aliveFlag()}});
  x->watch = [ancestors = readAncestors({{"a", a, a->aliveFlag()}, {"b", b, b->aliveFlag()}})](
                 Probe* self) {
    return ancestors(self) +
           "next.parent:" + std::to_string(self->nextSibling()->parent()->childCount());
  };
  y->watch = readAncestors({{"a", a, a->aliveFlag()}, {"b", b, b->aliveFlag()}});

  delete root;
  const Log expected = {
      "r(2)", "a(1)", "b(2) a:1,1 ", "x(0) a:1,1 b:2,1 next.parent:2", "y(0) a:1,1 b:2,1 ", "z(0)"};
  EXPECT_EQ(log, expected);
}

TEST(NodeDeletionTest, ADestructorThatDeletesATreeFindsItGoneWhenDeleteReturns) {
  Log log;
  Log separateLog;
  Probe* root = Add(log, nullptr, "r");
  Probe* host = Add(log, Add(log, root, "a"), "host");
  Probe* separate = Add(separateLog, nullptr, "s");
  Add(separateLog, Add(separateLog, separate, "s1"), "s11");
  Add(separateLog, separate, "s2");
  std::vector<std::weak_ptr<int>> flags;
  for (Node* n : {static_cast<Node*>(separate), separate->firstChild(),
                  separate->firstChild()->firstChild(), separate->lastChild()}) {
    flags.push_back(n->aliveFlag());
  }
  host->watch = [&](Probe*) {
    delete separate;
    std::string out = "after delete:";
    for (const auto& f : flags) out += " " + Alive(f);
    return out + " log " + std::to_string(separateLog.size());
  };

  delete root;
  const Log expected = {"r(1)", "a(1)", "host(0) after delete: gone gone gone gone log 4"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(separateLog, (Log{"s(2)", "s1(1)", "s11(0)", "s2(0)"}));
}

TEST(NodeDeletionTest, DeleteChildrenFromADestructorKeepsTheRecursiveOrder) {
  Log log;
  Probe* root = Add(log, nullptr, "r");
  Probe* host = Add(log, root, "host");
  for (const char* id : {"x0", "x1"}) {
    Probe* x = Add(log, host, id);
    Add(log, x, std::string(id) + "a");
    Add(log, x, std::string(id) + "b");
  }
  std::weak_ptr<int> hostFlag = host->aliveFlag();
  host->watch = [](Probe* self) {
    self->deleteChildren();
    return "then " + std::to_string(self->childCount());
  };
  delete root;
  const Log expected = {"r(1)",   "host(2) then 0", "x0(2)",  "x0a(0)",
                        "x0b(0)", "x1(2)",          "x1a(0)", "x1b(0)"};
  EXPECT_EQ(log, expected);
  EXPECT_TRUE(hostFlag.expired());
}

TEST(NodeDeletionTest, FlagsExpireOnlyAfterTheWholeSubtree) {
  // Every node watches all of its ancestors: each must read alive in every descendant's
  // destructor, whichever way the deletion starts.
  struct Case {
    const char* how;
    void (*remove)(Node* holder, Node* tree);
  };
  const Case kCases[] = {
      {"delete the root", [](Node*, Node* tree) { delete tree; }},
      {"delete a child directly", [](Node*, Node* tree) { delete tree; }},
      {"deleteChild", [](Node* holder, Node* tree) { holder->deleteChild(tree); }},
      {"deleteChildren", [](Node* holder, Node*) { holder->deleteChildren(); }},
  };
  for (const auto& c : kCases) {
    Log log;
    Node holder;
    Probe* top = Add(log, nullptr, "t");
    if (std::string(c.how) != "delete the root") holder.appendChild(top);
    std::vector<Probe*> nodes = {top};
    std::mt19937 rng(7);
    for (int i = 1; i < 60; ++i) {
      Probe* parent = nodes[rng() % nodes.size()];
      nodes.push_back(Add(log, parent, "n" + std::to_string(i)));
    }
    int dead = 0;
    for (Probe* n : nodes) {
      std::vector<std::weak_ptr<int>> ancestors;
      for (Node* up = n->parent(); up != nullptr && up != &holder; up = up->parent()) {
        ancestors.push_back(up->aliveFlag());
      }
      n->watch = [ancestors, &dead](Probe*) {
        for (const auto& a : ancestors) dead += a.expired() ? 1 : 0;
        return std::string();
      };
    }
    auto topFlag = top->aliveFlag();
    c.remove(&holder, top);
    EXPECT_EQ(dead, 0) << c.how;
    EXPECT_EQ(log.size(), nodes.size()) << c.how;
    EXPECT_TRUE(topFlag.expired()) << c.how;
    EXPECT_EQ(holder.childCount(), 0u) << c.how;
  }
}

// The ids of `node`'s subtree in the order plain recursion deletes it: the node, then each
// child's subtree in turn.
void RecursiveOrder(const Node* node, Log& out) {
  out.push_back(static_cast<const Probe*>(node)->id());
  for (unsigned i = 0; i < node->childCount(); ++i) RecursiveOrder(node->childAtIndex(i), out);
}

TEST(NodeDeletionTest, RandomTreesAreDeletedInTheRecursiveOrder) {
  std::mt19937 rng(20260519);
  for (int round = 0; round < 200; ++round) {
    Log log;
    std::vector<Probe*> nodes = {Add(log, nullptr, "0")};
    const int count = 1 + static_cast<int>(rng() % 300);
    for (int i = 1; i < count; ++i) {
      const std::size_t parent = rng() % 2 ? rng() % nodes.size() : nodes.size() - 1;
      auto* p = new Probe(&log, std::to_string(i));
      nodes[parent]->insertChild(p, static_cast<int>(rng() % 4) - 1);
      nodes.push_back(p);
    }
    Log expected;
    RecursiveOrder(nodes[0], expected);
    delete nodes[0];
    for (std::string& line : log) line = line.substr(0, line.find('('));
    ASSERT_EQ(log, expected) << "round " << round;
  }
}

// A host node that knows its place in the deletion order: its destructor checks that it comes
// right after the node before it and that its parent still lives.
class Link : public Node {
 public:
  Link(unsigned place, unsigned* next, unsigned* wrong)
      : place_(place), next_(next), wrong_(wrong) {}
  ~Link() override {
    if (*next_ != place_ || (place_ > 0 && parentFlag_.expired())) ++*wrong_;
    ++*next_;
  }
  void Watch(const Node& parent) { parentFlag_ = parent.aliveFlag(); }

 private:
  unsigned place_;
  unsigned* next_;
  unsigned* wrong_;
  std::weak_ptr<int> parentFlag_;
};

TEST(NodeDeletionTest, AMillionDeepAndAMillionWideOnAOneMegabyteStack) {
  struct Case {
    const char* shape;
    bool deep;
  };
  const Case kCases[] = {{"a chain 1,000,000 deep", true}, {"1,000,000 children", false}};
  for (const auto& c : kCases) {
    kxd_test::RunOnThreadWithStack(std::size_t{1} << 20, [&] {
      constexpr unsigned kNodes = 1000000;
      unsigned next = 0;
      unsigned wrong = 0;
      auto* root = new Link(0, &next, &wrong);
      Node* tip = root;
      for (unsigned i = 1; i < kNodes; ++i) {
        // Deep or wide, the recursive order is the order of creation.
        auto* link = new Link(i, &next, &wrong);
        Node* parent = c.deep ? tip : root;
        link->Watch(*parent);
        parent->appendChild(link);
        tip = link;
      }
      std::weak_ptr<int> lastFlag = tip->aliveFlag();
      delete root;
      EXPECT_EQ(next, kNodes) << c.shape;
      EXPECT_EQ(wrong, 0u) << c.shape;
      EXPECT_TRUE(lastFlag.expired()) << c.shape;
    });
  }
}

}  // namespace
}  // namespace Qarnel::DataAccess
