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
#include "xpath_engine/xpath_parser.h"

namespace {

using kxd_bench::Attr;
using kxd_bench::NodeBuilder;
using kxd_bench::TreeShapes;
using Qarnel::DataAccess::Node;

// Each wide character is cut down to one char on its own, with no encoding step, so only ASCII
// text comes through unchanged.
std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// Takes the same Open and Close calls as NodeBuilder, in document order; `open` holds the path
// from the root to the current element. Nothing here frees `doc`: whoever builds the tree must
// call xmlFreeDoc, as RunChild does.
struct XmlBuilder {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  std::vector<xmlNodePtr> open;
  void Open(const std::vector<Attr>& attrs) {
    // The first attribute's value becomes the element's name and the loop below starts at 1, so an
    // element needs at least one attribute. libxml2 copies names and values, which lets the
    // temporary strings die at the end of each statement.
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

// Any shape other than "anchor" builds the wide tree. Expressions() makes the same test, so the
// tree and its positional step stay matched.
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
  // The parent sends a child only an index into this list and the child builds the list again, so
  // the order must depend on nothing but the shape.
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
  // The first call is timed apart because it alone may carry one-time work, which would distort
  // the mean of the later ones.
  double t0 = kxd_bench::Now();
  double answer = run();
  const double first = kxd_bench::Now() - t0;
  long calls = 0;
  t0 = kxd_bench::Now();
  double elapsed = 0;
  do {
    answer = run();
    ++calls;
    // Both limits must be met: a call of 100 us is repeated about 2,500 times, while one of 1 s
    // still runs three times.
    elapsed = kxd_bench::Now() - t0;
  } while (elapsed < 0.25 || calls < 3);
  // The order is a contract with main, which reads figure 0 as the first call, 1 as the mean and 2
  // as the answer.
  kxd_bench::Report(first * 1e6);
  kxd_bench::Report(elapsed / static_cast<double>(calls) * 1e6);
  kxd_bench::Report(answer);
}

// Expressions whose work grows with a power of the tree: each must be refused by the default
// work limit, soon.
std::vector<std::wstring> Hostile() {
  // The text holds no 'y', so contains() can't succeed early at any node.
  const std::wstring text(200000, L'x');
  return {L"count(//*[count(//*[count(//*[count(//*) > 0]) > 0]) > 0])",
          L"count(//*[contains('" + text + L"', 'y')])",
          L"count(//*[following::*])",
          L"count(//*[. = //*])",
          L"count(//*[sum(//@id) > 0])",
          L"count((//*|//*|//*|//*|//*|//*|//*|//*|//*|//*|//*|//*|//*|//*|//*|//*)[1])"};
}

// Dense texts of about 400,000 characters, one of each kind of repetition.
std::vector<std::pair<std::string, std::wstring>> DenseTexts() {
  // Units are added until the text has at least 400,000 characters, then the tail completes the
  // expression. For "a//" that takes 133,334 units, 400,002 characters, and the tail makes
  // 400,003.
  auto repeat = [](const std::wstring& head, const std::wstring& unit, const std::wstring& tail) {
    std::wstring t = head;
    while (t.size() < 400000) t += unit;
    return t + tail;
  };
  return {{"*|*|...", repeat(L"", L"*|", L"*")},
          {"a//a//...", repeat(L"", L"a//", L"a")},
          {"concat(a,a,...)", repeat(L"concat(", L"a,", L"a)")},
          {"@a|@a|...", repeat(L"", L"@a|", L"@a")},
          {"a[.][.]...", repeat(L"a", L"[.]", L"")},
          {"1+1+...", repeat(L"", L"1+", L"1")}};
}

// args[0] picks the work and the meaning of the rest: "parse" is followed by an index alone, the
// others by a shape and an index. Building the tree or the text stays outside every timed span.
void RunChild(const std::vector<std::string>& args) {
  const std::string& contender = args.at(0);
  if (contender == "hostile") {
    NodeBuilder b;
    Build(args.at(1), b);
    const std::wstring e = Hostile().at(std::stoul(args.at(2)));
    CNodeReader reader;
    xpath::querier q(xpath::node(b.root.get(), &reader));
    const double t0 = kxd_bench::Now();
    bool refused = false;
    try {
      q.evaluate_number(e.c_str(), nullptr);
    } catch (const xpath::xpath_exception&) {
      refused = true;
    }
    kxd_bench::Report(kxd_bench::Now() - t0);
    kxd_bench::Report(refused ? 1 : 0);
    return;
  }
  if (contender == "parse") {
    const std::wstring text = DenseTexts().at(std::stoul(args.at(1))).second;
    xpath::detail::ParsedExpr e = xpath::detail::ParseExpression(text.c_str());
    kxd_bench::Report(static_cast<double>(e.arena.Footprint()) / static_cast<double>(text.size()));
    kxd_bench::Report(static_cast<double>(text.size()));
    return;
  }
  const std::string& shape = args.at(1);
  const Expression e = Expressions(shape).at(std::stoul(args.at(2)));
  const std::wstring text = e.text;
  if (contender == "ours") {
    NodeBuilder b;
    Build(shape, b);
    Node* root = b.root.get();
    TimeCalls([&] {
      // The reader and querier, or the result vector, are made anew inside the timed call, so
      // their cost is part of our figure.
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
    // Evaluation starts at the root element, the counterpart of the root node handed to our
    // engine.
    ctx->node = xmlDocGetRootElement(b.doc);
    TimeCalls([&] {
      // The -1 stays when evaluation fails or gives another type, so it can't pass for a count. An
      // empty node set may come with a null nodesetval and counts as 0. Freeing the result is
      // timed too.
      double answer = -1;
      xmlXPathObjectPtr res = xmlXPathEvalExpression(BAD_CAST narrow.c_str(), ctx);
      if (res && res->type == XPATH_NUMBER) answer = res->floatval;
      if (res && res->type == XPATH_NODESET) answer = res->nodesetval ? res->nodesetval->nodeNr : 0;
      xmlXPathFreeObject(res);
      return answer;
    });
    // The context points into the document, so it is released first.
    xmlXPathFreeContext(ctx);
    xmlFreeDoc(b.doc);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> child = kxd_bench::ChildMode(argc, argv);
  // This check comes before any argument is read as a round count or a shape, since a child's
  // arguments describe its work.
  if (!child.empty()) {
    RunChild(child);
    return 0;
  }
  // atoi gives 0 for text that is no number, and max raises that to one round. Shapes are read
  // from the second argument on.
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
      // Results come back in the order of this list: r[0] is ours, r[1] is libxml2.
      std::vector<kxd_bench::Rounds> r = kxd_bench::RunInterleaved(
          {{"ours", {"ours", shape, index}}, {"libxml2", {"libxml2", shape, index}}}, rounds);
      const kxd_bench::Summary ours = kxd_bench::Summarize(kxd_bench::Figure(r[0], 1));
      const kxd_bench::Summary theirs = kxd_bench::Summarize(kxd_bench::Figure(r[1], 1));
      const kxd_bench::Summary ours_first = kxd_bench::Summarize(kxd_bench::Figure(r[0], 0));
      const kxd_bench::Summary theirs_first = kxd_bench::Summarize(kxd_bench::Figure(r[1], 0));
      // The answer is taken from the first round alone. Answers are whole counts held in doubles,
      // so comparing them exactly is sound.
      const double results = r[0].runs[0].values[2];
      const bool agree = results == r[1].runs[0].values[2];
      const double rss_ours = kxd_bench::Summarize(kxd_bench::PeakRss(r[0])).median;
      const double rss_theirs = kxd_bench::Summarize(kxd_bench::PeakRss(r[1])).median;
      // The ratios divide the summaries, min by min and median by median, not round by round: 300
      // us against our 100 us prints 3.00.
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

  std::printf(
      "\nHostile expressions under the default work limit (%llu units), seconds until\n"
      "refused (one fresh process each)\n",
      xpath::querier::kDefaultWorkLimit);
  const std::vector<std::wstring> hostile = Hostile();
  for (size_t i = 0; i < hostile.size(); ++i) {
    std::string text = Narrow(hostile[i]);
    // The contains() expression has 200,029 characters and prints as its first 40 followed by
    // "...(200029)", which keeps the column at 62.
    if (text.size() > 60) text = text.substr(0, 40) + "...(" + std::to_string(text.size()) + ")";
    std::printf("%-62s", text.c_str());
    for (const std::string& shape : shapes) {
      // A single run per shape, with no rounds; values[1] is 0 when the evaluation ended without
      // an exception.
      kxd_bench::ProcessResult r = kxd_bench::RunFresh({"hostile", shape, std::to_string(i)});
      std::printf("  %s %6.2f s%s", shape.c_str(), r.values[0],
                  r.values[1] ? "" : " (not refused!)");
    }
    std::printf("\n");
    std::fflush(stdout);
  }

  std::printf(
      "\nParse tree of dense texts: bytes per character of the text, and the parsing\n"
      "process's peak RSS\n");
  // Only the labels are used here; the child builds its text again from the index.
  const auto dense = DenseTexts();
  for (size_t i = 0; i < dense.size(); ++i) {
    kxd_bench::ProcessResult r = kxd_bench::RunFresh({"parse", std::to_string(i)});
    std::printf("%-18s %8.0f characters %6.1f bytes/character %7.1f MB RSS\n",
                dense[i].first.c_str(), r.values[1], r.values[0], r.peak_rss_mb);
  }
  // Differing counts or an expression that was not refused show only in the printed text, not in
  // the exit status.
  return 0;
}
