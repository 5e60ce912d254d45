// Parses an XPath 1.0 expression into its syntax tree, resolving function names, checking
// argument counts and variable references, and bounding the nesting depth.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xpath_engine/xpath_ast.h"

namespace xpath::detail {

// Deepest nesting of parentheses, predicates and function arguments that the parser
// accepts; the evaluator recurses once per level, so this bounds its stack use.
constexpr int kMaxNesting = 96;

struct VariableRef {
  std::wstring name;
  size_t offset;
};

// A parsed expression and the variables it refers to (the first reference to each name, in
// text order). The arena holds every node of the tree.
struct ParsedExpr {
  const Expr* root = nullptr;
  std::vector<VariableRef> variables;
  Arena arena;
};

// The root of a parsed expression; it keeps the whole parse alive.
using ExprPtr = std::shared_ptr<const Expr>;

// Parses text. Throws xpath_exception naming the problem and its offset.
ParsedExpr ParseExpression(const wchar_t* text);

// Throws xpath_exception for the first variable of e that has_variable does not know (every
// variable when has_variable is null).
void CheckVariables(const ParsedExpr& e,
                    const std::function<bool(const std::wstring&)>& has_variable);

// Parses text and checks its variables.
ExprPtr Parse(const wchar_t* text, const std::function<bool(const std::wstring&)>& has_variable);

// Parses text, or answers the parse of an earlier call with the same text. The result is
// immutable and may be shared between threads. Throws as ParseExpression does.
std::shared_ptr<const ParsedExpr> ParseShared(const wchar_t* text);

}  // namespace xpath::detail
