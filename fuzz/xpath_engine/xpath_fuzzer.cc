// Feeds arbitrary expression texts to the XPath engine over a small node tree: parse, dump,
// evaluate as a node-set and as a string. Only xpath::xpath_exception may come out; any
// crash, hang, leak or other exception is a fault.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "data_access/node.h"
#include "query/node_reader.h"
#include "xpath_engine/xpath.h"
#include "xpath_engine/xpath_evaluator.h"
#include "xpath_engine/xpath_parser.h"

namespace {

using Qarnel::DataAccess::Node;

constexpr size_t kMaxInput = 4096;
// Enough for every honest expression over the small tree; exponential ones stop here.
constexpr uint64_t kWorkLimit = 200000;

Node* Add(Node* parent, const wchar_t* type, const wchar_t* id, const wchar_t* b) {
  Node* n = new Node;
  n->attribute(L"nodeType", type);
  n->attribute(L"id", id);
  if (b) n->attribute(L"b", b);
  if (parent) parent->appendChild(n);
  return n;
}

// Project > Floor(1) > [Unit, Unit, Room > Unit], Floor(2) > [Unit, Unit]
Node* Tree() {
  static Node* root = [] {
    Node* p = Add(nullptr, L"Project", L"p", nullptr);
    Node* f1 = Add(p, L"Floor", L"f1", L"1");
    Add(f1, L"Unit", L"u1", L"3");
    Add(f1, L"Unit", L"u2", L"4")->attribute(L"xml:lang", L"en");
    Add(Add(f1, L"Room", L"r1", nullptr), L"Unit", L"u3", L"3");
    Node* f2 = Add(p, L"Floor", L"f2", L"2");
    Add(f2, L"Unit", L"u4", L"x");
    Add(f2, L"", L"u5", L"");
    return p;
  }();
  return root;
}

// Bytes as UTF-8 where they form it; any other byte stands for itself.
std::wstring Decode(const uint8_t* data, size_t size) {
  std::wstring out;
  for (size_t i = 0; i < size;) {
    const uint8_t c = data[i];
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len > 1 && i + len <= size) {
      uint32_t cp = c & (0x7F >> len);
      bool ok = true;
      for (int k = 1; k < len; ++k) {
        if ((data[i + k] & 0xC0) != 0x80) ok = false;
        cp = (cp << 6) | (data[i + k] & 0x3F);
      }
      if (ok) {
        out.push_back(static_cast<wchar_t>(cp));
        i += len;
        continue;
      }
    }
    out.push_back(static_cast<wchar_t>(c));
    ++i;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const std::wstring text = Decode(data, size);
  Node* root = Tree();
  Node* context = root->firstChild()->childAtIndex(1);  // u2: every axis has something
  CNodeReader reader;
  xpath::xpath_variable_set vars;
  vars.set(L"n", 2.0);
  vars.set(L"s", L"u4");
  vars.set(L"t", true);
  try {
    xpath::detail::ParsedExpr e = xpath::detail::ParseExpression(text.c_str());
    (void)xpath::detail::Dump(*e.root);
    xpath::detail::CheckVariables(
        e, [&](const std::wstring& name) { return vars.find(name.c_str()) != nullptr; });
    xpath::detail::Value v = xpath::detail::Evaluate(*e.root, reader, context, &vars, kWorkLimit);
    if (v.type == xpath::detail::Value::kNodeSet) {
      (void)xpath::detail::ToNodeSet(v.set, &reader);
    }
    // From no units at all: the limit grows with the tree at the first unit spent.
    (void)xpath::detail::EvaluateString(*e.root, reader, root, &vars,
                                        xpath::detail::WorkLimit(0, kWorkLimit / 8));
  } catch (const xpath::xpath_exception&) {
  }
  return 0;
}
