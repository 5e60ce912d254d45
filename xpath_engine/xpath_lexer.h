// Splits an XPath expression into tokens. The lexer applies XPath's disambiguation rules:
// after a token that can end an operand, '*' is the multiplication operator and the names
// and, or, mod, div are operators; everywhere else they are name tests and names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace xpath::detail {

enum class TokenKind {
  kEnd,
  kName,      // a QName, or prefix:* (text holds it as written)
  kStar,      // '*' as a name test
  kMultiply,  // '*' as an operator
  kAnd,
  kOr,
  kMod,
  kDiv,
  kSlash,
  kDoubleSlash,
  kPipe,
  kPlus,
  kMinus,
  kEqual,
  kNotEqual,
  kLess,
  kLessEqual,
  kGreater,
  kGreaterEqual,
  kLeftParen,
  kRightParen,
  kLeftBracket,
  kRightBracket,
  kDot,
  kDotDot,
  kAt,
  kComma,
  kColonColon,
  kLiteral,   // text holds the characters between the quotes
  kNumber,    // number holds the value
  kVariable,  // text holds the QName after '$'
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  size_t offset = 0;       // of the token's first character
  std::wstring_view text;  // into the expression, which outlives the tokens
  double number = 0;
};

// Reads the tokens of text one after another, so that a long text needs no list of them.
// After the last token, Next answers kEnd again and again. Throws xpath_exception for a
// character that starts no token, an unterminated literal or a malformed name or variable.
class Lexer {
 public:
  explicit Lexer(const wchar_t* text) : s_(text) {}
  Token Next();

 private:
  const wchar_t* s_;
  size_t p_ = 0;
  bool after_operand_ = false;  // the token before can end an operand
};

// Every token of text, the last one kEnd. Throws as Lexer::Next does.
std::vector<Token> Tokenize(const wchar_t* text);

// Whether c may start or continue an XML name without a colon.
bool IsNameStartChar(wchar_t c);
bool IsNameChar(wchar_t c);

// A short name for a token kind, for error texts.
const char* TokenKindName(TokenKind kind);

}  // namespace xpath::detail
