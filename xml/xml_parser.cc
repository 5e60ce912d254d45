/*
 * Turns a writable wide-character buffer into a document tree in one pass, writing into the buffer
 * as it goes. ParseXmlBuffer puts a NUL over the last character and keeps that character as
 * m_cEnd, so the scans stop at the NUL and still accept a final '>' that it hides. ParseNodes then
 * walks from '<' to '<' and hands tags, instructions and "<!" constructs to helpers, which return
 * where to go on, or null after Fail has noted status and position. The shared state is the
 * cursor, the node that receives the next child; start tags move it down, end tags and "/>" move
 * it up. A failed parse leaves the nodes built so far in the tree and puts a line and column into
 * the document's error text.
 */
#include "xml/xml_parser.h"

#include "platform/memory.h"
#include "xml/xml_document.h"
#include "xml/xml_element.h"
#include "xml/xml_string_pool.h"

namespace Qarnel {
namespace Utilities {
namespace {

inline bool IsNameStart(wchar_t c) { return XmlCharClassOf(c) & kXmlNameStart; }
inline bool IsNameChar(wchar_t c) { return XmlCharClassOf(c) & kXmlNameChar; }
// Instructions and declarations with content become the cursor and stay it, as they have no end
// tag. What follows them is therefore appended below them, and ElementOpen has to look past them.
inline bool IsHeld(const CXmlElement* n) {
  return n->GetType() == kXmlKindInstruction || n->GetType() == kXmlKindDeclaration;
}

// Whether an element is open: the cursor is below the root and not only inside declarations
// and instructions that stay open.
inline bool ElementOpen(const CXmlElement* cursor) {
  while (cursor->GetParent() && IsHeld(cursor)) cursor = cursor->GetParent();
  return cursor->GetParent() != nullptr;
}

}  // namespace

const wchar_t* XmlParseStatusText(int status) {
  switch (status) {
    case kXmlStatusNoMemory:
      return L"内存分配失败";
    case kXmlStatusBadMarkup:
      return L"标记无法识别";
    case kXmlStatusBadInstruction:
      return L"无效的指令(PI)节点";
    case kXmlStatusBadComment:
      return L"无效的注释节点";
    case kXmlStatusBadText:
      return L"无效的节点文本";
    case kXmlStatusBadStartTag:
      return L"无效的起始节点";
    case kXmlStatusBadAttribute:
      return L"无效的节点属性";
    case kXmlStatusEndTagMismatch:
      return L"节点结束标记不匹配";
    default:
      return L"";
  }
}

// The node is linked into the tree before its name or value is read, so an error further on leaves
// it there incomplete.
CXmlElement* CXmlParser::AppendNode(CXmlElement* cursor, int kind) {
  CXmlElement* node = cursor->AppendChild();
  node->m_nType = kind;
  return node;
}

// `end` is exclusive, and the length comes from the two pointers, not from a terminator.
void CXmlParser::Store(wchar_t** slot, const wchar_t* begin, const wchar_t* end) {
  // A text that the pool cannot store leaves the slot as it was.
  AssignXmlString(m_pPool, slot, begin, static_cast<std::size_t>(end - begin));
}

bool CXmlParser::ParseNodes(wchar_t* s, CXmlElement* root) {
  m_pText = SelectTextConverter(m_nOptions);
  m_pAttr = SelectAttrConverter(m_nOptions);
  CXmlElement* cursor = root;
  for (;;) {
    // Safe only at this point of the loop: names and values before `s` have been handed to Store,
    // and no helper still holds a pointer into that part of the buffer.
    if (m_bRelease) ReleaseBefore(s);
    if (*s == 0) break;
    if (*s != '<') {
      wchar_t* t = s;
      while (IsXmlBlank(*t)) ++t;
      bool skip = false;
      if (*t == '<') {
        // Blank text survives only as the whole content of an element: "<a> </a>" keeps the blank,
        // while in "<a> <b/> </a>" both blanks go, the first because "</" does not follow, the
        // second because a child exists.
        if (m_nOptions & kXmlBlankTextSoleChild) {
          skip = !(t[1] == '/' && cursor->GetChildCount() == 0);
        } else {
          skip = !(m_nOptions & kXmlKeepBlankText);
        }
      }
      if (skip) {
        s = t + 1;
      } else if (cursor->m_pParent != nullptr) {
        // The converter both finds the end of the text and converts it. Unless it met the buffer
        // end, parsing goes on at `next` as the character after a '<'.
        XmlConvertResult run;
        wchar_t* next = m_pText(s, &run);
        Store(&cursor->m_pValue, s, run.value_end);
        s = next;
        if (run.at_buffer_end) break;
      } else {
        // Text directly under the root (a byte-order mark included) is dropped.
        while (*t != 0 && *t != '<') ++t;
        s = t;
        if (*t == 0) break;
        ++s;
      }
    } else {
      ++s;
    }

    // After a '<'.
    const wchar_t c = *s;
    if (IsNameStart(c)) {
      CXmlElement* node = AppendNode(cursor, kXmlKindElement);
      wchar_t* name = s;
      while (IsNameChar(*s)) ++s;
      // The delimiter must be read before the NUL goes over it; the branches below decide on `t`,
      // not on the buffer.
      const wchar_t t = *s;
      *s = 0;
      Store(&node->m_pName, name, s);
      if (t == '>') {
        cursor = node;
        ++s;
      } else if (IsXmlBlank(t)) {
        cursor = node;
        s = ParseAttributes(s + 1, cursor);
        if (s == nullptr) return false;
      } else if (t == '/') {
        // An empty element leaves the cursor alone, so the next node becomes its sibling. In a
        // text ending in "<a/>" the '>' is the hidden character, and `s` moves onto the NUL, which
        // ends the loop.
        if (s[1] == '>') {
          s += 2;
        } else if (s[1] == 0 && m_cEnd == '>') {
          ++s;
        } else {
          Fail(kXmlStatusBadStartTag, s + 1);
          return false;
        }
      } else if (t == 0) {
        if (m_cEnd != '>') {
          Fail(kXmlStatusBadStartTag, s);
          return false;
        }
        // The hidden '>' closes the start tag but the element remains open: the text "<a>" gets
        // here, leaves the loop at the NUL and fails below with kXmlStatusEndTagMismatch.
        cursor = node;
      } else {
        Fail(kXmlStatusBadStartTag, s + 1);
        return false;
      }
    } else if (c == '/') {
      s = ParseEndTag(s, cursor);
      if (s == nullptr) return false;
    } else if (c == '?') {
      bool content = false;
      s = ParseInstruction(s, cursor, &content);
      // With `content` set, `s` is the start of the instruction's body and the cursor is its node,
      // so attributes are read as for an element.
      if (s != nullptr && content) s = ParseAttributes(s, cursor);
      if (s == nullptr) return false;
    } else if (c == '!') {
      s = ParseMarkupDeclaration(s, cursor);
      if (s == nullptr) return false;
    } else {
      // A text that ends in "<?" shows only '<' and the NUL; m_cEnd tells that an instruction had
      // begun.
      Fail(c == 0 && m_cEnd == '?' ? kXmlStatusBadInstruction : kXmlStatusBadMarkup, s);
      return false;
    }
  }
  // Reaching the end is a success only when each element was closed. Declarations and instructions
  // left open do not count.
  if (ElementOpen(cursor)) {
    Fail(kXmlStatusEndTagMismatch, m_pLast);
    return false;
  }
  return true;
}

// Gives back the pages of text already parsed, in steps of at least kStep characters so that the
// call stays rare. Line breaks are counted first, because the discarded text can no longer be read
// when an error needs its line; only the address of the line start is kept.
void CXmlParser::ReleaseBefore(wchar_t* s) {
  constexpr std::size_t kStep = 1 << 20;  // characters: whole huge pages of the buffer
  if (static_cast<std::size_t>(s - m_pCounted) < kStep) return;
  for (const wchar_t* q = m_pCounted; q < s; ++q) {
    if (*q == '\n') {
      ++m_nLines;
      m_pLineStart = q + 1;
    }
  }
  platform::DiscardPages(m_pCounted, static_cast<std::size_t>(s - m_pCounted) * sizeof(wchar_t));
  m_pCounted = s;
}

// Reads attributes up to the end of the tag and returns the position after it, or null on error.
// '>' leaves the cursor on the node, "/>" moves it to the parent unless the node is an instruction
// or declaration. Repeated names are not checked: each attribute is appended.
wchar_t* CXmlParser::ParseAttributes(wchar_t* s, CXmlElement*& cursor) {
  for (;;) {
    while (IsXmlBlank(*s)) ++s;
    const wchar_t c = *s;
    if (IsNameStart(c)) {
      CXmlAttribute* attribute = cursor->AppendAttribute();
      wchar_t* name = s;
      while (IsNameChar(*s)) ++s;
      if (*s == 0) return Fail(kXmlStatusBadAttribute, s);
      wchar_t t = *s;
      *s = 0;
      if (s[1] == 0) return Fail(kXmlStatusBadAttribute, s + 1);
      Store(&attribute->m_pName, name, s);
      ++s;
      // Blanks may stand before the '='. For "a = 'x'" `t` is first the blank, then is replaced by
      // the '=' found after it.
      if (IsXmlBlank(t)) {
        while (IsXmlBlank(*s)) ++s;
        if (*s == 0) return Fail(kXmlStatusBadAttribute, s);
        t = *s++;
      }
      if (t != '=') return Fail(kXmlStatusBadAttribute, s);
      while (IsXmlBlank(*s)) ++s;
      const wchar_t quote = *s;
      if (quote != '"' && quote != '\'') return Fail(kXmlStatusBadAttribute, s);
      wchar_t* value = ++s;
      XmlConvertResult run;
      s = m_pAttr(value, quote, &run);
      if (s == nullptr) return Fail(kXmlStatusBadAttribute, value);
      Store(&attribute->m_pValue, value, run.value_end);
      // Attributes need a separator: in a="1"b="2" the 'b' directly after the closing quote is an
      // error.
      if (IsNameStart(*s)) return Fail(kXmlStatusBadAttribute, s);
    } else if (c == '/') {
      if (s[1] == '>') {
        if (!IsHeld(cursor)) cursor = cursor->m_pParent;
        return s + 2;
      }
      if (s[1] == 0 && m_cEnd == '>') {
        // No IsHeld test is needed here: the text ends, so the cursor is only looked at by
        // ElementOpen, which passes over held nodes anyway.
        cursor = cursor->m_pParent;
        return s + 1;
      }
      return Fail(kXmlStatusBadStartTag, s + 1);
    } else if (c == '>') {
      return s + 1;
    } else if (c == 0 && m_cEnd == '>') {
      return s;
    } else {
      return Fail(kXmlStatusBadStartTag, s);
    }
  }
}

// Expects `s` on the '/', compares the name with that of the cursor and, on a match, makes the
// parent the cursor. Blanks are allowed between the name and the '>'.
wchar_t* CXmlParser::ParseEndTag(wchar_t* s, CXmlElement*& cursor) {
  if (cursor->m_pParent == nullptr) return Fail(kXmlStatusEndTagMismatch, s - 1);
  const wchar_t* open = cursor->GetName();
  ++s;
  while (IsNameChar(*s)) {
    // This also stops at the end of the open name: for "</ab>" against "a", 'b' meets the
    // terminating NUL and differs, so `open` does not run past it.
    if (*s != *open) return Fail(kXmlStatusEndTagMismatch, s + 1);
    ++s;
    ++open;
  }
  // The open name is longer than the one read. After "<ab>", a final "</a>" is a mismatch, but a
  // final "</ab" has its 'b' in m_cEnd and counts as a bad end tag.
  if (*open != 0) {
    // The end tag lost its last letter and its '>' to the end of the buffer.
    if (*s == 0 && open[0] == m_cEnd && open[1] == 0) return Fail(kXmlStatusBadEndTag, s);
    return Fail(kXmlStatusEndTagMismatch, s);
  }
  cursor = cursor->m_pParent;
  while (IsXmlBlank(*s)) ++s;
  if (*s == '>') return s + 1;
  if (*s == 0 && m_cEnd == '>') return s;
  return Fail(kXmlStatusBadEndTag, s);
}

// Expects `s` on the '?'. A dropped instruction is skipped without a node; a kept one without
// content gets a node but does not become the cursor; one with content becomes the cursor and sets
// `*content`, which asks the caller to run ParseAttributes.
wchar_t* CXmlParser::ParseInstruction(wchar_t* s, CXmlElement*& cursor, bool* content) {
  ++s;
  if (!IsNameStart(*s)) return Fail(kXmlStatusBadInstruction, s);
  wchar_t* target = s;
  while (IsNameChar(*s)) ++s;
  if (*s == 0) return Fail(kXmlStatusBadInstruction, s);
  // Setting bit 0x20 folds ASCII case, so 'X' (0x58) becomes 'x' (0x78) and "XML" matches too. The
  // length test keeps longer targets such as "xmlfoo" ordinary instructions.
  const bool declaration = s - target == 3 && (target[0] | 0x20) == 'x' &&
                           (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l';
  const bool keep = declaration ? (m_nOptions & kXmlKeepDeclaration) != 0
                                : (m_nOptions & kXmlKeepInstructions) != 0;
  if (!keep) {
    for (;; ++s) {
      if (*s == 0) return Fail(kXmlStatusBadInstruction, s);
      if (*s == '?') {
        if (s[1] == '>') return s + 2;
        if (s[1] == 0 && m_cEnd == '>') return s + 1;
      }
    }
  }
  // A kept declaration needs the root itself as cursor. An earlier declaration with content is
  // still the cursor, so a second one fails here as well. Dropped declarations have returned
  // before this test.
  if (declaration && cursor->m_pParent != nullptr) return Fail(kXmlStatusBadInstruction, s);
  CXmlElement* node = AppendNode(cursor, declaration ? kXmlKindDeclaration : kXmlKindInstruction);
  const wchar_t t = *s;
  *s = 0;
  Store(&node->m_pName, target, s);
  if (t == '?') {
    if (s[1] == '>') return s + 2;
    if (s[1] == 0 && m_cEnd == '>') return s + 1;
    return Fail(kXmlStatusBadInstruction, s + 1);
  }
  if (!IsXmlBlank(t)) return Fail(kXmlStatusBadInstruction, s + 1);
  ++s;
  while (IsXmlBlank(*s)) ++s;
  if (*s == 0) return Fail(kXmlStatusBadInstruction, s);
  wchar_t* body = s;
  // The first "?>" ends the content, even inside a quoted value.
  for (;; ++s) {
    if (*s == 0) return Fail(kXmlStatusBadInstruction, s);
    if (*s == '?' && (s[1] == '>' || (s[1] == 0 && m_cEnd == '>'))) break;
  }
  // The content is read as an attribute list whose "/>" leaves the node open.
  *s = '/';
  cursor = node;
  *content = true;
  return body;
}

wchar_t* CXmlParser::ParseMarkupDeclaration(wchar_t* s, CXmlElement* cursor) {
  wchar_t* const lt = s - 1;
  ++s;
  const wchar_t c = *s;
  // A comment or CDATA body from `body` up to its `close close >`, kept as a node of `kind` when
  // `keep` is among the options; answers where parsing goes on.
  auto section = [&](wchar_t* body, unsigned keep, int kind, int status, wchar_t close,
                     wchar_t* (*convert)(wchar_t*, wchar_t, XmlConvertResult*)) -> wchar_t* {
    CXmlElement* node = nullptr;
    if (m_nOptions & keep) {
      node = AppendNode(cursor, kind);
      // With line-end normalization the converter searches for the end itself; otherwise, or when
      // the node is dropped, the plain scan below does.
      if (m_nOptions & kXmlNormalizeLineEnds) {
        XmlConvertResult run;
        wchar_t* next = convert(body, m_cEnd, &run);
        if (next == nullptr) return Fail(status, body);
        Store(&node->m_pValue, body, run.value_end);
        return next;
      }
    }
    wchar_t* p = body;
    for (;; ++p) {
      if (*p == 0) return Fail(status, p);
      // The tests run left to right, so p[2] is read only after two nonzero characters and the
      // scan stays within the NUL. Two hyphens without a '>' do not end a comment here.
      if (p[0] == close && p[1] == close && (p[2] == '>' || (p[2] == 0 && m_cEnd == '>'))) break;
    }
    wchar_t* next = p[2] == '>' ? p + 3 : p + 2;
    if (node) {
      *p = 0;
      Store(&node->m_pValue, body, p);
    }
    return next;
  };
  if (c == '-') {
    if (s[1] != '-') return Fail(kXmlStatusBadComment, s + 1);
    return section(s + 2, kXmlKeepComments, kXmlKindComment, kXmlStatusBadComment, '-',
                   ConvertCommentLineEnds);
  }
  if (c == '[') {
    static const wchar_t kCdata[] = L"CDATA[";
    wchar_t* p = s + 1;
    // Stops at the first difference, the NUL included, so a text cut off within "CDATA[" is not
    // read past its end.
    for (int i = 0; i < 6; ++i) {
      if (p[i] != kCdata[i]) return Fail(kXmlStatusBadCdata, p + i);
    }
    return section(p + 6, kXmlKeepCdata, kXmlKindCdata, kXmlStatusBadCdata, ']',
                   ConvertCdataLineEnds);
  }
  if (c == 'D') {
    static const wchar_t kDoctype[] = L"DOCTYPE";
    wchar_t* after = nullptr;
    for (int i = 0; i < 7; ++i) {
      if (s[i] == kDoctype[i]) continue;
      // For the text "<!DOCTYPE" `after` is the NUL; SkipDoctype then fails there, giving a bad
      // DOCTYPE instead of unknown markup.
      if (i == 6 && s[i] == 0 && m_cEnd == 'E') after = s + 6;  // the 'E' was the last unit
      if (after == nullptr) return Fail(kXmlStatusBadMarkup, s);
      break;
    }
    if (after == nullptr) after = s + 7;
    if (ElementOpen(cursor)) return Fail(kXmlStatusBadDoctype, lt);
    wchar_t* close = SkipDoctype(after, true, 0);
    if (close == nullptr) return nullptr;
    // Must be taken before the NUL below overwrites the '>', or the two cases could no longer be
    // told apart.
    const bool at_end = *close != '>';
    if (m_nOptions & kXmlKeepDoctype) {
      wchar_t* value = after;
      while (IsXmlBlank(*value)) ++value;
      CXmlElement* node = AppendNode(cursor, kXmlKindDoctype);
      *close = 0;
      Store(&node->m_pValue, value, close);
    }
    return at_end ? close : close + 1;
  }
  if (c == 0) {
    if (m_cEnd == '-') return Fail(kXmlStatusBadComment, s);
    if (m_cEnd == '[') return Fail(kXmlStatusBadCdata, s);
  }
  return Fail(kXmlStatusBadMarkup, s);
}

// Returns the '>' that closes the declaration, not the position after it. In "<!DOCTYPE a
// [<!ELEMENT a ANY>]>" the inner call consumes the first '>' and the outer one stops at the last.
// Only the outer level may take the hidden character as its '>'.
wchar_t* CXmlParser::SkipDoctype(wchar_t* s, bool outer, int depth) {
  for (;;) {
    const wchar_t c = *s;
    if (c == '"' || c == '\'') {
      s = SkipDoctypeItem(s);
      if (s == nullptr) return nullptr;
    } else if (c == '<') {
      if (s[1] == '!' && s[2] == '[') {
        s = SkipDoctypeSection(s);
      } else if (s[1] == '!' && s[2] != '-') {
        // Bounds the recursion, and with it the stack that a deeply nested DOCTYPE can use.
        if (depth + 1 > kXmlMaxDoctypeDepth) return Fail(kXmlStatusBadDoctype, s);
        s = SkipDoctype(s + 2, false, depth + 1);
        if (s != nullptr) ++s;
      } else {
        s = SkipDoctypeItem(s);
      }
      if (s == nullptr) return nullptr;
    } else if (c == '>') {
      return s;
    } else if (c == 0) {
      if (outer && m_cEnd == '>') return s;
      return Fail(kXmlStatusBadDoctype, s);
    } else {
      ++s;
    }
  }
}

// Skips one quoted string, instruction or comment, so that a '>' or '<' within it does not count
// as markup. Any other '<' construct fails. The hidden character is not considered, since the
// DOCTYPE's own '>' must still follow.
wchar_t* CXmlParser::SkipDoctypeItem(wchar_t* s) {
  const wchar_t c = *s;
  if (c == '"' || c == '\'') {
    for (++s; *s != c; ++s) {
      if (*s == 0) return Fail(kXmlStatusBadDoctype, s);
    }
    return s + 1;
  }
  if (s[1] == '?') {
    for (s += 2;; ++s) {
      if (*s == 0) return Fail(kXmlStatusBadDoctype, s);
      if (s[0] == '?' && s[1] == '>') return s + 2;
    }
  }
  if (s[1] == '!' && s[2] == '-' && s[3] == '-') {
    for (s += 4;; ++s) {
      if (*s == 0) return Fail(kXmlStatusBadDoctype, s);
      if (s[0] == '-' && s[1] == '-' && s[2] == '>') return s + 3;
    }
  }
  return Fail(kXmlStatusBadDoctype, s);
}

wchar_t* CXmlParser::SkipDoctypeSection(wchar_t* s) {
  // Nesting is counted, not recursed into: "<![a[<![b[]]>]]>" takes `open` from 1 to 2, back to 1
  // and then to 0, where the position after the last "]]>" is returned.
  std::size_t open = 1;
  for (s += 3;;) {
    if (*s == 0) return Fail(kXmlStatusBadDoctype, s);
    if (s[0] == '<' && s[1] == '!' && s[2] == '[') {
      ++open;
      s += 3;
    } else if (s[0] == ']' && s[1] == ']' && s[2] == '>') {
      s += 3;
      if (--open == 0) return s;
    } else {
      ++s;
    }
  }
}

bool ParseXml(wchar_t* text, std::size_t length, CXmlDocument* document, unsigned options) {
  return ParseXmlBuffer(text, length, document, options, false);
}

// Needs a writable buffer but no terminator after it, and leaves its contents altered. With
// `release` the pages already parsed are discarded too, so the caller must not read the text
// afterwards. An empty text returns false without setting an error text.
bool ParseXmlBuffer(wchar_t* text, std::size_t length, CXmlDocument* document, unsigned options,
                    bool release) {
  if (length == 0) return false;
  wchar_t* const last = text + length - 1;
  const wchar_t end_char = *last;
  *last = 0;
  CXmlParser parser(document->m_pPool, options, end_char);
  parser.m_pLast = last;
  parser.m_bRelease = release;
  parser.m_pCounted = text;
  if (parser.ParseNodes(text, document->m_pRoot)) return true;
  wchar_t* p = parser.GetErrorPosition();
  if (p > last) p = last;
  if (p < parser.m_pCounted) p = parser.m_pCounted;  // cannot happen: errors lie ahead
  // Counting resumes at m_pCounted, since ReleaseBefore has already counted, and maybe discarded,
  // what lies before it.
  std::size_t line = 1 + parser.m_nLines;
  const wchar_t* line_start = parser.m_pLineStart ? parser.m_pLineStart : text;
  for (const wchar_t* q = parser.m_pCounted; q < p; ++q) {
    if (*q == '\n') {
      ++line;
      line_start = q + 1;
    }
  }
  document->m_strError.Format(L"解析失败：%s 位置：%u行,%u列",
                              XmlParseStatusText(parser.GetStatus()), static_cast<unsigned>(line),
                              static_cast<unsigned>(p - line_start));
  return false;
}

}  // namespace Utilities
}  // namespace Qarnel
