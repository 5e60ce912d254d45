/*
 * Checks the element, attribute and list classes through small trees built in code or parsed from
 * short literals, mostly compared as one-line dumps. The fixture tests hang their nodes under the
 * root of one document, so that names and values have a string pool to live in. Other tests build
 * documents of their own where a copy crosses documents, changes its own source tree, or must end
 * before a destructor count is read. The integer passed to the Get calls matters throughout: 1
 * makes what is missing, 0 only looks.
 */
#include "xml/xml_element.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "xml/xml_document.h"
#include "xml/xml_string_pool.h"
#include "xml_dump.h"

namespace Qarnel::Utilities {
namespace {

using xml_test::Dump;

// A node of a document, so that it has a pool.
class XmlElementTest : public ::testing::Test {
 protected:
  // A name already used in the same test, in either ASCII case, returns the earlier node instead
  // of a new one, so each call in a test needs its own name.
  CXmlElement* NewNode(const wchar_t* name) {
    return doc_.GetRootElement()->GetChildElement(name, 1);
  }
  CXmlDocument doc_;
};

TEST_F(XmlElementTest, FreshNodeMakesNoListsWhenCounted) {
  CXmlElement node;
  EXPECT_EQ(node.GetType(), 2);
  EXPECT_EQ(node.GetChildCount(), 0);
  // The null list shows that neither the counting above nor a look with 0 makes a list as a side
  // effect.
  EXPECT_EQ(node.GetChildElements(0), nullptr);
  EXPECT_EQ(node.GetAttributeCount(), 0);
  EXPECT_EQ(node.GetAttributes(0), nullptr);
  EXPECT_STREQ(node.GetName(), L"");
  EXPECT_STREQ(node.GetValue(), L"");
  EXPECT_EQ(node.GetParent(), nullptr);
  EXPECT_EQ(node.GetStringPool(), nullptr);
}

TEST_F(XmlElementTest, LookupsIgnoreAsciiCaseAndFindTheFirst) {
  CXmlElement* n = NewNode(L"n");
  CXmlElement* a = n->GetChildElement(L"a", 1);
  EXPECT_EQ(n->GetChildCount(), 1);
  EXPECT_EQ(a->GetType(), 2);
  EXPECT_EQ(a->GetParent(), n);
  EXPECT_EQ(a->GetStringPool(), doc_.GetStringPool());
  // The lookup runs before the create flag counts, so "A" returns the node "a" and the child count
  // stays 1.
  EXPECT_EQ(n->GetChildElement(L"A", 1), a);
  EXPECT_EQ(n->GetChildCount(), 1);

  CXmlElement* m = NewNode(L"m");
  CXmlElement* first = m->GetChildElement(L"Item", 1);
  // AddNew does no lookup, which is how two siblings whose names differ only in case can come
  // about.
  m->GetChildElements(0)->AddNew()->SetName(L"item");
  EXPECT_EQ(m->GetChildElement(L"ITEM", 0), first);
  EXPECT_EQ(m->GetChildElement(L"other", 0), nullptr);
  // Only ASCII letters fold.
  CXmlElement* u = m->GetChildElement(L"\u00C4", 1);
  EXPECT_EQ(m->GetChildElement(L"\u00E4", 0), nullptr);
  EXPECT_EQ(m->GetChildElement(L"\u00C4", 0), u);
  // The empty name finds the first unnamed node.
  CXmlElement* unnamed = m->GetChildElements(0)->AddNew();
  // AddNew leaves the name empty, so this node matches L"", and a null name is looked up the same
  // way.
  EXPECT_EQ(m->GetChildElement(L"", 0), unnamed);
  EXPECT_EQ(m->GetChildElement(nullptr, 0), unnamed);
}

TEST_F(XmlElementTest, AttributeOperations) {
  CXmlElement* n = NewNode(L"n");
  n->AddAttribute(L"width", L"1");
  // The match ignores case and only the value is replaced: the dump below still shows the name as
  // first written, "width".
  n->SetAttribute(L"Width", L"2");
  EXPECT_EQ(Dump(n), L"n[width=2]");
  // AddAttribute appends without looking for a match, so there are now two entries and lookups
  // keep returning the first, with value 2.
  n->AddAttribute(L"WIDTH", L"3");
  EXPECT_EQ(n->GetAttributeCount(), 2);
  EXPECT_STREQ(n->GetAttributeValue(L"width", nullptr), L"2");
  unsigned index = 99;
  EXPECT_EQ(n->FindAttribute(L"wIdth", &index), 1);
  EXPECT_EQ(index, 0u);
  // The marker value 99 proves that a failed search leaves the caller's index untouched.
  index = 99;
  EXPECT_EQ(n->FindAttribute(L"none", &index), 0);
  EXPECT_EQ(index, 99u);
  const wchar_t* def = L"default";
  // This compares pointers: the default comes back as the very pointer passed in, not as a copy.
  EXPECT_EQ(n->GetAttributeValue(L"none", def), def);
  EXPECT_EQ(n->GetAttributeValue(L"none", nullptr), nullptr);
  CXmlAttribute* empty = n->GetAttribute(L"empty", 1);
  EXPECT_EQ(empty->GetOwner(), n);
  // An attribute that exists with an empty value counts as found, so the default is not used.
  EXPECT_STREQ(n->GetAttributeValue(L"empty", def), L"");
  EXPECT_EQ(n->GetAttribute(L"EMPTY", 1), empty);
  EXPECT_EQ(n->GetAttributeCount(), 3);
}

TEST_F(XmlElementTest, NumericAttributeValues) {
  CXmlElement* n = NewNode(L"n");
  CXmlAttribute* a = n->GetAttribute(L"a", 1);
  struct Set {
    double d;
    const wchar_t* text;
  };
  // A double is written with six decimals, while the integer overloads below write none.
  a->SetValue(2.5);
  EXPECT_STREQ(a->GetValue(), L"2.500000");
  a->SetValue(-7);
  EXPECT_STREQ(a->GetValue(), L"-7");
  a->SetValue(123456L);
  EXPECT_STREQ(a->GetValue(), L"123456");
  struct Case {
    const wchar_t* text;
    int i;
    double d;
  };
  // Reading skips leading blanks and stops at the first character that does not fit: "-3.75x"
  // gives -3 as an int, ending at the point, and -3.75 as a double. Text without digits gives 0.
  // An int too large is held at 2147483647, while the double keeps 99999999999.
  const Case kCases[] = {{L"12abc", 12, 12},
                         {L" 42", 42, 42},
                         {L"", 0, 0},
                         {L"-3.75x", -3, -3.75},
                         {L"+8", 8, 8},
                         {L"abc", 0, 0},
                         {L"99999999999", 2147483647, 99999999999.0}};
  for (const auto& c : kCases) {
    a->SetValue(c.text);
    EXPECT_EQ(a->GetIntValue(), c.i) << c.text;
    EXPECT_DOUBLE_EQ(a->GetDoubleValue(), c.d) << c.text;
  }
  a->SetValue(L"-12");
  EXPECT_EQ(a->GetLongValue(), -12);
}

TEST_F(XmlElementTest, ListPositionsAndRemoval) {
  CXmlElement* n = NewNode(L"n");
  CXmlElements* list = n->GetChildElements(1);
  for (const wchar_t* name : {L"a", L"b", L"c", L"d"}) list->AddNew()->SetName(name);
  list->InsertNewAt(0)->SetName(L"first");
  EXPECT_EQ(Dump(n), L"n{first a b c d}");
  // Valid positions end at count - 1. With five children, both GetCount() and the literal 5 below
  // are one past the end.
  EXPECT_THROW(list->GetAt(list->GetCount()), CAtlException);
  EXPECT_THROW(list->RemoveAt(5), CAtlException);
  try {
    list->GetAt(99);
  } catch (const CAtlException& e) {
    EXPECT_EQ(e.m_hr, E_INVALIDARG);
  }
  // Position 2 in "first a b c d" is b, and the later nodes move up by one.
  list->RemoveAt(2);
  EXPECT_EQ(Dump(n), L"n{first a c d}");
  CXmlElement* moved = new CXmlElement();
  moved->SetDeclaration(0);
  // The list takes over the heap node, so the test does not delete it, and the node's parent
  // becomes the owner of the list.
  list->InsertAt(1, moved);
  EXPECT_EQ(moved->GetParent(), n);
  list->RemoveAll();
  EXPECT_EQ(list->GetCount(), 0u);
  CXmlAttributes* attrs = n->GetAttributes(1);
  CXmlAttribute* a = attrs->AddNew();
  EXPECT_EQ(a->GetOwner(), n);
  EXPECT_STREQ(a->GetName(), L"");
  EXPECT_THROW(attrs->RemoveAt(1), CAtlException);
  attrs->RemoveAt(0);
  EXPECT_EQ(n->GetAttributeCount(), 0);
}

TEST_F(XmlElementTest, CopyFromAnotherDocument) {
  CXmlDocument other;
  ASSERT_EQ(other.LoadXml(L"<a x=\"1\" y=\"2\"><b>t</b><c><d z=\"3\"/></c></a>"), 1);
  CXmlElement* source = other.GetDocumentElement();
  // Becomes the third child, after b and c, which is why position 2 of the copy is checked for
  // type 6 at the end. It must be added before the dump is taken.
  source->GetChildElement(L"decl", 1)->SetDeclaration(1);
  const std::wstring before = Dump(source);
  CXmlElement* target = NewNode(L"target");
  target->AddAttribute(L"old", L"gone");
  target->GetChildElement(L"oldchild", 1);
  target->CopyFrom(source);
  EXPECT_EQ(Dump(target), before);
  EXPECT_EQ(Dump(source), before);
  EXPECT_EQ(target->GetParent(), doc_.GetRootElement());
  EXPECT_EQ(target->GetStringPool(), doc_.GetStringPool());
  // Every string of the copy lives in the target's pool.
  CXmlElement* d = target->GetChildElement(L"c", 0)->GetChildElement(L"d", 0);
  EXPECT_EQ(d->GetStringPool(), doc_.GetStringPool());
  // Compares addresses, not text: equal pointers would mean that the copy still uses a string of
  // the other document.
  EXPECT_NE(d->GetName(), source->GetChildElement(L"c", 0)->GetChildElement(L"d", 0)->GetName());
  EXPECT_EQ(target->GetChildElements(0)->GetAt(2)->GetType(), 6);
}

TEST_F(XmlElementTest, CopyOntoItselfAndClear) {
  CXmlElement* n = NewNode(L"n");
  n->SetValue(L"v");
  n->AddAttribute(L"a", L"1");
  n->GetChildElement(L"c", 1);
  n->SetDeclaration(1);
  // A self-copy empties the node, name included, but keeps its type, so it is still 6 afterwards.
  n->CopyFrom(n);
  EXPECT_STREQ(n->GetName(), L"");
  EXPECT_EQ(n->GetChildCount(), 0);
  EXPECT_EQ(n->GetAttributeCount(), 0);
  EXPECT_EQ(n->GetType(), 6);

  CXmlElement* m = NewNode(L"m");
  m->SetValue(L"v");
  m->GetChildElement(L"c", 1)->GetChildElement(L"d", 1);
  // Clear drops the child list itself, not just its entries, yet the node stays attached to its
  // parent.
  m->Clear();
  EXPECT_STREQ(m->GetName(), L"");
  EXPECT_STREQ(m->GetValue(), L"");
  EXPECT_EQ(m->GetChildCount(), 0);
  EXPECT_EQ(m->GetChildElements(0), nullptr);
  EXPECT_EQ(m->GetType(), 2);
  EXPECT_EQ(m->GetParent(), doc_.GetRootElement());
}

// The node at `path` (child positions) below the document element.
CXmlElement* At(CXmlElement* top, std::initializer_list<unsigned> path) {
  // An empty path returns top itself, and {0, 0} is the first child of the first child. A position
  // out of range throws from GetAt.
  for (unsigned i : path) top = top->GetChildElements(0)->GetAt(i);
  return top;
}

TEST(XmlElementCopyTest, CopyWithinItsOwnTreeGivesTheSourceAsItStood) {
  const wchar_t* const kXml = L"<a x=\"1\"><b y=\"2\"><c z=\"3\">t</c></b><d>v</d></a>";
  struct Case {
    const char* name;
    std::initializer_list<unsigned> target;
    std::initializer_list<unsigned> source;
    const wchar_t* tree;  // the whole document afterwards
  };
  // In the first three cases the source lies inside the content being replaced. In the next two
  // the target lies inside its source, so the copy must hold the source as it was before: copying
  // a over its child b gives an a that contains one a with the old b and d, not an endless
  // nesting.
  const Case kCases[] = {
      {"from a child", {}, {0}, L"b[y=2]{c[z=3]=\"t\"}"},
      {"from a grandchild", {}, {0, 0}, L"c[z=3]=\"t\""},
      {"from a later child", {}, {1}, L"d=\"v\""},
      {"into a child from its parent",
       {0},
       {},
       L"a[x=1]{a[x=1]{b[y=2]{c[z=3]=\"t\"} d=\"v\"} d=\"v\"}"},
      {"into a grandchild from the top",
       {0, 0},
       {},
       L"a[x=1]{b[y=2]{a[x=1]{b[y=2]{c[z=3]=\"t\"} d=\"v\"}} d=\"v\"}"},
      {"into a child from a sibling",
       {1},
       {0},
       L"a[x=1]{b[y=2]{c[z=3]=\"t\"} b[y=2]{c[z=3]=\"t\"}}"},
  };
  for (const auto& c : kCases) {
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadXml(kXml), 1);
    CXmlElement* top = doc.GetDocumentElement();
    CXmlElement* target = At(top, c.target);
    CXmlElement* parent = target->GetParent();
    // After this call the source may be gone, as it can be a descendant of the target, so only the
    // target and its parent are used below.
    target->CopyFrom(At(top, c.source));
    EXPECT_EQ(Dump(doc.GetRootElement()), c.tree) << c.name;
    EXPECT_EQ(target->GetParent(), parent) << c.name;
    // The copy is a tree of the document like any other: it edits, saves and frees.
    target->SetAttribute(L"edited", L"1");
    CString text;
    EXPECT_EQ(doc.GetXml(text), 1) << c.name;
  }
}

TEST_F(XmlElementTest, SetDeclarationSwitchesKind) {
  CXmlElement* n = NewNode(L"n");
  n->SetDeclaration(1);
  EXPECT_EQ(n->GetType(), 6);
  EXPECT_STREQ(n->GetName(), L"xml");
  // Switching back resets the type only; the name "xml" set by the first call stays.
  n->SetDeclaration(0);
  EXPECT_EQ(n->GetType(), 2);
  EXPECT_STREQ(n->GetName(), L"xml");
}

TEST_F(XmlElementTest, DeepTreesAreCopiedAndFreedWithoutRecursion) {
  CXmlElement* top = NewNode(L"deep");
  CXmlElement* n = top;
  // At 200000 levels, a copy or a release that called itself once per level would risk running out
  // of stack.
  for (int i = 0; i < 200000; ++i) n = n->GetChildElements(1)->AddNew();
  n->SetName(L"leaf");
  CXmlElement* copy = NewNode(L"copy");
  copy->CopyFrom(top);
  n = copy;
  int depth = 0;
  while (n->GetChildCount() > 0) n = n->GetChildElements(0)->GetAt(0), ++depth;
  EXPECT_EQ(depth, 200000);
  EXPECT_STREQ(n->GetName(), L"leaf");
  // Frees one deep tree through Clear, and the next line frees the other through the list, so both
  // ways are tried at full depth.
  copy->Clear();
  doc_.GetRootElement()->GetChildElements(0)->RemoveAll();
}

// A host's own kind of node, as a host writes one: it counts its destructions.
class HostElement : public CXmlElement {
 public:
  // The counter belongs to the caller and must outlive the node, since the destructor writes to
  // it.
  explicit HostElement(int* destroyed) : destroyed_(destroyed) {}
  ~HostElement() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(XmlAdoptedNodeTest, ANodeMadeWithNewWorksAsAnyNodeOfItsTree) {
  struct Case {
    const char* name;
    bool host_kind;
    bool built_before;  // children and attributes made before the node is handed over
  };
  const Case kCases[] = {{"plain new", false, false},
                         {"plain new with a subtree", false, true},
                         {"host subclass", true, false},
                         {"host subclass with a subtree", true, true}};
  for (const auto& c : kCases) {
    int destroyed = 0;
    {
      CXmlDocument doc;
      ASSERT_EQ(doc.LoadXml(L"<a><b/></a>"), 1) << c.name;
      CXmlElement* top = doc.GetDocumentElement();
      CXmlElement* node = c.host_kind ? new HostElement(&destroyed) : new CXmlElement();
      CXmlElement* held = nullptr;
      if (c.built_before) {
        // These nodes are made while the subtree has no document and so no pool; the insertion
        // below must give the pool to the whole subtree, not just to its top.
        held = node->GetChildElements(1)->AddNew();
        held->GetChildElements(1)->AddNew();
        node->GetAttributes(1)->AddNew();
      }
      top->GetChildElements(1)->InsertAt(0, node);
      EXPECT_EQ(node->GetParent(), top) << c.name;
      EXPECT_EQ(node->GetStringPool(), doc.GetStringPool()) << c.name;
      node->SetName(L"n");
      node->SetValue(L"v");
      node->GetAttribute(L"k", 1)->SetValue(L"1");
      node->SetAttribute(L"k2", L"2");
      node->GetChildElement(L"made", 1)->SetAttribute(L"m", L"3");
      if (held) {
        EXPECT_EQ(held->GetStringPool(), doc.GetStringPool()) << c.name;
        held->SetName(L"held");
        held->GetChildElements(0)->GetAt(0)->SetName(L"deep");
        node->GetAttributes(0)->GetAt(0)->SetName(L"first");
      }
      // The unnamed attribute and the child made before the insertion come first, so "first" with
      // its empty value precedes k, and held precedes made. Position 0 puts n before b.
      const std::wstring tree = held ? L"a{n[first=,k=1,k2=2]=\"v\"{held{deep} made[m=3]} b}"
                                     : L"a{n[k=1,k2=2]=\"v\"{made[m=3]} b}";
      EXPECT_EQ(Dump(top), tree) << c.name;
      CXmlDocument copy;
      copy.GetDocumentElement()->CopyFrom(top);
      EXPECT_EQ(Dump(copy.GetDocumentElement()), tree) << c.name;
      CString text;
      EXPECT_EQ(doc.GetXml(text), 1);
    }
    // Read after the document has gone: the host's destructor must have run exactly once, and a
    // plain node never touches the counter.
    EXPECT_EQ(destroyed, c.host_kind ? 1 : 0) << c.name;
  }
}

TEST(XmlFreeFunctionsTest, QuoteUnquoteAndCompare) {
  // Inner quotes are kept as they are, and null gives an empty string without quotes around it.
  EXPECT_EQ(QuoteString(L"abc"), CString(L"\"abc\""));
  EXPECT_EQ(QuoteString(L"a\"b"), CString(L"\"a\"b\""));
  EXPECT_EQ(QuoteString(nullptr), CString(L""));
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  };
  // Quotes are removed only as a pair, so a single quote character or an unclosed one stays. The
  // mark <QUOT> is matched in capitals only, and the quote it turns into is not stripped:
  // "x<QUOT>" in quotes gives x followed by one quote.
  const Case kCases[] = {{L"\"abc\"", L"abc"},     {L"\"", L"\""},
                         {L"\"\"", L""},           {L"a<QUOT>b", L"a\"b"},
                         {L"\"x<QUOT>\"", L"x\""}, {L"a<quot>b", L"a<quot>b"},
                         {L"\"abc", L"\"abc"}};
  for (const auto& c : kCases) EXPECT_EQ(UnquoteString(c.in), CString(c.out)) << c.in;
  EXPECT_EQ(UnquoteString(nullptr), CString(L""));
  EXPECT_TRUE(IsEqualNoCase(L"Abc", L"aBC"));
  EXPECT_FALSE(IsEqualNoCase(L"Abc", L"Abd"));
}

}  // namespace
}  // namespace Qarnel::Utilities
