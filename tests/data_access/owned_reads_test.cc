// Who owns what a load reads. A host class that owns what it reads says so with
// ReadOwnedObject: a back-reference there, or an object of another class than it expects, fails
// the load, so that no file can give one object two owners. References that do not own read
// with ReadObject. The archiver keeps what it needs of each object from the moment it read it,
// never touches an object after handing it over, and frees at the end of the load (success or
// failure) what nobody took. The sanitizer build checks every case for freed memory and leaks.
#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data_access/archive_bytes.h"
#include "data_access/archiver.h"
#include "data_access/file_serialization.h"
#include "data_access/host_classes.h"
#include "data_access/node.h"
#include "platform/unicode.h"
#include "scratch_dir.h"

namespace Qarnel::DataAccess {
namespace {

using testing::Bytes;
using testing::In;

// A host node that reads an object as new and deletes it at once, as a host may do with what it
// was handed (a part it does not keep).
class Dropper : public Node {
 public:
  static Object* CreateObject() { return new Dropper(); }
  static const ClassMetaInfo m_DropperClassMetaInfo;
  ClassMetaInfo* GetClassMetaInfo() const override {
    return const_cast<ClassMetaInfo*>(&m_DropperClassMetaInfo);
  }
  void Serialize(Archiver& ar, unsigned char schema) override {
    Node::Serialize(ar, schema);
    if (ar.IsLoading()) {
      delete ar.ReadObject(nullptr);
    } else {
      ar.WriteObject(nullptr);
    }
  }
};
const ClassMetaInfo Dropper::m_DropperClassMetaInfo(
    boost::uuids::uuid{{0xd0, 0x0d, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    const_cast<char*>("Dropper"), 1, &Dropper::CreateObject,
    const_cast<ClassMetaInfo*>(&Node::m_NodeClassMetaInfo));

// A host node with a reference it does not own, read with ReadObject.
class Referrer : public Node {
 public:
  static Object* CreateObject() { return new Referrer(); }
  static const ClassMetaInfo m_ReferrerClassMetaInfo;
  ClassMetaInfo* GetClassMetaInfo() const override {
    return const_cast<ClassMetaInfo*>(&m_ReferrerClassMetaInfo);
  }
  void Serialize(Archiver& ar, unsigned char schema) override {
    Node::Serialize(ar, schema);
    if (ar.IsLoading()) {
      ref = ar.ReadObject(nullptr);
    } else {
      ar.WriteObject(ref);
    }
  }
  Object* ref = nullptr;
};
const ClassMetaInfo Referrer::m_ReferrerClassMetaInfo(
    boost::uuids::uuid{{0xd0, 0x0d, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},
    const_cast<char*>("Referrer"), 1, &Referrer::CreateObject,
    const_cast<ClassMetaInfo*>(&Node::m_NodeClassMetaInfo));

const bool kRegistered =
    RegisterClassMetaInfo(const_cast<ClassMetaInfo*>(&Dropper::m_DropperClassMetaInfo)) &&
    RegisterClassMetaInfo(const_cast<ClassMetaInfo*>(&Referrer::m_ReferrerClassMetaInfo));

constexpr char kRefersBack[] =
    "ArchiverImpl::ReadOwnedObject refers back to an object read before: it has its owner";
constexpr char kOtherClass[] =
    "ArchiverImpl::ReadOwnedObject object of another class than expected";

// Archive bytes by hand, with the class table of one archive: the first record of a class
// names its uuid, later ones its number.
class Archive {
 public:
  Archive() { b_.header(); }
  // A new object record of class `c` (the body follows).
  Archive& object(const ClassMetaInfo& c) {
    b_.u32(0xFFFFFFFF);
    auto [it, added] = classes_.try_emplace(&c, static_cast<unsigned>(classes_.size()));
    if (added) {
      b_.u16(0xFFFF).text(std::string(reinterpret_cast<const char*>(c.m_Uuid.data), 16));
    } else {
      b_.u16(it->second);
    }
    b_.u8(c.m_Schema);
    return *this;
  }
  // An empty node payload: no attributes, `children` children to follow.
  Archive& node(const ClassMetaInfo& c, unsigned children) {
    object(c);
    b_.u32(0).u32(children);
    return *this;
  }
  Archive& ref(std::uint32_t number) {
    b_.u32(number);
    return *this;
  }
  Archive& u32(std::uint32_t v) {
    b_.u32(v);
    return *this;
  }
  Archive& wide(const std::string& text) {
    b_.newWide(text);
    return *this;
  }
  const std::string& str() const { return b_.str(); }

 private:
  Bytes b_;
  std::map<const ClassMetaInfo*, unsigned> classes_;
};

const ClassMetaInfo& kNode = Node::m_NodeClassMetaInfo;
const ClassMetaInfo& kCabinet = host::Cabinet::m_CabinetClassMetaInfo;
const ClassMetaInfo& kLabel = host::Label::m_LabelClassMetaInfo;

std::unique_ptr<Node> Load(const std::string& bytes) {
  auto in = In(bytes);
  Archiver ar(in);
  return std::unique_ptr<Node>(dynamic_cast<Node*>(ar.ReadObject(nullptr)));
}

// Loads `bytes` and answers "" for a load, else the exception's text.
std::string LoadOutcome(const std::string& bytes, std::unique_ptr<Node>* out = nullptr) {
  try {
    std::unique_ptr<Node> node = Load(bytes);
    if (out != nullptr) *out = std::move(node);
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(OwnedReadsTest, AnObjectHandedOverIsNeverTouchedAgain) {
  // Root #1 lists [Dropper #2, X]; the Dropper reads node #3 as new and deletes it. X then
  // names #3 again: in a child list it is skipped (it had its place), in an owning read it
  // fails the load; neither looks at the freed object.
  ASSERT_TRUE(kRegistered);
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;  // "" for a load
  };
  auto start = [] {
    Archive a;
    a.node(kNode, 2).node(Dropper::m_DropperClassMetaInfo, 0).node(kNode, 0);
    return a;
  };
  const Case kCases[] = {
      {"a child list names it", start().ref(3).str(), ""},
      {"an owning read names it", start().node(kCabinet, 0).ref(3).ref(0).u32(1).str(),
       kRefersBack},
  };
  for (const auto& c : kCases) {
    std::unique_ptr<Node> root;
    EXPECT_EQ(LoadOutcome(c.bytes, &root), c.error) << c.what;
    if (root != nullptr) {
      ASSERT_EQ(root->childCount(), 1u) << c.what;
      EXPECT_NE(dynamic_cast<Dropper*>(root->firstChild()), nullptr) << c.what;
    }
  }
}

TEST(OwnedReadsTest, OwningReadsRefuseBackReferencesAndOtherClasses) {
  // A Cabinet reads its drawing (a Node) and its label (a Label) with ReadOwnedObject.
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  };
  const Case kCases[] = {
      {"a new drawing and label",
       Archive().node(kCabinet, 0).node(kNode, 0).object(kLabel).ref(0).wide("l").u32(3).str(), ""},
      {"null drawing and label", Archive().node(kCabinet, 0).ref(0).ref(0).u32(3).str(), ""},
      {"the drawing is the cabinet itself", Archive().node(kCabinet, 0).ref(1).ref(0).u32(3).str(),
       kRefersBack},
      {"the drawing is the root being read",
       Archive().node(kNode, 1).node(kCabinet, 0).ref(1).ref(0).u32(3).str(), kRefersBack},
      {"the drawing is a child placed before",
       Archive().node(kNode, 2).node(kNode, 0).node(kCabinet, 0).ref(2).ref(0).u32(3).str(),
       kRefersBack},
      {"the label is the drawing", Archive().node(kCabinet, 0).node(kNode, 0).ref(2).u32(3).str(),
       kRefersBack},
      {"the drawing of a second cabinet is the first one's",
       Archive()
           .node(kNode, 2)
           .node(kCabinet, 0)
           .node(kNode, 0)
           .ref(0)
           .u32(3)
           .node(kCabinet, 0)
           .ref(3)
           .ref(0)
           .u32(3)
           .str(),
       kRefersBack},
      {"the drawing is a label", Archive().node(kCabinet, 0).object(kLabel).ref(0).wide("l").str(),
       kOtherClass},
      {"the label is a node", Archive().node(kCabinet, 0).ref(0).node(kNode, 0).str(), kOtherClass},
      {"the label is a cabinet",
       Archive().node(kCabinet, 0).ref(0).node(kCabinet, 0).ref(0).ref(0).u32(1).str(),
       kOtherClass},
      {"the drawing is a cabinet (a kind of node)",
       Archive().node(kCabinet, 0).node(kCabinet, 0).ref(0).ref(0).u32(1).ref(0).u32(3).str(), ""},
  };
  for (const auto& c : kCases) {
    std::unique_ptr<Node> root;
    EXPECT_EQ(LoadOutcome(c.bytes, &root), c.error) << c.what;
    if (root == nullptr) continue;
    host::Cabinet* cabinet = dynamic_cast<host::Cabinet*>(root.get());
    if (cabinet == nullptr) cabinet = dynamic_cast<host::Cabinet*>(root->lastChild());
    ASSERT_NE(cabinet, nullptr) << c.what;
    EXPECT_EQ(cabinet->shelves, 3) << c.what;
    if (cabinet->drawing != nullptr) {
      EXPECT_EQ(cabinet->drawing->parent(), nullptr) << c.what;
    }
  }
}

TEST(OwnedReadsTest, OwningReadsAtTheTopOfAnArchive) {
  // Read by the caller itself: the same refusals, and nothing is left behind.
  const std::string bytes = Archive().node(kNode, 0).ref(1).node(kNode, 0).str();
  auto in = In(bytes);
  Archiver ar(in);
  std::unique_ptr<Object> first(ar.ReadOwnedObject(&kNode));
  ASSERT_NE(first, nullptr);
  for (const char* error : {kRefersBack, kOtherClass}) {
    try {
      std::unique_ptr<Object> next(ar.ReadOwnedObject(&kLabel));
      ADD_FAILURE() << "read " << error;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), error);
    }
  }
}

TEST(OwnedReadsTest, AnObjectNobodyTookIsFreedWhenTheLoadEnds) {
  // A Label in a child list is nobody's (it is no node); a later reference to it that does
  // not own it reads null, and the load frees it at its end, loaded or failed.
  // Root #1 lists [Label #2, Referrer #3 that refers to #2], and when cut short a third child
  // whose tag ends early.
  const auto referred = [](bool whole) {
    Archive a;
    a.node(kNode, whole ? 2 : 3).object(kLabel).ref(0).wide("loose");
    a.node(Referrer::m_ReferrerClassMetaInfo, 0).ref(2);
    return whole ? a.str() : a.str() + "\xff\xff";
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool loads;
  };
  const Case kCases[] = {
      {"referred to, loaded", referred(true), true},
      {"referred to, then cut short", referred(false), false},
      {"referred to by an owning read",
       Archive()
           .node(kNode, 2)
           .object(kLabel)
           .ref(0)
           .wide("loose")
           .node(kCabinet, 0)
           .ref(0)
           .ref(2)
           .u32(1)
           .str(),
       false},
  };
  for (const auto& c : kCases) {
    std::unique_ptr<Node> root;
    const std::string outcome = LoadOutcome(c.bytes, &root);
    EXPECT_EQ(outcome.empty(), c.loads) << c.what << ": " << outcome;
    if (root == nullptr) continue;
    ASSERT_EQ(root->childCount(), 1u) << c.what;
    auto* referrer = dynamic_cast<Referrer*>(root->firstChild());
    ASSERT_NE(referrer, nullptr) << c.what;
    // What the load frees is never handed out: the reference to it reads null.
    EXPECT_EQ(referrer->ref, nullptr) << c.what;
  }
}

TEST(OwnedReadsTest, ACabinetWhoseNullDrawingTurnsIntoTheRootIsRefused) {
  // The file: a Cabinet root without a drawing; one flipped bit makes the null drawing
  // reference (00 00 00 00) a reference to the root (01 00 00 00).
  kxd_test::ScratchDir dir;
  host::Cabinet cabinet;
  cabinet.shelves = 2;
  cabinet.label = std::make_unique<host::Label>();
  cabinet.label->text = L"柜";
  const std::wstring path = dir.File(L"cabinet.kxd");
  FileSerialization files;
  files.StreamToFile(&cabinet, path);
  std::ifstream in(platform::ToUtf8(path), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  in.close();
  const std::size_t drawing = 36 + 23 + 8;  // header, the root's record, its empty payload
  ASSERT_EQ(bytes.substr(drawing, 4), std::string(4, '\0'));
  bytes[drawing] ^= 1;
  dir.Write(L"cabinet.kxd", bytes);
  try {
    std::unique_ptr<Node> loaded(files.StreamFromFlie(path));
    ADD_FAILURE() << "loaded";
    if (auto* c = dynamic_cast<host::Cabinet*>(loaded.get()); c && c->drawing.get() == c) {
      c->drawing.release();  // owned twice: do not free it twice here
    }
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), kRefersBack);
  }
}

// A project tree of owning host classes: Rooms, Cabinets with drawings and labels (which own
// drawings of their own), nested.
std::unique_ptr<Node> OwningTree() {
  auto root = std::make_unique<Node>();
  root->attribute(L"nodeType", L"Project");
  for (int i = 0; i < 3; ++i) {
    auto* room = new host::Room();
    room->note = L"房间" + std::to_wstring(i);
    room->attribute(L"nodeType", L"Room");
    root->appendChild(room);
    auto* cabinet = new host::Cabinet();
    cabinet->shelves = i;
    cabinet->attribute(L"nodeType", L"Cabinet");
    if (i != 1) {
      cabinet->drawing = std::make_unique<Node>();
      cabinet->drawing->attribute(L"scale", L"1:" + std::to_wstring(50 * (i + 1)));
      cabinet->drawing->appendChild(new Node());
    }
    if (i != 2) {
      cabinet->label = std::make_unique<host::Label>();
      cabinet->label->text = L"柜 " + std::to_wstring(i);
      if (i == 0) {
        auto* inner = new host::Cabinet();
        inner->drawing = std::make_unique<Node>();
        cabinet->label->drawing.reset(inner);
      }
    }
    room->appendChild(cabinet);
    cabinet->appendChild(new Node());
  }
  return root;
}

// Walks a loaded tree and everything its host objects own; answers the number of nodes.
std::size_t Walk(const Node& node) {
  std::size_t n = 1;
  if (const auto* cabinet = dynamic_cast<const host::Cabinet*>(&node)) {
    if (cabinet->drawing) {
      EXPECT_EQ(cabinet->drawing->parent(), nullptr);
      n += Walk(*cabinet->drawing);
    }
    if (cabinet->label && cabinet->label->drawing) n += Walk(*cabinet->label->drawing);
  }
  for (unsigned i = 0; i < node.childCount(); ++i) {
    EXPECT_EQ(node.childAtIndex(i)->parent(), &node);
    n += Walk(*node.childAtIndex(i));
  }
  return n;
}

TEST(OwnedReadsTest, RandomBitFlipsOfOwningHostFilesLoadCleanlyOrFail) {
  // 20,000 files of owning host classes, each with one random bit flipped, through
  // StreamFromFlie: each is a clean load or an exception, never freed memory, a double free
  // or a leak (the sanitizer build checks).
  ASSERT_TRUE(host::RoomRegistered());
  kxd_test::ScratchDir dir;
  FileSerialization files;
  std::vector<std::string> originals;
  {
    std::unique_ptr<Node> tree = OwningTree();
    const std::wstring path = dir.File(L"tree.kxd");
    files.StreamToFile(tree.get(), path);
    std::ifstream in(platform::ToUtf8(path), std::ios::binary);
    originals.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    host::Cabinet cabinet;
    cabinet.label = std::make_unique<host::Label>();
    files.StreamToFile(&cabinet, path);
    std::ifstream again(platform::ToUtf8(path), std::ios::binary);
    originals.emplace_back((std::istreambuf_iterator<char>(again)),
                           std::istreambuf_iterator<char>());
  }
  // One file per original, rewritten in place: its size never changes, and cutting a file
  // costs far more than the load.
  std::vector<std::wstring> paths;
  for (std::size_t k = 0; k < originals.size(); ++k) {
    paths.push_back(dir.Write(L"flipped" + std::to_wstring(k) + L".kxd", originals[k]));
  }
  std::mt19937 rng(1717);
  unsigned loads = 0, refusals = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::size_t k = rng() % originals.size();
    const std::wstring& path = paths[k];
    std::string bytes = originals[k];
    // Past the header now and then too: most flips there fail at once.
    const std::size_t at =
        rng() % 16 == 0 ? rng() % bytes.size() : 36 + rng() % (bytes.size() - 36);
    bytes[at] = static_cast<char>(bytes[at] ^ (1 << (rng() % 8)));
    {
      std::fstream out(platform::ToUtf8(path), std::ios::in | std::ios::out | std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      ASSERT_TRUE(out.good());
    }
    try {
      std::unique_ptr<Node> loaded(files.StreamFromFlie(path));
      if (loaded != nullptr) {
        EXPECT_GT(Walk(*loaded), 0u);
      }
      ++loads;
    } catch (const std::exception&) {
      ++refusals;
    }
  }
  EXPECT_GT(loads, 1000u);
  EXPECT_GT(refusals, 1000u);
}

}  // namespace
}  // namespace Qarnel::DataAccess
