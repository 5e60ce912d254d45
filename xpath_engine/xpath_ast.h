// The syntax tree of a parsed XPath expression and its one-line dump for tests.
//
// Chains of one precedence level (a or b or c, a + b - c, a | b | c) are kept flat as one
// node with a list of operands, so that long chains add no depth; only real nesting
// (parentheses, predicates, function arguments) does, and the parser bounds it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace xpath::detail {

enum class Axis {
  kAncestor,
  kAncestorOrSelf,
  kAttribute,
  kChild,
  kDescendant,
  kDescendantOrSelf,
  kFollowing,
  kFollowingSibling,
  kNamespace,
  kParent,
  kPreceding,
  kPrecedingSibling,
  kSelf,
};

enum class NodeTest {
  kName,        // name holds the QName
  kPrefixStar,  // name holds the prefix with its colon ("p:")
  kAny,         // *
  kNode,        // node()
  kText,        // text()
  kComment,     // comment()
  kPi,          // processing-instruction(), name holds the optional literal
};

enum class BinaryOp {
  kOr,
  kAnd,
  kEq,
  kNe,
  kLt,
  kLe,
  kGt,
  kGe,
  kAdd,
  kSub,
  kMul,
  kDiv,
  kMod,
  kUnion
};

enum class Function {
  kLast,
  kPosition,
  kCount,
  kId,
  kLocalName,
  kNamespaceUri,
  kName,
  kString,
  kConcat,
  kStartsWith,
  kContains,
  kSubstringBefore,
  kSubstringAfter,
  kSubstring,
  kStringLength,
  kNormalizeSpace,
  kTranslate,
  kBoolean,
  kNot,
  kTrue,
  kFalse,
  kLang,
  kNumber,
  kSum,
  kFloor,
  kCeiling,
  kRound,
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Step {
  Axis axis = Axis::kChild;
  NodeTest test = NodeTest::kNode;
  std::wstring name;
  bool has_pi_literal = false;
  std::vector<ExprPtr> predicates;
  // Set by the parser: whether any predicate may depend on the position or size of the
  // context (a number-typed value, position(), last(), a variable).
  bool positional = false;
  size_t offset = 0;
};

enum class ExprKind {
  kNumber,    // number
  kLiteral,   // text
  kVariable,  // text holds the name; offset is the '$'
  kCall,      // function with args
  kNegate,    // args[0], negated `count` times (count is odd or even)
  kChain,     // args[0] ops[0] args[1] ops[1] args[2] ..., evaluated left to right
  kPath,      // optional filter (args[0] when has_filter), then steps
  kFilter,    // args[0] is the primary, predicates filter it
};

struct Expr {
  ExprKind kind = ExprKind::kNumber;
  size_t offset = 0;
  double number = 0;
  std::wstring text;
  Function function = Function::kLast;
  int count = 0;
  std::vector<ExprPtr> args;
  std::vector<BinaryOp> ops;
  // kPath: absolute paths start at the root; otherwise at the filter's nodes or the context.
  bool absolute = false;
  bool has_filter = false;
  std::vector<Step> steps;
  // kFilter
  std::vector<ExprPtr> predicates;
};

// Names as written in expressions.
const char* AxisName(Axis axis);
const wchar_t* FunctionName(Function f);

// One-line dump: num(2), lit('a'), var(x), call(name,args), neg(x), or(a,b), add(sub(a,b),c),
// path(/,child::a[pred],descendant::*), filter(primary,[pred]).
std::string Dump(const Expr& e);

// Whether e's value can be a number or depends on the context position or size, so that
// as a predicate it can not be evaluated without positions.
bool IsPositional(const Expr& e);

}  // namespace xpath::detail
