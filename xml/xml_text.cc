/*
 * Converts text, attribute values, comments and CDATA in place inside a writable NUL-terminated
 * buffer. A selector maps the parse options to one instantiation of a template, so the inner loops
 * test no options. Each scanner skips ordinary characters with the class table, stops at one that
 * may matter, and records removed characters in a CXmlTextGap, which slides the kept text down. No
 * conversion lengthens the text, so the write end never passes the read position. The returned
 * position lies in the original text, while value_end is the end of the compacted value.
 */
#include "xml/xml_text.h"

#include <array>
#include <cstring>
#include <cwchar>

namespace Qarnel {
namespace Utilities {
namespace {

constexpr std::array<std::uint8_t, 128> MakeClasses() {
  std::array<std::uint8_t, 128> t{};
  for (int c = 0; c < 128; ++c) {
    bool name = (c >= 0x28 && c <= 0x2E) || (c >= 0x30 && c <= 0x3B) || (c >= 0x40 && c <= 0x5B) ||
                (c >= 0x5D && c <= 0x7F);
    if (name) t[c] = kXmlNameChar | kXmlNameStart;
  }
  t[0] = kXmlTextStop | kXmlAttrStop | kXmlAttrBlankStop | kXmlCdataStop | kXmlCommentStop;
  t['\t'] = t['\n'] = kXmlAttrBlankStop | kXmlBlank;
  t['\r'] =
      kXmlTextStop | kXmlAttrStop | kXmlAttrBlankStop | kXmlBlank | kXmlCdataStop | kXmlCommentStop;
  t[' '] = kXmlBlank;
  t['"'] = t['\''] = kXmlAttrStop | kXmlAttrBlankStop;
  t['&'] = kXmlTextStop | kXmlAttrStop | kXmlAttrBlankStop;
  t['<'] = kXmlTextStop;
  t['>'] = kXmlCdataStop | kXmlCommentStop;
  // '-' and ']' are also name characters, so their stop bits are added with |=; a plain assignment
  // would remove them from names.
  t['-'] |= kXmlCommentStop;
  t[']'] |= kXmlCdataStop;
  return t;
}

constexpr std::array<std::uint8_t, 128> kClasses = MakeClasses();
// Pins the numeric bits at compile time, so a changed flag value or range fails the build here.
// For example, '-' is 0xC0 for names plus 0x20 for the comment stop.
static_assert(kClasses[0] == 0x37 && kClasses['\t'] == 0x0C && kClasses['\r'] == 0x3F &&
              kClasses['&'] == 0x07 && kClasses['-'] == 0xE0 && kClasses[']'] == 0xD0 &&
              kClasses['>'] == 0x30 && kClasses['A'] == 0xC0 && kClasses['!'] == 0);

inline bool Has(wchar_t c, std::uint8_t bits) { return XmlCharClassOf(c) & bits; }

// Replaces CR by `with` and removes an LF right after it; `s` is at the CR.
inline void LineEnd(wchar_t*& s, CXmlTextGap& gap, wchar_t with) {
  *s++ = with;
  // The replacement is already behind `s`, so it belongs to the kept stretch, and only the LF of a
  // CR LF pair is dropped. A lone CR changes without opening a gap.
  if (*s == '\n') gap.Push(s, 1);
}

inline int HexDigit(wchar_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Finishes a piece at `s`: compacts it and writes the NUL at its compacted end.
inline wchar_t* Finish(wchar_t* start, wchar_t* s, CXmlTextGap& gap, XmlConvertResult* out) {
  wchar_t* end = gap.Flush(s);
  *end = 0;
  // A decoded zero reference ends the value early, so the end is measured again to agree with what
  // a NUL-terminated reader sees.
  if (gap.nul) end = start + std::wcslen(start);
  if (out) out->value_end = end;
  return end;
}

template <bool kRefs, bool kLineEnds>
wchar_t* ConvertText(wchar_t* s, XmlConvertResult* out) {
  CXmlTextGap gap;
  wchar_t* const start = s;
  for (;;) {
    while (!Has(*s, kXmlTextStop)) ++s;
    // The character is read before Finish, because without a gap the terminator lands on the '<'
    // itself. That is also why the caller gets the position after it.
    const wchar_t c = *s;
    if (c == '<') {
      Finish(start, s, gap, out);
      if (out) out->at_buffer_end = false;
      return s + 1;
    }
    if (c == 0) {
      Finish(start, s, gap, out);
      if (out) out->at_buffer_end = true;
      return s;
    }
    if (kLineEnds && c == '\r') {
      LineEnd(s, gap, '\n');
    } else if (kRefs && c == '&') {
      s = DecodeReference(s, gap);
    } else {
      ++s;
    }
  }
}

// kMode: 0 plain, 1 line ends, 2 blanks to spaces, 3 collapse.
template <int kMode, bool kRefs>
wchar_t* ConvertAttr(wchar_t* s, wchar_t quote, XmlConvertResult* out) {
  // A space is no stop in mode 2, since it would be replaced by itself. Mode 3 adds the blank
  // class because it must find runs of spaces too.
  constexpr std::uint8_t kStop = kMode == 0 || kMode == 1 ? kXmlAttrStop
                                 : kMode == 2             ? kXmlAttrBlankStop
                                                          : kXmlAttrBlankStop | kXmlBlank;
  CXmlTextGap gap;
  wchar_t* const start = s;
  if (kMode == 3 && IsXmlBlank(*s)) {
    wchar_t* t = s;
    while (IsXmlBlank(*t)) ++t;
    // With no earlier gap this moves nothing; the next Push or Flush brings the value down to
    // `start`.
    gap.Push(s, static_cast<std::size_t>(t - s));
  }
  for (;;) {
    while (!Has(*s, kStop)) ++s;
    const wchar_t c = *s;
    if (c == quote) {
      wchar_t* end = gap.Flush(s);
      *end = 0;
      if (gap.nul) end = start + std::wcslen(start);
      // Earlier steps leave a trailing run as one space, and decoded references may add blanks of
      // their own, so the trim loops. The bound at `start` covers a value made of blanks alone.
      if (kMode == 3) {
        while (end > start && IsXmlBlank(end[-1])) *--end = 0;
      }
      if (out) out->value_end = end;
      return s + 1;
    }
    // The closing quote is missing. The buffer may already be partly converted, and `out` is left
    // unset.
    if (c == 0) return nullptr;
    if (c == '&') {
      if (kRefs) {
        s = DecodeReference(s, gap);
      } else {
        ++s;
      }
    } else if (c == '"' || c == '\'') {
      ++s;  // the other quote character is an ordinary one
    } else if (kMode == 0) {
      ++s;  // CR stays
    } else if (kMode == 1) {
      LineEnd(s, gap, '\n');
    } else if (kMode == 2) {
      if (c == '\r') {
        LineEnd(s, gap, ' ');
      } else {
        *s++ = ' ';
      }
    } else {
      *s++ = ' ';
      wchar_t* t = s;
      while (IsXmlBlank(*t)) ++t;
      if (t != s) gap.Push(s, static_cast<std::size_t>(t - s));
    }
  }
}

// Comment and CDATA bodies: kClose is '-' or ']', the doubled closing character before '>'.
template <wchar_t kClose, std::uint8_t kStop>
wchar_t* ConvertSection(wchar_t* s, wchar_t end_char, XmlConvertResult* out) {
  CXmlTextGap gap;
  wchar_t* const start = s;
  for (;;) {
    while (!Has(*s, kStop)) ++s;
    const wchar_t c = *s;
    if (c == '\r') {
      LineEnd(s, gap, '\n');
      continue;
    }
    // The buffer's last character was replaced by the NUL, so a section closing right there shows
    // only the doubled character, and `end_char` supplies the '>'. The tests run left to right, so
    // s[2] is read only when s[1] is not the NUL. In "--->" the first '-' fails the test and stays
    // in the value.
    if (c == kClose && s[1] == kClose && (s[2] == '>' || (s[2] == 0 && end_char == '>'))) {
      wchar_t* next = s[2] == '>' ? s + 3 : s + 2;
      Finish(start, s, gap, out);
      return next;
    }
    if (c == 0) return nullptr;
    ++s;
  }
}

}  // namespace

const std::uint8_t kXmlCharClasses[128] = {
#define KXD_ROW(i)                                                                 \
  kClasses[i], kClasses[i + 1], kClasses[i + 2], kClasses[i + 3], kClasses[i + 4], \
      kClasses[i + 5], kClasses[i + 6], kClasses[i + 7]
    KXD_ROW(0),  KXD_ROW(8),   KXD_ROW(16),  KXD_ROW(24),  KXD_ROW(32), KXD_ROW(40),
    KXD_ROW(48), KXD_ROW(56),  KXD_ROW(64),  KXD_ROW(72),  KXD_ROW(80), KXD_ROW(88),
    KXD_ROW(96), KXD_ROW(104), KXD_ROW(112), KXD_ROW(120),
#undef KXD_ROW
};

// Keeps the text before `end - size` compact and the text from `end` on unmoved. Each kept stretch
// moves once, when the next gap opens or at Flush, so the work stays linear. In "a&lt;b&gt;c" the
// second Push moves "b>" down by 3 and `size` becomes 6; Flush then moves "c" by 6.
void CXmlTextGap::Push(wchar_t*& s, std::size_t n) {
  if (end != nullptr) {
    std::memmove(end - size, end, static_cast<std::size_t>(s - end) * sizeof(wchar_t));
  }
  s += n;
  end = s;
  size += n;
}

wchar_t* CXmlTextGap::Flush(wchar_t* s) {
  if (end == nullptr) return s;
  std::memmove(end - size, end, static_cast<std::size_t>(s - end) * sizeof(wchar_t));
  return s - size;
}

// On success, writes the character over the '&' and returns the position after the ';', so
// "&amp;lt;" becomes "&lt;" and is not decoded again. On failure the text stays unchanged and
// scanning resumes at the first unmatched character, so a '<', quote or NUL there still counts.
wchar_t* DecodeReference(wchar_t* s, CXmlTextGap& gap) {
  wchar_t* p = s + 1;
  wchar_t ch;
  if (*p == '#') {
    ++p;
    std::uint32_t value = 0;
    bool digits = false;
    bool too_big = false;
    if (*p == 'x') {
      ++p;
      for (int d; (d = HexDigit(*p)) >= 0; ++p) {
        value = value * 16 + static_cast<std::uint32_t>(d);
        // Holding the value just above the limit keeps further digits from wrapping the 32-bit
        // number back into range.
        if (value > 0x10FFFF) too_big = true, value = 0x110000;
        digits = true;
      }
    } else {
      for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
        if (value > 0x10FFFF) too_big = true, value = 0x110000;
        digits = true;
      }
    }
    if (!digits || *p != ';') return p;
    if (too_big) return p;  // no character: stays as text, scanning goes on at the ';'
    ch = static_cast<wchar_t>(value);
    if (ch == 0) gap.nul = true;
  } else {
    // The predefined entities, matched character by character.
    static const wchar_t* const kNames[] = {L"lt;", L"gt;", L"amp;", L"apos;", L"quot;"};
    static const wchar_t kChars[] = {'<', '>', '&', '\'', '"'};
    // Remembers the farthest mismatch over the names: "&amx" resumes at the 'x', as "amp;" matched
    // two characters.
    wchar_t* best_fail = p;
    int found = -1;
    for (int i = 0; i < 5 && found < 0; ++i) {
      const wchar_t* n = kNames[i];
      wchar_t* q = p;
      while (*n && *q == *n) ++q, ++n;
      if (*n == 0) {
        found = i;
        p = q - 1;  // at the ';'
      } else if (q > best_fail) {
        best_fail = q;
      }
    }
    if (found < 0) return best_fail;
    ch = kChars[found];
  }
  *s = ch;
  wchar_t* stretch = s + 1;
  // For "&lt;" `p - s` is 3, the number of characters after the overwritten '&'.
  gap.Push(stretch, static_cast<std::size_t>(p - s));  // the rest up to and with the ';'

  return stretch;
}

wchar_t* ConvertTextPlain(wchar_t* s, XmlConvertResult* out) {
  return ConvertText<false, false>(s, out);
}
wchar_t* ConvertTextRefs(wchar_t* s, XmlConvertResult* out) {
  return ConvertText<true, false>(s, out);
}
wchar_t* ConvertTextLineEnds(wchar_t* s, XmlConvertResult* out) {
  return ConvertText<false, true>(s, out);
}
wchar_t* ConvertTextLineEndsRefs(wchar_t* s, XmlConvertResult* out) {
  return ConvertText<true, true>(s, out);
}

// Reference decoding (0x10) becomes index bit 0 and line ends (0x20) bit 1, so 0x111 gives index
// 1, ConvertTextRefs. The table order must follow these bits.
XmlTextConverter SelectTextConverter(unsigned options) {
  static const XmlTextConverter kTable[] = {ConvertTextPlain, ConvertTextRefs, ConvertTextLineEnds,
                                            ConvertTextLineEndsRefs};
  return kTable[(options >> 4) & 3];
}

wchar_t* ConvertAttrPlain(wchar_t* s, wchar_t q, XmlConvertResult* o) {
  return ConvertAttr<0, false>(s, q, o);
}
wchar_t* ConvertAttrRefs(wchar_t* s, wchar_t q, XmlConvertResult* o) {
  return ConvertAttr<0, true>(s, q, o);
}
wchar_t* ConvertAttrLineEnds(wchar_t* s, wchar_t q, XmlConvertResult* o) {
  return ConvertAttr<1, false>(s, q, o);
}
wchar_t* ConvertAttrLineEndsRefs(wchar_t* s, wchar_t q, XmlConvertResult* o) {
  return ConvertAttr<1, true>(s, q, o);
}
wchar_t* ConvertAttrBlanks(wchar_t* s, wchar_t q, XmlConvertResult* o) {
  return ConvertAttr<2, false>(s, q, o);
}
wchar_t* ConvertAttrBlanksRefs(wchar_t* s, wchar_t q, XmlConvertResult* o) {
  return ConvertAttr<2, true>(s, q, o);
}
wchar_t* ConvertAttrCollapse(wchar_t* s, wchar_t q, XmlConvertResult* o) {
  return ConvertAttr<3, false>(s, q, o);
}
wchar_t* ConvertAttrCollapseRefs(wchar_t* s, wchar_t q, XmlConvertResult* o) {
  return ConvertAttr<3, true>(s, q, o);
}

// Four option bits form the index, and the stronger blank rule wins: collapsing over blanks to
// spaces, and that over line ends. Options 0x70 give index 7, ConvertAttrBlanksRefs, as that mode
// already handles CR LF.
XmlAttrConverter SelectAttrConverter(unsigned options) {
  static const XmlAttrConverter kTable[16] = {
      ConvertAttrPlain,    ConvertAttrRefs,         ConvertAttrLineEnds, ConvertAttrLineEndsRefs,
      ConvertAttrBlanks,   ConvertAttrBlanksRefs,   ConvertAttrBlanks,   ConvertAttrBlanksRefs,
      ConvertAttrCollapse, ConvertAttrCollapseRefs, ConvertAttrCollapse, ConvertAttrCollapseRefs,
      ConvertAttrCollapse, ConvertAttrCollapseRefs, ConvertAttrCollapse, ConvertAttrCollapseRefs};
  return kTable[(options >> 4) & 0xF];
}

wchar_t* ConvertCommentLineEnds(wchar_t* s, wchar_t end_char, XmlConvertResult* out) {
  return ConvertSection<'-', kXmlCommentStop>(s, end_char, out);
}

wchar_t* ConvertCdataLineEnds(wchar_t* s, wchar_t end_char, XmlConvertResult* out) {
  return ConvertSection<']', kXmlCdataStop>(s, end_char, out);
}

}  // namespace Utilities
}  // namespace Qarnel
