/*
 * Checks the converters that rewrite XML text, attribute values, comments and CDATA inside their
 * own buffer, along with the character class table and the gap helper. Text and Attr take their
 * input by value, so a converter edits a private copy and one input can serve several cases. A
 * converter stores the end of the shortened value in XmlConvertResult and returns where reading
 * goes on. From the attribute, comment and CDATA converters, null means that the closing mark was
 * not found.
 */
#include "xml/xml_text.h"

#include <gtest/gtest.h>

#include <string>

namespace Qarnel::Utilities {
namespace {

// Runs a text converter over `input` and answers the stored piece.
std::wstring Text(XmlTextConverter convert, std::wstring input, bool* at_end = nullptr) {
  XmlConvertResult r{};
  convert(input.data(), &r);
  if (at_end) *at_end = r.at_buffer_end;
  // The value is shortened in place, so it runs from the buffer's start to value_end and not to
  // the terminating NUL.
  return std::wstring(input.data(), r.value_end);
}

struct AttrResult {
  bool ok;
  std::wstring value;
  std::wstring rest;
};

AttrResult Attr(XmlAttrConverter convert, std::wstring input, wchar_t quote = '"') {
  XmlConvertResult r{};
  wchar_t* next = convert(input.data(), quote, &r);
  // Null is caught first, because building a std::wstring from a null pointer is undefined.
  if (next == nullptr) return {false, L"", L""};
  return {true, std::wstring(input.data(), r.value_end), std::wstring(next)};
}

TEST(XmlTextTest, ClassTableBytes) {
  struct Case {
    int c;
    int bits;
  };
  const Case kCases[] = {{0, 0x37},   {'\t', 0x0C}, {'\n', 0x0C}, {'\r', 0x3F}, {' ', 0x08},
                         {'"', 0x06}, {'\'', 0x06}, {'&', 0x07},  {'<', 0x01},  {'>', 0x30},
                         {'-', 0xE0}, {']', 0xD0},  {'a', 0xC0},  {'0', 0xC0},  {':', 0xC0},
                         {';', 0xC0}, {'(', 0xC0},  {0x7F, 0xC0}, {'@', 0xC0},  {'[', 0xC0},
                         {'!', 0},    {'#', 0},     {'/', 0},     {'=', 0},     {'?', 0},
                         {'\\', 0},   {'$', 0},     {'%', 0},     {1, 0}};
  for (const auto& c : kCases) EXPECT_EQ(XmlCharClassOf(c.c), c.bits) << c.c;
  EXPECT_EQ(XmlCharClassOf(0x4E2D), 0xC0);
  EXPECT_EQ(XmlCharClassOf(0x1F600), 0xC0);
}

TEST(XmlTextTest, ReferencesDecodeOrStayLiterally) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  };
  // Names and the x of a hexadecimal reference match in lower case only. 65601 is 0x10041, which
  // cut to 16 bits would turn into A (0x41). 0x10FFFF is the last code point decoded; 0x110000
  // stays as written.
  const Case kCases[] = {
      {L"a &lt; b &amp;&amp; c<", L"a < b && c"},
      {L"&LT;&#X3C;<", L"&LT;&#X3C;"},
      {L"&#x41;&#X41;&#65;<", L"A&#X41;A"},
      {L"&apos;&quot;&gt;<", L"'\">"},
      {L"&#;&#x;&#12a;&am;&nbsp;<", L"&#;&#x;&#12a;&am;&nbsp;"},
      {L"&&amp;<", L"&&"},
      {L"& x<", L"& x"},
      {L"&#65601;<", L"\U00010041"},  // the whole code point is kept
      {L"&#x10FFFF;&#x110000;<", L"\U0010FFFF&#x110000;"},
      {L"&#99999999999;<", L"&#99999999999;"},
      {L"x&#0;y<", L"x"},  // a NUL reference ends the stored text
      {L"&#x4e2D;<", L"\u4E2D"},
      {L"&lt", L"&lt"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Text(ConvertTextRefs, c.in), c.out) << c.in;
}

TEST(XmlTextTest, TextConvertersBySelection) {
  const std::wstring in = L"a\r\nb\rc&amp;d<rest";
  struct Case {
    unsigned options;
    const wchar_t* out;
  };
  // Bit 0x10 decodes references and bit 0x20 turns both CR LF and a lone CR into one LF. 0x1C0
  // holds neither, so the text stays as it is.
  const Case kCases[] = {{0x00, L"a\r\nb\rc&amp;d"},
                         {0x10, L"a\r\nb\rc&d"},
                         {0x20, L"a\nb\nc&amp;d"},
                         {0x30, L"a\nb\nc&d"},
                         {0x1C0, L"a\r\nb\rc&amp;d"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(Text(SelectTextConverter(c.options), in), c.out) << c.options;
  }
}

TEST(XmlTextTest, TextRunReturnsAfterTheTagOrAtTheEnd) {
  std::wstring in = L"x&amp;y<b>";
  XmlConvertResult r{};
  // Called directly because Text drops the returned pointer, which here must lie just past the <
  // that ended the run.
  wchar_t* next = ConvertTextRefs(in.data(), &r);
  EXPECT_EQ(std::wstring(next), L"b>");
  EXPECT_FALSE(r.at_buffer_end);
  bool at_end = false;
  // A run that ends at the buffer's end is converted just the same.
  EXPECT_EQ(Text(ConvertTextLineEndsRefs, L"a\r\n&lt;", &at_end), L"a\n<");
  EXPECT_TRUE(at_end);
}

TEST(XmlTextTest, AttributeConvertersBySelection) {
  const std::wstring in = L" a\t\r\nb  &amp;\r c \"rest";
  struct Case {
    unsigned options;
    const wchar_t* out;
  };
  // 0x40 turns each blank into a space but counts CR LF as one, so TAB CR LF gives two spaces.
  // 0x80 also trims the ends and joins runs of blanks, and it wins over 0x40: 0xF0 gives the same
  // as 0x90.
  const Case kCases[] = {
      {0x00, L" a\t\r\nb  &amp;\r c "}, {0x10, L" a\t\r\nb  &\r c "},
      {0x20, L" a\t\nb  &amp;\n c "},   {0x30, L" a\t\nb  &\n c "},
      {0x40, L" a  b  &amp;  c "},      {0x50, L" a  b  &  c "},
      {0x60, L" a  b  &amp;  c "},      {0x70, L" a  b  &  c "},
      {0x80, L"a b &amp; c"},           {0x90, L"a b & c"},
      {0xA0, L"a b &amp; c"},           {0xF0, L"a b & c"},
  };
  for (const auto& c : kCases) {
    AttrResult r = Attr(SelectAttrConverter(c.options), in);
    ASSERT_TRUE(r.ok) << c.options;
    EXPECT_EQ(r.value, c.out) << c.options;
    EXPECT_EQ(r.rest, L"rest") << c.options;
  }
}

TEST(XmlTextTest, AttributeQuotesAndCollapseEdges) {
  EXPECT_EQ(Attr(ConvertAttrPlain, L"say \"hi\"'x", '\'').value, L"say \"hi\"");
  EXPECT_EQ(Attr(ConvertAttrCollapse, L" a  b \"").value, L"a b");
  EXPECT_EQ(Attr(ConvertAttrCollapse, L" \t\r\n \"").value, L"");
  EXPECT_EQ(Attr(ConvertAttrCollapseRefs, L"\t&lt; x \"z").rest, L"z");
  EXPECT_EQ(Attr(ConvertAttrCollapseRefs, L"\t&lt; x \"z").value, L"< x");
  EXPECT_EQ(Attr(ConvertAttrBlanks, L"a\r\nb\"").value, L"a b");
  for (auto convert :
       {ConvertAttrPlain, ConvertAttrRefs, ConvertAttrLineEnds, ConvertAttrLineEndsRefs,
        ConvertAttrBlanks, ConvertAttrBlanksRefs, ConvertAttrCollapse, ConvertAttrCollapseRefs}) {
    EXPECT_FALSE(Attr(convert, L"no closing quote").ok);
    // Only the quote character passed in closes the value, so the search runs on to the buffer's
    // end and fails.
    EXPECT_FALSE(Attr(convert, L"wrong quote'", '"').ok);
  }
}

TEST(XmlTextTest, CommentAndCdataBodies) {
  struct Case {
    bool cdata;
    const wchar_t* in;
    wchar_t end_char;
    bool ok;
    const wchar_t* value;
    const wchar_t* rest;
  };
  // end_char stands for a last character that the buffer lacks: "x--" is closed when it is '>' and
  // unclosed when it is 0. Failing rows are checked for null only; their value and rest are not
  // read.
  const Case kCases[] = {
      {false, L"a\r\nb -- c-->rest", 0, true, L"a\nb -- c", L"rest"},
      {false, L"x--", '>', true, L"x", L""},
      {false, L"x--", 0, false, L"", L""},
      {false, L"x->", 0, false, L"", L""},
      {true, L"a\rb]>c]]>rest", 0, true, L"a\nb]>c", L"rest"},
      {true, L"x]]", '>', true, L"x", L""},
      {true, L"x]]", 0, false, L"", L""},
  };
  for (const auto& c : kCases) {
    std::wstring buffer = c.in;
    XmlConvertResult r{};
    wchar_t* next = c.cdata ? ConvertCdataLineEnds(buffer.data(), c.end_char, &r)
                            : ConvertCommentLineEnds(buffer.data(), c.end_char, &r);
    ASSERT_EQ(next != nullptr, c.ok) << c.in;
    if (!next) continue;
    EXPECT_EQ(std::wstring(buffer.data(), r.value_end), c.value) << c.in;
    EXPECT_EQ(std::wstring(next), c.rest) << c.in;
  }
}

TEST(XmlTextTest, GapMovesEachRunOnce) {
  std::wstring buffer = L"aXXbcYYYd";
  CXmlTextGap gap;
  wchar_t* s = buffer.data() + 1;
  // Push itself moves s past the removed characters, from index 1 to 3. Adding 2 reaches the first
  // Y at 5, the second Push goes to 8, and s ends at 9. Five characters are gone, so Flush answers
  // index 4.
  gap.Push(s, 2);  // removes XX
  s += 2;          // over bc
  gap.Push(s, 3);  // removes YYY
  s += 1;          // over d
  wchar_t* end = gap.Flush(s);
  EXPECT_EQ(std::wstring(buffer.data(), end), L"abcd");
  CXmlTextGap none;
  wchar_t* p = buffer.data() + 3;
  EXPECT_EQ(none.Flush(p), p);
}

}  // namespace
}  // namespace Qarnel::Utilities
