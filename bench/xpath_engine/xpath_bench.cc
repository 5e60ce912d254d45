// The XPath engine through CNodeReader against libxml2 evaluating the same expressions over
// its own document of the same tree, on both tree shapes of bench_trees.h. Every figure comes
// from a fresh process that builds one contender's tree and runs one expression: one call
// first (our side parses the text then; later calls share the parsed expression, as repeated
// nodesFromPath calls do), then calls in a row for at least a quarter of a second. Contenders
// alternate round by round; the table gives min and median over the rounds.
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/fresh_process.h"
#include "bench/query/bench_trees.h"
#include "data_access/node.h"
#include "query/node_reader.h"

namespace {

using kxd_bench::Attr;
using kxd_bench::TreeShapes;
using Qarnel::DataAccess::Node;

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

struct NodeBuilder {
  std::unique_ptr<Node> root;
  std::vector<Node*> open;
  void Open(const std::vector<Attr>& attrs) {
    Node* n = new Node;
    for (const Attr& a : attrs) n->attribute(a.name, a.value);
    if (open.empty()) {
      root.reset(n);
    } else {
      open.back()->appendChild(n);
    }
    open.push_back(n);
  }
  void Close() { open.pop_back(); }
};

struct XmlBuilder {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  std::vector<xmlNodePtr> open;
  void Open(const std::vector<Attr>& attrs) {
    xmlNodePtr x = xmlNewNode(nullptr, BAD_CAST Narrow(attrs.front().value).c_str());
    for (size_t i = 1; i < attrs.size(); ++i) {
      xmlNewProp(x, BAD_CAST Narrow(attrs[i].name).c_str(),
                 BAD_CAST Narrow(attrs[i].value).c_str());
    }
    if (open.empty()) {
      xmlDocSetRootElement(doc, x);
    } else {
      xmlAddChild(open.back(), x);
    }
    open.push_back(x);
  }
  void Close() { open.pop_back(); }
};

template <typename Builder>
void Build(const std::string& shape, Builder& b) {
  if (shape == "anchor") {
    TreeShapes::Anchor(b);
  } else {
    TreeShapes::Wide(b);
  }
}

struct Expression {
  const wchar_t* text;
  bool is_count;
};

// The four expressions of the comparison, and a positional descendant step that stops early.
std::vector<Expression> Expressions(const std::string& shape) {
  return {{L"//Unit[@b='3']", false},
          {L"count(//*)", true},
          {L"/Project/Floor[2]/Unit[last()]", false},
          {L"//*[@id and not(@hidden)]", false},
          {shape == "anchor" ? L"/descendant::Param[1000]" : L"/descendant::Unit[1000]", false}};
}

// Calls run() once, then in a row for at least 0.25 s; reports the first call's time and the
// mean time of the later calls, in microseconds, then run()'s answer.
template <typename F>
void TimeCalls(F&& run) {
  double t0 = kxd_bench::Now();
  double answer = run();
  const double first = kxd_bench::Now() - t0;
  long calls = 0;
  t0 = kxd_bench::Now();
  double elapsed = 0;
  do {
    answer = run();
    ++calls;
    elapsed = kxd_bench::Now() - t0;
  } while (elapsed < 0.25 || calls < 3);
  kxd_bench::Report(first * 1e6);
  kxd_bench::Report(elapsed / static_cast<double>(calls) * 1e6);
  kxd_bench::Report(answer);
}

void RunChild(const std::vector<std::string>& args) {
  const std::string& contender = args.at(0);
  const std::string& shape = args.at(1);
  const Expression e = Expressions(shape).at(std::stoul(args.at(2)));
  const std::wstring text = e.text;
  if (contender == "ours") {
    NodeBuilder b;
    Build(shape, b);
    Node* root = b.root.get();
    TimeCalls([&] {
      if (e.is_count) {
        CNodeReader reader;
        xpath::querier q(xpath::node(root, &reader));
        return q.evaluate_number(text.c_str(), nullptr);
      }
      std::vector<Node*> out;
      Qarnel::DataAccess::nodesFromPath(text, root, out);
      return static_cast<double>(out.size());
    });
  } else {
    XmlBuilder b;
    Build(shape, b);
    const std::string narrow = Narrow(text);
    xmlXPathContextPtr ctx = xmlXPathNewContext(b.doc);
    ctx->node = xmlDocGetRootElement(b.doc);
    TimeCalls([&] {
      double answer = -1;
      xmlXPathObjectPtr res = xmlXPathEvalExpression(BAD_CAST narrow.c_str(), ctx);
      if (res && res->type == XPATH_NUMBER) answer = res->floatval;
      if (res && res->type == XPATH_NODESET) answer = res->nodesetval ? res->nodesetval->nodeNr : 0;
      xmlXPathFreeObject(res);
      return answer;
    });
    xmlXPathFreeContext(ctx);
    xmlFreeDoc(b.doc);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> child = kxd_bench::ChildMode(argc, argv);
  if (!child.empty()) {
    RunChild(child);
    return 0;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<std::string> shapes;
  for (int i = 2; i < argc; ++i) shapes.push_back(argv[i]);
  if (shapes.empty()) shapes = {"anchor", "wide"};
  std::printf("XPath: our engine over Node trees against libxml2 over its own documents\n");
  std::printf("min and median of %d interleaved rounds, each figure from a fresh process\n",
              rounds);
  for (const std::string& shape : shapes) {
    std::printf("\n%s shape (%zu nodes)\n", shape.c_str(),
                shape == "anchor" ? TreeShapes::kAnchorNodes : size_t{600101});
    std::printf("%-32s %21s %21s %13s %9s %13s %10s\n", "expression", "ours us (min/med)",
                "libxml2 us (min/med)", "ratio min/med", "results", "first call us", "RSS MB");
    const std::vector<Expression> exprs = Expressions(shape);
    for (size_t i = 0; i < exprs.size(); ++i) {
      const std::string index = std::to_string(i);
      std::vector<kxd_bench::Rounds> r = kxd_bench::RunInterleaved(
          {{"ours", {"ours", shape, index}}, {"libxml2", {"libxml2", shape, index}}}, rounds);
      const kxd_bench::Summary ours = kxd_bench::Summarize(kxd_bench::Figure(r[0], 1));
      const kxd_bench::Summary theirs = kxd_bench::Summarize(kxd_bench::Figure(r[1], 1));
      const kxd_bench::Summary ours_first = kxd_bench::Summarize(kxd_bench::Figure(r[0], 0));
      const kxd_bench::Summary theirs_first = kxd_bench::Summarize(kxd_bench::Figure(r[1], 0));
      const double results = r[0].runs[0].values[2];
      const bool agree = results == r[1].runs[0].values[2];
      const double rss_ours = kxd_bench::Summarize(kxd_bench::PeakRss(r[0])).median;
      const double rss_theirs = kxd_bench::Summarize(kxd_bench::PeakRss(r[1])).median;
      std::printf(
          "%-32s %10.1f %10.1f %10.1f %10.1f %6.2f %6.2f %9.0f %6.0f/%-6.0f %4.0f/%-4.0f%s\n",
          Narrow(exprs[i].text).c_str(), ours.min, ours.median, theirs.min, theirs.median,
          theirs.min / ours.min, theirs.median / ours.median, results, ours_first.median,
          theirs_first.median, rss_ours, rss_theirs, agree ? "" : "  (libxml2 counts otherwise)");
      std::fflush(stdout);
    }
  }
  std::printf(
      "\nratio: libxml2 time / our time (above 1: we are faster); first call: median of\n"
      "the first call in each process (ours / libxml2); RSS: median peak of each\n"
      "contender's processes (ours / libxml2)\n");
  return 0;
}
