// The engine against libxml2: random node trees are mirrored into a libxml2 document (one
// element per node, named by "nodeType", attributes copied in record order), random
// expressions are drawn from a grammar over the trees' names and values, and both must
// select the same nodes in the same order and give the same numbers, strings and booleans.
#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data_access/node.h"
#include "query/node_reader.h"

namespace {

using Qarnel::DataAccess::Node;
using Qarnel::DataAccess::NodeAttribute;

// The vocabularies are tiny so that random expressions often hit something. Among the values, x
// and the empty string become NaN as numbers, and the empty one also tells an empty attribute from
// a missing one.
const char* const kNames[] = {"A", "B", "C"};
const char* const kAttrs[] = {"id", "b", "n"};
const char* const kValues[] = {"1", "2", "3", "x", ""};

// Widens and narrows one character at a time, which is right for ASCII only; the names, values and
// expressions here stay within it.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
// A null pointer gives an empty string.
std::string Narrow(const wchar_t* s) {
  std::string out;
  for (; s && *s; ++s) out.push_back(static_cast<char>(*s));
  return out;
}

// A random tree, its libxml2 mirror and the preorder number of every node of both.
class Mirror {
 public:
  // The document must exist before Make runs, which hangs the first element into it. Numbering
  // waits until the tree is whole, because preorder numbers depend on the final shape.
  explicit Mirror(std::mt19937& rng) : doc_(xmlNewDoc(BAD_CAST "1.0"), xmlFreeDoc) {
    // Between 1 and 80 nodes for the whole tree; with 1, Make uses it up on the root and adds no
    // children.
    int budget = 1 + static_cast<int>(rng() % 80);
    root_.reset(Make(rng, nullptr, nullptr, 0, budget));
    Number(root_.get());
  }

  Node* root() { return root_.get(); }
  xmlDocPtr doc() { return doc_.get(); }
  const std::vector<Node*>& nodes() const { return order_; }
  // Meant for nodes of this tree: the lookup would enter a null mirror for an unknown one.
  xmlNodePtr XmlOf(Node* n) { return to_xml_[n]; }

  // A result as text: N<preorder> for a node, N<preorder>@name for an attribute, / the root.
  std::string Describe(const xpath::xpath_node& r) {
    // The attribute case comes first, since an attribute is described by its carrier's number and
    // its own name, and the carrier is found through parent().
    if (r.attribute()) {
      auto* carrier = static_cast<Node*>(r.parent().xpath_node().handle());
      return "N" + std::to_string(index_[carrier]) + "@" +
             Narrow(static_cast<NodeAttribute*>(r.attribute())->name);
    }
    auto* n = static_cast<Node*>(r.node().xpath_node().handle());
    // A null handle stands for the root above the topmost node, which libxml2 shows as its
    // document node.
    return n ? "N" + std::to_string(index_[n]) : "/";
  }
  std::string Describe(xmlNodePtr n) {
    if (n->type == XML_DOCUMENT_NODE) return "/";
    if (n->type == XML_ATTRIBUTE_NODE) {
      return "N" + std::to_string(index_[from_xml_[n->parent]]) + "@" +
             reinterpret_cast<const char*>(n->name);
    }
    if (n->type == XML_ELEMENT_NODE) return "N" + std::to_string(index_[from_xml_[n]]);
    // A kind that the trees do not contain gets a mark that no result of the engine can have, so
    // it would show as a mismatch.
    return "?";
  }

 private:
  // Builds a node and its mirror in the same step and recurses only after both are linked, so the
  // two trees keep the same shape. The budget is shared by reference over the whole tree, depth
  // stops at 5, and each further child comes with a chance of two in three.
  Node* Make(std::mt19937& rng, Node* parent, xmlNodePtr xml_parent, int depth, int& budget) {
    --budget;
    Node* n = new Node;
    const char* name = kNames[rng() % 3];
    n->attribute(L"nodeType", Wide(name));
    for (const char* a : kAttrs) {
      // Each attribute is present in about half of the nodes, so that tests for a missing
      // attribute have something to find.
      if (rng() % 2) n->attribute(Wide(a), Wide(kValues[rng() % 5]));
    }
    if (parent) parent->appendChild(n);
    xmlNodePtr x = xmlNewNode(nullptr, BAD_CAST name);
    if (xml_parent) {
      xmlAddChild(xml_parent, x);
    } else {
      xmlDocSetRootElement(doc_.get(), x);
    }
    // Copies from the stored records rather than from the random draws, so the mirror has the
    // order that the reader walks.
    for (const NodeAttribute& r : n->GetAttributeVec()) {
      // The temporary strings live until the call returns, and xmlNewProp takes its own copies.
      xmlNewProp(x, BAD_CAST Narrow(r.name).c_str(), BAD_CAST Narrow(r.value).c_str());
    }
    to_xml_[n] = x;
    from_xml_[x] = n;
    while (budget > 0 && depth < 5 && rng() % 3 != 0) Make(rng, n, x, depth + 1, budget);
    return n;
  }

  // Gives a node its number before its children, so the numbers follow document order and index
  // order_ as well.
  void Number(Node* n) {
    index_[n] = static_cast<int>(order_.size());
    order_.push_back(n);
    for (Node* c = n->firstChild(); c; c = c->nextSibling()) Number(c);
  }

  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc_;
  std::unique_ptr<Node> root_;
  std::map<Node*, xmlNodePtr> to_xml_;
  std::map<xmlNodePtr, Node*> from_xml_;
  std::map<Node*, int> index_;
  std::vector<Node*> order_;
};

// Random expressions over the trees' names, attributes and values.
class Grammar {
 public:
  // Shares the generator with the trees, so a single seed fixes the sequence of trees and
  // expressions together.
  explicit Grammar(std::mt19937& rng) : rng_(rng) {}

  // Half of the paths are relative, a quarter start at the root and a quarter with a double slash.
  // One to three steps follow, then at times a step from an attribute, a filter around the whole
  // and a union, in this order, so the filter applies to the path before the union.
  std::string Path(int depth) {
    std::string out;
    switch (R(4)) {
      case 0:
        out = "/";
        break;
      case 1:
        out = "//";
        break;
      default:
        break;
    }
    const int steps = 1 + R(3);
    for (int i = 0; i < steps; ++i) {
      if (i > 0) out += R(4) == 0 ? "//" : "/";
      std::string step = Step(depth, i == steps - 1);
      // Not "//.": libxml2 answers it with fewer nodes than its own count() of it finds.
      if (step == "." && out.ends_with("//")) step = "self::node()/.";
      out += step;
    }
    if (R(10) == 0) out += "/@" + Attr() + "/" + FromAttribute();
    if (R(8) == 0) out = "(" + out + ")[" + Predicate(depth + 1) + "]";
    // The union recurses without a depth limit; it ends because another operand comes only once in
    // eight draws.
    if (R(8) == 0) out += " | " + Path(depth + 1);
    return out;
  }

  std::string Value(int depth) {
    // Drawn once and used several times within a case, so both sides of a comparison can speak of
    // the same path. It may hold a union, and then an appended /@b belongs to the last operand
    // alone: A | B/@b.
    const std::string p = Path(depth);
    switch (R(24)) {
      case 0:
        return "count(" + p + ")";
      case 1:
        return "string(" + p + ")";
      case 2:
        return "boolean(" + p + ")";
      case 3:
        return "sum(" + p + "/@b)";
      case 4:
        return "name(" + p + ")";
      case 5:
        return "count(" + p + ") " + Cmp() + " " + std::to_string(R(4));
      case 6:
        return p + "/@" + Attr() + " " + Cmp() + " " + Path(depth) + "/@" + Attr();
      case 7:
        return "concat(string(" + p + "/@" + Attr() + "), '-', name(" + Path(depth) + "))";
      case 8:
        return "number(" + p + "/@" + Attr() + ") * 2 + 1";
      case 9:
        return "string-length(name(" + p + ")) + string-length(" + p + "/@id)";
      case 10:
        // Starts from 0 to 2 and lengths from 0 to 3 reach over the left edge: for a node named A,
        // start 0 and length 3 keep positions 1 and 2 of A123, which is A1.
        return "substring(concat(name(" + p + "), '123'), " + std::to_string(R(3)) + ", " +
               std::to_string(R(4)) + ")";
      case 11:
        // The second list is shorter, so 1, 2 and 3 become a, b and c while A and B are dropped:
        // 1A turns into a.
        return "translate(concat(" + p + "/@id, name()), '123AB', 'abc')";
      case 12:
        return "normalize-space(concat(' ', string(" + p + "/@b), '  x ', " + Lit() + "))";
      case 13:
        // Dividing small counts gives halves and quarters, the values at which rounding is
        // decided: a count of 2 div 4 is 0.5 and rounds to 1.
        return "floor(sum(" + p + "/@b) div 2) + round(count(" + p + ") div 4)";
      case 14:
        return "ceiling(count(" + p + ") div 2) - count(" + p + ") mod 3";
      case 15:
        return "-count(" + p + ") + -(-sum(" + p + "/@n))";
      case 16:
        return "starts-with(name(" + p + "), '" + kNames[R(3)] + "')";
      case 17:
        return "substring-before(concat(name(" + p + "), '-x'), '-') = substring-after('" +
               kNames[R(3)] + "-" + kNames[R(3)] + "', '-')";
      case 18:
        // No name here has a prefix, so the local name equals the full one and the namespace is
        // empty, also for an empty set.
        return "local-name(" + p + ") = name(" + p + ") and namespace-uri(" + p + ") = ''";
      case 19:
        return "boolean(" + p + ") = not(" + Path(depth) + ")";
      case 20:
        return p + " " + Cmp() + " " + Path(depth);
      case 21:
        return p + "/@" + Attr() + " " + Cmp() + " " + (R(2) ? Lit() : "true()");
      case 22:
        return "contains(concat(" + p + "/@id, 'x'), " + Lit() + ")";
      default:
        return "string(number(" + p + "/@b) + 1)";
    }
  }

 private:
  // Gives 0 to n - 1, so n must be positive and match the length of the table or the number of
  // cases it picks from.
  int R(int n) { return static_cast<int>(rng_() % n); }
  std::string Attr() { return kAttrs[R(3)]; }
  std::string Lit() { return std::string("'") + kValues[R(5)] + "'"; }
  std::string Cmp() {
    static const char* const kOps[] = {"=", "!=", "<", "<=", ">", ">="};
    return kOps[R(6)];
  }

  // A step from an attribute. Not the following axis: libxml2 leaves out the descendants of
  // the attribute's element, which follow the attribute in document order.
  std::string FromAttribute() {
    static const char* const kSteps[] = {"..",
                                         "parent::*",
                                         "ancestor::*",
                                         "preceding::*",
                                         "self::node()",
                                         "ancestor-or-self::node()",
                                         "following-sibling::node()",
                                         "preceding-sibling::node()"};
    return kSteps[R(8)];
  }

  std::string Step(int depth, bool last) {
    // The three empty entries at the end stand for the child axis in its short form and make it
    // more frequent than the others.
    static const char* const kAxes[] = {"child::",
                                        "descendant::",
                                        "parent::",
                                        "ancestor::",
                                        "following-sibling::",
                                        "preceding-sibling::",
                                        "following::",
                                        "preceding::",
                                        "self::",
                                        "descendant-or-self::",
                                        "ancestor-or-self::",
                                        "",
                                        "",
                                        ""};
    // Attribute steps of this form appear only at the end of a path, as further steps from an
    // attribute would mostly select nothing.
    if (last && R(6) == 0) return "@" + (R(3) == 0 ? std::string("*") : Attr());
    // Returned at once, because XPath 1.0 allows no axis and no predicate on these abbreviations.
    if (R(10) == 0) return R(2) ? "." : "..";
    std::string s = kAxes[R(14)];
    switch (R(5)) {
      case 0:
        s += "*";
        break;
      case 1:
        s += "node()";
        break;
      default:
        s += kNames[R(3)];
        break;
    }
    // Adds two truth values, which gives 0, 1 or 2 predicates. From depth 3 on there are none,
    // which stops steps and predicates from nesting without end.
    const int preds = depth < 3 ? (R(3) == 0) + (R(6) == 0) : 0;
    for (int i = 0; i < preds; ++i) s += "[" + Predicate(depth + 1) + "]";
    return s;
  }

  // The cases that draw a path check the depth, but not, and and or recurse freely. They end by
  // chance: they are 2 of 17 cases and add 3 new predicates between them, so fewer than one
  // follows on average.
  std::string Predicate(int depth) {
    switch (R(17)) {
      case 0:
        return std::to_string(1 + R(3));
      case 1:
        return "last()";
      case 2:
        return "position() " + Cmp() + " " + std::to_string(1 + R(3));
      case 3:
        return "@" + Attr();
      case 4:
        return "@" + Attr() + " " + Cmp() + " " + Lit();
      case 5:
        return "@" + Attr() + " " + Cmp() + " " + std::to_string(R(4));
      case 6:
        return "not(" + Predicate(depth + 1) + ")";
      case 7:
        return Predicate(depth + 1) + (R(2) ? " and " : " or ") + Predicate(depth + 1);
      case 8:
        return depth < 3 ? Path(depth + 1) : "@id";
      case 9:
        return "count(" + (depth < 3 ? Path(depth + 1) : "*") + ") " + Cmp() + " " +
               std::to_string(R(3));
      case 10:
        // Needs the size of the context as well as the position, so it fails if either is counted
        // on the wrong set.
        return "last() - position() " + Cmp() + " 1";
      case 11:
        return "@" + Attr() + " " + Cmp() + " ../@" + Attr();
      case 12:
        // True for a b of 2, or for a non-empty id, since the non-empty values are one character
        // long.
        return "@b + 1 = 3 or string-length(@id) = 1";
      case 13:
        return "position() mod 2 = " + std::to_string(R(2));
      case 14:
        return "count(preceding-sibling::*) = " + std::to_string(R(3));
      case 15:
        return "following-sibling::*[1]/@b = @b";
      default:
        return "name() = '" + std::string(kNames[R(3)]) + "'";
    }
  }

  std::mt19937& rng_;
};

std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
  return out;
}

// libxml2's answer: the described nodes of a node-set, or the value as a string.
std::string Oracle(Mirror& m, Node* context, const std::string& expr, bool* is_set) {
  std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> ctx(xmlXPathNewContext(m.doc()),
                                                                     xmlXPathFreeContext);
  // Set before evaluation, because relative paths start from here.
  ctx->node = m.XmlOf(context);
  std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> res(
      xmlXPathEvalExpression(BAD_CAST expr.c_str(), ctx.get()), xmlXPathFreeObject);
  // Leaves is_set untouched, so the caller has to check for this text first.
  if (!res) return "<error>";
  *is_set = res->type == XPATH_NODESET;
  if (*is_set) {
    std::vector<std::string> out;
    // libxml2 may give an empty node-set without a table, hence the null check.
    if (res->nodesetval) {
      for (int i = 0; i < res->nodesetval->nodeNr; ++i) {
        out.push_back(m.Describe(res->nodesetval->nodeTab[i]));
      }
    }
    return Join(out);
  }
  // The string belongs to the caller and is copied before xmlFree releases it.
  xmlChar* s = xmlXPathCastToString(res.get());
  std::string out = reinterpret_cast<const char*>(s);
  xmlFree(s);
  return out;
}

// Follows the kind of result that libxml2 gave: a node-set is listed node by node, anything else
// is asked for as a string, so numbers and booleans are compared in their XPath text form.
std::string Ours(Mirror& m, Node* context, const std::string& expr, bool is_set) {
  CNodeReader reader;
  xpath::querier q(xpath::node(context, &reader));
  const std::wstring w = Wide(expr);
  try {
    if (is_set) {
      std::vector<std::string> out;
      for (const xpath::xpath_node& r : q.select_nodes(w.c_str(), nullptr)) {
        out.push_back(m.Describe(r));
      }
      return Join(out);
    }
    return Narrow(q.evaluate_string(w.c_str(), nullptr).c_str());
  } catch (const xpath::xpath_exception& e) {
    // A refusal becomes text and shows as a mismatch with its expression, instead of ending the
    // run.
    return std::string("<error: ") + e.what() + ">";
  }
}

void SilenceLibxml(void*, const char*, ...) {}

TEST(XPathDifferentialTest, AgreesWithLibxml2OnRandomTreesAndExpressions) {
  // Some random expressions are refused by libxml2, and its messages would flood the test output.
  xmlSetGenericErrorFunc(nullptr, SilenceLibxml);
  // A fixed seed repeats the same run, so a reported tree number and expression can be found
  // again.
  std::mt19937 rng(20261227);
  int compared = 0;
  for (int tree = 0; tree < 150; ++tree) {
    Mirror m(rng);
    Grammar g(rng);
    for (int i = 0; i < 40; ++i) {
      Node* context = m.nodes()[rng() % m.nodes().size()];
      const std::string expr = rng() % 3 == 0 ? g.Value(0) : g.Path(0);
      bool is_set = false;
      const std::string expected = Oracle(m, context, expr, &is_set);
      if (expected == "<error>") continue;  // libxml2 refused it: nothing to compare
      ++compared;
      EXPECT_EQ(Ours(m, context, expr, is_set), expected)
          << expr << " from N"
          << (std::find(m.nodes().begin(), m.nodes().end(), context) - m.nodes().begin())
          << " in tree " << tree;
    }
  }
  // 150 trees with 40 expressions make 6000 attempts. More than 5000 must really be compared, so
  // that skipped ones cannot empty the test unnoticed.
  EXPECT_GT(compared, 5000);
}

}  // namespace
