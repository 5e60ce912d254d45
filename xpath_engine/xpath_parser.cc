/*
 * Builds an expression tree by recursive descent, with a method for each precedence level from
 * 'or' down to paths, steps and primaries. Tokens are pulled from the lexer on demand through a
 * two-token window, and nodes, lists and names go into the arena of the ParsedExpr being filled.
 * The parser also records the variables it meets, which CheckVariables later compares with what
 * the caller has. Parse does both, while ParseShared answers from a process-wide cache and leaves
 * the variables unchecked. The first error ends the parse with an xpath_exception that carries an
 * offset.
 */
#include "xpath_engine/xpath_parser.h"

#include <cwchar>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "xpath_engine/xpath.h"
#include "xpath_engine/xpath_convert.h"
#include "xpath_engine/xpath_lexer.h"

namespace xpath::detail {
namespace {

struct FunctionInfo {
  const wchar_t* name;
  Function function;
  int min_args;
  int max_args;  // -1: any number
};

// ParseCall walks the whole table without stopping at a match, so a name must occur only once.
// Both bounds are inclusive: substring takes 2 or 3 arguments, concat 2 or more.
constexpr FunctionInfo kFunctions[] = {
    {L"last", Function::kLast, 0, 0},
    {L"position", Function::kPosition, 0, 0},
    {L"count", Function::kCount, 1, 1},
    {L"id", Function::kId, 1, 1},
    {L"local-name", Function::kLocalName, 0, 1},
    {L"namespace-uri", Function::kNamespaceUri, 0, 1},
    {L"name", Function::kName, 0, 1},
    {L"string", Function::kString, 0, 1},
    {L"concat", Function::kConcat, 2, -1},
    {L"starts-with", Function::kStartsWith, 2, 2},
    {L"contains", Function::kContains, 2, 2},
    {L"substring-before", Function::kSubstringBefore, 2, 2},
    {L"substring-after", Function::kSubstringAfter, 2, 2},
    {L"substring", Function::kSubstring, 2, 3},
    {L"string-length", Function::kStringLength, 0, 1},
    {L"normalize-space", Function::kNormalizeSpace, 0, 1},
    {L"translate", Function::kTranslate, 3, 3},
    {L"boolean", Function::kBoolean, 1, 1},
    {L"not", Function::kNot, 1, 1},
    {L"true", Function::kTrue, 0, 0},
    {L"false", Function::kFalse, 0, 0},
    {L"lang", Function::kLang, 1, 1},
    {L"number", Function::kNumber, 0, 1},
    {L"sum", Function::kSum, 1, 1},
    {L"floor", Function::kFloor, 1, 1},
    {L"ceiling", Function::kCeiling, 1, 1},
    {L"round", Function::kRound, 1, 1},
};

struct AxisInfo {
  const wchar_t* name;
  Axis axis;
};

constexpr AxisInfo kAxes[] = {
    {L"ancestor", Axis::kAncestor},
    {L"ancestor-or-self", Axis::kAncestorOrSelf},
    {L"attribute", Axis::kAttribute},
    {L"child", Axis::kChild},
    {L"descendant", Axis::kDescendant},
    {L"descendant-or-self", Axis::kDescendantOrSelf},
    {L"following", Axis::kFollowing},
    {L"following-sibling", Axis::kFollowingSibling},
    {L"namespace", Axis::kNamespace},
    {L"parent", Axis::kParent},
    {L"preceding", Axis::kPreceding},
    {L"preceding-sibling", Axis::kPrecedingSibling},
    {L"self", Axis::kSelf},
};

// Whether name equals the NUL-terminated text; compares the first character first, as most
// candidates differ there.
bool NameIs(std::wstring_view name, const wchar_t* text) {
  // The test for an empty name must come first, as name[0] would otherwise read past the view.
  if (name.empty() || name[0] != text[0]) return false;
  return name.compare(text) == 0;
}

// Before a '(' these names are node tests, not functions. StartsFilter and ParseStep both decide
// by this list, so that a name one of them turns down is taken by the other.
bool IsNodeTypeName(std::wstring_view n) {
  return NameIs(n, L"node") || NameIs(n, L"text") || NameIs(n, L"comment") ||
         NameIs(n, L"processing-instruction");
}

// Keeps references into the ParsedExpr it fills, which must outlive it. Each parsing method
// consumes exactly its own construct and leaves the first token after it in the window for its
// caller.
class Parser {
 public:
  Parser(const wchar_t* text, ParsedExpr& out)
      : lexer_(text), arena_(out.arena), variables_(out.variables) {}

  const Expr* ParseAll() {
    const Expr* e = ParseExpr();
    // A token that no rule consumed, such as the ')' in 'a)', surfaces here.
    if (Peek().kind != TokenKind::kEnd)
      Fail("unexpected " + std::string(TokenKindName(Peek().kind)));
    return e;
  }

 private:
  // Two tokens of lookahead, read from the lexer as they are needed.
  const Token& Peek(size_t ahead = 0) {
    while (have_ <= ahead) la_[have_++] = lexer_.Next();
    // ahead may be 0 or 1, as the window has two slots. The reference points into the window, so a
    // caller that needs the token after calling Next must copy it first.
    return la_[ahead];
  }
  Token Next() {
    Token t = Peek();
    // With only one token buffered, la_[1] is stale here, but have_ drops to 0 and Peek refills
    // the slot before it is read again.
    la_[0] = la_[1];
    --have_;
    return t;
  }
  bool Accept(TokenKind k) {
    if (Peek().kind != k) return false;
    Next();
    return true;
  }
  [[noreturn]] void Fail(const std::string& what) { throw xpath_exception(what, Peek().offset); }
  void Expect(TokenKind k) {
    if (!Accept(k)) {
      Fail(std::string("expected ") + TokenKindName(k) + ", found " + TokenKindName(Peek().kind));
    }
  }

  // Counts one level of nesting for as long as it lives.
  class Nest {
   public:
    explicit Nest(Parser& p) : p_(p) {
      // Every recursion in the grammar, through parentheses, predicates or call arguments, passes
      // through ParseExpr, which holds a Nest. The limit therefore bounds the stack. Operator
      // chains and runs of '-' are loops and add no level.
      if (++p_.depth_ > kMaxNesting) p_.Fail("expression nested too deeply");
    }
    ~Nest() { --p_.depth_; }

   private:
    Parser& p_;
  };

  Expr* Make(ExprKind k, size_t offset) {
    Expr* e = new (arena_.Allocate<Expr>(1)) Expr();
    e->kind = k;
    // The cast loses nothing, since ParseExpression refuses texts whose offsets would not fit.
    e->offset = static_cast<uint32_t>(offset);
    return e;
  }

  // A copy of items in the arena.
  template <typename T>
  T* Keep(const std::vector<T>& items) {
    // An empty list becomes a null pointer, so readers must go by the count stored beside it.
    if (items.empty()) return nullptr;
    T* p = arena_.Allocate<T>(items.size());
    // The arena hands out raw memory, so the items are constructed in place rather than assigned.
    // The copy is shallow: child pointers still refer to the same nodes.
    std::uninitialized_copy(items.begin(), items.end(), p);
    return p;
  }

  const Expr* ParseExpr() {
    Nest nest(*this);
    return ParseOr();
  }

  // One left-associative level: operands from next, joined by the operators that op maps.
  template <typename Sub, typename OpOf>
  const Expr* ParseChain(Sub next, OpOf op_of) {
    size_t at = Peek().offset;
    const Expr* first = (this->*next)();
    BinaryOp op;
    // A lone operand passes through unchanged, so a plain 'a' gets no node from the levels it
    // falls through. op is read only after op_of has answered true.
    if (!op_of(Peek().kind, &op)) return first;
    std::vector<const Expr*> args{first};
    std::vector<BinaryOp> ops;
    while (op_of(Peek().kind, &op)) {
      Next();
      ops.push_back(op);
      args.push_back((this->*next)());
    }
    // One flat node holds the whole level, with ops_[i] standing between list_[i] and list_[i +
    // 1]. '1 - 2 + 3' gives n = 3 and the two operators kSub and kAdd; ops_ has n - 1 entries.
    Expr* chain = Make(ExprKind::kChain, at);
    chain->n = static_cast<uint32_t>(args.size());
    chain->list_ = Keep(args);
    chain->ops_ = Keep(ops);
    return chain;
  }

  const Expr* ParseOr() {
    return ParseChain(&Parser::ParseAnd, [](TokenKind k, BinaryOp* op) {
      *op = BinaryOp::kOr;
      return k == TokenKind::kOr;
    });
  }
  const Expr* ParseAnd() {
    return ParseChain(&Parser::ParseEquality, [](TokenKind k, BinaryOp* op) {
      *op = BinaryOp::kAnd;
      return k == TokenKind::kAnd;
    });
  }
  const Expr* ParseEquality() {
    // Both operators share this level, so 'a = b != c' is one chain of three operands.
    return ParseChain(&Parser::ParseRelational, [](TokenKind k, BinaryOp* op) {
      if (k == TokenKind::kEqual)
        *op = BinaryOp::kEq;
      else if (k == TokenKind::kNotEqual)
        *op = BinaryOp::kNe;
      else
        return false;
      return true;
    });
  }
  const Expr* ParseRelational() {
    return ParseChain(&Parser::ParseAdditive, [](TokenKind k, BinaryOp* op) {
      switch (k) {
        case TokenKind::kLess:
          *op = BinaryOp::kLt;
          return true;
        case TokenKind::kLessEqual:
          *op = BinaryOp::kLe;
          return true;
        case TokenKind::kGreater:
          *op = BinaryOp::kGt;
          return true;
        case TokenKind::kGreaterEqual:
          *op = BinaryOp::kGe;
          return true;
        default:
          return false;
      }
    });
  }
  const Expr* ParseAdditive() {
    return ParseChain(&Parser::ParseMultiplicative, [](TokenKind k, BinaryOp* op) {
      if (k == TokenKind::kPlus)
        *op = BinaryOp::kAdd;
      else if (k == TokenKind::kMinus)
        *op = BinaryOp::kSub;
      else
        return false;
      return true;
    });
  }
  const Expr* ParseMultiplicative() {
    return ParseChain(&Parser::ParseUnary, [](TokenKind k, BinaryOp* op) {
      switch (k) {
        case TokenKind::kMultiply:
          *op = BinaryOp::kMul;
          return true;
        case TokenKind::kDiv:
          *op = BinaryOp::kDiv;
          return true;
        case TokenKind::kMod:
          *op = BinaryOp::kMod;
          return true;
        default:
          return false;
      }
    });
  }
  const Expr* ParseUnary() {
    size_t at = Peek().offset;
    // Signs are counted, not nested: '--a' is one node with count 2. The operand is a whole union,
    // so '-a|b' negates the result of 'a|b'.
    uint32_t count = 0;
    while (Accept(TokenKind::kMinus)) ++count;
    const Expr* operand = ParseUnion();
    if (count == 0) return operand;
    Expr* neg = Make(ExprKind::kNegate, at);
    neg->count = count;
    neg->n = 1;
    neg->list_ = Keep(std::vector<const Expr*>{operand});
    return neg;
  }
  const Expr* ParseUnion() {
    return ParseChain(&Parser::ParsePath, [](TokenKind k, BinaryOp* op) {
      *op = BinaryOp::kUnion;
      return k == TokenKind::kPipe;
    });
  }

  bool StartsFilter() {
    switch (Peek().kind) {
      case TokenKind::kVariable:
      case TokenKind::kLeftParen:
      case TokenKind::kLiteral:
      case TokenKind::kNumber:
        return true;
      case TokenKind::kName:
        // The second token decides: 'string(' starts a call, 'text(' a step, and a name with no
        // '(' after it is also a step.
        return Peek(1).kind == TokenKind::kLeftParen && !IsNodeTypeName(Peek().text);
      default:
        return false;
    }
  }

  bool StartsStep() {
    switch (Peek().kind) {
      case TokenKind::kName:
      case TokenKind::kStar:
      case TokenKind::kAt:
      case TokenKind::kDot:
      case TokenKind::kDotDot:
        return true;
      default:
        return false;
    }
  }

  const Expr* ParsePath() {
    const size_t at = Peek().offset;
    std::vector<Step> steps;
    if (StartsFilter()) {
      const Expr* filter = ParseFilter();
      // Only a separator makes this a path: '$x' comes back as the variable node itself, '$x/a' as
      // a path with that node in first_.
      if (Peek().kind != TokenKind::kSlash && Peek().kind != TokenKind::kDoubleSlash) return filter;
      Expr* path = Make(ExprKind::kPath, at);
      path->has_filter = true;
      path->first_ = filter;
      ParseRelativeSteps(steps, /*after_separator=*/false);
      return Finish(path, steps);
    }
    Expr* path = Make(ExprKind::kPath, at);
    if (Peek().kind == TokenKind::kSlash) {
      Next();
      path->absolute = true;
      if (!StartsStep()) return path;  // "/" alone: the root
      ParseRelativeSteps(steps, /*after_separator=*/true);
    } else if (Peek().kind == TokenKind::kDoubleSlash) {
      path->absolute = true;
      // The '//' is left in the window, because ParseRelativeSteps must see it to add the
      // descendant-or-self step.
      ParseRelativeSteps(steps, /*after_separator=*/false);
    } else {
      if (!StartsStep())
        Fail("expected an expression, found " + std::string(TokenKindName(Peek().kind)));
      ParseRelativeSteps(steps, /*after_separator=*/true);
    }
    return Finish(path, steps);
  }

  // descendant-or-self::node()/child::X[p] selects the same nodes as descendant::X[p] when no
  // predicate depends on positions; the latter needs one walk and no duplicate removal.
  Expr* Finish(Expr* path, std::vector<Step>& steps) {
    // Compacts the list in place; w never passes i. A merged step is changed while still ahead and
    // copied down in the next round. '//a/b//c' arrives as five steps and leaves as three:
    // descendant a, child b, descendant c.
    size_t w = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& st = steps[i];
      // A step with a positional predicate must stay separate: '//a[1]' takes the first a child
      // under each node, not the first a descendant. '//@id' also keeps both steps, as its second
      // axis is not child.
      if (st.axis == Axis::kDescendantOrSelf && st.test == NodeTest::kNode &&
          st.predicates().empty() && i + 1 < steps.size() && steps[i + 1].axis == Axis::kChild &&
          !steps[i + 1].positional) {
        steps[i + 1].axis = Axis::kDescendant;
        continue;
      }
      steps[w++] = st;
    }
    steps.resize(w);
    path->n = static_cast<uint32_t>(steps.size());
    path->steps_ = Keep(steps);
    return path;
  }

  // Steps separated by '/' or '//'. Unless after_separator, a separator comes first.
  void ParseRelativeSteps(std::vector<Step>& steps, bool after_separator) {
    if (after_separator) steps.push_back(ParseStep());
    for (;;) {
      if (Peek().kind == TokenKind::kSlash) {
        Next();
      } else if (Peek().kind == TokenKind::kDoubleSlash) {
        // '//' is short for '/descendant-or-self::node()/', so it adds a step of its own before
        // the one that is written. Finish removes it again where it can.
        Step any;
        any.axis = Axis::kDescendantOrSelf;
        any.test = NodeTest::kNode;
        any.offset = static_cast<uint32_t>(Peek().offset);
        steps.push_back(any);
        Next();
      } else {
        return;
      }
      // A separator must be followed by a step, so 'a/' fails here, although '/' alone is accepted
      // by ParsePath.
      if (!StartsStep())
        Fail("expected a location step, found " + std::string(TokenKindName(Peek().kind)));
      steps.push_back(ParseStep());
    }
  }

  void Name(Step& step, std::wstring_view name) {
    // Token text is a view into the caller's string, which the tree may outlive, so the characters
    // are copied into the arena.
    step.name = arena_.Copy(name);
    step.name_length = static_cast<uint32_t>(name.size());
  }

  Step ParseStep() {
    Step step;
    step.offset = static_cast<uint32_t>(Peek().offset);
    // '.' and '..' return before a predicate is looked for. In '.[1]' the '[' is therefore left
    // over, no caller accepts it, and the expression is refused.
    if (Accept(TokenKind::kDot)) {
      step.axis = Axis::kSelf;
      step.test = NodeTest::kNode;
      return step;
    }
    if (Accept(TokenKind::kDotDot)) {
      step.axis = Axis::kParent;
      step.test = NodeTest::kNode;
      return step;
    }
    if (Accept(TokenKind::kAt)) {
      step.axis = Axis::kAttribute;
    } else if (Peek().kind == TokenKind::kName && Peek(1).kind == TokenKind::kColonColon) {
      // The lookahead to '::' is what makes this an axis; a bare 'child' is an ordinary element
      // name.
      const Token axis = Next();
      bool found = false;
      for (const auto& a : kAxes) {
        if (NameIs(axis.text, a.name)) {
          step.axis = a.axis;
          found = true;
        }
      }
      // Thrown directly, not through Fail: the window has moved past the name, and Fail would
      // report the offset of the '::'.
      if (!found) throw xpath_exception("unknown axis '" + ToUtf8(axis.text) + "'", axis.offset);
      Next();
    }
    const Token t = Peek();
    if (t.kind == TokenKind::kStar) {
      Next();
      step.test = NodeTest::kAny;
    } else if (t.kind == TokenKind::kName) {
      const Token name = Next();
      if (Peek().kind == TokenKind::kLeftParen) {
        if (!IsNodeTypeName(name.text)) {
          throw xpath_exception("unknown node type '" + ToUtf8(name.text) + "'", name.offset);
        }
        Next();
        if (name.text == L"node")
          step.test = NodeTest::kNode;
        else if (name.text == L"text")
          step.test = NodeTest::kText;
        else if (name.text == L"comment")
          step.test = NodeTest::kComment;
        else {
          // IsNodeTypeName has already passed the name, so only processing-instruction is left. It
          // alone takes an argument; a literal inside text() fails at the ')' expected below.
          step.test = NodeTest::kPi;
          if (Peek().kind == TokenKind::kLiteral) {
            step.has_pi_literal = true;
            Name(step, Next().text);
          }
        }
        Expect(TokenKind::kRightParen);
      } else if (name.text.size() >= 2 && name.text.back() == L'*') {
        // The star is dropped but the colon stays: 'p:*' is stored as 'p:' with length 2. Matching
        // code must count on that colon.
        step.test = NodeTest::kPrefixStar;
        Name(step, name.text.substr(0, name.text.size() - 1));
      } else {
        step.test = NodeTest::kName;
        Name(step, name.text);
      }
    } else {
      Fail("expected a node test, found " + std::string(TokenKindName(t.kind)));
    }
    if (Peek().kind == TokenKind::kLeftBracket) {
      std::vector<const Expr*> preds;
      while (Peek().kind == TokenKind::kLeftBracket) {
        preds.push_back(ParsePredicate());
        // A single positional predicate marks the whole step, and Finish then leaves it unmerged.
        if (IsPositional(*preds.back())) step.positional = true;
      }
      step.predicate_items = Keep(preds);
      step.predicate_count = static_cast<uint32_t>(preds.size());
    }
    return step;
  }

  const Expr* ParsePredicate() {
    Expect(TokenKind::kLeftBracket);
    const Expr* e = ParseExpr();
    Expect(TokenKind::kRightBracket);
    return e;
  }

  const Expr* ParseFilter() {
    const size_t at = Peek().offset;
    const Expr* primary = ParsePrimary();
    if (Peek().kind != TokenKind::kLeftBracket) return primary;
    std::vector<const Expr*> preds;
    while (Peek().kind == TokenKind::kLeftBracket) preds.push_back(ParsePredicate());
    // These predicates filter the primary as a whole. In '(//a)[1]' that is the complete result of
    // '//a', whereas in '//a[1]' the predicate belongs to the step.
    Expr* filter = Make(ExprKind::kFilter, at);
    filter->first_ = primary;
    filter->n = static_cast<uint32_t>(preds.size());
    filter->list_ = Keep(preds);
    return filter;
  }

  Expr* Text(ExprKind kind, const Token& t) {
    Expr* e = Make(kind, t.offset);
    e->text_ = arena_.Copy(t.text);
    e->n = static_cast<uint32_t>(t.text.size());
    return e;
  }

  const Expr* ParsePrimary() {
    const Token t = Peek();
    switch (t.kind) {
      case TokenKind::kVariable: {
        Expr* e = Text(ExprKind::kVariable, t);
        // The first reference to each name, in text order.
        if (seen_variables_.insert(e->text_view()).second) {
          // '$x + $x' records x once, with the offset of its first '$', which CheckVariables
          // reports if x is not set.
          variables_.push_back(VariableRef{std::wstring(t.text), t.offset});
        }
        Next();
        return e;
      }
      case TokenKind::kLeftParen: {
        Next();
        const Expr* e = ParseExpr();
        Expect(TokenKind::kRightParen);
        // Parentheses leave no node of their own; the grouping shows only in the shape of the
        // tree.
        return e;
      }
      case TokenKind::kLiteral: {
        Expr* e = Text(ExprKind::kLiteral, t);
        Next();
        return e;
      }
      case TokenKind::kNumber: {
        Expr* e = Make(ExprKind::kNumber, t.offset);
        e->number_ = t.number;
        Next();
        return e;
      }
      default:
        // ParsePath comes here only after StartsFilter, so the token is a name with a '(' after
        // it.
        return ParseCall();
    }
  }

  const Expr* ParseCall() {
    const Token name = Next();
    const FunctionInfo* info = nullptr;
    for (const auto& f : kFunctions) {
      if (NameIs(name.text, f.name)) info = &f;
    }
    // An unknown name is reported before its arguments are read, a wrong argument count only after
    // them. An error inside an argument thus comes before a wrong count.
    if (!info) throw xpath_exception("unknown function '" + ToUtf8(name.text) + "'", name.offset);
    Expect(TokenKind::kLeftParen);
    std::vector<const Expr*> args;
    if (Peek().kind != TokenKind::kRightParen) {
      // After a comma another argument is required, so 'concat(a,)' fails in ParseExpr.
      do {
        args.push_back(ParseExpr());
      } while (Accept(TokenKind::kComma));
    }
    Expect(TokenKind::kRightParen);
    const int n = static_cast<int>(args.size());
    if (n < info->min_args || (info->max_args >= 0 && n > info->max_args)) {
      throw xpath_exception("wrong number of arguments for '" + ToUtf8(name.text) + "'",
                            name.offset);
    }
    Expr* call = Make(ExprKind::kCall, name.offset);
    call->function = info->function;
    call->n = static_cast<uint32_t>(args.size());
    call->list_ = Keep(args);
    return call;
  }

  Lexer lexer_;
  Token la_[2];
  size_t have_ = 0;
  int depth_ = 0;
  Arena& arena_;
  std::vector<VariableRef>& variables_;
  std::unordered_set<std::wstring_view> seen_variables_;
};

}  // namespace

ParsedExpr ParseExpression(const wchar_t* text) {
  if (!text) throw xpath_exception("the expression is null", 0);
  // Offsets are kept in 32 bits.
  if (std::wcslen(text) >= 0xFFFFFFFFu) throw xpath_exception("the expression is too long", 0);
  ParsedExpr out;
  Parser p(text, out);
  // root points into the arena of out. Callers move the ParsedExpr into shared storage, so the
  // nodes must keep their addresses when the arena is moved.
  out.root = p.ParseAll();
  return out;
}

void CheckVariables(const ParsedExpr& e,
                    const std::function<bool(const std::wstring&)>& has_variable) {
  // The list is in text order, so the first unset variable is the one reported. An empty
  // has_variable counts as having none, which fails only expressions that use a variable.
  for (const VariableRef& v : e.variables) {
    if (!has_variable || !has_variable(v.name)) {
      throw xpath_exception("variable '$" + ToUtf8(v.name) + "' is not set", v.offset);
    }
  }
}

ExprPtr Parse(const wchar_t* text, const std::function<bool(const std::wstring&)>& has_variable) {
  auto e = std::make_shared<ParsedExpr>(ParseExpression(text));
  CheckVariables(*e, has_variable);
  // This pointer refers to the root but shares ownership of the whole ParsedExpr, so the arena
  // lives as long as the result does.
  return ExprPtr(e, e->root);
}

namespace {

// Together with equal_to<>, this lets find take a wstring_view, so a cache hit builds no wstring.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::wstring_view s) const { return std::hash<std::wstring_view>()(s); }
};

// Parsed expressions by their text, shared by every querier of the process.
class ExpressionCache {
 public:
  std::shared_ptr<const ParsedExpr> Get(const wchar_t* text) {
    if (!text) throw xpath_exception("the expression is null", 0);
    const std::wstring_view key(text);
    // Texts of more than 512 characters are parsed anew on each call and not stored, which keeps
    // the memory held by keys bounded.
    if (key.size() > kMaxCachedLength) {
      return std::make_shared<const ParsedExpr>(ParseExpression(text));
    }
    {
      // The lock ends with this block, so parsing runs unlocked and a slow parse holds up no other
      // caller. A text that fails to parse throws before the insertion, so errors are not cached.
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = entries_.find(key);
      if (it != entries_.end()) return it->second;
    }
    auto parsed = std::make_shared<const ParsedExpr>(ParseExpression(text));
    std::lock_guard<std::mutex> lock(mutex_);
    // A full cache is emptied at once rather than entry by entry. Expressions still in use survive
    // through the shared_ptr their users hold.
    if (entries_.size() >= kMaxEntries) entries_.clear();
    // Another thread may have stored the same text in the meantime. emplace then keeps that entry,
    // and this caller goes on with its own, equal tree. The key is copied because the text belongs
    // to the caller.
    entries_.emplace(std::wstring(key), parsed);
    return parsed;
  }

 private:
  static constexpr size_t kMaxCachedLength = 512;
  static constexpr size_t kMaxEntries = 256;
  std::mutex mutex_;
  std::unordered_map<std::wstring, std::shared_ptr<const ParsedExpr>, TextHash, std::equal_to<>>
      entries_;
};

}  // namespace

std::shared_ptr<const ParsedExpr> ParseShared(const wchar_t* text) {
  // C++ initializes a function-local static once even when threads race to it, so the first call
  // needs no lock of its own.
  static ExpressionCache* cache = new ExpressionCache;  // never destroyed: used until exit
  return cache->Get(text);
}

}  // namespace xpath::detail
