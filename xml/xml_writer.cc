/*
 * Serialises an element tree as XML text: a walk over the nodes produces wide characters, an
 * output buffer collects them and converts them to the chosen encoding, and a writer takes the
 * bytes into a file or into memory. A class table decides which characters may stand as they are
 * and which become references. WriteXmlDocument runs this chain for a whole file, and GetXmlString
 * runs it twice to build a string in memory. Characters wait in the buffer and bytes wait in the
 * file writer, so output is complete only after the buffer is flushed and then the file writer
 * destroyed.
 */
#include "xml/xml_writer.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/unicode.h"
#include "xml/xml_document.h"
#include "xml/xml_element.h"

namespace Qarnel {
namespace Utilities {
namespace {

// Runs at compile time. Entries start at zero, so a character named in none of the steps below,
// such as the apostrophe, is written unchanged.
constexpr std::array<std::uint8_t, 128> MakeOutputClasses() {
  std::array<std::uint8_t, 128> t{};
  // Every control character is a reference, but TAB in text: other readers turn a raw CR (or
  // CR LF) into one LF, and a raw TAB, CR or LF in an attribute value into a space.
  for (int c = 0; c < 0x20; ++c) {
    // NUL is in this range and gets both escape bits; WriteEscaped depends on that to stop at the
    // end of a string.
    t[c] |= kXmlEscapeAttr;
    if (c != '\t') t[c] |= kXmlEscapeText;
  }
  for (int c : {'&', '<', '>'}) t[c] |= kXmlEscapeText | kXmlEscapeAttr;
  t['"'] |= kXmlEscapeAttr;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kXmlOutLetter | kXmlOutNameChar;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kXmlOutLetter | kXmlOutNameChar;
  t['_'] |= kXmlOutLetter | kXmlOutNameChar;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kXmlOutDigit | kXmlOutNameChar;
  t['-'] |= kXmlOutNameChar;
  t['.'] |= kXmlOutNameChar;
  return t;
}

constexpr std::array<std::uint8_t, 128> kClasses = MakeOutputClasses();
// Fixes the escape bits at 1 for text and 2 for attribute values: a TAB is escaped in attributes
// only, a line feed in both.
static_assert(kClasses['\t'] == 2 && kClasses['\n'] == 3 && kClasses['\r'] == 3 &&
              kClasses['"'] == 2 && kClasses['\''] == 0 && kClasses[0x7F] == 0);

inline std::uint8_t OutputClassOf(wchar_t c) {
  // The unsigned cast turns a negative wchar_t into a large number, so one comparison guards the
  // table index. 0x14 contains neither escape bit (1 or 2), so characters from 128 up are never
  // turned into references.
  return static_cast<std::uint32_t>(c) < 128 ? kClasses[c] : 0x14;
}

inline wchar_t Hex(unsigned d) { return static_cast<wchar_t>(d < 10 ? '0' + d : 'A' + d - 10); }

const wchar_t kAnonymous[] = L":anonymous";

// The name must not be null. Start and end tags both go through here, so an element with an empty
// name still gets a matching pair of tags.
inline const wchar_t* NameOf(const wchar_t* name) { return *name ? name : kAnonymous; }

}  // namespace

const std::uint8_t kXmlOutputClasses[128] = {
#define KXD_ROW(i)                                                                 \
  kClasses[i], kClasses[i + 1], kClasses[i + 2], kClasses[i + 3], kClasses[i + 4], \
      kClasses[i + 5], kClasses[i + 6], kClasses[i + 7]
    KXD_ROW(0),  KXD_ROW(8),   KXD_ROW(16),  KXD_ROW(24),  KXD_ROW(32), KXD_ROW(40),
    KXD_ROW(48), KXD_ROW(56),  KXD_ROW(64),  KXD_ROW(72),  KXD_ROW(80), KXD_ROW(88),
    KXD_ROW(96), KXD_ROW(104), KXD_ROW(112), KXD_ROW(120),
#undef KXD_ROW
};

// Writes what is still pending, so the file object must outlive this writer.
xml_writer_file::~xml_writer_file() {
  if (!pending_.empty()) file_->Write(pending_.data(), pending_.size());
}

// Collects small writes into blocks. When the new bytes would overflow the block, the pending ones
// go out first, which keeps the byte order; a piece of kBlock bytes or more then skips the copy
// and goes straight to the file.
void xml_writer_file::write(const void* data, std::size_t size) {
  // A failed write is not reported.
  if (pending_.size() + size > kBlock) {
    if (!pending_.empty()) file_->Write(pending_.data(), pending_.size());
    pending_.clear();
    if (size >= kBlock) {
      file_->Write(data, size);
      return;
    }
  }
  if (pending_.capacity() < kBlock) pending_.reserve(kBlock);
  pending_.append(static_cast<const char*>(data), size);
}

// Copies what fits but counts everything, so a writer of capacity 0 with a null target just
// measures. With capacity 10 and 8 bytes written, a write of 5 copies 2 and raises the count to
// 13.
void xml_memory_writer::write(const void* data, std::size_t size) {
  if (written_ < capacity_) {
    std::size_t n = capacity_ - written_ < size ? capacity_ - written_ : size;
    std::memcpy(target_ + written_, data, n);
  }
  written_ += size;
}

void CXmlOutputBuffer::Flush() {
  FlushChars(chars_, position_);
  position_ = 0;
}

void CXmlOutputBuffer::FlushChars(const wchar_t* chars, std::size_t n) {
  if (n == 0) return;
  const std::wstring_view run(chars, n);
  if (encoding_ == kXmlUtf16LE) {
    // A 4-byte wide character becomes at most 4 bytes, either a surrogate pair here or the longest
    // UTF-8 sequence below. The array may stay larger than the run needs, so the encoder's
    // returned size is what gets written.
    if (bytes_.size() < 4 * n) bytes_.resize(4 * n);
    std::size_t size = platform::EncodeUtf16LE(run, bytes_.data());
    writer_->write(bytes_.data(), size);
    return;
  }
  if (encoding_ == kXmlUtf8) {
    if (bytes_.size() < 4 * n) bytes_.resize(4 * n);
    std::size_t size = platform::EncodeUtf8(run, bytes_.data());
    writer_->write(bytes_.data(), size);
    return;
  }
  // This conversion appends, so the bytes of the previous run must be cleared first.
  bytes_.clear();
  platform::AppendWideToMultiByte(platform::CP_ACP, run, bytes_);
  writer_->write(bytes_.data(), bytes_.size());
}

void CXmlOutputBuffer::Write(const wchar_t* chars, std::size_t n) {
  // Flushing first keeps the order. It also means that a run longer than the buffer finds it empty
  // and can be converted directly from the caller's memory.
  if (position_ + n > kCapacity) Flush();
  if (n > kCapacity) {
    if (encoding_ == kXmlUtf16LE) {
      FlushChars(chars, n);
      return;
    }
    // Full chunks bypass the buffer; the remainder, at most kCapacity characters, is copied into
    // it after the loop.
    while (n > kCapacity) {
      std::size_t chunk = kCapacity;
      // Never cut a surrogate pair in two (only lone surrogates are in memory as units).
      if (static_cast<std::uint32_t>(chars[chunk - 1]) - 0xD800u < 0x400u) --chunk;
      FlushChars(chars, chunk);
      chars += chunk;
      n -= chunk;
    }
  }
  std::memcpy(chars_ + position_, chars, n * sizeof(wchar_t));
  position_ += n;
}

void CXmlOutputBuffer::WriteString(const wchar_t* text) { Write(text, std::wcslen(text)); }

void CXmlOutputBuffer::WriteChars(wchar_t a, wchar_t b) {
  if (position_ + 2 > kCapacity) Flush();
  chars_[position_] = a;
  chars_[position_ + 1] = b;
  position_ += 2;
}

void CXmlOutputBuffer::WriteChars(wchar_t a, wchar_t b, wchar_t c) {
  if (position_ + 3 > kCapacity) Flush();
  wchar_t* p = chars_ + position_;
  p[0] = a, p[1] = b, p[2] = c;
  position_ += 3;
}

void CXmlOutputBuffer::WriteChars(wchar_t a, wchar_t b, wchar_t c, wchar_t d) {
  if (position_ + 4 > kCapacity) Flush();
  wchar_t* p = chars_ + position_;
  p[0] = a, p[1] = b, p[2] = c, p[3] = d;
  position_ += 4;
}

void CXmlOutputBuffer::WriteChars(wchar_t a, wchar_t b, wchar_t c, wchar_t d, wchar_t e) {
  if (position_ + 5 > kCapacity) Flush();
  wchar_t* p = chars_ + position_;
  p[0] = a, p[1] = b, p[2] = c, p[3] = d, p[4] = e;
  position_ += 5;
}

// Writes a four-letter entity with its '&' and ';', hence the room for 6 characters.
void CXmlOutputBuffer::WriteEntity(wchar_t a, wchar_t b, wchar_t c, wchar_t d) {
  if (position_ + 6 > kCapacity) Flush();
  wchar_t* p = chars_ + position_;
  p[0] = '&', p[1] = a, p[2] = b, p[3] = c, p[4] = d, p[5] = ';';
  position_ += 6;
}

// Copies unescaped stretches in one go and replaces the characters between them. The text must end
// in NUL, and class_bit must be one of the escape bits, since the scan has no other limit. For
// "a<b" it writes "a", "&lt;" and "b", then returns at the NUL.
void WriteEscaped(CXmlOutputBuffer& out, const wchar_t* text, std::uint8_t class_bit) {
  for (;;) {
    const wchar_t* run = text;
    while (!(OutputClassOf(*text) & class_bit)) ++text;
    if (text != run) out.Write(run, static_cast<std::size_t>(text - run));
    const wchar_t c = *text;
    switch (c) {
      case 0:
        return;
      case '&':
        out.WriteChars('&', 'a', 'm', 'p', ';');
        break;
      case '<':
        out.WriteChars('&', 'l', 't', ';');
        break;
      case '>':
        out.WriteChars('&', 'g', 't', ';');
        break;
      // Reached for attribute values only, as the quote has no text escape bit.
      case '"':
        out.WriteEntity('q', 'u', 'o', 't');
        break;
      default:
        // Control characters remain here, all below 0x20, so two hex digits are enough: CR (13)
        // gives 0 and D, written as "&#x0D;".
        out.WriteChars('&', '#', 'x', Hex(static_cast<unsigned>(c) / 16),
                       Hex(static_cast<unsigned>(c) % 16));
        out.WriteChars(';');
        break;
    }
    ++text;
  }
}

void WriteAttributes(CXmlOutputBuffer& out, const CXmlElement* node) {
  const CXmlAttributes* list = const_cast<CXmlElement*>(node)->GetAttributes(0);
  const unsigned count = list ? list->GetCount() : 0;
  const wchar_t* declared =
      node->GetType() == kXmlKindDeclaration ? out.GetDeclaredEncoding() : nullptr;
  // Where a declaration without an encoding gets one, when the file must name it: after the
  // version, as XML orders them.
  unsigned insert_at = count + 1;
  if (declared && out.DeclaresMissingEncoding()) {
    insert_at = 0;
    for (unsigned i = 0; i < count; ++i) {
      const wchar_t* name = list->GetAt(i)->GetName();
      if (XmlNamesEqualNoCase(name, L"encoding")) {
        insert_at = count + 1;
        break;
      }
      // Only the first version attribute sets the position. With version and standalone, insert_at
      // becomes 1 and the encoding goes between them; with no version it stays 0 and the encoding
      // comes first.
      if (insert_at == 0 && XmlNamesEqualNoCase(name, L"version")) insert_at = i + 1;
    }
  }
  // Runs one step past the last attribute so that an encoding can also be added at the end, or to
  // an empty list; the break comes before GetAt could be called with count.
  for (unsigned i = 0; i <= count; ++i) {
    if (i == insert_at) WriteXmlAttribute(out, L"encoding", declared);
    if (i == count) break;
    const CXmlAttribute* a = list->GetAt(i);
    // An encoding already in the declaration keeps its place and name, but its value is replaced
    // by the declared one.
    const bool encoding = declared && XmlNamesEqualNoCase(a->GetName(), L"encoding");
    WriteXmlAttribute(out, a->GetName(), encoding ? declared : a->GetValue());
  }
}

void WriteXmlIndent(CXmlOutputBuffer& out, const wchar_t* indent, std::size_t indent_len, int flags,
                    unsigned depth) {
  // Indents only when the indent flag is set and the raw flag is clear, so raw wins if both are
  // given.
  if ((flags & (XmlFormatIndent | XmlFormatRaw)) != XmlFormatIndent) return;
  // Without this cap, the blanks written for a deeply nested tree would grow with the square of
  // its depth.
  if (depth > kXmlMaxIndentDepth) depth = kXmlMaxIndentDepth;
  for (unsigned i = 0; i < depth; ++i) out.Write(indent, indent_len);
}

void WriteXmlName(CXmlOutputBuffer& out, const wchar_t* name) { out.WriteString(NameOf(name)); }

void WriteXmlAttribute(CXmlOutputBuffer& out, const wchar_t* name, const wchar_t* value) {
  out.WriteChars(' ');
  out.WriteString(NameOf(name));
  out.WriteChars('=', '"');
  WriteEscaped(out, value, kXmlEscapeAttr);
  out.WriteChars('"');
}

// Walks the tree depth first with a stack of its own, so deep nesting does not use up the call
// stack. For an element a holding an empty b, enter writes "<a>" and pushes a frame, the loop
// enters b, which writes "<b />" and pushes nothing, and the next pass finds no child left, writes
// "</a>" and pops.
void WriteXmlNode(CXmlOutputBuffer& out, const CXmlElement* node, const wchar_t* indent, int flags,
                  unsigned depth) {
  const std::size_t indent_len = std::wcslen(indent);
  auto write_indent = [&](unsigned d) { WriteXmlIndent(out, indent, indent_len, flags, d); };
  auto end_line = [&] { WriteXmlLineEnd(out, flags); };
  // A node whose children are being written: the next child, the children's depth, and the
  // end tag still to write (elements only).
  struct Frame {
    const CXmlElement* node;
    const CXmlElements* children;
    unsigned next;
    unsigned child_depth;
    bool end_tag;
  };
  std::vector<Frame> stack;
  // A missing list and an empty one both give null, so every frame pushed has at least one child.
  auto children_of = [](const CXmlElement* n) -> const CXmlElements* {
    const CXmlElements* list = const_cast<CXmlElement*>(n)->GetChildElements(0);
    return list && list->GetCount() ? list : nullptr;
  };
  auto enter = [&](const CXmlElement* n, unsigned d) {
    write_indent(d);
    switch (n->GetType()) {
      case kXmlKindDocument:
        if (const CXmlElements* c = children_of(n)) stack.push_back({n, c, 0, d, false});
        break;
      case kXmlKindElement: {
        out.WriteChars('<');
        out.WriteString(NameOf(n->GetName()));
        WriteAttributes(out, n);
        // The value is looked at only when there are no children; an element with neither is
        // closed within its own tag.
        if (const CXmlElements* c = children_of(n)) {
          out.WriteChars('>');
          end_line();
          stack.push_back({n, c, 0, d + 1, true});
        } else if (*n->GetValue() == 0) {
          out.WriteChars(' ', '/', '>');
          end_line();
        } else {
          out.WriteChars('>');
          WriteEscaped(out, n->GetValue(), kXmlEscapeText);
          out.WriteChars('<', '/');
          out.WriteString(NameOf(n->GetName()));
          out.WriteChars('>');
          end_line();
        }
        break;
      }
      case kXmlKindCdata:
        break;
      case kXmlKindComment:
        out.WriteChars('<', '!', '-', '-');
        out.WriteString(n->GetValue());
        out.WriteChars('-', '-', '>');
        end_line();
        break;
      case kXmlKindInstruction:
      case kXmlKindDeclaration:
        out.WriteChars('<', '?');
        out.WriteString(NameOf(n->GetName()));
        WriteAttributes(out, n);
        if (n->GetType() == kXmlKindInstruction && *n->GetValue() != 0) {
          out.WriteChars(' ');
          out.WriteString(n->GetValue());
        }
        out.WriteChars('?', '>');
        end_line();
        // Children of these kinds follow the tag at the same depth, and no end tag is written for
        // them.
        if (const CXmlElements* c = children_of(n)) stack.push_back({n, c, 0, d, false});
        break;
      case kXmlKindDoctype:
        out.WriteString(L"<!DOCTYPE");
        if (*n->GetValue() != 0) {
          out.WriteChars(' ');
          out.WriteString(n->GetValue());
        }
        out.WriteChars('>');
        end_line();
        break;
      default:
        break;
    }
  };
  enter(node, depth);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.children->GetCount()) {
      // The index must advance before enter runs, because a push may move the frames and leave
      // `top` dangling.
      const CXmlElement* child = top.children->GetAt(top.next++);
      enter(child, top.child_depth);  // may grow the stack: `top` is not used after this
      continue;
    }
    if (top.end_tag) {
      // Elements put their children one level deeper, so subtracting 1 restores the element's own
      // depth. Frames without an end tag may have child depth 0 and never get here.
      write_indent(top.child_depth - 1);
      out.WriteChars('<', '/');
      out.WriteString(NameOf(top.node->GetName()));
      out.WriteChars('>');
      end_line();
    }
    stack.pop_back();
  }
}

void WriteXmlDocument(xml_writer& writer, const wchar_t* indent, CXmlDocument& document, int flags,
                      int encoding) {
  CXmlOutputBuffer out(&writer, encoding);
  // The byte order mark is written as an ordinary character and takes its byte form from the
  // encoding; other encodings get none.
  if (encoding == kXmlUtf8 || encoding == kXmlUtf16LE) out.WriteChars(0xFEFF);
  out.WriteString(L"<?xml version=\"1.0\"?>");
  if ((flags & XmlFormatRaw) == 0) out.WriteChars('\r', '\n');
  WriteXmlNode(out, document.GetDocumentElement(), indent, flags, 0);
  out.Flush();
}

// The tree must not change between the two runs, or the measured size would no longer match. Flags
// are 0, so the tab passed as indent is never written.
int CXmlElement::GetXmlString(CString& text, CString* /*unused*/) {
  // The first run measures, the second fills a buffer of exactly that size.
  xml_memory_writer measure(nullptr, 0);
  {
    CXmlOutputBuffer out(&measure, kXmlUtf16LE);
    WriteXmlNode(out, this, L"\t", 0, 0);
  }
  const std::size_t n = measure.written();
  // The 2 extra bytes keep the array non-empty even when nothing was measured; the fill writer is
  // still limited to n.
  std::vector<char> bytes(n + 2);
  xml_memory_writer fill(bytes.data(), n);
  {
    CXmlOutputBuffer out(&fill, kXmlUtf16LE);
    WriteXmlNode(out, this, L"\t", 0, 0);
  }
  std::wstring wide;
  // The writer counts bytes, while the conversion takes 16-bit units, hence the division by 2.
  platform::AppendFromUtf16LE(wide, bytes.data(), fill.size() / 2);
  text = CString(wide.data(), static_cast<int>(wide.size()));
  return 1;
}

}  // namespace Utilities
}  // namespace Qarnel
