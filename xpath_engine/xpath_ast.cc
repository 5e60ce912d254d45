/*
 * Supplies the memory for expression trees, prints a tree as one line of text and decides whether
 * a predicate needs context positions. Texts and nodes are carved out of growing blocks by a
 * single cursor, so pointers into them last until the blocks are freed. Dump starts a recursive
 * descent that appends to one string and re-enters itself for arguments, predicates and filters,
 * while long operand chains and repeated negations are unrolled in loops. IsPositional joins two
 * separate tests, one on the type of the value and one on what it reads from its context.
 */
#include "xpath_engine/xpath_ast.h"

#include <algorithm>
#include <cstdint>

#include "xpath_engine/xpath_convert.h"

namespace xpath::detail {

// Bump allocation: cur_ is first moved up to the next multiple of align. With cur_ at an address
// ending in 5 and align 8, pad is 3. When pad plus bytes no longer fit, a new block is started and
// the rest of the old one stays unused. left_ must shrink by exactly what cur_ advances, or the
// fit test goes wrong.
void* Arena::Raw(size_t bytes, size_t align) {
  size_t pad = (align - reinterpret_cast<uintptr_t>(cur_) % align) % align;
  if (cur_ == nullptr || pad + bytes > left_) {
    // Blocks double up to 64 KiB; a larger request gets a block of its own size.
    const size_t size = std::max(bytes + align, next_block_);
    blocks_.push_back(std::make_unique<std::byte[]>(size));
    footprint_ += size;
    cur_ = blocks_.back().get();
    left_ = size;
    // Doubles after oversized requests too: 512, 1024, 2048 and so on up to the cap.
    next_block_ = std::min<size_t>(next_block_ * 2, 65536);
    // The new block has another address, so pad is computed afresh. It is below align, and the
    // block has at least bytes + align bytes, so the request now fits.
    pad = (align - reinterpret_cast<uintptr_t>(cur_) % align) % align;
  }
  void* p = cur_ + pad;
  cur_ += pad + bytes;
  left_ -= pad + bytes;
  return p;
}

// Empty text takes no arena memory and yields a static literal. The terminator serves readers that
// compare up to NUL; a text with NULs inside is copied whole and needs its length kept beside it.
const wchar_t* Arena::Copy(std::wstring_view text) {
  if (text.empty()) return L"";
  wchar_t* p = Allocate<wchar_t>(text.size() + 1);
  std::copy(text.begin(), text.end(), p);
  p[text.size()] = 0;
  return p;
}

namespace {

const char* OpName(BinaryOp op) {
  switch (op) {
    case BinaryOp::kOr:
      return "or";
    case BinaryOp::kAnd:
      return "and";
    case BinaryOp::kEq:
      return "eq";
    case BinaryOp::kNe:
      return "ne";
    case BinaryOp::kLt:
      return "lt";
    case BinaryOp::kLe:
      return "le";
    case BinaryOp::kGt:
      return "gt";
    case BinaryOp::kGe:
      return "ge";
    case BinaryOp::kAdd:
      return "add";
    case BinaryOp::kSub:
      return "sub";
    case BinaryOp::kMul:
      return "mul";
    case BinaryOp::kDiv:
      return "div";
    case BinaryOp::kMod:
      return "mod";
    case BinaryOp::kUnion:
      return "union";
  }
  return "?";
}

// Declared early because predicates, steps and chains contain expressions, which in turn contain
// them.
void DumpTo(const Expr& e, std::string& out);

void DumpPredicates(ExprList preds, std::string& out) {
  for (const auto& p : preds) {
    out += '[';
    DumpTo(*p, out);
    out += ']';
  }
}

void DumpStep(const Step& s, std::string& out) {
  out += AxisName(s.axis);
  out += "::";
  switch (s.test) {
    case NodeTest::kName:
      out += ToUtf8(s.name_view());
      break;
    case NodeTest::kPrefixStar:
      // The stored prefix already ends in its colon, so "p:" prints as p:*.
      out += ToUtf8(s.name_view()) + "*";
      break;
    case NodeTest::kAny:
      out += "*";
      break;
    case NodeTest::kNode:
      out += "node()";
      break;
    case NodeTest::kText:
      out += "text()";
      break;
    case NodeTest::kComment:
      out += "comment()";
      break;
    case NodeTest::kPi:
      out += "processing-instruction(";
      // The flag, not the length of the name, decides, so an empty literal still prints its
      // quotes.
      if (s.has_pi_literal) out += "'" + ToUtf8(s.name_view()) + "'";
      out += ")";
      break;
  }
  DumpPredicates(s.predicates(), out);
}

// Dumps a chain left-deep, without recursion over its length: op1(op0(a0,a1),a2).
void DumpChain(const Expr& e, std::string& out) {
  const auto ops = e.ops();
  const auto args = e.args();
  // The last operator is the outermost call, so the names open in reverse. For a + b - c this
  // writes sub(add( first, then a, then ",b)" and ",c)". There is one operand more than operators,
  // so the brackets balance.
  for (size_t i = ops.size(); i-- > 0;) {
    out += OpName(ops[i]);
    out += '(';
  }
  DumpTo(*args[0], out);
  for (size_t i = 1; i < args.size(); ++i) {
    out += ',';
    DumpTo(*args[i], out);
    out += ')';
  }
}

void DumpTo(const Expr& e, std::string& out) {
  switch (e.kind) {
    case ExprKind::kNumber:
      out += "num(" + ToUtf8(NumberToString(e.number())) + ")";
      break;
    case ExprKind::kLiteral:
      out += "lit('" + ToUtf8(e.text_view()) + "')";
      break;
    case ExprKind::kVariable:
      out += "var(" + ToUtf8(e.text_view()) + ")";
      break;
    case ExprKind::kCall:
      out += "call(" + ToUtf8(FunctionName(e.function));
      for (const Expr* a : e.args()) {
        out += ',';
        DumpTo(*a, out);
      }
      out += ')';
      break;
    case ExprKind::kNegate:
      // A run of minus signs is one node, so three of them print neg(neg(neg(x))) without
      // recursing per sign.
      for (uint32_t i = 0; i < e.count; ++i) out += "neg(";
      DumpTo(*e.args()[0], out);
      out.append(static_cast<size_t>(e.count), ')');
      break;
    case ExprKind::kChain:
      DumpChain(e, out);
      break;
    case ExprKind::kPath: {
      out += "path(";
      bool first = true;
      if (e.has_filter) {
        DumpTo(*e.args()[0], out);
        first = false;
      } else if (e.absolute) {
        // The root counts as the first item, so a step after it gets a comma: path(/,child::a). A
        // relative path starts with its first step and no comma.
        out += '/';
        first = false;
      }
      for (const Step& s : e.steps()) {
        if (!first) out += ',';
        first = false;
        DumpStep(s, out);
      }
      out += ')';
      break;
    }
    case ExprKind::kFilter:
      out += "filter(";
      DumpTo(*e.args()[0], out);
      out += ',';
      DumpPredicates(e.predicates(), out);
      out += ')';
      break;
  }
}

}  // namespace

const char* AxisName(Axis axis) {
  switch (axis) {
    case Axis::kAncestor:
      return "ancestor";
    case Axis::kAncestorOrSelf:
      return "ancestor-or-self";
    case Axis::kAttribute:
      return "attribute";
    case Axis::kChild:
      return "child";
    case Axis::kDescendant:
      return "descendant";
    case Axis::kDescendantOrSelf:
      return "descendant-or-self";
    case Axis::kFollowing:
      return "following";
    case Axis::kFollowingSibling:
      return "following-sibling";
    case Axis::kNamespace:
      return "namespace";
    case Axis::kParent:
      return "parent";
    case Axis::kPreceding:
      return "preceding";
    case Axis::kPrecedingSibling:
      return "preceding-sibling";
    case Axis::kSelf:
      return "self";
  }
  return "?";
}

const wchar_t* FunctionName(Function f) {
  switch (f) {
    case Function::kLast:
      return L"last";
    case Function::kPosition:
      return L"position";
    case Function::kCount:
      return L"count";
    case Function::kId:
      return L"id";
    case Function::kLocalName:
      return L"local-name";
    case Function::kNamespaceUri:
      return L"namespace-uri";
    case Function::kName:
      return L"name";
    case Function::kString:
      return L"string";
    case Function::kConcat:
      return L"concat";
    case Function::kStartsWith:
      return L"starts-with";
    case Function::kContains:
      return L"contains";
    case Function::kSubstringBefore:
      return L"substring-before";
    case Function::kSubstringAfter:
      return L"substring-after";
    case Function::kSubstring:
      return L"substring";
    case Function::kStringLength:
      return L"string-length";
    case Function::kNormalizeSpace:
      return L"normalize-space";
    case Function::kTranslate:
      return L"translate";
    case Function::kBoolean:
      return L"boolean";
    case Function::kNot:
      return L"not";
    case Function::kTrue:
      return L"true";
    case Function::kFalse:
      return L"false";
    case Function::kLang:
      return L"lang";
    case Function::kNumber:
      return L"number";
    case Function::kSum:
      return L"sum";
    case Function::kFloor:
      return L"floor";
    case Function::kCeiling:
      return L"ceiling";
    case Function::kRound:
      return L"round";
  }
  return L"?";
}

std::string Dump(const Expr& e) {
  std::string out;
  DumpTo(e, out);
  return out;
}

namespace {

// Errs towards true. The evaluator gives predicates of non-positional steps a position and size of
// 0, so a wrong false would make position() or last() read 0, while a needless true only loses
// shortcuts.
bool UsesContextPosition(const Expr& e) {
  switch (e.kind) {
    case ExprKind::kVariable:
      return true;  // its type is known only when the expression runs
    case ExprKind::kCall:
      if (e.function == Function::kLast || e.function == Function::kPosition) return true;
      break;
    case ExprKind::kPath:
      // Only the filter is evaluated in the outer context; the steps have their own.
      return e.has_filter && UsesContextPosition(*e.args()[0]);
    case ExprKind::kFilter:
      // The predicates are left out because each runs with positions of its own, counted within
      // the primary's nodes.
      return UsesContextPosition(*e.args()[0]);
    default:
      break;
  }
  for (const Expr* a : e.args()) {
    if (UsesContextPosition(*a)) return true;
  }
  return false;
}

// A number used as a predicate is compared with the position, as in [2] or [count(b)], so its type
// alone makes it positional. Variables count because their type is unknown here.
bool MayBeNumber(const Expr& e) {
  switch (e.kind) {
    case ExprKind::kNumber:
    case ExprKind::kNegate:
    case ExprKind::kVariable:
      return true;
    case ExprKind::kChain:
      // Operators in a chain share a precedence level, so the first tells the result type:
      // arithmetic gives numbers, comparisons and logic booleans, unions node-sets.
      switch (e.ops()[0]) {
        case BinaryOp::kAdd:
        case BinaryOp::kSub:
        case BinaryOp::kMul:
        case BinaryOp::kDiv:
        case BinaryOp::kMod:
          return true;
        default:
          return false;
      }
    case ExprKind::kCall:
      switch (e.function) {
        case Function::kLast:
        case Function::kPosition:
        case Function::kCount:
        case Function::kStringLength:
        case Function::kNumber:
        case Function::kSum:
        case Function::kFloor:
        case Function::kCeiling:
        case Function::kRound:
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

}  // namespace

// [last() - 1] is positional by its type and [position() = 2] by its use of the context. [@id =
// 'x'] is neither, and nor is [boolean(a[last()])], whose last() belongs to the inner step.
bool IsPositional(const Expr& e) { return MayBeNumber(e) || UsesContextPosition(e); }

}  // namespace xpath::detail
