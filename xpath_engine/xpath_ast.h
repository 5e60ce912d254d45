// The syntax tree of a parsed XPath expression and its one-line dump for tests.
//
// Chains of one precedence level (a or b or c, a + b - c, a | b | c) are kept flat as one
// node with a list of operands, so that long chains add no depth; only real nesting
// (parentheses, predicates, function arguments) does, and the parser bounds it. The nodes of
// one expression live in one arena (see Arena); they point at each other and at their texts
// with plain pointers, valid as long as the arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xpath::detail {

enum class Axis : uint8_t {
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

enum class NodeTest : uint8_t {
  kName,        // name holds the QName
  kPrefixStar,  // name holds the prefix with its colon ("p:")
  kAny,         // *
  kNode,        // node()
  kText,        // text()
  kComment,     // comment()
  kPi,          // processing-instruction(), name holds the optional literal
};

enum class BinaryOp : uint8_t {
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

enum class Function : uint8_t {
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

// Where the nodes of one parsed expression live: blocks allocated as the parse goes and freed
// together. Nodes and texts are trivially destructible, so nothing is destroyed one by one.
class Arena {
 public:
  Arena() = default;
  Arena(Arena&&) = default;
  Arena& operator=(Arena&&) = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Room for n objects of T, uninitialised.
  template <typename T>
  T* Allocate(size_t n) {
    return static_cast<T*>(Raw(n * sizeof(T), alignof(T)));
  }
  // A NUL-terminated copy of text.
  const wchar_t* Copy(std::wstring_view text);
  // Bytes taken from the system so far.
  size_t Footprint() const { return footprint_; }

 private:
  void* Raw(size_t bytes, size_t align);

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* cur_ = nullptr;
  size_t left_ = 0;
  size_t next_block_ = 512;
  size_t footprint_ = 0;
};

struct Expr;

// A list of n items in the arena.
template <typename T>
struct List {
  T* items = nullptr;
  uint32_t n = 0;
  T* begin() const { return items; }
  T* end() const { return items + n; }
  uint32_t size() const { return n; }
  bool empty() const { return n == 0; }
  T& operator[](size_t i) const { return items[i]; }
  T& front() const { return items[0]; }
  T& back() const { return items[n - 1]; }
};

using ExprList = List<const Expr* const>;

struct Step {
  Axis axis = Axis::kChild;
  NodeTest test = NodeTest::kNode;
  bool has_pi_literal = false;
  // Set by the parser: whether any predicate may depend on the position or size of the
  // context (a number-typed value, position(), last(), a variable).
  bool positional = false;
  uint32_t offset = 0;
  // The QName, the prefix with its colon (kPrefixStar) or the literal (kPi); "" otherwise.
  const wchar_t* name = L"";
  const Expr* const* predicate_items = nullptr;
  uint32_t name_length = 0;
  uint32_t predicate_count = 0;

  std::wstring_view name_view() const { return {name, name_length}; }
  ExprList predicates() const { return {predicate_items, predicate_count}; }
};

enum class ExprKind : uint8_t {
  kNumber,    // number
  kLiteral,   // text
  kVariable,  // text holds the name; offset is the '$'
  kCall,      // function with args
  kNegate,    // args[0], negated `count` times (count is odd or even)
  kChain,     // args[0] ops[0] args[1] ops[1] args[2] ..., evaluated left to right
  kPath,      // optional filter (args[0] when has_filter), then steps
  kFilter,    // args[0] is the primary, predicates filter it
};

// One node of the syntax tree: 32 bytes, whatever its kind, so that the tree of a long
// expression stays within a few dozen bytes per character of its text.
struct Expr {
  ExprKind kind = ExprKind::kNumber;
  Function function = Function::kLast;  // kCall
  bool absolute = false;                // kPath: starts at the root
  bool has_filter = false;              // kPath: starts at the nodes of args[0]
  uint32_t offset = 0;
  // kChain, kCall, kNegate: the number of args. kPath: of steps. kFilter: of predicates.
  // kLiteral, kVariable: the length of the text.
  uint32_t n = 0;
  uint32_t count = 0;  // kNegate: how often the operand is negated
  union {
    double number_;            // kNumber
    const wchar_t* text_;      // kLiteral, kVariable (NUL-terminated)
    const Expr* const* list_;  // kChain, kCall, kNegate: args; kFilter: predicates
    Step* steps_;              // kPath
  };
  union {
    const BinaryOp* ops_;  // kChain
    const Expr* first_;    // kPath: the filter (has_filter); kFilter: the primary
  };

  Expr() : number_(0), ops_(nullptr) {}

  double number() const { return number_; }
  const wchar_t* text() const { return text_; }
  std::wstring_view text_view() const { return {text_, n}; }
  ExprList args() const {
    switch (kind) {
      case ExprKind::kChain:
      case ExprKind::kCall:
      case ExprKind::kNegate:
        return {list_, n};
      case ExprKind::kPath:
        return {&first_, has_filter ? 1u : 0u};
      case ExprKind::kFilter:
        return {&first_, 1u};
      default:
        return {};
    }
  }
  List<const BinaryOp> ops() const {
    return kind == ExprKind::kChain ? List<const BinaryOp>{ops_, n - 1} : List<const BinaryOp>{};
  }
  List<Step> steps() const {
    return kind == ExprKind::kPath ? List<Step>{steps_, n} : List<Step>{};
  }
  ExprList predicates() const {
    return kind == ExprKind::kFilter ? ExprList{list_, n} : ExprList{};
  }
};

static_assert(sizeof(Expr) == 32 && sizeof(Step) == 32, "nodes of the syntax tree stay small");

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
