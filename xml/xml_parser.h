// The XML parser: one forward pass, in place, over a writable buffer of wide text. It writes
// terminators and converted characters into the buffer, copies every finished name and value
// into the document's string pool, and keeps no pointer into the buffer. Nesting is followed
// with a cursor node instead of recursion; only the skipping of a DOCTYPE recurses, for its
// nested groups, and that to a bounded depth. It stops at the first error, keeps the nodes
// built so far, and leaves a Chinese error text with line and column on the document.
// It is not a validator: it accepts what its rules accept.
#pragma once

#include <cstddef>

#include "xml/xml_text.h"

namespace Qarnel {
namespace Utilities {

class CXmlDocument;
class CXmlElement;
class CXmlStringPool;

// Parse options (bits).
enum XmlParseOption : unsigned {
  kXmlKeepInstructions = 0x1,
  kXmlKeepComments = 0x2,
  kXmlKeepCdata = 0x4,
  kXmlKeepBlankText = 0x8,
  kXmlDecodeReferences = 0x10,
  kXmlNormalizeLineEnds = 0x20,
  kXmlAttrBlanksToSpace = 0x40,
  kXmlAttrCollapseBlanks = 0x80,
  kXmlKeepDeclaration = 0x100,
  kXmlKeepDoctype = 0x200,
  kXmlBlankTextSoleChild = 0x400,
  // The sets the documents use: files and strings.
  kXmlParseFileOptions = 0x111,
  kXmlParseStringOptions = 0x110,
};

// Parse statuses; 1, 2, 4 and 10 are never produced.
enum XmlParseStatus : int {
  kXmlStatusOk = 0,
  kXmlStatusNoMemory = 3,
  kXmlStatusBadMarkup = 5,
  kXmlStatusBadInstruction = 6,
  kXmlStatusBadComment = 7,
  kXmlStatusBadCdata = 8,
  kXmlStatusBadDoctype = 9,
  kXmlStatusBadText = 10,
  kXmlStatusBadStartTag = 11,
  kXmlStatusBadAttribute = 12,
  kXmlStatusBadEndTag = 13,
  kXmlStatusEndTagMismatch = 14,
};

// The text of a status ("" for those without one).
const wchar_t* XmlParseStatusText(int status);

// Nested DOCTYPE groups deeper than this are refused with status 9.
inline constexpr int kXmlMaxDoctypeDepth = 256;

// The parser state of one call.
class CXmlParser {
 public:
  CXmlParser(CXmlStringPool* pool, unsigned options, wchar_t end_char)
      : m_pPool(pool), m_nOptions(options), m_cEnd(end_char) {}

  // Parses the NUL-terminated text at `s` into nodes below `root`. Returns false on failure,
  // with GetStatus and GetErrorPosition set.
  bool ParseNodes(wchar_t* s, CXmlElement* root);

  int GetStatus() const { return m_nStatus; }
  wchar_t* GetErrorPosition() const { return m_pErrorPos; }

 private:
  // Each step returns the position where parsing goes on, or null after a failure.
  wchar_t* ParseAttributes(wchar_t* s, CXmlElement*& cursor);
  wchar_t* ParseEndTag(wchar_t* s, CXmlElement*& cursor);
  wchar_t* ParseInstruction(wchar_t* s, CXmlElement*& cursor, bool* content);
  wchar_t* ParseMarkupDeclaration(wchar_t* s, CXmlElement* cursor);
  wchar_t* SkipDoctype(wchar_t* s, bool outer, int depth);
  wchar_t* SkipDoctypeItem(wchar_t* s);
  wchar_t* SkipDoctypeSection(wchar_t* s);
  CXmlElement* AppendNode(CXmlElement* cursor, int kind);
  void Store(wchar_t** slot, const wchar_t* begin, const wchar_t* end);
  wchar_t* Fail(int status, wchar_t* at) {
    m_nStatus = status;
    m_pErrorPos = at;
    return nullptr;
  }

  friend bool ParseXmlBuffer(wchar_t*, std::size_t, CXmlDocument*, unsigned, bool);

  // With release on, hands the pages of the text before `s` back to the system once enough
  // has been passed, counting their line ends first for the error position.
  void ReleaseBefore(wchar_t* s);

  CXmlStringPool* m_pPool;
  wchar_t* m_pLast = nullptr;  // the buffer's last unit, where the NUL was written
  bool m_bRelease = false;
  wchar_t* m_pCounted = nullptr;          // the text before it is counted (and released)
  std::size_t m_nLines = 0;               // LF units before m_pCounted
  const wchar_t* m_pLineStart = nullptr;  // after the last of them
  wchar_t* m_pErrorPos = nullptr;
  int m_nStatus = kXmlStatusOk;
  unsigned m_nOptions;
  wchar_t m_cEnd;  // the buffer's last character, replaced by the NUL
  XmlTextConverter m_pText = nullptr;
  XmlAttrConverter m_pAttr = nullptr;
};

// Parses `length` characters of `text` (changed in place; need not be NUL-terminated) into
// the root of `document`. Returns true on success. A length of 0 fails at once without an
// error text; any other failure sets the document's error text
// "解析失败：<status text> 位置：<line>行,<column>列" (line from 1, column from 0).
bool ParseXml(wchar_t* text, std::size_t length, CXmlDocument* document, unsigned options);

// The same for a buffer that the caller drops after the parse: with `release` set, the pages
// of the text already parsed go back to the system during the parse (they read as zeros).
bool ParseXmlBuffer(wchar_t* text, std::size_t length, CXmlDocument* document, unsigned options,
                    bool release);

}  // namespace Utilities
}  // namespace Qarnel
