#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data_access/archive_bytes.h"
#include "data_access/archiver.h"
#include "data_access/archiver_impl.h"
#include "data_access/host_classes.h"
#include "data_access/node.h"
#include "tests/data_access/plain_object.h"

namespace Qarnel::DataAccess {
namespace {

using testing::Bytes;
using testing::In;
using testing::Plain;

std::string Save(const Node* root) {
  std::ostringstream out(std::ios::out | std::ios::binary);
  Archiver ar(out);
  ar.WriteObject(root);
  return out.str();
}

Node* Load(const std::string& bytes) {
  auto in = In(bytes);
  Archiver ar(in);
  return dynamic_cast<Node*>(ar.ReadObject(nullptr));
}

// Expects `fn` to throw a std::exception with exactly `text`.
template <typename Fn>
void ExpectError(Fn fn, const std::string& text) {
  try {
    fn();
    ADD_FAILURE() << "no exception, expected: " << text;
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), text);
  }
}

// Equal classes, attribute maps, record chains in map order, payloads and child order. `b` is
// the loaded tree: its record vectors hold exactly as many records as they need.
void ExpectSameTree(const Node& a, const Node& b, const std::string& where = "root") {
  ASSERT_EQ(a.GetClassMetaInfo(), b.GetClassMetaInfo()) << where;
  EXPECT_EQ(a.GetNodeAttributes(), b.GetNodeAttributes()) << where;
  const auto& records = b.GetAttributeVec();
  ASSERT_EQ(records.size(), b.GetNodeAttributes().size()) << where;
  EXPECT_EQ(records.capacity(), records.size()) << where;
  std::size_t i = 0;
  for (const auto& [name, value] : b.GetNodeAttributes()) {
    EXPECT_EQ(records[i].name, name.c_str()) << where;
    EXPECT_EQ(records[i].value, value.c_str()) << where;
    EXPECT_EQ(records[i].next, i + 1 < records.size() ? &records[i + 1] : nullptr) << where;
    ++i;
  }
  if (auto* ra = dynamic_cast<const host::Room*>(&a)) {
    auto* rb = dynamic_cast<const host::Room*>(&b);
    EXPECT_EQ(ra->area, rb->area) << where;
    EXPECT_EQ(ra->note, rb->note) << where;
  }
  if (auto* ca = dynamic_cast<const host::Cabinet*>(&a)) {
    auto* cb = dynamic_cast<const host::Cabinet*>(&b);
    EXPECT_EQ(ca->shelves, cb->shelves) << where;
    ASSERT_EQ(ca->drawing == nullptr, cb->drawing == nullptr) << where;
    if (ca->drawing) ExpectSameTree(*ca->drawing, *cb->drawing, where + "/drawing");
    ASSERT_EQ(ca->label == nullptr, cb->label == nullptr) << where;
    if (ca->label) {
      EXPECT_EQ(ca->label->text, cb->label->text) << where;
      ASSERT_EQ(ca->label->drawing == nullptr, cb->label->drawing == nullptr) << where;
      if (ca->label->drawing) {
        ExpectSameTree(*ca->label->drawing, *cb->label->drawing, where + "/label");
      }
    }
  }
  ASSERT_EQ(a.childCount(), b.childCount()) << where;
  for (unsigned c = 0; c < a.childCount(); ++c) {
    EXPECT_EQ(b.childAtIndex(c)->parent(), &b);
    ExpectSameTree(*a.childAtIndex(c), *b.childAtIndex(c), where + "/" + std::to_string(c));
  }
}

// Random text: ASCII, Chinese, characters above U+FFFF, empty now and then.
std::wstring RandomText(std::mt19937& rng) {
  static const wchar_t* const kPieces[] = {L"a",          L"Z9", L"楼层", L"钢筋",  L"\U0001F600",
                                           L"\U00020BB7", L" ",  L"-",    L"结构 ", L"x"};
  std::wstring out;
  int n = std::uniform_int_distribution<int>(0, 6)(rng);
  for (int i = 0; i < n; ++i) out += kPieces[rng() % std::size(kPieces)];
  return out;
}

// A random tree of up to `maxNodes` nodes, Rooms among them; each new node hangs below a random
// earlier one, which gives all kinds of shapes.
std::unique_ptr<Node> RandomTree(std::mt19937& rng, int maxNodes) {
  const int count = std::uniform_int_distribution<int>(1, maxNodes)(rng);
  std::vector<Node*> nodes;
  for (int i = 0; i < count; ++i) {
    Node* node;
    if (rng() % 4 == 0) {
      auto* room = new host::Room();
      room->area = static_cast<int>(rng());
      room->note = RandomText(rng);
      node = room;
    } else {
      node = new Node();
    }
    const int attributes = std::uniform_int_distribution<int>(0, 8)(rng);
    for (int a = 0; a < attributes; ++a) {
      std::wstring name = rng() % 3 ? L"name" + std::to_wstring(rng() % 12) : RandomText(rng);
      node->attribute(name, RandomText(rng));
    }
    if (!nodes.empty()) {
      // Lean towards recent nodes now and then for deeper trees.
      std::size_t parent = rng() % 2
                               ? rng() % nodes.size()
                               : nodes.size() - 1 - rng() % std::min<std::size_t>(3, nodes.size());
      nodes[parent]->insertChild(node, static_cast<int>(rng() % 5) - 2);
    }
    nodes.push_back(node);
  }
  return std::unique_ptr<Node>(nodes.front());
}

TEST(NodeSerializationTest, RandomTreesRoundTripThroughArchivesAndCopies) {
  ASSERT_TRUE(host::RoomRegistered());
  std::mt19937 rng(20261227);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::unique_ptr<Node> tree = RandomTree(rng, round < 250 ? 40 : 400);
    const std::string bytes = Save(tree.get());
    std::unique_ptr<Node> loaded(Load(bytes));
    ASSERT_NE(loaded, nullptr);
    ExpectSameTree(*tree, *loaded);

    std::unique_ptr<Node> copy(tree->copyNode());
    ASSERT_NE(copy, nullptr);
    ExpectSameTree(*tree, *copy);
  }
}

TEST(NodeSerializationTest, CopyNodeOfAChildLeavesTheTreeAsItWas) {
  Node root;
  Node* child = new Node();
  child->attribute(L"nodeType", L"Floor");
  child->appendChild(new Node());
  root.appendChild(child);
  root.appendChild(new Node());
  const std::string before = Save(&root);

  std::unique_ptr<Node> copy(child->copyNode());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->parent(), nullptr);
  EXPECT_EQ(copy->nextSibling(), nullptr);
  ExpectSameTree(*child, *copy);
  EXPECT_EQ(Save(&root), before);
  EXPECT_EQ(child->nextSibling(), root.lastChild());
}

// A subclass of Node whose record nobody registers.
class Unregistered : public Node {
 public:
  static const ClassMetaInfo m_UnregisteredClassMetaInfo;
  ClassMetaInfo* GetClassMetaInfo() const override {
    return const_cast<ClassMetaInfo*>(&m_UnregisteredClassMetaInfo);
  }
};
const ClassMetaInfo Unregistered::m_UnregisteredClassMetaInfo(
    boost::uuids::uuid{{0x7f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    const_cast<char*>("Unregistered"), 1, nullptr,
    const_cast<ClassMetaInfo*>(&Node::m_NodeClassMetaInfo));

TEST(NodeSerializationTest, UnregisteredClassesReadAsNull) {
  Unregistered root;
  root.attribute(L"a", L"b");
  EXPECT_EQ(root.copyNode(), nullptr);

  // As a child, the unknown node is skipped (and what follows is read out of step).
  Node parent;
  parent.appendChild(new Unregistered());
  std::unique_ptr<Node> loaded(Load(Save(&parent)));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->childCount(), 0u);
}

TEST(NodeSerializationTest, LoadMergesIntoWhatTheNodeHolds) {
  Node source;
  source.attribute(L"kept", L"archive");
  source.attribute(L"new", L"1");
  source.appendChild(new Node());
  std::ostringstream out(std::ios::out | std::ios::binary);
  {
    Archiver ar(out);
    source.Serialize(ar, 1);
  }

  Node target;
  target.attribute(L"kept", L"mine");
  target.attribute(L"own", L"2");
  Node* existing = new Node();
  target.appendChild(existing);
  auto in = In(out.str());
  Archiver ar(in);
  target.Serialize(ar, 1);
  EXPECT_EQ(target.attribute(L"kept"), L"archive");
  EXPECT_EQ(target.attribute(L"own"), L"2");
  EXPECT_EQ(target.attribute(L"new"), L"1");
  EXPECT_EQ(target.GetAttributeVec().size(), 3u);
  ASSERT_EQ(target.childCount(), 2u);
  EXPECT_EQ(target.firstChild(), existing);
}

TEST(NodeSerializationTest, FailedMergeLeavesValidRecords) {
  // The archive sets a name the node already holds, then ends inside the next pair: the
  // records must still point at the texts the map holds (read through them here; the
  // sanitizer build catches a pointer to freed text).
  struct Case {
    const char* where;
    std::string payload;
  };
  const Case kCases[] = {
      {"inside the next name", Bytes()
                                   .u32(2)
                                   .newWide("kept")
                                   .newWide("a value too long for the string itself")
                                   .u32(0xFFFFFFFF)
                                   .u32(9)
                                   .str()},
      {"inside the next value", Bytes()
                                    .u32(2)
                                    .newWide("kept")
                                    .newWide("a value too long for the string itself")
                                    .newWide("new")
                                    .str()},
      {"inside the children", Bytes()
                                  .u32(1)
                                  .newWide("kept")
                                  .newWide("a value too long for the string itself")
                                  .u32(1)
                                  .str()},
  };
  for (const auto& c : kCases) {
    Node target;
    target.attribute(L"kept", L"the node's own value");
    target.attribute(L"own", L"untouched");
    const std::string bytes = Bytes().header().str() + c.payload;
    auto in = In(bytes);
    Archiver ar(in);
    EXPECT_THROW(target.Serialize(ar, 1), boost::archive::archive_exception) << c.where;
    const auto& records = target.GetAttributeVec();
    ASSERT_EQ(records.size(), target.GetNodeAttributes().size()) << c.where;
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(std::wstring(records[i].value), target.attribute(records[i].name)) << c.where;
      EXPECT_EQ(records[i].value, target.attribute(records[i].name).c_str()) << c.where;
      EXPECT_EQ(records[i].next, i + 1 < records.size() ? &records[i + 1] : nullptr) << c.where;
    }
    EXPECT_EQ(target.attribute(L"own"), L"untouched") << c.where;
    EXPECT_FALSE(target.hasAttribute(L"new")) << c.where;
  }
}

TEST(NodeSerializationTest, HandWrittenArchivesLoadAsTheFormatSays) {
  // One name twice within a node: the later value wins.
  {
    std::unique_ptr<Node> node(Load(Bytes()
                                        .header()
                                        .newNode(true)
                                        .u32(2)
                                        .newWide("k")
                                        .newWide("first")
                                        .u32(0)
                                        .newWide("second")
                                        .u32(0)
                                        .str()));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->attribute(L"k"), L"second");
    EXPECT_EQ(node->GetAttributeVec().size(), 1u);
  }
  // A reference to a node already placed elsewhere is refused by appendChild and stays put.
  {
    std::unique_ptr<Node> node(Load(Bytes()
                                        .header()
                                        .newNode(true)
                                        .u32(0)
                                        .u32(3)
                                        .newNode(false)
                                        .u32(0)
                                        .u32(0)
                                        .u32(2)  // the child just read
                                        .u32(0)  // a null reference
                                        .str()));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->childCount(), 1u);
  }
}

TEST(NodeSerializationTest, NamesThatComeAgainKeepTheirLastValueAtAnyCount) {
  // `distinct` names, then the first and the middle one again (by number) and the last one
  // again as a new text: every setting counts, the last wins, one record per name.
  for (unsigned distinct : {4u, 30u, 100u}) {
    Bytes b;
    b.header().newNode(true).u32(distinct + 3);
    for (unsigned i = 0; i < distinct; ++i) {
      b.newWide("n" + std::to_string(i)).newWide("v" + std::to_string(i));
    }
    b.u32(0).newWide("first again");   // string 0 is n0
    b.u32(2 * (distinct / 2)).u32(1);  // the middle name gets n0's first value, v0
    b.newWide("n" + std::to_string(distinct - 1)).newWide("last again");
    std::unique_ptr<Node> node(Load(b.u32(0).str()));
    ASSERT_NE(node, nullptr) << distinct;
    EXPECT_EQ(node->GetNodeAttributes().size(), distinct) << distinct;
    EXPECT_EQ(node->GetAttributeVec().size(), distinct) << distinct;
    EXPECT_EQ(node->attribute(L"n0"), L"first again") << distinct;
    EXPECT_EQ(node->attribute(L"n" + std::to_wstring(distinct / 2)), L"v0") << distinct;
    EXPECT_EQ(node->attribute(L"n" + std::to_wstring(distinct - 1)), L"last again") << distinct;
    EXPECT_EQ(node->attribute(L"n1"), L"v1") << distinct;
  }
}

TEST(NodeSerializationTest, CyclesAreRefused) {
  const std::string text = "Node::Serialize child refers back to a node being loaded";
  // The root lists itself as its child.
  ExpectError([&] { Load(Bytes().header().newNode(true).u32(0).u32(1).u32(1).str()); }, text);
  // A grandchild lists the root; the child lists itself.
  for (unsigned back : {1u, 2u}) {
    ExpectError(
        [&] {
          Load(Bytes()
                   .header()
                   .newNode(true)
                   .u32(0)
                   .u32(1)
                   .newNode(false)
                   .u32(0)
                   .u32(2)
                   .newNode(false)
                   .u32(0)
                   .u32(0)
                   .u32(back)
                   .str());
        },
        text);
  }
}

// A chain of `depth` nested nodes.
std::unique_ptr<Node> Chain(unsigned depth) {
  auto root = std::make_unique<Node>();
  Node* tip = root.get();
  for (unsigned i = 1; i < depth; ++i) {
    Node* next = new Node();
    tip->appendChild(next);
    tip = next;
  }
  return root;
}

TEST(NodeSerializationTest, NestingIsBounded) {
  const unsigned limit = ArchiverImpl::kMaxObjectNesting;
  std::unique_ptr<Node> deepest = Chain(limit);
  std::unique_ptr<Node> copy(deepest->copyNode());
  ASSERT_NE(copy, nullptr);

  std::unique_ptr<Node> tooDeep = Chain(limit + 1);
  ExpectError([&] { Save(tooDeep.get()); }, "ArchiverImpl::WriteObject nesting too deep");

  Bytes bytes;
  bytes.header().newNode(true).u32(0).u32(1);
  for (unsigned i = 1; i <= limit; ++i) bytes.newNode(false).u32(0).u32(1);
  ExpectError([&] { Load(bytes.str()); }, "ArchiverImpl::ReadObject nesting too deep");
}

TEST(NodeSerializationTest, EveryTruncationFailsCleanly) {
  // Each shorter prefix of a real archive fails with the input stream error; what the failed
  // load created is freed (the sanitizer build checks that nothing leaks).
  Node root;
  root.attribute(L"nodeType", L"Project");
  auto* room = new host::Room();
  room->note = L"北 \U0001F600";
  room->attribute(L"nodeType", L"Room");
  root.appendChild(room);
  Node* floor = new Node();
  floor->attribute(L"nodeType", L"Floor");
  floor->attribute(L"name", L"一层");
  floor->appendChild(new Node());
  root.appendChild(floor);
  const std::string bytes = Save(&root);
  for (std::size_t n = 36; n < bytes.size(); ++n) {
    try {
      delete Load(bytes.substr(0, n));
      ADD_FAILURE() << "prefix of " << n << " bytes loaded";
    } catch (const boost::archive::archive_exception& e) {
      EXPECT_EQ(e.code, boost::archive::archive_exception::input_stream_error) << n;
    }
  }
}

// A Cabinet whose drawing is a small tree and whose Label owns a drawing of its own.
host::Cabinet* MakeCabinet() {
  auto* cabinet = new host::Cabinet();
  cabinet->attribute(L"nodeType", L"Cabinet");
  cabinet->shelves = 4;
  cabinet->drawing = std::make_unique<Node>();
  cabinet->drawing->attribute(L"nodeType", L"Drawing");
  cabinet->drawing->appendChild(new Node());
  cabinet->label = std::make_unique<host::Label>();
  cabinet->label->text = L"柜 A";
  cabinet->label->drawing = std::make_unique<Node>();
  cabinet->label->drawing->attribute(L"scale", L"1:50");
  cabinet->appendChild(new Node());
  return cabinet;
}

TEST(NodeSerializationTest, HostObjectsOwnWhatTheyReadThroughEveryTruncation) {
  // A host node and a host object that is not a node each keep what they read with ReadObject
  // (std::unique_ptr). A load cut short anywhere must free each object once: what a host
  // object has read belongs to it, and the load frees only what nobody owns yet.
  ASSERT_TRUE(host::RoomRegistered());
  struct Case {
    const char* where;
    std::unique_ptr<Object> root;
  };
  std::vector<Case> cases;
  cases.push_back({"cabinet as the root", std::unique_ptr<Object>(MakeCabinet())});
  {
    auto root = std::make_unique<Node>();
    root->appendChild(new Node());
    root->appendChild(MakeCabinet());
    root->appendChild(new Node());
    root->lastChild()->attribute(L"after", L"the cabinet");
    cases.push_back({"cabinet as a child", std::move(root)});
  }
  {
    auto label = std::make_unique<host::Label>();
    label->text = L"loose";
    label->drawing.reset(MakeCabinet());
    cases.push_back({"label as the root", std::move(label)});
  }
  for (const auto& c : cases) {
    std::ostringstream out(std::ios::out | std::ios::binary);
    {
      Archiver ar(out);
      ar.WriteObject(c.root.get());
    }
    const std::string bytes = out.str();
    auto load = [](const std::string& prefix) {
      auto in = In(prefix);
      Archiver ar(in);
      return std::unique_ptr<Object>(ar.ReadObject(nullptr));
    };
    std::unique_ptr<Object> whole = load(bytes);
    if (auto* node = dynamic_cast<Node*>(c.root.get())) {
      auto* back = dynamic_cast<Node*>(whole.get());
      ASSERT_NE(back, nullptr) << c.where;
      ExpectSameTree(*node, *back);
    } else {
      auto* back = dynamic_cast<host::Label*>(whole.get());
      ASSERT_NE(back, nullptr) << c.where;
      ASSERT_NE(back->drawing, nullptr) << c.where;
      ExpectSameTree(*dynamic_cast<host::Label&>(*c.root).drawing, *back->drawing);
    }
    for (std::size_t n = 36; n < bytes.size(); ++n) {
      try {
        load(bytes.substr(0, n));
        ADD_FAILURE() << c.where << ": prefix of " << n << " bytes loaded";
      } catch (const boost::archive::archive_exception& e) {
        EXPECT_EQ(e.code, boost::archive::archive_exception::input_stream_error) << c.where << n;
      }
    }
  }
}

TEST(NodeSerializationTest, HugeCountsFailBeforeAllocating) {
  struct Case {
    std::string bytes;
  };
  const Case kCases[] = {
      {Bytes().header().newNode(true).u32(0xFFFFFFFF).str()},
      {Bytes().header().newNode(true).u32(0).u32(0xFFFFFFFF).newNode(false).u32(0).u32(0).str()},
      {Bytes().header().newNode(true).u32(1).u32(0xFFFFFFFF).u32(0xFFFFFFF0).units("abc").str()},
  };
  for (const auto& c : kCases) {
    try {
      delete Load(c.bytes);
      ADD_FAILURE() << "loaded";
    } catch (const boost::archive::archive_exception& e) {
      EXPECT_EQ(e.code, boost::archive::archive_exception::input_stream_error);
    }
  }
}

TEST(NodeSerializationTest, FailedLoadKeepsWhatEarlierReadsReturned) {
  Node tree;
  tree.attribute(L"a", L"b");
  tree.appendChild(new Node());
  std::string bytes = Save(&tree);
  const std::string body = bytes.substr(36);
  // A second root that refers to the first one's child: refused; the first stays whole.
  bytes += Bytes().newNode(false).u32(0).u32(1).newNode(false).u32(0).u32(1).u32(3).str();
  auto in = In(bytes);
  Archiver ar(in);
  std::unique_ptr<Object> first(ar.ReadObject(nullptr));
  ExpectError([&] { ar.ReadObject(nullptr); },
              "Node::Serialize child refers back to a node being loaded");
  auto* node = dynamic_cast<Node*>(first.get());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->childCount(), 1u);
  EXPECT_EQ(node->attribute(L"a"), L"b");
}

TEST(NodeSerializationTest, BackReferencesInChildListsAreNeverPlacedTwice) {
  // A node that already belongs to someone stays theirs when a child list names it again; placed
  // twice it would be freed twice (the sanitizer build checks).
  const std::string cabinet(
      reinterpret_cast<const char*>(host::Cabinet::m_CabinetClassMetaInfo.m_Uuid.data), 16);
  // Root #1 with children [cabinet #2 whose drawing is #3, node #4 that lists #3 as its child].
  std::unique_ptr<Node> root(Load(Bytes()
                                      .header()
                                      .newNode(true)
                                      .u32(0)
                                      .u32(2)
                                      .u32(0xFFFFFFFF)
                                      .u16(0xFFFF)
                                      .text(cabinet)
                                      .u8(1)
                                      .u32(0)
                                      .u32(0)
                                      .newNode(false)
                                      .u32(0)
                                      .u32(0)
                                      .u32(0)
                                      .u32(5)
                                      .newNode(false)
                                      .u32(0)
                                      .u32(1)
                                      .u32(3)
                                      .str()));
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->childCount(), 2u);
  auto* loaded = dynamic_cast<host::Cabinet*>(root->firstChild());
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(loaded->drawing, nullptr);
  EXPECT_EQ(loaded->drawing->parent(), nullptr);
  EXPECT_EQ(loaded->shelves, 5);
  EXPECT_EQ(root->lastChild()->childCount(), 0u);

  // A second root that lists the first root, which the caller already holds.
  std::string bytes = Save(root.get());
  bytes += Bytes().newNode(false).u32(0).u32(1).u32(1).str();
  auto in = In(bytes);
  Archiver ar(in);
  std::unique_ptr<Object> first(ar.ReadObject(nullptr));
  std::unique_ptr<Object> second(ar.ReadObject(nullptr));
  auto* secondNode = dynamic_cast<Node*>(second.get());
  ASSERT_NE(secondNode, nullptr);
  EXPECT_EQ(secondNode->childCount(), 0u);
  EXPECT_EQ(dynamic_cast<Node*>(first.get())->parent(), nullptr);
}

TEST(NodeSerializationTest, ObjectsOfOtherClassesAmongChildrenAreSkipped) {
  // [node, plain, node] children with the plain object referred to twice; it is freed with the
  // archiver (the sanitizer build checks for leaks).
  const std::string uuid(reinterpret_cast<const char*>(Plain::m_PlainClassMetaInfo.m_Uuid.data),
                         16);
  std::unique_ptr<Node> node(Load(Bytes()
                                      .header()
                                      .newNode(true)
                                      .u32(0)
                                      .u32(4)
                                      .newNode(false)
                                      .u32(0)
                                      .u32(0)
                                      .u32(0xFFFFFFFF)
                                      .u16(0xFFFF)
                                      .text(uuid)
                                      .u8(1)
                                      .u32(3)
                                      .newNode(false)
                                      .u32(0)
                                      .u32(0)
                                      .str()));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->childCount(), 2u);
}

}  // namespace
}  // namespace Qarnel::DataAccess
