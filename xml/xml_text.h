// The text converters of the XML parser, its character classes and the compaction record.
//
// The parser works in place on a writable, NUL-terminated buffer of wide text. For element
// text, attribute values, comments and CDATA sections it hands the rest of the buffer to one of
// the converters below. A converter finds where the piece ends, applies the conversions that
// the parse options ask for (references decoded, line ends normalised, blanks in attribute
// values turned into spaces or collapsed), compacts the piece in place, writes a NUL after it
// and says where parsing goes on. Converters allocate nothing and hold no state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Qarnel {
namespace Utilities {

// Input character classes (bits of the class table).
enum XmlCharClass : std::uint8_t {
  kXmlTextStop = 0x01,       // NUL, CR, '&', '<'
  kXmlAttrStop = 0x02,       // NUL, CR, '"', '&', apostrophe
  kXmlAttrBlankStop = 0x04,  // NUL, TAB, LF, CR, '"', '&', apostrophe
  kXmlBlank = 0x08,          // TAB, LF, CR, space
  kXmlCdataStop = 0x10,      // NUL, CR, '>', ']'
  kXmlCommentStop = 0x20,    // NUL, CR, '-', '>'
  kXmlNameChar = 0x40,
  kXmlNameStart = 0x80,
};

// The class table for code units below 128; every unit of 128 and above is 0xC0 (name start
// and name character, nothing else).
extern const std::uint8_t kXmlCharClasses[128];

inline std::uint8_t XmlCharClassOf(wchar_t c) {
  return static_cast<std::uint32_t>(c) < 128 ? kXmlCharClasses[c] : 0xC0;
}
inline bool IsXmlBlank(wchar_t c) {
  return static_cast<std::uint32_t>(c) < 128 && (kXmlCharClasses[c] & kXmlBlank);
}

// Compaction record of one converter run: where the last removed stretch ended and how many
// characters have been removed so far.
struct CXmlTextGap {
  wchar_t* end = nullptr;
  std::size_t size = 0;
  bool nul = false;  // a reference wrote a NUL, which ends the stored text there

  // Declares the `n` characters at `s` removed: moves the run since the previous removal back
  // by the removed count and advances `s` past the stretch.
  void Push(wchar_t*& s, std::size_t n);
  // Moves the last run back; returns the compacted position of `s`.
  wchar_t* Flush(wchar_t* s);
};

// Decodes the reference at `s` (a '&') in place: the predefined entities lt, gt, amp, apos,
// quot and the decimal ("&#65;") and hexadecimal ("&#x41;", lower-case x only) character
// references. On a match the character replaces the '&', the rest goes into the gap, and the
// result is the position after the ';'. Otherwise the text stays and the result is the first
// character that failed to match. Whole code points are kept; a number above U+10FFFF is
// malformed.
wchar_t* DecodeReference(wchar_t* s, CXmlTextGap& gap);

// Where a converted piece ends.
struct XmlConvertResult {
  wchar_t* value_end;  // the NUL written after the compacted piece
  bool at_buffer_end;  // text converters: the run ended at the buffer's NUL, not at '<'
};

// Text converters: from the start of a text run to the next '<' or the buffer's NUL. Each
// returns the position after that '<', or the position of the NUL.
using XmlTextConverter = wchar_t* (*)(wchar_t* s, XmlConvertResult* out);
wchar_t* ConvertTextPlain(wchar_t* s, XmlConvertResult* out);
wchar_t* ConvertTextRefs(wchar_t* s, XmlConvertResult* out);
wchar_t* ConvertTextLineEnds(wchar_t* s, XmlConvertResult* out);
wchar_t* ConvertTextLineEndsRefs(wchar_t* s, XmlConvertResult* out);
// Picks by (options >> 4) & 3: plain, references, line ends, both.
XmlTextConverter SelectTextConverter(unsigned options);

// Attribute value converters: from after the opening quote to the same quote character.
// Each returns the position after the closing quote, or null when the buffer ends first.
using XmlAttrConverter = wchar_t* (*)(wchar_t* s, wchar_t quote, XmlConvertResult* out);
wchar_t* ConvertAttrPlain(wchar_t* s, wchar_t quote, XmlConvertResult* out);
wchar_t* ConvertAttrRefs(wchar_t* s, wchar_t quote, XmlConvertResult* out);
wchar_t* ConvertAttrLineEnds(wchar_t* s, wchar_t quote, XmlConvertResult* out);
wchar_t* ConvertAttrLineEndsRefs(wchar_t* s, wchar_t quote, XmlConvertResult* out);
wchar_t* ConvertAttrBlanks(wchar_t* s, wchar_t quote, XmlConvertResult* out);
wchar_t* ConvertAttrBlanksRefs(wchar_t* s, wchar_t quote, XmlConvertResult* out);
wchar_t* ConvertAttrCollapse(wchar_t* s, wchar_t quote, XmlConvertResult* out);
wchar_t* ConvertAttrCollapseRefs(wchar_t* s, wchar_t quote, XmlConvertResult* out);
// Picks by (options >> 4) & 0xF: collapse (0x80) overrides blanks (0x40), which overrides
// line ends (0x20); references (0x10) combine with each.
XmlAttrConverter SelectAttrConverter(unsigned options);

// A comment body up to "-->" (or "--" at the buffer's end when `end_char` is '>'), CR LF and
// lone CR made LF. Returns the position after the closing mark, or null at the buffer's end.
wchar_t* ConvertCommentLineEnds(wchar_t* s, wchar_t end_char, XmlConvertResult* out);
// A CDATA body up to "]]>" in the same way.
wchar_t* ConvertCdataLineEnds(wchar_t* s, wchar_t end_char, XmlConvertResult* out);

}  // namespace Utilities
}  // namespace Qarnel
