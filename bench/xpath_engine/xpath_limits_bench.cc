// The XPath work limit as hosts meet it. Four tables, every figure from a fresh process:
//
// 1. Ordinary queries (work linear in the tree) on a project-shaped tree of 20,000,000 nodes,
//    under the querier's default limit: answered or refused, the work each spent as a multiple
//    of the tree's nodes, and the time. A Node tree of that size needs more memory than a
//    development machine has, so the tree is held compactly and presented through a reader of
//    its own (the engine counts the same work whatever reader presents a tree); the same
//    queries then run through nodesFromPath on a Node tree of 2,000,000 nodes.
// 2. Hostile expressions (work growing with a power of the tree) on Node trees of 1,111,
//    600,865 and 1,000,000 nodes: seconds until refused.
// 3. Texts with thousands to a million predicates, on Node trees of 10,000 and 1,000,000 nodes:
//    seconds until answered or refused.
// 4. Dense texts of 32,000,000 characters on a Node tree of 1,000,000 nodes: seconds until
//    answered or refused, parsing included.
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/fresh_process.h"
#include "bench/query/bench_trees.h"
#include "data_access/node.h"
#include "query/node_reader.h"
#include "xpath_engine/xpath_evaluator.h"
#include "xpath_engine/xpath_parser.h"

namespace {

using Qarnel::DataAccess::Node;

// Attribute texts shared by every node: numbers, names and codes.
class Texts {
 public:
  Texts() {
    for (int i = 0; i < kNumbers; ++i) numbers_.push_back(std::to_wstring(i));
    for (int i = 0; i < kNames; ++i) {
      names_.push_back((i % 4 ? L"AB-" : L"KL-") + std::to_wstring(i));
    }
  }
  const wchar_t* Number(size_t i) const { return numbers_[i % kNumbers].c_str(); }
  const wchar_t* Name(size_t i) const { return names_[i % kNames].c_str(); }

 private:
  static constexpr int kNumbers = 100000, kNames = 1000;
  std::vector<std::wstring> numbers_, names_;
};

struct TextAttr {
  const wchar_t* name;
  const wchar_t* value;
};

// A project-shaped tree in document order: depth 8 below the root, 4 to 13 children a node,
// the levels filled breadth first until `count` nodes; a Project root, Floors, then Units,
// Rooms, Params and Walls. Every node has a nodeType, an id and a name ("KL-..." one in four),
// every Unit a b (0 to 9) and a code of 2 to 4 characters, every Param a v (0 to 999), every
// seventh node a hidden; fillers p0.. make 3 to 8 attributes a node.
template <typename Builder>
void ProjectShape(Builder& b, size_t count, const Texts& t) {
  static const wchar_t* const kCodes[] = {L"C1", L"C12", L"C123", L"C12"};
  static const wchar_t* const kFillers[] = {L"p0", L"p1", L"p2", L"p3", L"p4", L"p5"};
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> fan(4, 13), kind(0, 9), extra(3, 8), number(0, 999);
  std::vector<TextAttr> attrs;
  size_t emitted = 0;
  auto open = [&](int depth) {
    const wchar_t* type;
    if (depth == 0) {
      type = L"Project";
    } else if (depth == 1) {
      type = L"Floor";
    } else {
      const int k = kind(rng);
      type = k < 4 ? L"Unit" : k < 6 ? L"Room" : k < 9 ? L"Param" : L"Wall";
    }
    attrs.clear();
    attrs.push_back({L"nodeType", type});
    attrs.push_back({L"id", t.Number(emitted)});
    attrs.push_back({L"name", t.Name(emitted * 7 + 3)});
    if (type[0] == L'U') {
      attrs.push_back({L"b", t.Number(emitted % 10)});
      attrs.push_back({L"code", kCodes[emitted % 4]});
    } else if (type[0] == L'P' && type[1] == L'a') {
      attrs.push_back({L"v", t.Number(static_cast<size_t>(number(rng)))});
    }
    if (emitted % 7 == 3) attrs.push_back({L"hidden", t.Number(1)});
    const size_t want = static_cast<size_t>(extra(rng));
    for (int p = 0; attrs.size() < want && p < 6; ++p) {
      attrs.push_back({kFillers[p], t.Number(static_cast<size_t>(number(rng)))});
    }
    b.Open(attrs);
    ++emitted;
  };
  kxd_bench::TreeShapes::InDocumentOrder(count, 8, rng, fan, open, [&] { b.Close(); });
}

// A tree held as arrays, with a reader that presents it as CNodeReader presents Node trees
// (a node's name is its nodeType), for trees too large to hold as Nodes.
class CompactTree : public xpath::wrapper_reader {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  struct Item {
    const wchar_t* type;
    uint32_t parent = kNone, first_child = kNone, next_sibling = kNone, first_attr = 0;
  };

  explicit CompactTree(size_t count) {
    items_.reserve(count);
    attrs_.reserve(count * 7);
  }

  void Open(const std::vector<TextAttr>& attrs) {
    const uint32_t i = static_cast<uint32_t>(items_.size());
    Item item;
    item.type = attrs.front().value;
    item.first_attr = static_cast<uint32_t>(attrs_.size());
    for (const TextAttr& a : attrs) attrs_.push_back(a);
    attrs_.push_back({nullptr, nullptr});  // ends the node's attributes
    if (!open_.empty()) {
      Item& parent = items_[open_.back()];
      item.parent = open_.back();
      if (last_child_.back() == kNone) {
        parent.first_child = i;
      } else {
        items_[last_child_.back()].next_sibling = i;
      }
      last_child_.back() = i;
    }
    items_.push_back(item);
    open_.push_back(i);
    last_child_.push_back(kNone);
  }
  void Close() {
    open_.pop_back();
    last_child_.pop_back();
  }

  void* root() { return &items_[0]; }
  size_t size() const { return items_.size(); }

  const wchar_t* attr_name(void* a) const override { return a ? A(a)->name : nullptr; }
  const wchar_t* attr_value(void* a) const override { return a ? A(a)->value : nullptr; }
  void* attr_next_sibling(void* a) const override {
    return a && (A(a) + 1)->name ? const_cast<TextAttr*>(A(a) + 1) : nullptr;
  }
  const wchar_t* node_name(void* n) const override { return n ? N(n)->type : nullptr; }
  const wchar_t* node_value(void*) const override { return nullptr; }
  void* node_parent(void* n) const override { return n ? At(N(n)->parent) : nullptr; }
  void* node_root(void* n) const override { return n ? const_cast<Item*>(&items_[0]) : nullptr; }
  void* node_first_child(void* n) const override { return n ? At(N(n)->first_child) : nullptr; }
  void* node_next_sibling(void* n) const override { return n ? At(N(n)->next_sibling) : nullptr; }
  void* node_first_attr(void* n) const override {
    return n ? const_cast<TextAttr*>(&attrs_[N(n)->first_attr]) : nullptr;
  }
  void* node_find_attr(void* n, const wchar_t* name) const override {
    if (!n || !name) return nullptr;
    for (const TextAttr* a = &attrs_[N(n)->first_attr]; a->name; ++a) {
      if (std::wcscmp(a->name, name) == 0) return const_cast<TextAttr*>(a);
    }
    return nullptr;
  }

 private:
  static const Item* N(void* h) { return static_cast<const Item*>(h); }
  static const TextAttr* A(void* h) { return static_cast<const TextAttr*>(h); }
  void* At(uint32_t i) const { return i == kNone ? nullptr : const_cast<Item*>(&items_[i]); }

  std::vector<Item> items_;
  std::vector<TextAttr> attrs_;
  std::vector<uint32_t> open_, last_child_;
};

// Builds Node trees from the same shape.
using NodeTreeBuilder = kxd_bench::BasicNodeBuilder<TextAttr>;

const wchar_t* const kOrdinary[] = {
    L"//*[contains(@name,'KL')]",
    L"//*[starts-with(@name,'KL')]",
    L"//Unit[@b > 5]",
    L"//Unit[string-length(@code) = 3]",
    L"//Param[@v >= 500]",
    L"sum(//Param/@v)",
    L"//Unit[not(Param)]",
    L"//*[@id and not(@hidden)]",
};

std::wstring Repeat(const std::wstring& head, const std::wstring& unit, size_t times,
                    const std::wstring& tail = L"") {
  std::wstring t = head;
  t.reserve(head.size() + unit.size() * times + tail.size());
  for (size_t i = 0; i < times; ++i) t += unit;
  return t + tail;
}

std::vector<std::wstring> Hostile() {
  return {L"count(//*[count(//*[count(//*[count(//*) > 0]) > 0]) > 0])",
          L"count(//*[following::*])",
          L"count(//*[. = //*])",
          L"count(//*[sum(//@id) > 0])",
          L"count(//Unit[@b = //Floor/@p0])",
          L"count((//*|//*|//*|//*|//*|//*|//*|//*|//*|//*|//*|//*|//*|//*|//*|//*)[1])",
          L"count(//*[contains('" + std::wstring(200000, L'x') + L"', 'y')])"};
}

struct PredicateText {
  const char* label;
  std::wstring text;
};

std::vector<PredicateText> PredicateTexts() {
  return {{"//* and 10,000 [1]", Repeat(L"//*", L"[1]", 10000)},
          {"//* and 50,000 [1]", Repeat(L"//*", L"[1]", 50000)},
          {"//* and 1,000,000 [1]", Repeat(L"//*", L"[1]", 1000000)},
          {"//* and 1,000,000 [last()]", Repeat(L"//*", L"[last()]", 1000000)},
          {"//*/ancestor::* and 1,000,000 [1]", Repeat(L"//*/ancestor::*", L"[1]", 1000000)},
          {"//*[2] and 1,000,000 [1]", Repeat(L"//*[2]", L"[1]", 1000000)},
          {"(//*) and 1,000,000 [1]", Repeat(L"(//*)", L"[1]", 1000000)}};
}

constexpr size_t kDense = 32000000;

// Dense texts of 32,000,000 characters, one of each kind of repetition: the label of text i,
// or with `text`, the text itself.
constexpr size_t kDenseKinds = 11;
std::string DenseText(size_t i, std::wstring* text = nullptr) {
  const size_t n = kDense;
  std::wstring t;
  const char* label = "?";
  switch (i) {
    case 0:
      label = "//*[1][1]...";
      if (text) t = Repeat(L"//*", L"[1]", (n - 3) / 3);
      break;
    case 1:
      label = "*|*|...";
      if (text) t = Repeat(L"", L"*|", n / 2 - 1, L"*");
      break;
    case 2:
      label = "a//a//...";
      if (text) t = Repeat(L"", L"a//", n / 3 - 1, L"a");
      break;
    case 3:
      label = "//*[@id='x' or @id='x' or ...]";
      if (text) t = Repeat(L"//*[@id='x'", L" or @id='x'", (n - 16) / 11, L"]");
      break;
    case 4:
      label = "//*[. = 'x' or ...]";
      if (text) t = Repeat(L"//*[.='x'", L" or .='x'", (n - 16) / 9, L"]");
      break;
    case 5:
      label = "count(//*[concat(@id,@id,...)])";
      if (text) t = Repeat(L"count(//*[concat(@id", L",@id", (n - 24) / 4, L") = 'x'])");
      break;
    case 6:
      label = "1+1+...";
      if (text) t = Repeat(L"", L"1+", n / 2 - 1, L"1");
      break;
    case 7:
      label = "a number of 32,000,000 digits";
      if (text) t = std::wstring(n, L'1');
      break;
    case 8:
      label = "//*[contains(@id, 'xx...')]";
      if (text) t = L"//*[contains(@id, '" + std::wstring(n - 24, L'x') + L"')]";
      break;
    case 9:
      label = "//*[translate(@id, 'xx...', 'yy...')]";
      if (text) {
        t = L"//*[translate(@id, '" + std::wstring(n / 2 - 24, L'x') + L"', '" +
            std::wstring(n / 2 - 24, L'y') + L"')]";
      }
      break;
    default:
      label = "//*[@a]/@b//*[@a]/@b...";
      if (text) t = Repeat(L"", L"//*[@a]/@b", n / 10);
      break;
  }
  if (text) *text = std::move(t);
  return label;
}

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// Evaluates e once over the tree that reader presents, from context; reports seconds, whether
// it was answered, its result (a count or a number), the units spent, and the tree's nodes as
// the evaluation counted them.
void Measure(const std::wstring& e, const xpath::wrapper_reader& reader, void* context,
             bool parse_included = false) {
  const double t0 = kxd_bench::Now();
  xpath::detail::WorkUse use;
  double result = -1;
  bool answered = true;
  try {
    xpath::detail::ParsedExpr parsed = xpath::detail::ParseExpression(e.c_str());
    const double parsed_at = kxd_bench::Now();
    xpath::detail::Value v = xpath::detail::Evaluate(*parsed.root, reader, context, nullptr,
                                                     xpath::detail::WorkLimit(), &use);
    result = v.type == xpath::detail::Value::kNumber ? v.number
                                                     : static_cast<double>(v.set.nodes.size());
    if (!parse_included) {
      kxd_bench::Report(kxd_bench::Now() - parsed_at);
    } else {
      kxd_bench::Report(kxd_bench::Now() - t0);
    }
  } catch (const xpath::xpath_exception&) {
    answered = false;
    kxd_bench::Report(kxd_bench::Now() - t0);
  }
  kxd_bench::Report(answered ? 1 : 0);
  kxd_bench::Report(result);
  kxd_bench::Report(static_cast<double>(use.spent));
  kxd_bench::Report(static_cast<double>(use.tree_nodes));
}

void RunChild(const std::vector<std::string>& args) {
  const std::string& what = args.at(0);
  const Texts texts;
  if (what == "compact") {
    CompactTree tree(std::stoul(args.at(1)));
    ProjectShape(tree, std::stoul(args.at(1)), texts);
    Measure(kOrdinary[std::stoul(args.at(2))], tree, tree.root());
    return;
  }
  NodeTreeBuilder b;
  ProjectShape(b, std::stoul(args.at(1)), texts);
  CNodeReader reader;
  const size_t i = std::stoul(args.at(2));
  if (what == "nodes") {
    // As a host calls it: through nodesFromPath, or the querier for a number.
    const std::wstring e = kOrdinary[i];
    const double t0 = kxd_bench::Now();
    double result;
    if (e.rfind(L"sum(", 0) == 0) {
      xpath::querier q(xpath::node(b.root.get(), &reader));
      q.set_work_limit(Qarnel::DataAccess::xpathWorkLimit());
      q.set_work_per_node(Qarnel::DataAccess::xpathWorkPerNode());
      result = q.evaluate_number(e.c_str(), nullptr);
    } else {
      std::vector<Node*> out;
      Qarnel::DataAccess::nodesFromPath(e, b.root.get(), out);
      result = static_cast<double>(out.size());
    }
    kxd_bench::Report(kxd_bench::Now() - t0);
    kxd_bench::Report(1);
    kxd_bench::Report(result);
    // The work, counted by a second evaluation.
    xpath::detail::ParsedExpr parsed = xpath::detail::ParseExpression(e.c_str());
    xpath::detail::WorkUse use;
    xpath::detail::Evaluate(*parsed.root, reader, b.root.get(), nullptr, xpath::detail::WorkLimit(),
                            &use);
    kxd_bench::Report(static_cast<double>(use.spent));
    kxd_bench::Report(static_cast<double>(use.tree_nodes));
  } else if (what == "hostile") {
    Measure(Hostile().at(i), reader, b.root.get());
  } else if (what == "predicates") {
    Measure(PredicateTexts().at(i).text, reader, b.root.get(), true);
  } else if (what == "dense") {
    std::wstring text;
    DenseText(i, &text);
    Measure(text, reader, b.root.get(), true);
  }
}

void PrintRow(const char* label, size_t nodes, const kxd_bench::ProcessResult& r) {
  const double seconds = r.values[0], answered = r.values[1], result = r.values[2];
  const double spent = r.values[3];
  std::printf("%-40s %11zu %9s %14.0f %13.0f %8.2f %9.2f %8.0f\n", label, nodes,
              answered ? "answered" : "refused", answered ? result : 0.0, spent,
              spent / static_cast<double>(nodes), seconds, r.peak_rss_mb);
  std::fflush(stdout);
}

void Header(const char* title) {
  std::printf("\n%s\n%-40s %11s %9s %14s %13s %8s %9s %8s\n", title, "expression", "nodes",
              "outcome", "result", "work units", "per node", "seconds", "RSS MB");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> child = kxd_bench::ChildMode(argc, argv);
  if (!child.empty()) {
    RunChild(child);
    return 0;
  }
  std::vector<std::string> tables;
  for (int i = 1; i < argc; ++i) tables.push_back(argv[i]);
  auto wanted = [&](const char* t) {
    if (tables.empty()) return true;
    for (const std::string& w : tables) {
      if (w == t) return true;
    }
    return false;
  };
  std::printf(
      "The XPath work limit: default %llu units, and once past those %llu units per node of\n"
      "the tree; every figure from a fresh process (seconds: the evaluation, parsing included\n"
      "in tables 3 and 4)\n",
      xpath::querier::kDefaultWorkLimit, xpath::querier::kDefaultWorkPerNode);
  if (wanted("ordinary")) {
    Header("1. Ordinary queries, compact tree of 20,000,000 nodes (its own reader)");
    for (size_t i = 0; i < std::size(kOrdinary); ++i) {
      PrintRow(Narrow(kOrdinary[i]).c_str(), 20000000,
               kxd_bench::RunFresh({"compact", "20000000", std::to_string(i)}));
    }
    Header("   The same through nodesFromPath, Node tree of 2,000,000 nodes");
    for (size_t i = 0; i < std::size(kOrdinary); ++i) {
      PrintRow(Narrow(kOrdinary[i]).c_str(), 2000000,
               kxd_bench::RunFresh({"nodes", "2000000", std::to_string(i)}));
    }
  }
  if (wanted("hostile")) {
    Header("2. Hostile expressions, Node trees");
    const std::vector<std::wstring> hostile = Hostile();
    for (size_t i = 0; i < hostile.size(); ++i) {
      std::string text = Narrow(hostile[i]);
      if (text.size() > 40) text = text.substr(0, 30) + "...(" + std::to_string(text.size()) + ")";
      for (size_t nodes : {size_t{1111}, size_t{600865}, size_t{1000000}}) {
        PrintRow(text.c_str(), nodes,
                 kxd_bench::RunFresh({"hostile", std::to_string(nodes), std::to_string(i)}));
      }
    }
  }
  if (wanted("predicates")) {
    Header("3. Texts of many predicates, Node trees");
    const std::vector<PredicateText> texts = PredicateTexts();
    for (size_t i = 0; i < texts.size(); ++i) {
      for (size_t nodes : {size_t{10000}, size_t{1000000}}) {
        PrintRow(texts[i].label, nodes,
                 kxd_bench::RunFresh({"predicates", std::to_string(nodes), std::to_string(i)}));
      }
    }
  }
  if (wanted("dense")) {
    Header("4. Dense texts of 32,000,000 characters, Node tree of 1,000,000 nodes");
    for (size_t i = 0; i < kDenseKinds; ++i) {
      PrintRow(DenseText(i).c_str(), 1000000,
               kxd_bench::RunFresh({"dense", "1000000", std::to_string(i)}));
    }
  }
  return 0;
}
