#include "data_access/node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <memory>
#include <string>
#include <vector>

namespace Qarnel::DataAccess {
namespace {

// A detached node with the attribute "id" set to `id`.
Node* Make(const std::wstring& id) {
  // The caller owns the result until a parent accepts it; a refused insertion leaves ownership
  // where it was.
  Node* node = new Node();
  node->attribute(L"id", id);
  return node;
}

// The children's ids in order, with every parent and sibling link checked on the way.
std::wstring Ids(const Node& parent) {
  std::wstring out;
  for (unsigned i = 0; i < parent.childCount(); ++i) {
    Node* c = parent.childAtIndex(i);
    EXPECT_EQ(c->parent(), &parent);
    // The first child has its own case because i - 1 would wrap around at an unsigned zero. The
    // line below needs none: for the last child, i + 1 is out of range and childAtIndex answers
    // null, which is also what nextSibling must be.
    EXPECT_EQ(c->previousSibling(), i == 0 ? nullptr : parent.childAtIndex(i - 1));
    EXPECT_EQ(c->nextSibling(), parent.childAtIndex(i + 1));
    if (!out.empty()) out += L",";
    out += c->attribute(L"id");
  }
  return out;
}

void ExpectDetached(const Node* node) {
  // Sibling links must be cleared along with the parent, or a removed node would still point into
  // the list it left.
  EXPECT_EQ(node->parent(), nullptr);
  EXPECT_EQ(node->nextSibling(), nullptr);
  EXPECT_EQ(node->previousSibling(), nullptr);
}

// Walks the record chain from the first record and returns "name=value;...".
std::wstring Chain(const Node& node) {
  const auto& records = node.GetAttributeVec();
  std::wstring out;
  std::size_t steps = 0;
  // Only the starting point comes from the vector; after that the walk trusts nothing but the next
  // pointers, so a wrong link changes the returned text.
  for (const NodeAttribute* r = records.empty() ? nullptr : &records[0]; r != nullptr;
       r = r->next) {
    out += std::wstring(r->name) + L"=" + r->value + L";";
    // A loop in the chain would never reach null. Giving up after more steps than there are
    // records turns that into a failed comparison instead of a hang.
    if (++steps > records.size()) return L"<chain longer than the records>";
  }
  // Catches the opposite error, a chain that ends before it has reached every record.
  EXPECT_EQ(steps, records.size());
  return out;
}

// One record per map entry, each pointing at its entry's characters, chained in vector order.
void ExpectRecordInvariants(const Node& node) {
  const auto& records = node.GetAttributeVec();
  const auto& map = node.GetNodeAttributes();
  ASSERT_EQ(records.size(), map.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const NodeAttribute& r = records[i];
    // The lookup goes by text, while the checks below compare addresses. Equal text in a separate
    // buffer would fail them, which proves that a record points into the map's own strings.
    auto it = map.find(r.name);
    ASSERT_NE(it, map.end()) << i;
    EXPECT_EQ(r.name, it->first.c_str()) << i;
    EXPECT_EQ(r.value, it->second.c_str()) << i;
    // Comparing with the current element address exposes links left over from before the vector
    // moved its storage.
    EXPECT_EQ(r.next, i + 1 < records.size() ? &records[i + 1] : nullptr) << i;
  }
}

TEST(NodeTest, InsertChildPlacesAndLinks) {
  Node root;
  // A successful insertion returns the new child count, not the position.
  EXPECT_EQ(root.insertChild(Make(L"a"), 0), 1);
  EXPECT_EQ(root.appendChild(Make(L"b")), 2);
  EXPECT_EQ(root.insertChild(Make(L"c"), 1), 3);
  EXPECT_EQ(Ids(root), L"a,c,b");
  // An index past the end and a negative one both append: d lands after a,c,b, and e then lands
  // after d.
  EXPECT_EQ(root.insertChild(Make(L"d"), 7), 4);
  EXPECT_EQ(root.insertChild(Make(L"e"), -5), 5);
  EXPECT_EQ(root.insertChild(Make(L"f"), 0), 6);
  EXPECT_EQ(Ids(root), L"f,a,c,b,d,e");
  EXPECT_EQ(root.firstChild()->attribute(L"id"), L"f");
  EXPECT_EQ(root.lastChild()->attribute(L"id"), L"e");
}

TEST(NodeTest, InsertChildRefusesNullAndAttachedNodes) {
  Node root;
  Node other;
  Node* attached = Make(L"x");
  other.appendChild(attached);
  EXPECT_EQ(root.appendChild(nullptr), -1);
  // A node with a parent has to be removed from it first. Accepting it here would give it two
  // owners, and it would be freed twice.
  EXPECT_EQ(root.insertChild(attached, 0), -1);
  EXPECT_EQ(attached->parent(), &other);
  EXPECT_EQ(root.childCount(), 0u);
  EXPECT_EQ(Ids(other), L"x");
}

TEST(NodeTest, LookupsOnEmptyAndOutOfRange) {
  Node root;
  EXPECT_EQ(root.firstChild(), nullptr);
  EXPECT_EQ(root.lastChild(), nullptr);
  EXPECT_EQ(root.childAtIndex(0), nullptr);
  EXPECT_EQ(root.removeChildAt(0), nullptr);
  // The result is unsigned, so "not found" is the largest 32-bit value and must be tested before
  // it is used as an index.
  EXPECT_EQ(root.indexOfChild(nullptr), 0xFFFFFFFFu);
  EXPECT_TRUE(root.deleteChildren());
  int calls = 0;
  // With no children the callback never runs and the result is false; deleteChildren above, in
  // contrast, reports true when there is nothing to delete.
  EXPECT_FALSE(root.enumerateChildren([&](Node*) { return ++calls, true; }));
  EXPECT_EQ(calls, 0);
}

TEST(NodeTest, RemoveChildRelinksNeighboursAndDetaches) {
  Node root;
  Node* a = Make(L"a");
  Node* b = Make(L"b");
  Node* c = Make(L"c");
  root.appendChild(a);
  root.appendChild(b);
  root.appendChild(c);
  EXPECT_EQ(root.indexOfChild(c), 2u);
  EXPECT_EQ(root.removeChildAt(3), nullptr);
  // The return value is the number of children left, here 2 of 3. Removal does not free the node,
  // so the next line takes ownership.
  EXPECT_EQ(root.removeChild(b), 2);
  std::unique_ptr<Node> owned(b);
  ExpectDetached(b);
  EXPECT_EQ(Ids(root), L"a,c");
  EXPECT_EQ(root.indexOfChild(b), 0xFFFFFFFFu);

  std::unique_ptr<Node> first(root.removeChildAt(0));
  EXPECT_EQ(first.get(), a);
  ExpectDetached(a);
  EXPECT_EQ(Ids(root), L"c");
}

TEST(NodeTest, RemoveAndDeleteRefuseForeignNodes) {
  Node root;
  Node other;
  Node* x = Make(L"x");
  other.appendChild(x);
  // The flag shows that the refused deleteChild below did not destroy the node before answering
  // -1.
  auto alive = x->aliveFlag();
  EXPECT_EQ(root.removeChild(x), -1);
  EXPECT_EQ(root.deleteChild(x), -1);
  EXPECT_EQ(root.removeChild(nullptr), -1);
  EXPECT_FALSE(alive.expired());
  EXPECT_EQ(x->parent(), &other);
}

TEST(NodeTest, DeletionExpiresAliveFlagsOfTheWholeSubtree) {
  Node root;
  Node* a = Make(L"a");
  Node* b = Make(L"b");
  Node* c = Make(L"c");
  Node* grandchild = Make(L"g");
  root.appendChild(a);
  root.appendChild(b);
  root.appendChild(c);
  b->appendChild(grandchild);
  auto bAlive = b->aliveFlag();
  auto gAlive = grandchild->aliveFlag();

  delete b;  // deleting a child directly removes it from its parent
  EXPECT_TRUE(bAlive.expired());
  EXPECT_TRUE(gAlive.expired());
  EXPECT_EQ(Ids(root), L"a,c");

  auto aAlive = a->aliveFlag();
  // Only a and c remain after the direct delete of b, so deleting a leaves a count of 1.
  EXPECT_EQ(root.deleteChild(a), 1);
  EXPECT_TRUE(aAlive.expired());
  auto cAlive = c->aliveFlag();
  EXPECT_TRUE(root.deleteChildren());
  EXPECT_TRUE(cAlive.expired());
  EXPECT_EQ(root.childCount(), 0u);
}

TEST(NodeTest, DestructorReleasesFlagAfterLeavingParent) {
  // Observed from a subclass of the parent: when removeChild runs, the child's flag still lives.
  struct Watcher : Node {
    std::weak_ptr<int> watched;
    bool aliveAtRemoval = false;
    // The child's destructor reaches its parent through this virtual call, which lets the override
    // look at the flag in the middle of the deletion.
    int removeChild(Node* child) override {
      aliveAtRemoval = !watched.expired();
      return Node::removeChild(child);
    }
  };
  Watcher parent;
  Node* child = Make(L"a");
  parent.appendChild(child);
  // This must be set before the delete: an empty weak_ptr also counts as expired, and
  // aliveAtRemoval would then stay false.
  parent.watched = child->aliveFlag();
  delete child;
  EXPECT_TRUE(parent.aliveAtRemoval);
  EXPECT_TRUE(parent.watched.expired());
  EXPECT_EQ(parent.childCount(), 0u);
}

// A chain of `depth` nodes built with appendChild; returns the root.
Node* DeepChain(unsigned depth) {
  Node* root = new Node();
  Node* tip = root;
  // Counting starts at 1 because the root is the first level, so a depth of 3 adds two nodes.
  for (unsigned i = 1; i < depth; ++i) {
    Node* next = new Node();
    tip->appendChild(next);
    tip = next;
  }
  return root;
}

TEST(NodeTest, DeletesTreesOfAnyDepth) {
  // A recursive destructor on the thread's own stack alone overflows it at about 150,000
  // levels.
  struct Case {
    const char* how;
    unsigned depth;
    bool attached;  // the chain hangs below `holder`
    void (*remove)(Node* holder, Node* chain);
  };
  const Case kCases[] = {
      {"delete the root", 1000000, false, [](Node*, Node* chain) { delete chain; }},
      {"delete a child directly", 200000, true, [](Node*, Node* chain) { delete chain; }},
      {"deleteChild", 200000, true, [](Node* holder, Node* chain) { holder->deleteChild(chain); }},
      {"deleteChildren", 200000, true, [](Node* holder, Node*) { holder->deleteChildren(); }},
  };
  for (const auto& c : kCases) {
    Node holder;
    Node* chain = DeepChain(c.depth);
    if (c.attached) holder.appendChild(chain);
    Node* deepest = chain;
    while (deepest->firstChild() != nullptr) deepest = deepest->firstChild();
    auto rootAlive = chain->aliveFlag();
    auto deepestAlive = deepest->aliveFlag();
    c.remove(&holder, chain);
    EXPECT_TRUE(rootAlive.expired()) << c.how;
    EXPECT_TRUE(deepestAlive.expired()) << c.how;
    EXPECT_EQ(holder.childCount(), 0u) << c.how;
  }
}

TEST(NodeTest, DeletionOrderAsSubclassesSeeIt) {
  // Destructors run parent first, children first to last; each still sees its own children,
  // and every ancestor's alive flag lasts until its whole subtree is gone.
  struct Probe : Node {
    std::wstring* log;
    // Flags of the nodes above this one, root first. They are weak, so holding them does not keep
    // an ancestor's flag alive.
    std::vector<std::weak_ptr<int>> ancestors;
    // The Node part is still intact while this body runs, so attributes and children can be read.
    // An entry looks like "a(2) ", with "!" added if an ancestor's flag has already expired.
    ~Probe() override {
      bool ancestorsAlive = true;
      for (const auto& a : ancestors) ancestorsAlive = ancestorsAlive && !a.expired();
      *log += attribute(L"id") + L"(" + std::to_wstring(childCount()) + L")" +
              (ancestorsAlive ? L"" : L"!") + L" ";
    }
  };
  std::wstring log;
  auto make = [&](const wchar_t* id, Probe* parent) {
    auto* p = new Probe();
    p->log = &log;
    p->attribute(L"id", id);
    if (parent != nullptr) {
      // Each probe takes over its parent's list and adds the parent, so a11 watches r, a and a1.
      p->ancestors = parent->ancestors;
      p->ancestors.push_back(parent->aliveFlag());
      parent->appendChild(p);
    }
    return p;
  };
  Probe* root = make(L"r", nullptr);
  Probe* a = make(L"a", root);
  Probe* a1 = make(L"a1", a);
  make(L"a11", a1);
  make(L"a12", a1);
  make(L"a2", a);
  Probe* b = make(L"b", root);
  make(L"b1", b);
  auto rootAlive = root->aliveFlag();
  delete root;
  // The order is depth first: all of a's subtree goes before b. The counts show that r still had
  // both children when its destructor ran, and no "!" appears.
  EXPECT_EQ(log, L"r(2) a(2) a1(2) a11(0) a12(0) a2(0) b(1) b1(0) ");
  EXPECT_TRUE(rootAlive.expired());
}

TEST(NodeTest, EnumerateChildrenVisitsAllWhateverTheAnswer) {
  Node root;
  root.appendChild(Make(L"a"));
  root.appendChild(Make(L"b"));
  root.appendChild(Make(L"c"));
  std::wstring seen;
  // The callback answers false each time, yet all three nodes are visited, and the result is true
  // because there were children.
  EXPECT_TRUE(root.enumerateChildren([&](Node* n) {
    seen += n->attribute(L"id");
    return false;
  }));
  EXPECT_EQ(seen, L"abc");
  // A null pointer becomes an empty std::function, which throws when it is called for the first
  // child.
  EXPECT_THROW(root.enumerateChildren(nullptr), std::bad_function_call);
}

TEST(NodeTest, CloneCopiesClassAndAttributesButNoChildren) {
  Node parent;
  Node* node = Make(L"n");
  parent.appendChild(node);
  node->attribute(L"nodeType", L"Floor");
  node->appendChild(Make(L"kid"));
  std::unique_ptr<Node> copy(node->clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetClassMetaInfo(), &Node::m_NodeClassMetaInfo);
  EXPECT_EQ(copy->GetNodeAttributes(), node->GetNodeAttributes());
  EXPECT_EQ(copy->childCount(), 0u);
  ExpectDetached(copy.get());
  EXPECT_EQ(node->childCount(), 1u);
}

TEST(NodeTest, AttributeGetterAndSetter) {
  Node node;
  const std::wstring& missing = node.attribute(L"absent");
  EXPECT_TRUE(missing.empty());
  // Equal addresses mean that misses share one empty string, so the returned reference does not
  // refer to a temporary.
  EXPECT_EQ(&node.attribute(L"other"), &missing);

  node.attribute(L"Name", L"upper");
  node.attribute(L"name", L"lower");
  node.attribute(L"empty", L"");
  EXPECT_EQ(node.attribute(L"Name"), L"upper");
  EXPECT_EQ(node.attribute(L"name"), L"lower");
  EXPECT_TRUE(node.hasAttribute(L"empty"));
  EXPECT_FALSE(node.hasAttribute(L"NAME"));
  // Records keep the order of insertion, and an attribute with an empty text is still an entry.
  EXPECT_EQ(Chain(node), L"Name=upper;name=lower;empty=;");

  // A longer text can move the map's string to a new buffer, so the record's value pointer has to
  // be refreshed while its place in the chain stays the same.
  node.attribute(L"Name", L"a value long enough to leave the small-string buffer");
  EXPECT_EQ(Chain(node),
            L"Name=a value long enough to leave the small-string buffer;name=lower;empty=;");
}

TEST(NodeTest, RecordChainFollowsAdditionsAsTheVectorGrows) {
  // A new node holds no room for records: the vector moves as it grows, and every move
  // relinks the chain.
  Node node;
  EXPECT_EQ(node.GetAttributeVec().capacity(), 0u);
  std::wstring expected;
  for (int i = 0; i < 40; ++i) {
    std::wstring name = L"attr" + std::to_wstring(i);
    node.attribute(name, std::to_wstring(i * i));
    expected += name + L"=" + std::to_wstring(i * i) + L";";
    ASSERT_EQ(Chain(node), expected) << "after " << i + 1 << " additions";
    ExpectRecordInvariants(node);
  }
  node.attribute(L"attr3", L"changed");
  EXPECT_NE(Chain(node).find(L"attr2=4;attr3=changed;attr4=16;"), std::wstring::npos);
  ExpectRecordInvariants(node);
  // Removing the first record changes the position of all the others; the addition that follows
  // must link to the new last one.
  node.deleteAttribute(L"attr0");
  node.attribute(L"attr40", L"after a deletion");
  ExpectRecordInvariants(node);
}

TEST(NodeTest, DeleteAttributeKeepsTheOthersInOrder) {
  Node node;
  node.attribute(L"a", L"1");
  node.attribute(L"b", L"2");
  node.attribute(L"c", L"3");
  node.deleteAttribute(L"absent");
  EXPECT_EQ(Chain(node), L"a=1;b=2;c=3;");
  node.deleteAttribute(L"b");
  EXPECT_EQ(Chain(node), L"a=1;c=3;");
  EXPECT_FALSE(node.hasAttribute(L"b"));
  node.deleteAttribute(L"c");
  node.deleteAttribute(L"a");
  EXPECT_EQ(Chain(node), L"");
  EXPECT_TRUE(node.GetNodeAttributes().empty());
}

TEST(NodeTest, EnumerateAttributesVisitsEveryEntry) {
  Node node;
  int calls = 0;
  node.enumerateAttributes([&](const std::wstring&, const std::wstring&) { return ++calls, true; });
  EXPECT_EQ(calls, 0);
  node.attribute(L"a", L"1");
  node.attribute(L"b", L"2");
  node.attribute(L"c", L"3");
  std::wstring seen;
  node.enumerateAttributes([&](const std::wstring& n, const std::wstring& v) {
    seen += n + v;
    return false;
  });
  // The expected text is built by walking the map itself, so the test does not depend on how the
  // map orders its entries.
  std::wstring mapOrder;
  for (const auto& [n, v] : node.GetNodeAttributes()) mapOrder += n + v;
  EXPECT_EQ(seen, mapOrder);
  EXPECT_EQ(seen.size(), 6u);
}

// A node whose access bits are fixed for the name "locked".
class Restricted : public Node {
 public:
  explicit Restricted(int bits) : bits_(bits) {}
  AttributeAccessibility attrAccessibility(const std::wstring& name) const override {
    // Only "locked" gets the fixed bits; other names keep Node's own answer, which lets one node
    // mix both kinds.
    return name == L"locked" ? static_cast<AttributeAccessibility>(bits_)
                             : Node::attrAccessibility(name);
  }

 private:
  int bits_;
};

TEST(NodeTest, AccessibilityBitsGuardGetterSetterAndDelete) {
  {
    Restricted readOnly(Node::Readable);
    // A refused setting is ignored without an error, so the test has to look for the missing
    // entry.
    readOnly.attribute(L"locked", L"x");
    EXPECT_FALSE(readOnly.hasAttribute(L"locked"));
  }
  {
    // Writable without Addable: changes but never adds.
    Restricted writable(Node::Writable | Node::Readable);
    writable.attribute(L"locked", L"x");
    EXPECT_FALSE(writable.hasAttribute(L"locked"));
  }
  {
    Restricted addOnly(Node::Addable);
    addOnly.attribute(L"locked", L"first");
    // Addable alone is enough to replace the value of an existing name, as the map shows below.
    addOnly.attribute(L"locked", L"second");
    EXPECT_TRUE(addOnly.hasAttribute(L"locked"));
    EXPECT_EQ(addOnly.attribute(L"locked"), L"");  // not readable
    // The map accessor does not consult the access bits, so it reveals what the getter hides.
    EXPECT_EQ(addOnly.GetNodeAttributes().at(L"locked"), L"second");
    addOnly.deleteAttribute(L"locked");  // not deletable
    EXPECT_TRUE(addOnly.hasAttribute(L"locked"));
    EXPECT_EQ(Chain(addOnly), L"locked=second;");
    // The typed getter respects the Readable bit too and yields the empty default.
    EXPECT_EQ(addOnly.attributeEx<std::wstring>(L"locked"), L"");
  }
  {
    Restricted deletable(Node::Addable | Node::Deletable | Node::Readable);
    deletable.attribute(L"locked", L"v");
    deletable.deleteAttribute(L"locked");
    EXPECT_FALSE(deletable.hasAttribute(L"locked"));
  }
}

TEST(NodeTest, CloneGoesThroughTheCopysSetter) {
  // The clone of a restricted node is made by Node's factory, so it accepts every name; a
  // subclass whose own factory refuses additions would receive none.
  Restricted source(Node::Readable | Node::Addable);
  source.attribute(L"locked", L"v");
  source.attribute(L"free", L"w");
  std::unique_ptr<Node> copy(source.clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetNodeAttributes(), source.GetNodeAttributes());
}

TEST(NodeTest, AttributeExConvertsWholeTextsOnly) {
  struct IntCase {
    const wchar_t* text;
    int expected;
  };
  // The limits matter here: -2147483648 is the lowest int and is accepted, while 2147483648 is one
  // above the highest and gives 0 instead of wrapping. A result of 0 therefore does not tell a bad
  // text from a stored zero.
  const IntCase kInts[] = {{L"12", 12},        {L"+42", 42}, {L"-2147483648", INT32_MIN},
                           {L" 12", 0},        {L"12 ", 0},  {L"4.2", 0},
                           {L"2147483648", 0}, {L"0x10", 0}, {L"", 0}};
  for (const auto& c : kInts) {
    Node node;
    node.attribute(L"v", c.text);
    EXPECT_EQ(node.attributeEx<int>(L"v"), c.expected) << c.text;
  }

  // Whatever the global locale groups digits with: an integer is a sign and digits alone.
  struct Grouping : std::numpunct<wchar_t> {
    wchar_t do_thousands_sep() const override { return L','; }
    // The string holds one character of value 3, meaning groups of three digits. A stream using
    // this locale would read "1,000" as 1000.
    std::string do_grouping() const override { return "\3"; }
  };
  // The new locale owns the facet and frees it. The previous global locale is kept because the
  // change affects the whole process and must be undone after the loop.
  const std::locale old = std::locale::global(std::locale(std::locale::classic(), new Grouping));
  for (const auto& c :
       {IntCase{L"1,000", 0}, IntCase{L"-2,147,483,648", 0}, IntCase{L"1000", 1000}}) {
    Node node;
    node.attribute(L"v", c.text);
    EXPECT_EQ(node.attributeEx<int>(L"v"), c.expected) << "grouping locale: " << c.text;
  }
  std::locale::global(old);

  struct BoolCase {
    const wchar_t* text;
    bool expected;
  };
  // The text is judged as a number that must equal one: "0001" passes, while "true", "10" and "-1"
  // do not.
  const BoolCase kBools[] = {{L"1", true},   {L"+1", true},    {L"0001", true}, {L"0", false},
                             {L"-0", false}, {L"true", false}, {L"-1", false},  {L"10", false},
                             {L"2", false},  {L" 1", false},   {L"", false}};
  for (const auto& c : kBools) {
    Node node;
    node.attribute(L"v", c.text);
    EXPECT_EQ(node.attributeEx<bool>(L"v"), c.expected) << c.text;
  }

  struct DoubleCase {
    const wchar_t* text;
    double expected;
  };
  // An unfinished exponent such as "1e" gives 0, not the 1 that its valid beginning would yield.
  const DoubleCase kDoubles[] = {{L"1.5", 1.5}, {L"-3", -3.0}, {L"2e3", 2000.0}, {L"1e", 0.0},
                                 {L"1e+", 0.0}, {L"abc", 0.0}, {L" 1.5", 0.0},   {L"", 0.0}};
  for (const auto& c : kDoubles) {
    Node node;
    node.attribute(L"v", c.text);
    EXPECT_EQ(node.attributeEx<double>(L"v"), c.expected) << c.text;
    EXPECT_EQ(node.attributeEx<float>(L"v"), static_cast<float>(c.expected)) << c.text;
  }

  Node node;
  node.attribute(L"inf", L"INF");
  node.attribute(L"nan", L"NaN");
  node.attribute(L"text", L"楼层 1");
  EXPECT_TRUE(std::isinf(node.attributeEx<double>(L"inf")));
  // NaN is unequal even to itself, so it needs isnan and cannot go in the table above.
  EXPECT_TRUE(std::isnan(node.attributeEx<float>(L"nan")));
  EXPECT_EQ(node.attributeEx<std::wstring>(L"text"), L"楼层 1");
  EXPECT_EQ(node.attributeEx<std::wstring>(L"absent"), L"");
  EXPECT_EQ(node.attributeEx<int>(L"absent"), 0);
}

}  // namespace
}  // namespace Qarnel::DataAccess
