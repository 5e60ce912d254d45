// The engine over a toy tree: every axis, node test, operator, conversion rule and function,
// the errors with their offsets, and expressions built to exhaust the stack or the time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "toy_tree.h"
#include "xpath_engine/xpath.h"
#include "xpath_engine/xpath_convert.h"
#include "xpath_engine/xpath_evaluator.h"
#include "xpath_engine/xpath_parser.h"

namespace {

using xpath::xpath_exception;

// <Project id="p" ver="2">
//   <Floor n="1" id="f1"> <Unit b="3" id="u1"/> <Unit b="4" id="u2" hidden="1"/>
//                         <Room id="r1"> <Unit b="3" id="u3"/> </Room> </Floor>
//   <Floor n="2" id="f2"> <Unit b="5" id="u4"/> <Unit b="3" id="u5"/> </Floor>
//   <Notes xml:lang="en-GB" id="n1" text=" a  b "/>
// </Project>
class XPathEngineTest : public ::testing::Test {
 protected:
  // The order of the calls is the document order that the expected results rely on. Ids are
  // unique, so a result can be written as text and a context looked up by id.
  XPathEngineTest() {
    root_.name = L"Project";
    root_.SetAttr(L"id", L"p");
    root_.SetAttr(L"ver", L"2");
    toy::Element* f1 = root_.Add(L"Floor", {{L"n", L"1"}, {L"id", L"f1"}});
    f1->Add(L"Unit", {{L"b", L"3"}, {L"id", L"u1"}});
    f1->Add(L"Unit", {{L"b", L"4"}, {L"id", L"u2"}, {L"hidden", L"1"}});
    f1->Add(L"Room", {{L"id", L"r1"}})->Add(L"Unit", {{L"b", L"3"}, {L"id", L"u3"}});
    toy::Element* f2 = root_.Add(L"Floor", {{L"n", L"2"}, {L"id", L"f2"}});
    f2->Add(L"Unit", {{L"b", L"5"}, {L"id", L"u4"}});
    f2->Add(L"Unit", {{L"b", L"3"}, {L"id", L"u5"}});
    root_.Add(L"Notes", {{L"xml:lang", L"en-GB"}, {L"id", L"n1"}, {L"text", L" a  b "}});
  }

  // The element whose id is id.
  toy::Element* ById(const std::wstring& id) {
    xpath::querier q(xpath::node(&root_, &reader_));
    // The lookup runs through the engine itself, so a fault in this simple query also breaks the
    // tests that start from an inner element. An unknown id gives a null pointer.
    xpath::xpath_node n = q.select_node((L"//*[@id='" + id + L"']").c_str(), nullptr);
    return toy::Reader::E(n.node().xpath_node().handle());
  }

  static std::wstring IdOf(const toy::Element* e) {
    for (auto& a : e->attrs) {
      if (a->name == L"id") return a->value;
    }
    return L"?";
  }

  // The results as text: an element by its id, an attribute as id@name, the root as "/".
  static std::string Describe(const xpath::xpath_node_set& set) {
    std::wstring out;
    for (const xpath::xpath_node& n : set) {
      if (!out.empty()) out += L' ';
      // Attributes must be tested first: their node() has a null handle, too, and would otherwise
      // be printed as the root.
      if (n.attribute()) {
        out += IdOf(toy::Reader::E(n.parent().xpath_node().handle()));
        out += L"@";
        out += toy::Reader::A(n.attribute())->name;
      } else if (void* h = n.node().xpath_node().handle()) {
        out += IdOf(toy::Reader::E(h));
      } else {
        out += L"/";
      }
    }
    return xpath::detail::ToUtf8(out);
  }

  std::string Select(const std::wstring& ctx, const wchar_t* expr) {
    // The topmost element is taken directly, so the tests from p do not depend on the lookup.
    xpath::querier q(xpath::node(ctx == L"p" ? &root_ : ById(ctx), &reader_));
    return Describe(q.select_nodes(expr, nullptr));
  }

  // The context is the topmost element, hence name() answers Project and a relative path starts at
  // its children.
  std::wstring Str(const wchar_t* expr, xpath::xpath_variable_set* vars = nullptr) {
    xpath::querier q(xpath::node(&root_, &reader_));
    return q.evaluate_string(expr, vars);
  }

  toy::Element root_;
  toy::Reader reader_;
};

// The result is compared as one text, so a wrong order or a duplicate fails just as a missing node
// does.
TEST_F(XPathEngineTest, SelectsNodesInDocumentOrder) {
  struct Case {
    const wchar_t* ctx;
    const wchar_t* expr;
    const char* expected;
  };
  // In //Unit[1] the position counts among the children of each parent, which gives u1, u3 and u4;
  // (//Unit)[1] counts over the whole set and gives u1. Reverse axes count from the nearest node,
  // yet results come in document order: from u3, ancestor::*[1] is r1, while ancestor::* lists p
  // f1 r1. A comparison with an empty set is false, so not(@b != '3') also keeps elements that
  // have no b.
  const Case kCases[] = {
      // Location paths, abbreviations and the root above the topmost node.
      {L"p", L"/", "/"},
      {L"p", L"/Project", "p"},
      {L"p", L"/Floor", ""},
      {L"p", L"Floor", "f1 f2"},
      {L"p", L"/*/*[2]", "f2"},
      {L"p", L"/Project/Floor[2]/Unit[last()]", "u5"},
      {L"p", L"//Unit", "u1 u2 u3 u4 u5"},
      {L"u3", L"//Unit", "u1 u2 u3 u4 u5"},
      {L"p", L".//Room/Unit", "u3"},
      {L"p", L"Floor/*", "u1 u2 r1 u4 u5"},
      {L"p", L"..", "/"},
      {L"p", L"../..", ""},
      {L"p", L".", "p"},
      {L"p", L"//Unit/..", "f1 r1 f2"},
      {L"p", L"//@b/..", "u1 u2 u3 u4 u5"},
      // Every axis, reverse axes counted nearest first.
      {L"p", L"child::node()", "f1 f2 n1"},
      {L"p", L"descendant::Unit[position() > 1]", "u2 u3 u4 u5"},
      {L"p", L"/descendant::Unit[3]", "u3"},
      {L"p", L"descendant-or-self::*[@n]", "f1 f2"},
      {L"p", L"parent::node()", "/"},
      {L"p", L"self::Project", "p"},
      {L"p", L"self::Floor", ""},
      {L"p", L"attribute::*", "p@id p@ver"},
      {L"p", L"namespace::*", ""},
      {L"u3", L"ancestor::*", "p f1 r1"},
      {L"u3", L"ancestor::*[1]", "r1"},
      {L"u3", L"ancestor::*[last()]", "p"},
      {L"u3", L"ancestor::node()[last()]", "/"},
      {L"u3", L"ancestor-or-self::*", "p f1 r1 u3"},
      {L"u3", L"preceding::*", "u1 u2"},
      {L"u3", L"preceding::*[1]", "u2"},
      {L"u3", L"following::*", "f2 u4 u5 n1"},
      {L"u3", L"following::*[2]", "u4"},
      {L"u2", L"following-sibling::*", "r1"},
      {L"u2", L"preceding-sibling::*", "u1"},
      {L"r1", L"preceding-sibling::*[1]", "u2"},
      {L"r1", L"preceding-sibling::*[2]", "u1"},
      {L"p", L"following-sibling::node() | preceding-sibling::node()", ""},
      {L"p", L"//Unit/ancestor::Floor", "f1 f2"},
      {L"p", L"//Room/preceding-sibling::Unit", "u1 u2"},
      {L"p", L"Floor[1]/following-sibling::*[1]", "f2"},
      {L"p", L"//@hidden/following::*", "r1 u3 f2 u4 u5 n1"},
      {L"p", L"//@hidden/preceding::*", "u1"},
      {L"p", L"//@hidden/ancestor::*", "p f1 u2"},
      {L"p", L"//@hidden/ancestor-or-self::node()", "/ p f1 u2 u2@hidden"},
      {L"p", L"//@hidden/following-sibling::node()", ""},
      {L"p", L"//Unit/@b", "u1@b u2@b u3@b u4@b u5@b"},
      {L"p", L"//@b/self::node()", "u1@b u2@b u3@b u4@b u5@b"},
      {L"p", L"//@*[../@hidden][2]", "u2@id"},
      {L"p", L"//Floor/descendant-or-self::node()/@b", "u1@b u2@b u3@b u4@b u5@b"},
      // Node tests.
      {L"p", L"text() | comment() | processing-instruction()", ""},
      {L"p", L"processing-instruction('x')", ""},
      {L"p", L"*", "f1 f2 n1"},
      {L"p", L"//@xml:*", "n1@xml:lang"},
      {L"p", L"//@xml:lang", "n1@xml:lang"},
      // Predicates: numeric, nested, several, on filter expressions.
      {L"p", L"//Unit[1]", "u1 u3 u4"},
      {L"p", L"//Unit[2]", "u2 u5"},
      {L"p", L"(//Unit)[1]", "u1"},
      {L"p", L"(//Unit)[last()]", "u5"},
      {L"p", L"(//Unit[@b='3'])[2]", "u3"},
      {L"p", L"//Unit[@b='3'][2]", ""},
      {L"p", L"//Unit[position() = last()]", "u2 u3 u5"},
      {L"p", L"//Unit[last() - 1]", "u1 u4"},
      {L"p", L"//Unit[1.5]", ""},
      {L"p", L"//*[1]", "p f1 u1 u3 u4"},
      {L"p", L"//*[last()]", "p r1 u3 u5 n1"},
      {L"p", L"//node()[2]", "u2 f2 u5"},
      {L"f1", L".//*[position() mod 2 = 1]", "u1 r1 u3"},
      {L"p", L"(//Floor | //Room)//*[1]", "u1 u3 u4"},
      {L"p", L"//Unit[0]", ""},
      {L"p", L"child::*[self::Floor or self::Notes][last()]", "n1"},
      {L"p", L"//Floor[Unit[@b='5']]", "f2"},
      {L"p", L"//Floor[Unit/@b = 5]", "f2"},
      {L"p", L"//Floor[count(.//Unit) = 3]", "f1"},
      {L"p", L"//Unit[starts-with(@id,'u')][contains(@id,'3')]", "u3"},
      {L"p", L"//Unit[../@n = 2]", "u4 u5"},
      {L"p", L"//Unit[. = '']", "u1 u2 u3 u4 u5"},
      {L"p", L"//*[@text]/@text/..", "n1"},
      {L"p", L"(//Unit | //Floor)[position() mod 2 = 0]", "u1 u3 u4"},
      // Comparisons inside predicates.
      {L"p", L"//Unit[@b='3']", "u1 u3 u5"},
      {L"p", L"//Unit[@b != '3']", "u2 u4"},
      {L"p", L"//*[not(@b != '3')]", "p f1 u1 r1 u3 f2 u5 n1"},
      {L"p", L"//Unit[@b='3' or @b='5']", "u1 u3 u4 u5"},
      {L"p", L"//*[@id and not(@hidden)]", "p f1 u1 r1 u3 f2 u4 u5 n1"},
      {L"p", L"Floor[@n=2]", "f2"},
      {L"p", L"Floor[@n>1]", "f2"},
      {L"p", L"Floor[@n='1']", "f1"},
      {L"p", L"//*[@b>=4]", "u2 u4"},
      {L"p", L"//*[4 <= @b]", "u2 u4"},
      {L"p", L"//*[lang('en')]", "n1"},
      {L"p", L"//*[lang('en-gb')]", "n1"},
      {L"p", L"//*[lang('e')]", ""},
      // Unions and functions that answer node-sets.
      {L"p", L"//Unit[@b='3']/@id | //Floor", "f1 u1@id u3@id f2 u5@id"},
      {L"p", L"//Floor | //Floor | /", "/ f1 f2"},
      {L"p", L"id('u1')", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Select(c.ctx, c.expr), c.expected) << xpath::detail::ToUtf8(c.expr);
  }
}

// Everything is read as a string, so each case also passes through the final conversion of a
// number or boolean to text.
TEST_F(XPathEngineTest, EvaluatesValuesWithXPathConversions) {
  struct Case {
    const wchar_t* expr;
    const wchar_t* expected;
  };
  // The tree has 10 elements and 21 attributes, and the b values 3, 4, 3, 5 and 3 add up to 18.
  // Comparisons group from the left: 3 > 2 > 1 becomes true > 1, then 1 > 1, which is false. A
  // node-set compares true if one pair of items does, so = and != can both hold. substring rounds
  // its arguments: start 1.5 and length 2.6 become 2 and 3, which keeps positions 2 to 4.
  const Case kCases[] = {
      // Numbers and arithmetic.
      {L"count(//*)", L"10"},
      {L"count(//@*)", L"21"},
      {L"count(//Unit | //Unit/@b | /)", L"11"},
      {L"sum(//Unit/@b)", L"18"},
      {L"sum(//nothing)", L"0"},
      {L"1 + 2 * 3", L"7"},
      {L"(1 + 2) * 3", L"9"},
      {L"7 mod 3", L"1"},
      {L"-7 mod 3", L"-1"},
      {L"7 div 2", L"3.5"},
      {L"1 div 0", L"Infinity"},
      {L"-1 div 0", L"-Infinity"},
      {L"0 div 0", L"NaN"},
      {L"--3", L"3"},
      {L"2 - -1", L"3"},
      {L"-(-1)", L"1"},
      {L"1.0", L"1"},
      {L".5", L"0.5"},
      {L"1000000", L"1000000"},
      {L"0.0000001", L"0.0000001"},
      {L"1 - 1.5", L"-0.5"},
      {L"//Unit/@b + 1", L"4"},
      {L"//nothing + 1", L"NaN"},
      // Comparisons: booleans, numbers, strings and node-sets.
      {L"1 = 1", L"true"},
      {L"1 = '1'", L"true"},
      {L"'1.0' = 1", L"true"},
      {L"'1.0' = '1'", L"false"},
      {L"true() = 'x'", L"true"},
      {L"false() = ''", L"true"},
      {L"true() = 2", L"true"},
      {L"'a' < 'b'", L"false"},
      {L"'1' < '2'", L"true"},
      {L"2 > 1", L"true"},
      {L"1 < 2 < 3", L"true"},
      {L"3 > 2 > 1", L"false"},
      {L"0 div 0 = 0 div 0", L"false"},
      {L"0 div 0 != 0 div 0", L"true"},
      {L"//Unit/@b = 4", L"true"},
      {L"//Unit/@b != 3", L"true"},
      {L"//Unit/@b < 3", L"false"},
      {L"//Unit/@b > 4", L"true"},
      {L"3 < //Unit/@b", L"true"},
      {L"5 < //Unit/@b", L"false"},
      {L"//Unit/@b = '5'", L"true"},
      {L"//Unit/@b >= '5'", L"true"},
      {L"//Floor/@n = //Unit/@b", L"false"},
      {L"//Floor/@n != //Floor/@n", L"true"},
      {L"//Floor[1]/@n != //Floor[1]/@n", L"false"},
      {L"//Floor/@n < //Unit/@b", L"true"},
      {L"//Floor/@n > //Unit/@b", L"false"},
      {L"//Floor[1]/@n < //Floor[1]/@n", L"false"},
      {L"//Floor[1]/@n <= //Floor[1]/@n", L"true"},
      {L"//Floor/@n < //Floor/@n", L"true"},
      {L"//Floor/@n < 1", L"false"},
      {L"//Floor/@n <= 1", L"true"},
      {L"//Unit/@b = //Floor/@n + 2", L"true"},
      {L"//nothing = ''", L"false"},
      {L"//nothing != ''", L"false"},
      {L"//nothing = false()", L"true"},
      {L"//Unit = true()", L"true"},
      {L"//Unit < true()", L"false"},
      {L"not(//nothing)", L"true"},
      {L"1 = 1 and 1 = 2", L"false"},
      {L"1 = 2 or 2 = 2", L"true"},
      // Conversions.
      {L"string(1.5)", L"1.5"},
      {L"string(-0)", L"0"},
      {L"string(true())", L"true"},
      {L"string(//Unit/@b)", L"3"},
      {L"string(//nothing)", L""},
      {L"string(/)", L""},
      {L"number('  12 ')", L"12"},
      {L"number('1e3')", L"NaN"},
      {L"number('.5')", L"0.5"},
      {L"number('-')", L"NaN"},
      {L"number('- 1')", L"NaN"},
      {L"number('-1.')", L"-1"},
      {L"number(true())", L"1"},
      {L"number(//Floor/@n)", L"1"},
      {L"boolean(0)", L"false"},
      {L"boolean('0')", L"true"},
      {L"boolean('')", L"false"},
      {L"boolean(0 div 0)", L"false"},
      {L"boolean(//Unit)", L"true"},
      // String functions.
      {L"concat('a', 'b', 1)", L"ab1"},
      {L"substring('12345', 2, 3)", L"234"},
      {L"substring('12345', 2)", L"2345"},
      {L"substring('12345', 1.5, 2.6)", L"234"},
      {L"substring('12345', 0, 3)", L"12"},
      {L"substring('12345', 0 div 0, 3)", L""},
      {L"substring('12345', 1, 0 div 0)", L""},
      {L"substring('12345', -42, 1 div 0)", L"12345"},
      {L"substring('12345', -1 div 0, 1 div 0)", L""},
      {L"substring('12345', 4, 100)", L"45"},
      {L"substring-before('1999/04/01', '/')", L"1999"},
      {L"substring-after('1999/04/01', '/')", L"04/01"},
      {L"substring-after('abc', '')", L"abc"},
      {L"substring-before('abc', 'x')", L""},
      {L"string-length('abc')", L"3"},
      {L"string-length()", L"0"},
      {L"normalize-space('  a   b  ')", L"a b"},
      {L"normalize-space(//Notes/@text)", L"a b"},
      {L"translate('bar', 'abc', 'ABC')", L"BAr"},
      {L"translate('--aaa--', 'abc-', 'ABC')", L"AAA"},
      {L"translate('aba', 'aa', 'xy')", L"xbx"},
      {L"starts-with('abc', 'ab')", L"true"},
      {L"contains('abc', 'd')", L"false"},
      {L"contains('abc', '')", L"true"},
      {L"string-length('\u4e2d\u6587')", L"2"},
      // Number functions.
      {L"floor(-1.5)", L"-2"},
      {L"ceiling(-1.5)", L"-1"},
      {L"round(2.5)", L"3"},
      {L"round(-2.5)", L"-2"},
      {L"round(-0.4)", L"0"},
      {L"round(0 div 0)", L"NaN"},
      {L"round(1 div 0)", L"Infinity"},
      // Names and the context.
      {L"name(/*)", L"Project"},
      {L"name()", L"Project"},
      {L"local-name(//@xml:lang)", L"lang"},
      {L"name(//@xml:lang)", L"xml:lang"},
      {L"namespace-uri(/*)", L""},
      {L"name(/)", L""},
      {L"name(//nothing)", L""},
      {L"last()", L"1"},
      {L"position()", L"1"},
      {L"lang('en')", L"false"},
      {L"count(/Project/Floor[2]/Unit[last()])", L"1"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Str(c.expr), c.expected) << xpath::detail::ToUtf8(c.expr);
  }
}

TEST_F(XPathEngineTest, ResolvesVariablesFromTheSet) {
  xpath::xpath_variable_set vars;
  // The type of a value decides what it means in a predicate: the number 2 is a position, the
  // boolean a condition.
  vars.set(L"n", 2.0);
  vars.set(L"s", L"u4");
  vars.set(L"yes", true);
  xpath::querier q(xpath::node(&root_, &reader_));
  // Holds four items in document order: f1, its id, f2 and its id. That is why $floors[2] is f1@id
  // and the count plus $n gives 6.
  vars.set(L"floors", q.select_nodes(L"//Floor | //Floor/@id", nullptr));
  EXPECT_EQ(Describe(q.select_nodes(L"Floor[$n]", &vars)), "f2");
  EXPECT_EQ(Describe(q.select_nodes(L"//Unit[@id = $s]", &vars)), "u4");
  // The attributes in the set have no children, so the Units come from the two floors alone; u3 is
  // missing because its parent is the Room.
  EXPECT_EQ(Describe(q.select_nodes(L"$floors/Unit[$yes]", &vars)), "u1 u2 u4 u5");
  EXPECT_EQ(Describe(q.select_nodes(L"$floors[2]", &vars)), "f1@id");
  EXPECT_EQ(q.evaluate_number(L"count($floors) + $n", &vars), 6);
  EXPECT_TRUE(q.evaluate_boolean(L"$yes and $s = 'u4'", &vars));
  // Nodes of another tree join a union in some fixed order, none lost.
  toy::Element other;
  other.name = L"Other";
  // Together with its parent this makes 41 nodes, so the union with the four floor items counts
  // 45, with $other named twice but counted once.
  for (int i = 0; i < 40; ++i) other.Add(L"Leaf");
  xpath::querier qo(xpath::node(&other, &reader_));
  vars.set(L"other", qo.select_nodes(L"//node()", nullptr));
  // A second, small set: two leaves and the four floor items give 6. The union of unrelated trees
  // is thus checked with few nodes as well as with many.
  vars.set(L"few", qo.select_nodes(L"/*/*[position() < 3]", nullptr));
  EXPECT_EQ(q.evaluate_number(L"count($other | $floors | $other)", &vars), 45);
  EXPECT_EQ(q.evaluate_number(L"count($few | $floors)", &vars), 6);
  // Without a set every reference is unset, even one that is never evaluated, and even when
  // the same text ran with the set before.
  EXPECT_THROW(q.select_nodes(L"Floor[false() and $n]", nullptr), xpath_exception);
  EXPECT_THROW(q.select_nodes(L"Floor[$n]", nullptr), xpath_exception);
  // A set that lacks the name is refused in the same way as no set at all.
  xpath::xpath_variable_set without_n;
  without_n.set(L"m", 1.0);
  EXPECT_THROW(q.select_nodes(L"Floor[$n]", &without_n), xpath_exception);
}

TEST_F(XPathEngineTest, SortsLargeSetsIntoDocumentOrder) {
  // Project(w) > 40 x Item(i<n>, k) > Leaf(l<n>): sets beyond a few dozen nodes.
  toy::Element wide;
  wide.name = L"Project";
  wide.SetAttr(L"id", L"w");
  // The expected texts grow in the same loop as the tree, so both follow one order and a change of
  // the number of items needs no new literals.
  std::string items, items_and_k, chain, ids_and_leaves;
  for (int i = 0; i < 40; ++i) {
    const std::wstring n = std::to_wstring(i);
    toy::Element* item = wide.Add(L"Item", {{L"id", L"i" + n}, {L"k", n}});
    item->Add(L"Leaf", {{L"id", L"l" + n}});
    const std::string s = std::to_string(i);
    items += (i ? " i" : "i") + s;
    // An element comes before its own attributes, and these before its children.
    items_and_k += " i" + s + " i" + s + "@k";
    chain += " i" + s + " l" + s;
    // The last item is left out, because the query takes the siblings before it; its leaf is added
    // after the loop.
    if (i < 39) ids_and_leaves += (i ? " i" : "i") + s + "@id l" + s;
  }
  ids_and_leaves += " l39";
  struct Case {
    const wchar_t* expr;
    std::string expected;
  };
  // Reverse axes and unions deliver nodes out of order or more than once, so these cases need
  // sorting and merging: each leaf's ancestors include w, which must appear once. The last case
  // has 80 nodes, so positions above 78 leave i39 and l39.
  const Case kCases[] = {
      {L"//Leaf/..", items},
      {L"//Item/@k | //Leaf/.. | /", "/" + items_and_k},
      {L"//Leaf/ancestor-or-self::*", "w" + chain},
      {L"//Item[last()]/preceding-sibling::*/@id | //Leaf", ids_and_leaves},
      {L"(//Leaf | //Item)[position() > 78]", "i39 l39"},
  };
  xpath::querier q(xpath::node(&wide, &reader_));
  for (const auto& c : kCases) {
    EXPECT_EQ(Describe(q.select_nodes(c.expr, nullptr)), c.expected)
        << xpath::detail::ToUtf8(c.expr);
  }
}

TEST_F(XPathEngineTest, QueriesFromSeveralThreadsAgree) {
  const wchar_t* const kExprs[] = {L"//Unit[@b='3']", L"//Floor[2]/*", L"//@b/..",
                                   L"(//Unit)[last()]"};
  std::vector<std::string> expected;
  // The answers are computed on this thread before the others start, and are only read afterwards.
  for (const wchar_t* e : kExprs) expected.push_back(Select(L"p", e));
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed; the counts are read after the
  // joins. Checking inside the threads would mix their failure reports.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Every thread has its own reader and querier. What they share is the tree, which nobody
      // changes meanwhile, and the expression texts.
      toy::Reader reader;
      xpath::querier q(xpath::node(&root_, &reader));
      for (int i = 0; i < 300; ++i) {
        // The offset by t sends the threads through the same expressions at different points, so
        // different texts are evaluated at the same time.
        const size_t k = static_cast<size_t>(i + t) % 4;
        if (Describe(q.select_nodes(kExprs[k], nullptr)) != expected[k]) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// From u3 the nearest ancestor is r1, but the answer is the topmost element, which comes first in
// document order.
TEST_F(XPathEngineTest, SelectNodeAnswersTheFirstInDocumentOrder) {
  xpath::querier q(xpath::node(ById(L"u3"), &reader_));
  EXPECT_EQ(toy::Reader::E(q.select_node(L"ancestor::*", nullptr).node().xpath_node().handle()),
            &root_);
  // An empty result is a node with a null handle, not an exception.
  EXPECT_EQ(q.select_node(L"//nothing", nullptr).node().xpath_node().handle(), nullptr);
  xpath::xpath_node attr = q.select_node(L"@b", nullptr);
  // For an attribute the node is empty and the carrier is reached through parent(), so a caller
  // that looks at the node alone would take it for no result.
  EXPECT_EQ(attr.node().xpath_node().handle(), nullptr);
  EXPECT_EQ(toy::Reader::A(attr.attribute())->name, L"b");
  EXPECT_EQ(attr.parent().xpath_node().handle(), ById(L"u3"));
}

TEST_F(XPathEngineTest, NodesWithoutNameMatchOnlyWildcards) {
  toy::Element* anon = ById(L"r1")->Add(L"", {{L"id", L"x"}});
  // The name is switched off after Add, which sets a name, so the reader answers null here and not
  // an empty string.
  anon->has_name = false;
  EXPECT_EQ(Select(L"p", L"//Room/*"), "u3 x");
  EXPECT_EQ(Select(L"p", L"//Room/node()[name() = '']"), "x");
  anon->has_value = true;
  anon->value = L"7";
  // The values 4 and 7 are chosen to tell joining from adding: as one string the Room reads 47,
  // while the sum over its two children is 11. The Room has no value of its own.
  ById(L"u3")->has_value = true;
  ById(L"u3")->value = L"4";
  // An element's string-value joins its own value and those of its descendants.
  EXPECT_EQ(Str(L"string(//Room)"), L"47");
  EXPECT_EQ(Str(L"sum(//Room/node())"), L"11");
}

// Without a context there are no elements, but the root above them is still there, so the union
// counts 1. The text is parsed all the same, and a syntax error is reported even though there is
// nothing to search.
TEST_F(XPathEngineTest, ANullContextSelectsNothing) {
  xpath::querier q(xpath::node(nullptr, &reader_));
  EXPECT_EQ(q.select_nodes(L"//*", nullptr).size(), 0u);
  EXPECT_EQ(q.select_nodes(L"*", nullptr).size(), 0u);
  EXPECT_EQ(q.evaluate_number(L"count(/ | //node())", nullptr), 1);
  EXPECT_THROW(q.select_nodes(L"//*[", nullptr), xpath_exception);
}

TEST_F(XPathEngineTest, RefusesBadExpressionsNamingProblemAndOffset) {
  struct Case {
    const wchar_t* expr;
    const char* problem;
    size_t offset;
  };
  // Offsets count characters from 0 and point at the part that is wrong: in a[count()] the name
  // count starts at 2, in count(1) the argument starts at 6. An unexpected end is reported at the
  // length of the text, as in 1 + with 3. Function names, argument counts and variables are
  // refused as well as bad syntax.
  const Case kCases[] = {
      {L"", "expected an expression", 0},
      {L"//", "expected a location step", 2},
      {L"a/", "expected a location step", 2},
      {L"foo(1)", "unknown function 'foo'", 0},
      {L"a[count()]", "wrong number of arguments for 'count'", 2},
      {L"concat('a')", "wrong number of arguments for 'concat'", 0},
      {L"substring('a', 1, 2, 3)", "wrong number of arguments for 'substring'", 0},
      {L"1 + $x", "variable '$x' is not set", 4},
      {L"1 +", "expected an expression", 3},
      {L"'abc", "unterminated literal", 0},
      {L"a[1", "expected ']'", 3},
      {L"(1", "expected ')'", 2},
      {L"child::", "expected a node test", 7},
      {L"@", "expected a node test", 1},
      {L"foo::a", "unknown axis 'foo'", 0},
      {L"a b", "expected an operator", 2},
      {L"1 ! 2", "'!' must be followed by '='", 2},
      {L"a:", "unexpected ':'", 1},
      {L"text(1)", "expected ')'", 5},
      {L"a/(b)", "expected a location step", 2},
      {L"1)", "unexpected ')'", 1},
      {L"foo()/x", "unknown function 'foo'", 0},
      {L"#", "unexpected character", 0},
      {L"$", "'$' must be followed by a name", 0},
      // Values of the wrong type.
      {L"count(1)", "count() needs a node-set", 6},
      {L"sum('a')", "sum() needs a node-set", 4},
      {L"name(1)", "the argument must be a node-set", 5},
      {L"1/a", "a path must start from a node-set", 0},
      {L"'a'[1]", "a predicate must filter a node-set", 0},
      {L"1 | //a", "'|' joins node-sets only", 0},
      {L"1 + 1", "the expression does not yield a node-set", 0},
  };
  xpath::querier q(xpath::node(&root_, &reader_));
  for (const auto& c : kCases) {
    const std::string expr = xpath::detail::ToUtf8(c.expr);
    try {
      q.select_nodes(c.expr, nullptr);
      // Reached only if nothing was thrown; without it an accepted expression would pass silently.
      ADD_FAILURE() << "no exception for " << expr;
    } catch (const xpath_exception& e) {
      const std::string what = e.what();
      const std::string at = " at offset " + std::to_string(c.offset);
      // The message must begin with the problem and end with the offset. What lies between is left
      // open, so texts may carry more detail without breaking the test.
      EXPECT_EQ(what.rfind(c.problem, 0), 0u) << expr << ": " << what;
      EXPECT_TRUE(what.ends_with(at)) << expr << ": " << what;
      EXPECT_EQ(e.offset(), c.offset) << expr;
    }
  }
  // The exception belongs to the standard family.
  EXPECT_THROW(q.select_nodes(L"][", nullptr), std::exception);
  // A null text is refused with the same exception type as a malformed one.
  EXPECT_THROW(q.select_nodes(nullptr, nullptr), xpath_exception);
}

// The dump shows how operators group and which steps a path was turned into, which results alone
// would not reveal.
TEST(XPathParserTest, DumpsTheSyntaxTree) {
  struct Case {
    const wchar_t* expr;
    const char* dump;
  };
  // A double slash becomes a single descendant step where no position is involved, as in
  // //Unit[@b='3']. With [1] or position() both steps must stay, since the position counts within
  // each parent; a merged descendant::Unit[1] would select one node of the whole tree. Words such
  // as div and mod and the star are names or operators depending on where they stand: div div div
  // divides one child step by another.
  const Case kCases[] = {
      {L"/Project/Floor[2]/Unit[last()]",
       "path(/,child::Project,child::Floor[num(2)],child::Unit[call(last)])"},
      {L"//Unit[@b='3']", "path(/,descendant::Unit[eq(path(attribute::b),lit('3'))])"},
      {L"//Unit[1]", "path(/,descendant-or-self::node(),child::Unit[num(1)])"},
      {L"//Unit[position()=1]",
       "path(/,descendant-or-self::node(),child::Unit[eq(call(position),num(1))])"},
      {L"1 + 2 * 3 - 4", "sub(add(num(1),mul(num(2),num(3))),num(4))"},
      {L"-(-1)", "neg(neg(num(1)))"},
      {L"a | b | c", "union(union(path(child::a),path(child::b)),path(child::c))"},
      {L"(a)[1]//b", "path(filter(path(child::a),[num(1)]),descendant::b)"},
      {L"*/@*", "path(child::*,attribute::*)"},
      {L"a or b and c", "or(path(child::a),and(path(child::b),path(child::c)))"},
      {L". | ..", "union(path(self::node()),path(parent::node()))"},
      {L"p:* | p:q", "union(path(child::p:*),path(child::p:q))"},
      {L"div div div", "div(path(child::div),path(child::div))"},
      {L"mod * *", "mul(path(child::mod),path(child::*))"},
      {L"child::processing-instruction('x')", "path(child::processing-instruction('x'))"},
      {L"count(//*) = 3", "eq(call(count,path(/,descendant::*)),num(3))"},
      {L"'a\"b' != \"c'd\"", "ne(lit('a\"b'),lit('c'd'))"},
      {L"/", "path(/)"},
  };
  for (const auto& c : kCases) {
    // Dump takes the tree by reference, and the temporary pointer that owns it lives until the end
    // of the full expression.
    EXPECT_EQ(xpath::detail::Dump(*xpath::detail::Parse(c.expr, nullptr)), c.dump)
        << xpath::detail::ToUtf8(c.expr);
  }
}

// Texts built to crash, hang or exhaust the stack or memory are evaluated or refused.
TEST_F(XPathEngineTest, SurvivesHostileExpressions) {
  xpath::querier q(xpath::node(&root_, &reader_));
  // Builds the long texts from one piece, so that their length is set by a number.
  auto repeat = [](const std::wstring& s, int n) {
    std::wstring out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Nesting beyond the limit is refused; nesting within it works.
  const std::wstring deep = repeat(L"(", 100000) + L"1" + repeat(L")", 100000);
  // Refused by an exception and not by running out of stack, which could not be caught.
  EXPECT_THROW(q.evaluate_number(deep.c_str(), nullptr), xpath_exception);
  // 90 levels have to work, so the limit must not be lowered to this number or below it.
  const std::wstring ok = repeat(L"(", 90) + L"1" + repeat(L")", 90);
  EXPECT_EQ(q.evaluate_number(ok.c_str(), nullptr), 1);
  // The same depth in nested predicates: each level is true for Project, so p itself remains.
  const std::wstring selves = L"self::*" + repeat(L"[self::*", 90) + repeat(L"]", 90);
  EXPECT_EQ(Describe(q.select_nodes(selves.c_str(), nullptr)), "p");
  const std::wstring preds = L"*" + repeat(L"[*", 5000) + repeat(L"]", 5000);
  EXPECT_THROW(q.select_nodes(preds.c_str(), nullptr), xpath_exception);
  // Function calls nest by another route than parentheses and predicates and have to be bounded as
  // well.
  const std::wstring calls = repeat(L"not(", 5000) + L"1" + repeat(L")", 5000);
  EXPECT_THROW(q.evaluate_boolean(calls.c_str(), nullptr), xpath_exception);
  // Long flat chains add no depth.
  const std::wstring sum = L"1" + repeat(L" + 1", 20000);
  // One term and 20000 additions. A chain of this length would overflow a recursion that goes one
  // level deeper for each operator.
  EXPECT_EQ(q.evaluate_number(sum.c_str(), nullptr), 20001);
  // The first 5001 comparisons fail for every Unit, so the whole chain is worked through until the
  // last one finds u4.
  const std::wstring ors = L"//Unit[@b='9'" + repeat(L" or @b='9'", 5000) + L" or @b='5']";
  EXPECT_EQ(Describe(q.select_nodes(ors.c_str(), nullptr)), "u4");
  // The first predicate leaves the first Unit of each parent; every further one sees a single node
  // and keeps it.
  const std::wstring many = L"//Unit" + repeat(L"[1]", 10000);
  EXPECT_EQ(Describe(q.select_nodes(many.c_str(), nullptr)), "u1 u3 u4");
  // The number of signs is odd, so the result is negative; an even number would give 1.
  const std::wstring minus = repeat(L"-", 100001) + L"1";
  EXPECT_EQ(q.evaluate_number(minus.c_str(), nullptr), -1);
  // The first parent step reaches the root, the next finds nothing above it, and the remaining
  // steps have to cope with an empty set.
  const std::wstring steps = L"/Project" + repeat(L"/..", 10000);
  EXPECT_EQ(q.select_nodes(steps.c_str(), nullptr).size(), 0u);
  const std::wstring literal = L"string-length('" + std::wstring(1000000, L'x') + L"')";
  EXPECT_EQ(q.evaluate_number(literal.c_str(), nullptr), 1000000);
  // A union of 20001 operands that all select nothing, as Project has no child named a.
  const std::wstring names = repeat(L"a|", 20000) + L"a";
  EXPECT_EQ(q.select_nodes(names.c_str(), nullptr).size(), 0u);
}

// 1 + 10 + 100 + 1000 nodes, every leaf with an id.
class WorkLimitTest : public ::testing::Test {
 protected:
  // The ids run from 0 to 9 under each B and so repeat over the tree: @id = 9 picks the last leaf
  // of every B.
  WorkLimitTest() {
    root_.name = L"P";
    for (int i = 0; i < 10; ++i) {
      toy::Element* a = root_.Add(L"A");
      for (int j = 0; j < 10; ++j) {
        toy::Element* b = a->Add(L"B");
        for (int k = 0; k < 10; ++k) b->Add(L"C", {{L"id", std::to_wstring(k)}});
      }
    }
  }

  // The expression's number, or the start of the refusal's text; without `per_node`, the limit
  // stays what it is however large the tree.
  std::string Number(const std::wstring& expr, unsigned long long limit,
                     unsigned long long per_node = 0) {
    xpath::querier q(xpath::node(&root_, &reader_));
    q.set_work_limit(limit);
    q.set_work_per_node(per_node);
    try {
      return std::to_string(static_cast<long long>(q.evaluate_number(expr.c_str(), nullptr)));
    } catch (const xpath_exception& e) {
      return std::string(e.what()).substr(0, 30);
    }
  }

  toy::Element root_;
  toy::Reader reader_;
};

// Exactly the 30 characters that Number keeps; a longer or shorter text here would never compare
// equal.
constexpr const char* kRefused = "the expression needs more work";

TEST_F(WorkLimitTest, CountsNodeVisitsAndCharactersAgainstTheQueriersLimit) {
  const std::wstring text(200000, L'x');
  const unsigned long long kPerNode = xpath::querier::kDefaultWorkPerNode;
  struct Case {
    std::wstring expr;
    unsigned long long limit;
    std::string expected;
    unsigned long long per_node = 0;
  };
  const Case kCases[] = {
      {L"count(//*)", 2000, "1111"},
      {L"count(//*)", 1000, kRefused},
      // Past its units, an evaluation may spend a multiple of the tree's size: a walk over the
      // tree passes, a walk for every node of it does not.
      {L"count(//*)", 1000, "1111", kPerNode},
      {L"count(//*)", 0, "1111", kPerNode},
      {L"count(//*[count(//*) > 0])", 1000, kRefused, kPerNode},
      // Each level of nesting multiplies the work by the size of the tree.
      {L"count(//*[count(//*[count(//*[count(//*) > 0]) > 0]) > 0])",
       xpath::querier::kDefaultWorkLimit, kRefused},
      {L"count(//*[count(//*) > 0])", 2000000, "1111"},
      // Text is work too: a long literal searched at every node.
      {L"count(//*[contains('x', 'y')])", 100000, "0"},
      {L"count(//*[contains('" + text + L"', 'y')])", 100000, kRefused},
      {L"count(//*[string-length(concat('" + text + L"', 'y')) > 0])", 100000, kRefused},
      {L"count(//C[translate('" + text + L"', 'x', 'y') = 'y'])", 1000000, kRefused},
      {L"count(//*[normalize-space('" + text + L"') = 'x'])", 100000, kRefused},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Number(c.expr, c.limit, c.per_node), c.expected)
        << xpath::detail::ToUtf8(c.expr.substr(0, 60)) << " " << c.limit << " " << c.per_node;
  }
  xpath::querier q(xpath::node(&root_, &reader_));
  EXPECT_EQ(q.work_limit(), xpath::querier::kDefaultWorkLimit);
  EXPECT_EQ(q.work_per_node(), kPerNode);
}

// A tree shaped like a project: Project > 6 Floor > 8 Room > 6 Unit > 4 Param, 3 to 8
// attributes a node (id, name, the kind's own, every seventh a "hidden", fillers p0..).
class ProjectWorkTest : public ::testing::Test {
 protected:
  ProjectWorkTest() {
    root_.name = L"Project";
    Fill(&root_, 0);
    for (int f = 0; f < 6; ++f) {
      toy::Element* floor = Fill(root_.Add(L"Floor"), 1);
      floor->SetAttr(L"p0", std::to_wstring(f));
      for (int r = 0; r < 8; ++r) {
        toy::Element* room = Fill(floor->Add(L"Room"), 2);
        for (int u = 0; u < 6; ++u) {
          toy::Element* unit = Fill(room->Add(L"Unit"), 3);
          unit->SetAttr(L"b", std::to_wstring(count_ % 10));
          unit->SetAttr(L"code", count_ % 3 ? L"C12" : L"C1");
          for (int p = 0; p < 4; ++p) {
            toy::Element* param = Fill(unit->Add(L"Param"), 4);
            param->SetAttr(L"v", std::to_wstring(count_ * 37 % 1000));
          }
        }
      }
    }
  }

  // The expression's value as text, or the start of the refusal's text.
  std::string Evaluate(const std::wstring& expr, unsigned long long limit,
                       unsigned long long per_node) {
    xpath::querier q(xpath::node(&root_, &reader_));
    q.set_work_limit(limit);
    q.set_work_per_node(per_node);
    try {
      if (expr.rfind(L"sum(", 0) == 0 || expr.rfind(L"count(", 0) == 0) {
        return std::to_string(q.evaluate_number(expr.c_str(), nullptr));
      }
      return std::to_string(q.select_nodes(expr.c_str(), nullptr).size()) + " nodes";
    } catch (const xpath_exception& e) {
      return std::string(e.what()).substr(0, 30);
    }
  }

  toy::Element* Fill(toy::Element* e, int depth) {
    ++count_;
    e->SetAttr(L"id", std::to_wstring(count_));
    e->SetAttr(L"name", (count_ % 4 ? L"AB-" : L"KL-") + std::to_wstring(count_));
    if (count_ % 7 == 3) e->SetAttr(L"hidden", L"1");
    for (int i = 0; i < count_ % (5 - depth % 2); ++i) e->SetAttr(L"x" + std::to_wstring(i), L"1");
    return e;
  }

  int count_ = 0;
  toy::Element root_;
  toy::Reader reader_;
};

TEST_F(ProjectWorkTest, WorkLinearInTheTreePassesAndHostileWorkIsRefused) {
  // With the units of the limit far below one walk over the tree, what a query may spend is
  // the multiple of the tree's size alone: as it is for the default limit on large trees.
  const unsigned long long kFloor = 1000, kPerNode = xpath::querier::kDefaultWorkPerNode;
  const wchar_t* const kOrdinary[] = {
      L"//*[contains(@name,'KL')]",
      L"//*[starts-with(@name,'KL')]",
      L"//Unit[@b > 5]",
      L"//Unit[string-length(@code) = 3]",
      L"//Param[@v >= 500]",
      L"sum(//Param/@v)",
      L"//Unit[not(Param)]",
      L"//*[@id and not(@hidden)]",
      L"//Floor//Unit[@b = 3]/Param",
      L"//*[@name = 'KL-8' or @id = '9']",
      L"//Param[../@b = 3]",
      L"count(//*/@*)",
  };
  for (const wchar_t* e : kOrdinary) {
    const std::string unlimited = Evaluate(e, ~0ull, 0);
    EXPECT_EQ(unlimited.find("the expression"), std::string::npos) << xpath::detail::ToUtf8(e);
    EXPECT_EQ(Evaluate(e, kFloor, kPerNode), unlimited) << xpath::detail::ToUtf8(e);
    EXPECT_EQ(Evaluate(e, kFloor, 0), kRefused) << xpath::detail::ToUtf8(e);
  }
  // Work that grows faster than the tree: refused under the same limit, and under the default.
  const wchar_t* const kHostile[] = {
      L"count(//*[count(//*[count(//*[count(//*) > 0]) > 0]) > 0])",
      L"//Unit[@b = //Floor/@p0]",
      L"//*[. = //*]",
      L"//*[count(//Param[@v > 100]) > 3]",
      L"count(//*[following::*])",
  };
  for (const wchar_t* e : kHostile) {
    EXPECT_EQ(Evaluate(e, kFloor, kPerNode), kRefused) << xpath::detail::ToUtf8(e);
  }
  EXPECT_EQ(Evaluate(kHostile[0], xpath::querier::kDefaultWorkLimit, kPerNode), kRefused);
}

TEST(WorkOfAttributeStepsTest, AStepByNameCostsTheAttributeItFinds) {
  // Nodes with 200 attributes each: @v looks at one of them.
  toy::Element root;
  root.name = L"R";
  for (int i = 0; i < 300; ++i) {
    toy::Element* p = root.Add(L"P");
    for (int a = 0; a < 200; ++a) p->SetAttr(L"a" + std::to_wstring(a), L"x");
    p->SetAttr(L"v", L"2");
  }
  toy::Reader reader;
  xpath::querier q(xpath::node(&root, &reader));
  q.set_work_limit(0);
  EXPECT_EQ(q.evaluate_number(L"sum(//P/@v)", nullptr), 600);
  EXPECT_EQ(q.evaluate_number(L"count(//P[@v = 2])", nullptr), 300);
  EXPECT_EQ(q.evaluate_number(L"count(//P[@v > 1])", nullptr), 300);
}

TEST_F(WorkLimitTest, WalksOverManyContextNodesAreOneWalk) {
  // From every node: without positions the union of the axis is walked once, so a limit of a
  // few times the tree's size is enough; with a position, every context node walks its own.
  struct Case {
    const wchar_t* expr;
    std::string expected;
  };
  // From the first leaf, everything follows except itself and its three ancestors: 1111 - 4 =
  // 1107, and the last leaf mirrors this for preceding. Each B has 9 leaves with a sibling before
  // them, so 100 of them give 900. Only the first B's 10 leaves follow no B, which leaves 990 of
  // 1000.
  const Case kCases[] = {
      {L"count(//*/following::*)", "1107"},  // after the first leaf
      {L"count(//*/preceding::*)", "1107"},  // before the last leaf, but its ancestors
      {L"count(//*//*)", "1110"},
      {L"count(//*/descendant-or-self::C)", "1000"},
      {L"count(//C/following-sibling::*)", "900"},
      {L"count(//C/preceding-sibling::*)", "900"},
      {L"count(//B/following::C)", "990"},
      {L"count(//*[@id = 9]/preceding::A)", "9"},
      {L"count((//C)[last()]/preceding::*)", "1107"},
  };
  for (const Case& c : kCases) {
    // The limit is about 18 times the size of the tree. A separate walk from every node would need
    // hundreds of thousands of visits and be refused, so a correct number also proves the single
    // walk.
    EXPECT_EQ(Number(c.expr, 20000), c.expected) << xpath::detail::ToUtf8(c.expr);
  }
}

TEST(PredicateWorkTest, EveryPredicateAppliedCountsTowardTheWork) {
  // 10,101 nodes: a root with 100 A, each with 100 B.
  toy::Element root;
  root.name = L"R";
  for (int i = 0; i < 100; ++i) {
    toy::Element* a = root.Add(L"A");
    for (int j = 0; j < 100; ++j) a->Add(L"B");
  }
  toy::Reader reader;
  auto repeat = [](const std::wstring& s, int n) {
    std::wstring out;
    out.reserve(s.size() * n);
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::wstring expr;
    std::string expected;  // the number of nodes, or the start of the refusal's text
  };
  const Case kCases[] = {
      // The first child of the root above the tree and of every node with children: each of
      // the 102 lists of children is filtered by every predicate in turn.
      {L"//*" + repeat(L"[1]", 100), "102"},
      {L"//*" + repeat(L"[1]", 10000), "102"},
      {L"//*" + repeat(L"[1]", 200000), kRefused},
      {L"//*" + repeat(L"[last()]", 200000), kRefused},
      {L"//*/ancestor::*" + repeat(L"[1]", 200000), kRefused},
      {L"//B" + repeat(L"[position() = 1]", 1000), "100"},
      {L"//B" + repeat(L"[position() = 1]", 200000), kRefused},
      // One node, however many predicates: each is applied once.
      {L"(//*)" + repeat(L"[1]", 200000), "1"},
      {L"/R" + repeat(L"[1]", 200000), "1"},
      // Once nothing is left, the rest apply to nothing.
      {L"//*[3]" + repeat(L"[1]", 10000), "101"},
      {L"//*[200]" + repeat(L"[1]", 200000), "0"},
  };
  for (const Case& c : kCases) {
    xpath::querier q(xpath::node(&root, &reader));
    std::string got;
    try {
      got = std::to_string(q.select_nodes(c.expr.c_str(), nullptr).size());
    } catch (const xpath_exception& e) {
      got = std::string(e.what()).substr(0, 30);
    }
    EXPECT_EQ(got, c.expected) << xpath::detail::ToUtf8(c.expr.substr(0, 40)) << "... ("
                               << c.expr.size() << " characters)";
  }
}

TEST_F(XPathEngineTest, RefusesEvaluationsBeyondTheWorkLimit) {
  // Each level of nesting multiplies the work: beyond the limit the evaluation stops.
  std::wstring expr = L"//*";
  // Twelve rounds give thirteen nested walks over ten elements. The part with or 1 keeps every
  // predicate true, so no node drops out early, and the nesting stays shallow enough to be parsed.
  for (int i = 0; i < 12; ++i) expr = L"//*[" + expr + L" or 1]";
  xpath::detail::ExprPtr e = xpath::detail::Parse(expr.c_str(), nullptr);
  try {
    // Evaluates the parsed tree directly, with the limit as the last argument and no querier in
    // between.
    xpath::detail::Evaluate(*e, reader_, &root_, nullptr, 100000);
    ADD_FAILURE() << "no exception";
  } catch (const xpath_exception& ex) {
    EXPECT_NE(std::string(ex.what()).find("needs more work than the limit allows"),
              std::string::npos);
  }
  // The same expression with room to spare answers.
  xpath::detail::ExprPtr small = xpath::detail::Parse(L"//*[//*[//*]]", nullptr);
  // Three nested walks over ten elements are in the order of a thousand visits. The inner paths
  // are absolute and always find something, so all ten elements remain.
  EXPECT_EQ(xpath::detail::Evaluate(*small, reader_, &root_, nullptr, 100000).set.nodes.size(),
            10u);
}

}  // namespace
