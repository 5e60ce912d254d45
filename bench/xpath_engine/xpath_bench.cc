// The XPath engine over a node tree of about 600,000 nodes against libxml2 evaluating the
// same expressions over its own document of the same tree. Both parse the expression on every
// run, as nodesFromPath does. Quick expressions are timed over many calls in a row. Prints
// the fastest time of each and their ratio.
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "data_access/node.h"
#include "query/node_reader.h"

namespace {

using Qarnel::DataAccess::Node;

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// Project > 100 Floor > (50 Unit, 50 Room > 118 Unit): 600,101 nodes. Every node has an id,
// Units a b from 0 to 9, every seventh node is hidden.
struct Trees {
  std::unique_ptr<Node> root;
  xmlDocPtr doc = nullptr;
  size_t count = 0;

  Trees() {
    doc = xmlNewDoc(BAD_CAST "1.0");
    root.reset(Make(nullptr, nullptr, L"Project"));
    for (int f = 0; f < 100; ++f) {
      auto [floor, xfloor] = Pair(root.get(), xmlDocGetRootElement(doc), L"Floor");
      for (int u = 0; u < 50; ++u) Pair(floor, xfloor, L"Unit");
      for (int r = 0; r < 50; ++r) {
        auto [room, xroom] = Pair(floor, xfloor, L"Room");
        for (int u = 0; u < 118; ++u) Pair(room, xroom, L"Unit");
      }
    }
  }
  ~Trees() { xmlFreeDoc(doc); }

  std::pair<Node*, xmlNodePtr> Pair(Node* parent, xmlNodePtr xparent, const wchar_t* type) {
    Node* n = Make(parent, xparent, type);
    return {n, last_xml};
  }

  Node* Make(Node* parent, xmlNodePtr xparent, const wchar_t* type) {
    Node* n = new Node;
    const size_t i = count++;
    n->attribute(L"nodeType", type);
    n->attribute(L"id", std::to_wstring(i));
    if (std::wstring(type) == L"Unit") n->attribute(L"b", std::to_wstring(i % 10));
    if (i % 7 == 3) n->attribute(L"hidden", L"1");
    if (parent) parent->appendChild(n);
    xmlNodePtr x = xmlNewNode(nullptr, BAD_CAST Narrow(type).c_str());
    if (xparent) {
      xmlAddChild(xparent, x);
    } else {
      xmlDocSetRootElement(doc, x);
    }
    for (const auto& r : n->GetAttributeVec()) {
      if (std::wstring(r.name) != L"nodeType") {
        xmlNewProp(x, BAD_CAST Narrow(r.name).c_str(), BAD_CAST Narrow(r.value).c_str());
      }
    }
    last_xml = x;
    return n;
  }

  xmlNodePtr last_xml = nullptr;
};

// Milliseconds of one call of f, averaged over `repeat` calls in a row.
template <typename F>
double Ms(F&& f, int repeat) {
  auto a = std::chrono::steady_clock::now();
  for (int i = 0; i < repeat; ++i) f();
  auto b = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(b - a).count() / repeat;
}

// How often to call f in a row so that a timed sample lasts about 5 ms.
template <typename F>
int Repeat(F&& f) {
  const double once = std::max(Ms(f, 1), 1e-4);
  return once >= 5 ? 1 : static_cast<int>(5 / once) + 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  Trees trees;
  std::printf("tree: %zu nodes; fastest of %d alternating runs each\n\n", trees.count, runs);
  std::printf("%-34s %12s %12s %8s %10s\n", "expression", "ours us", "libxml2 us", "ratio",
              "results");
  std::vector<std::wstring> expressions = {L"//Unit[@b='3']", L"count(//*)",
                                           L"/Project/Floor[2]/Unit[last()]",
                                           L"//*[@id and not(@hidden)]"};
  if (argc > 2) {  // expressions of the caller's own instead
    expressions.clear();
    for (int i = 2; i < argc; ++i) {
      const std::string a = argv[i];
      expressions.emplace_back(a.begin(), a.end());
    }
  }
  for (const std::wstring& w : expressions) {
    const wchar_t* expr = w.c_str();
    const std::string narrow = Narrow(w);
    const bool is_count = w.rfind(L"count(", 0) == 0;
    double ours_result = 0, theirs_result = 0;
    auto run_ours = [&] {
      if (is_count) {
        CNodeReader reader;
        xpath::querier q(xpath::node(trees.root.get(), &reader));
        ours_result = q.evaluate_number(expr, nullptr);
      } else {
        std::vector<Node*> out;
        Qarnel::DataAccess::nodesFromPath(w, trees.root.get(), out);
        ours_result = static_cast<double>(out.size());
      }
    };
    xmlXPathContextPtr ctx = xmlXPathNewContext(trees.doc);
    ctx->node = xmlDocGetRootElement(trees.doc);
    auto run_theirs = [&] {
      xmlXPathObjectPtr res = xmlXPathEvalExpression(BAD_CAST narrow.c_str(), ctx);
      if (res && res->type == XPATH_NUMBER) theirs_result = res->floatval;
      if (res && res->type == XPATH_NODESET) {
        theirs_result = res->nodesetval ? res->nodesetval->nodeNr : 0;
      }
      xmlXPathFreeObject(res);
    };
    // Alternating runs share whatever else the machine does; the fastest run of each counts.
    double ours = 1e300, theirs = 1e300;
    const int ours_repeat = Repeat(run_ours), theirs_repeat = Repeat(run_theirs);
    for (int i = 0; i < runs; ++i) {
      ours = std::min(ours, Ms(run_ours, ours_repeat));
      theirs = std::min(theirs, Ms(run_theirs, theirs_repeat));
    }
    xmlXPathFreeContext(ctx);
    std::printf("%-34s %12.1f %12.1f %7.2fx %10.0f%s\n", narrow.c_str(), ours * 1000, theirs * 1000,
                theirs / ours, ours_result,
                ours_result == theirs_result ? "" : "  (libxml2 disagrees!)");
  }
  std::printf("\nratio: libxml2 time / our time (above 1: we are faster)\n");
  return 0;
}
