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
  if (!IsNameStartChar(s[p])) return p;
  ++p;
  while (IsNameChar(s[p])) ++p;
  return p;
}

// Reads a QName or prefix:* at p (s[p] starts a name). Sets star when it ends in ":*".
size_t ReadQName(const wchar_t* s, size_t p, bool* star) {
  *star = false;
  size_t e = ReadNCName(s, p);
  if (s[e] == L':' && s[e + 1] != L':') {
    if (s[e + 1] == L'*') {
      *star = true;
      return e + 2;
    }
    size_t e2 = ReadNCName(s, e + 1);
    if (e2 > e + 1) return e2;
  }
  return e;
}

}  // namespace

bool IsNameStartChar(wchar_t c) {
  if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_') return true;
  if (c < 0xC0) return false;
  if (c == 0xD7 || c == 0xF7) return false;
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

std::vector<Token> Tokenize(const wchar_t* s) {
  std::vector<Token> out;
  out.reserve(16);
  size_t p = 0;
  auto push = [&](TokenKind k, size_t at) {
    Token t;
    t.kind = k;
    t.offset = at;
    out.push_back(std::move(t));
  };
  for (;;) {
    while (IsSpace(s[p])) ++p;
    const size_t at = p;
    const wchar_t c = s[p];
    const bool after_operand = !out.empty() && EndsOperand(out.back().kind);
    if (c == 0) {
      push(TokenKind::kEnd, at);
      return out;
    }
    switch (c) {
      case L'(':
        push(TokenKind::kLeftParen, at);
        ++p;
        continue;
      case L')':
        push(TokenKind::kRightParen, at);
        ++p;
        continue;
      case L'[':
        push(TokenKind::kLeftBracket, at);
        ++p;
        continue;
      case L']':
        push(TokenKind::kRightBracket, at);
        ++p;
        continue;
      case L'@':
        push(TokenKind::kAt, at);
        ++p;
        continue;
      case L',':
        push(TokenKind::kComma, at);
        ++p;
        continue;
      case L'|':
        push(TokenKind::kPipe, at);
        ++p;
        continue;
      case L'+':
        push(TokenKind::kPlus, at);
        ++p;
        continue;
      case L'-':
        push(TokenKind::kMinus, at);
        ++p;
        continue;
      case L'=':
        push(TokenKind::kEqual, at);
        ++p;
        continue;
      case L'*':
        push(after_operand ? TokenKind::kMultiply : TokenKind::kStar, at);
        ++p;
        continue;
      case L'/':
        if (s[p + 1] == L'/') {
          push(TokenKind::kDoubleSlash, at);
          p += 2;
        } else {
          push(TokenKind::kSlash, at);
          ++p;
        }
        continue;
      case L'!':
        if (s[p + 1] != L'=') throw xpath_exception("'!' must be followed by '='", at);
        push(TokenKind::kNotEqual, at);
        p += 2;
        continue;
      case L'<':
      case L'>': {
        const bool eq = s[p + 1] == L'=';
        if (c == L'<') {
          push(eq ? TokenKind::kLessEqual : TokenKind::kLess, at);
        } else {
          push(eq ? TokenKind::kGreaterEqual : TokenKind::kGreater, at);
        }
        p += eq ? 2 : 1;
        continue;
      }
      case L':':
        if (s[p + 1] != L':') throw xpath_exception("unexpected ':'", at);
        push(TokenKind::kColonColon, at);
        p += 2;
        continue;
      case L'"':
      case L'\'': {
        size_t e = p + 1;
        while (s[e] != 0 && s[e] != c) ++e;
        if (s[e] == 0) throw xpath_exception("unterminated literal", at);
        push(TokenKind::kLiteral, at);
        out.back().text = std::wstring_view(s + p + 1, e - p - 1);
        p = e + 1;
        continue;
      }
      case L'$': {
        bool star = false;
        if (!IsNameStartChar(s[p + 1])) throw xpath_exception("'$' must be followed by a name", at);
        size_t e = ReadQName(s, p + 1, &star);
        if (star) throw xpath_exception("a variable name can not end in ':*'", at);
        push(TokenKind::kVariable, at);
        out.back().text = std::wstring_view(s + p + 1, e - p - 1);
        p = e;
        continue;
      }
      default:
        break;
    }
    if (c == L'.' && !IsDigit(s[p + 1])) {
      if (s[p + 1] == L'.') {
        push(TokenKind::kDotDot, at);
        p += 2;
      } else {
        push(TokenKind::kDot, at);
        ++p;
      }
      continue;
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
      push(TokenKind::kNumber, at);
      out.back().number = std::strtod(digits.c_str(), nullptr);
      p = e;
      continue;
    }
    if (IsNameStartChar(c)) {
      bool star = false;
      size_t e = ReadQName(s, p, &star);
      const std::wstring_view name(s + p, e - p);
      TokenKind k = TokenKind::kName;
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
      push(k, at);
      if (k == TokenKind::kName) out.back().text = name;
      p = e;
      continue;
    }
    throw xpath_exception("unexpected character", at);
  }
}

}  // namespace xpath::detail
