// Parses an XPath 1.0 expression into its syntax tree, resolving function names, checking
// argument counts and variable references, and bounding the nesting depth.
#pragma once

#include <functional>
#include <string>

#include "xpath_engine/xpath_ast.h"

namespace xpath::detail {

// Deepest nesting of parentheses, predicates and function arguments that the parser
// accepts; the evaluator recurses once per level, so this bounds its stack use.
constexpr int kMaxNesting = 96;

// Parses text. has_variable answers whether a variable of that name is set (null: none is).
// Throws xpath_exception naming the problem and its offset.
ExprPtr Parse(const wchar_t* text, const std::function<bool(const std::wstring&)>& has_variable);

}  // namespace xpath::detail
