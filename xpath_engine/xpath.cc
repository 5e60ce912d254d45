/*
 * Turns a query text and a context node into a result by way of the parser and the evaluator. Each
 * querier call first obtains the parsed expression and checks its variables, then requires a
 * reader, and only then evaluates. Failures found here leave as xpath_exception with offset 0,
 * since they concern the context or the result type and no single character. Handles and reader
 * pointers are borrowed, so the tree and its reader must outlive the queriers and results that
 * refer to them.
 */
#include "xpath_engine/xpath.h"

#include <utility>

#include "xpath_engine/xpath_evaluator.h"
#include "xpath_engine/xpath_parser.h"

namespace xpath {

wrapper_reader::wrapper_reader() = default;
wrapper_reader::wrapper_reader(const wrapper_reader&) = default;
wrapper_reader& wrapper_reader::operator=(const wrapper_reader&) = default;
wrapper_reader::~wrapper_reader() = default;

node::node() : handle_(nullptr), reader_(nullptr) {}
node::node(void* handle, wrapper_reader* reader) : handle_(handle), reader_(reader) {}

xml_node::xml_node() = default;
xml_node::xml_node(const node& n) : node_(n) {}

xpath_node::xpath_node() : attribute_(nullptr), parent_(nullptr) {}
// For an attribute result n has a null handle but must still carry the reader, because parent()
// builds its node from n's reader.
xpath_node::xpath_node(const xml_node& n, void* attribute, void* parent)
    : node_(n), attribute_(attribute), parent_(parent) {}

xpath_node_set::xpath_node_set() = default;
xpath_node_set::~xpath_node_set() = default;
xpath_node_set::xpath_node_set(const xpath_node_set&) = default;
xpath_node_set& xpath_node_set::operator=(const xpath_node_set&) = default;
xpath_node_set::xpath_node_set(xpath_node_set&&) noexcept = default;
xpath_node_set& xpath_node_set::operator=(xpath_node_set&&) noexcept = default;

xpath_variable_set::xpath_variable_set() = default;
xpath_variable_set::~xpath_variable_set() = default;
xpath_variable_set::xpath_variable_set(const xpath_variable_set&) = default;
xpath_variable_set& xpath_variable_set::operator=(const xpath_variable_set&) = default;

// Assigning a fresh variable replaces the whole entry, so nothing of an earlier type lingers. A
// null name is stored as the empty name, which find() mirrors.
void xpath_variable_set::set(const wchar_t* name, double value) {
  variable v;
  v.type = type_number;
  v.number = value;
  vars_[name ? name : L""] = std::move(v);
}

void xpath_variable_set::set(const wchar_t* name, const wchar_t* value) {
  variable v;
  v.type = type_string;
  v.string = value ? value : L"";
  vars_[name ? name : L""] = std::move(v);
}

void xpath_variable_set::set(const wchar_t* name, bool value) {
  variable v;
  v.type = type_boolean;
  v.boolean = value;
  vars_[name ? name : L""] = std::move(v);
}

void xpath_variable_set::set(const wchar_t* name, const xpath_node_set& value) {
  variable v;
  v.type = type_node_set;
  v.nodes = value;
  vars_[name ? name : L""] = std::move(v);
}

// The pointer leads into the map: setting other names leaves it valid, setting the same name
// changes what it shows.
const xpath_variable_set::variable* xpath_variable_set::find(const wchar_t* name) const {
  auto it = vars_.find(name ? name : L"");
  return it == vars_.end() ? nullptr : &it->second;
}

// The text is built once, so what() can return it without allocating: problem "bad" at offset 3
// reads "bad at offset 3".
xpath_exception::xpath_exception(const std::string& problem, size_t offset)
    : what_(problem + " at offset " + std::to_string(offset)), offset_(offset) {}
xpath_exception::~xpath_exception() = default;
const char* xpath_exception::what() const noexcept { return what_.c_str(); }

querier::querier(const node& context) : context_(context) {}

namespace {

detail::WorkLimit LimitOf(const querier& q) {
  return detail::WorkLimit{q.work_limit(), q.work_per_node()};
}

// Checking names before evaluation makes an unset variable fail even where evaluation would skip
// it, as in "true() or $x". A null set counts as having no variables.
std::shared_ptr<const detail::ParsedExpr> ParseWith(const wchar_t* query,
                                                    const xpath_variable_set* variables) {
  std::shared_ptr<const detail::ParsedExpr> e = detail::ParseShared(query);
  if (!e->variables.empty()) {
    detail::CheckVariables(*e, [variables](const std::wstring& name) {
      return variables && variables->find(name.c_str()) != nullptr;
    });
  }
  return e;
}

}  // namespace

xpath_node_set querier::select_nodes(const wchar_t* query, xpath_variable_set* variables) const {
  auto e = ParseWith(query, variables);
  if (!context_.reader()) throw xpath_exception("the context node has no reader", 0);
  detail::Value v =
      detail::Evaluate(*e->root, *context_.reader(), context_.handle(), variables, LimitOf(*this));
  // The type is known only after evaluation, so "count(//a)" does its full work before it is
  // refused.
  if (v.type != detail::Value::kNodeSet) {
    throw xpath_exception("the expression does not yield a node-set", 0);
  }
  return detail::ToNodeSet(v.set, context_.reader());
}

// Selects the whole set before taking its first entry, so it costs as much as select_nodes.
xpath_node querier::select_node(const wchar_t* query, xpath_variable_set* variables) const {
  xpath_node_set set = select_nodes(query, variables);
  if (set.empty()) return xpath_node(xml_node(node(nullptr, context_.reader())), nullptr, nullptr);
  return set[0];
}

double querier::evaluate_number(const wchar_t* query, xpath_variable_set* variables) const {
  auto e = ParseWith(query, variables);
  if (!context_.reader()) throw xpath_exception("the context node has no reader", 0);
  // The conversion runs under the same work limit as the evaluation; an empty node-set gives NaN.
  return detail::EvaluateNumber(*e->root, *context_.reader(), context_.handle(), variables,
                                LimitOf(*this));
}

std::wstring querier::evaluate_string(const wchar_t* query, xpath_variable_set* variables) const {
  auto e = ParseWith(query, variables);
  if (!context_.reader()) throw xpath_exception("the context node has no reader", 0);
  return detail::EvaluateString(*e->root, *context_.reader(), context_.handle(), variables,
                                LimitOf(*this));
}

bool querier::evaluate_boolean(const wchar_t* query, xpath_variable_set* variables) const {
  auto e = ParseWith(query, variables);
  if (!context_.reader()) throw xpath_exception("the context node has no reader", 0);
  // The conversion looks only at the value: the string "0" is true, the number 0 and an empty
  // node-set are false.
  return detail::ToBoolean(
      detail::Evaluate(*e->root, *context_.reader(), context_.handle(), variables, LimitOf(*this)));
}

}  // namespace xpath
