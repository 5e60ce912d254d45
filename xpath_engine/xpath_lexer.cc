/*
 * Reads a NUL-terminated wide string in one forward pass and yields one token per request.
 * Lexer::Next skips white space, chooses the token by its first character and moves the position
 * past it. The only context it carries is whether the previous token could end an operand, which
 * decides how '*' and names are read. Token text is a view into the input, so the input must stay
 * alive and unchanged while tokens are in use. Tokenize drives the same lexer to the end and
 * collects the results.
 */
#include "xpath_engine/xpath_lexer.h"

#include <cstdlib>

#include "xpath_engine/xpath.h"

namespace xpath::detail {
namespace {

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Whether a token of this kind, standing before the next one, makes '*' and the operator
// names operators (it can end an operand).
bool EndsOperand(TokenKind k) {
  // A name counts even if it proves to be an axis or a function, since the '::' or '(' after it
  // resets the state. In 'div div div' the first is a name, the second an operator and the third a
  // name again.
  switch (k) {
    case TokenKind::kName:
    case TokenKind::kStar:
    case TokenKind::kRightParen:
    case TokenKind::kRightBracket:
    case TokenKind::kDot:
    case TokenKind::kDotDot:
    case TokenKind::kLiteral:
    case TokenKind::kNumber:
    case TokenKind::kVariable:
      return true;
    default:
      return false;
  }
}

// Reads NCName at p; answers the position after it.
size_t ReadNCName(const wchar_t* s, size_t p) {
  // Answers p unchanged when no name starts there, which ReadQName uses to notice a missing local
  // part. The closing NUL is no name character, so the scan stops at the end of the text.
  if (!IsNameStartChar(s[p])) return p;
  ++p;
  while (IsNameChar(s[p])) ++p;
  return p;
}

// Reads a QName or prefix:* at p (s[p] starts a name). Sets star when it ends in ":*".
size_t ReadQName(const wchar_t* s, size_t p, bool* star) {
  *star = false;
  size_t e = ReadNCName(s, p);
  // A second colon means an axis separator: 'child::a' must yield 'child' and leave '::' for the
  // next token.
  if (s[e] == L':' && s[e + 1] != L':') {
    if (s[e + 1] == L'*') {
      *star = true;
      return e + 2;
    }
    size_t e2 = ReadNCName(s, e + 1);
    // With no name after the colon, as in 'a:1', only 'a' is taken; the colon stays and makes the
    // following Next throw.
    if (e2 > e + 1) return e2;
  }
  return e;
}

}  // namespace

bool IsNameStartChar(wchar_t c) {
  if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_') return true;
  if (c < 0xC0) return false;
  if (c == 0xD7 || c == 0xF7) return false;
  // These may continue a name but not start one; IsNameChar lets them back in.
  if (c >= 0x300 && c <= 0x36F) return false;
  if (c == 0x37E || (c >= 0x2000 && c <= 0x206F && c != 0x200C && c != 0x200D)) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c == 0xFFFE || c == 0xFFFF || c > 0x10FFFF) return false;
  return true;
}

bool IsNameChar(wchar_t c) {
  return IsNameStartChar(c) || IsDigit(c) || c == L'-' || c == L'.' || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

const char* TokenKindName(TokenKind kind) {
  switch (kind) {
    case TokenKind::kEnd:
      return "end of expression";
    case TokenKind::kName:
      return "name";
    case TokenKind::kStar:
      return "'*'";
    case TokenKind::kMultiply:
      return "'*'";
    case TokenKind::kAnd:
      return "'and'";
    case TokenKind::kOr:
      return "'or'";
    case TokenKind::kMod:
      return "'mod'";
    case TokenKind::kDiv:
      return "'div'";
    case TokenKind::kSlash:
      return "'/'";
    case TokenKind::kDoubleSlash:
      return "'//'";
    case TokenKind::kPipe:
      return "'|'";
    case TokenKind::kPlus:
      return "'+'";
    case TokenKind::kMinus:
      return "'-'";
    case TokenKind::kEqual:
      return "'='";
    case TokenKind::kNotEqual:
      return "'!='";
    case TokenKind::kLess:
      return "'<'";
    case TokenKind::kLessEqual:
      return "'<='";
    case TokenKind::kGreater:
      return "'>'";
    case TokenKind::kGreaterEqual:
      return "'>='";
    case TokenKind::kLeftParen:
      return "'('";
    case TokenKind::kRightParen:
      return "')'";
    case TokenKind::kLeftBracket:
      return "'['";
    case TokenKind::kRightBracket:
      return "']'";
    case TokenKind::kDot:
      return "'.'";
    case TokenKind::kDotDot:
      return "'..'";
    case TokenKind::kAt:
      return "'@'";
    case TokenKind::kComma:
      return "','";
    case TokenKind::kColonColon:
      return "'::'";
    case TokenKind::kLiteral:
      return "literal";
    case TokenKind::kNumber:
      return "number";
    case TokenKind::kVariable:
      return "variable";
  }
  return "token";
}

Token Lexer::Next() {
  const wchar_t* s = s_;
  // A reference, so each advance of p, white space included, moves the lexer itself.
  size_t& p = p_;
  while (IsSpace(s[p])) ++p;
  const size_t at = p;
  const wchar_t c = s[p];
  const bool after_operand = after_operand_;
  Token t;
  t.offset = at;
  // make returns a copy of t, so text and number must be set before it is called. It updates
  // after_operand_ for the new token, while the local after_operand still describes the one
  // before.
  auto make = [&](TokenKind k, size_t length) {
    t.kind = k;
    p += length;
    after_operand_ = EndsOperand(k);
    return t;
  };
  switch (c) {
    case 0:
      // Length 0 leaves the position on the NUL, so further calls answer kEnd again and do not run
      // past the end.
      return make(TokenKind::kEnd, 0);
    case L'(':
      return make(TokenKind::kLeftParen, 1);
    case L')':
      return make(TokenKind::kRightParen, 1);
    case L'[':
      return make(TokenKind::kLeftBracket, 1);
    case L']':
      return make(TokenKind::kRightBracket, 1);
    case L'@':
      return make(TokenKind::kAt, 1);
    case L',':
      return make(TokenKind::kComma, 1);
    case L'|':
      return make(TokenKind::kPipe, 1);
    case L'+':
      return make(TokenKind::kPlus, 1);
    case L'-':
      // A '-' inside a name is consumed with the name: 'a-b' is one token, 'a - b' is three.
      return make(TokenKind::kMinus, 1);
    case L'=':
      return make(TokenKind::kEqual, 1);
    case L'*':
      return make(after_operand ? TokenKind::kMultiply : TokenKind::kStar, 1);
    case L'/':
      return s[p + 1] == L'/' ? make(TokenKind::kDoubleSlash, 2) : make(TokenKind::kSlash, 1);
    case L'!':
      if (s[p + 1] != L'=') throw xpath_exception("'!' must be followed by '='", at);
      return make(TokenKind::kNotEqual, 2);
    case L'<':
    case L'>': {
      const bool eq = s[p + 1] == L'=';
      if (c == L'<') return make(eq ? TokenKind::kLessEqual : TokenKind::kLess, eq ? 2 : 1);
      return make(eq ? TokenKind::kGreaterEqual : TokenKind::kGreater, eq ? 2 : 1);
    }
    case L':':
      if (s[p + 1] != L':') throw xpath_exception("unexpected ':'", at);
      return make(TokenKind::kColonColon, 2);
    case L'"':
    case L'\'': {
      // There is no escape: the first quote of the opening kind ends the literal, and the other
      // kind may stand inside. For 'ab' at p = 0, e stops at 3, text gets 3 - 0 - 1 = 2 characters
      // and the token is 4 long.
      size_t e = p + 1;
      while (s[e] != 0 && s[e] != c) ++e;
      if (s[e] == 0) throw xpath_exception("unterminated literal", at);
      t.text = std::wstring_view(s + p + 1, e - p - 1);
      return make(TokenKind::kLiteral, e + 1 - p);
    }
    case L'$': {
      bool star = false;
      if (!IsNameStartChar(s[p + 1])) throw xpath_exception("'$' must be followed by a name", at);
      size_t e = ReadQName(s, p + 1, &star);
      if (star) throw xpath_exception("a variable name can not end in ':*'", at);
      t.text = std::wstring_view(s + p + 1, e - p - 1);
      return make(TokenKind::kVariable, e - p);
    }
    default:
      break;
  }
  // A dot before a digit is left for the number branch, so '.5' is one number.
  if (c == L'.' && !IsDigit(s[p + 1])) {
    return s[p + 1] == L'.' ? make(TokenKind::kDotDot, 2) : make(TokenKind::kDot, 1);
  }
  if (IsDigit(c) || c == L'.') {
    std::string digits;
    size_t e = p;
    while (IsDigit(s[e])) digits.push_back(static_cast<char>(s[e++]));
    if (s[e] == L'.') {
      digits.push_back('.');
      ++e;
      while (IsDigit(s[e])) digits.push_back(static_cast<char>(s[e++]));
    }
    // strtod sees only digits and at most one dot, so no sign, exponent or hex form. '1.' is
    // accepted as 1, while '1e3' reads as 1 and then fails at e3, where an operator is expected.
    t.number = std::strtod(digits.c_str(), nullptr);
    return make(TokenKind::kNumber, e - p);
  }
  if (IsNameStartChar(c)) {
    bool star = false;
    size_t e = ReadQName(s, p, &star);
    const std::wstring_view name(s + p, e - p);
    TokenKind k = TokenKind::kName;
    // Two operands can not stand side by side, so a name here must be an operator: 'a b' throws at
    // b.
    if (after_operand) {
      if (name == L"and")
        k = TokenKind::kAnd;
      else if (name == L"or")
        k = TokenKind::kOr;
      else if (name == L"mod")
        k = TokenKind::kMod;
      else if (name == L"div")
        k = TokenKind::kDiv;
      else
        throw xpath_exception("expected an operator", at);
    }
    // A prefix:* keeps its star in text, by which the parser tells it from a plain name.
    if (k == TokenKind::kName) t.text = name;
    return make(k, e - p);
  }
  throw xpath_exception("unexpected character", at);
}

std::vector<Token> Tokenize(const wchar_t* s) {
  Lexer lexer(s);
  std::vector<Token> out;
  do {
    out.push_back(lexer.Next());
  } while (out.back().kind != TokenKind::kEnd);
  return out;
}

}  // namespace xpath::detail
