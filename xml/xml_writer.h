// The XML writer: turns a node and everything below it into XML text and hands it, as bytes in
// UTF-16LE, UTF-8 or the ANSI code page (GBK), to a byte sink. Lines end with CR LF and are
// indented with one indent text per depth, up to kXmlMaxIndentDepth of them, when the format
// flags ask for it, so the output stays linear in the tree however deep it is. Text and
// attribute values are escaped with "&amp;", "&lt;", "&gt;", "&quot;" and "&#xHH;" for control
// characters (TAB in text is the one written raw), so that every conforming reader reads back
// the same CR, LF and TAB. The walk keeps its own stack, so a tree of any depth is written
// without recursion.
//
// A CXmlOutputBuffer and its sink serve one output run on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cstring.h"

namespace platform {
class File;
}

namespace Qarnel {
namespace Utilities {

class CXmlDocument;
class CXmlElement;

// Format flags of a document.
enum XmlFormatFlag : int {
  XmlFormatIndent = 0x10000,  // one indent text per depth (at most 64) before each node
  XmlFormatRaw = 0x40000,     // no line ends and no indentation
};

// Nodes deeper than this are indented as if at this depth.
inline constexpr unsigned kXmlMaxIndentDepth = 64;

// Output encodings (the document's encoding codes).
enum XmlEncoding : int { kXmlUtf8 = 0, kXmlAnsi = 1, kXmlUtf16LE = 2 };

// Output character classes.
enum XmlOutputClass : std::uint8_t {
  kXmlEscapeText = 0x01,
  kXmlEscapeAttr = 0x02,
  kXmlOutLetter = 0x04,
  kXmlOutDigit = 0x08,
  kXmlOutNameChar = 0x10,
};
// The class table for units below 128; units of 128 and above are 0x14 and never escaped.
extern const std::uint8_t kXmlOutputClasses[128];

// An abstract byte sink.
class xml_writer {
 public:
  virtual ~xml_writer() = default;
  virtual void write(const void* data, std::size_t size) = 0;
};

// Writes to an open file that it does not own; write failures are ignored. Small writes are
// gathered into blocks of kBlock bytes; the rest goes out when the writer is destroyed, so it
// must go before the file is closed.
class xml_writer_file : public xml_writer {
 public:
  static constexpr std::size_t kBlock = 64 * 1024;

  explicit xml_writer_file(platform::File* file) : file_(file) {}
  ~xml_writer_file() override;
  xml_writer_file(const xml_writer_file&) = delete;
  xml_writer_file& operator=(const xml_writer_file&) = delete;
  void write(const void* data, std::size_t size) override;

 private:
  platform::File* file_;
  std::string pending_;
};

// Copies into a fixed buffer (which may be null with capacity 0) and counts every byte
// offered, so that a first run measures and a second fills.
class xml_memory_writer : public xml_writer {
 public:
  xml_memory_writer(void* target, std::size_t capacity)
      : target_(static_cast<char*>(target)), capacity_(capacity) {}
  void write(const void* data, std::size_t size) override;
  std::size_t written() const { return written_; }
  std::size_t size() const { return written_ < capacity_ ? written_ : capacity_; }

 private:
  char* target_;
  std::size_t capacity_;
  std::size_t written_ = 0;
};

// Gathers output characters and hands them to the sink converted, in large blocks.
class CXmlOutputBuffer {
 public:
  static constexpr std::size_t kCapacity = 1706;

  CXmlOutputBuffer(xml_writer* writer, int encoding) : writer_(writer), encoding_(encoding) {}
  // Flushes what is pending.
  ~CXmlOutputBuffer() { Flush(); }
  CXmlOutputBuffer(const CXmlOutputBuffer&) = delete;
  CXmlOutputBuffer& operator=(const CXmlOutputBuffer&) = delete;

  void Flush();
  // Converts `n` characters and hands them to the sink in one write.
  void FlushChars(const wchar_t* chars, std::size_t n);
  // Appends `n` characters, flushing as needed; a long run bypasses the buffer.
  void Write(const wchar_t* chars, std::size_t n);
  void WriteString(const wchar_t* text);
  // Appends one to five characters.
  void WriteChars(wchar_t a) {
    if (position_ + 1 > kCapacity) Flush();
    chars_[position_++] = a;
  }
  void WriteChars(wchar_t a, wchar_t b);
  void WriteChars(wchar_t a, wchar_t b, wchar_t c);
  void WriteChars(wchar_t a, wchar_t b, wchar_t c, wchar_t d);
  void WriteChars(wchar_t a, wchar_t b, wchar_t c, wchar_t d, wchar_t e);
  // Appends '&', the four characters and ';' as one step.
  void WriteEntity(wchar_t a, wchar_t b, wchar_t c, wchar_t d);

  // With a name set, a declaration's encoding attribute is written with that name as its
  // value (a file names the encoding it is written in); null writes the tree's value. With
  // `add_when_missing`, a declaration without an encoding attribute is written with one (for
  // a file that has no byte-order mark to say it).
  void SetDeclaredEncoding(const wchar_t* name, bool add_when_missing = false) {
    declared_encoding_ = name;
    add_missing_encoding_ = add_when_missing;
  }
  const wchar_t* GetDeclaredEncoding() const { return declared_encoding_; }
  bool DeclaresMissingEncoding() const { return add_missing_encoding_; }

 private:
  wchar_t chars_[kCapacity];
  xml_writer* writer_;
  std::size_t position_ = 0;
  int encoding_;
  const wchar_t* declared_encoding_ = nullptr;
  bool add_missing_encoding_ = false;
  std::string bytes_;  // conversion result, reused between flushes
};

// Writes `text` with the characters of `class_bit` (kXmlEscapeText or kXmlEscapeAttr)
// replaced by references.
void WriteEscaped(CXmlOutputBuffer& out, const wchar_t* text, std::uint8_t class_bit);
// Writes the node's attributes in list order: space, name (":anonymous" without one), '=',
// the escaped value in double quotes; a declaration's encoding as the buffer declares it.
// Instructions (kind 5) write theirs the same way, then their value.
void WriteAttributes(CXmlOutputBuffer& out, const CXmlElement* node);
// Writes the node and its subtree.
void WriteXmlNode(CXmlOutputBuffer& out, const CXmlElement* node, const wchar_t* indent, int flags,
                  unsigned depth);
// The pieces of the element layout of WriteXmlNode, for a caller that walks a tree of its own
// and writes it as elements without building a document (the node-tree export). An element is
// WriteXmlIndent, '<', WriteXmlName, one WriteXmlAttribute per attribute, then " />" or '>'
// and WriteXmlLineEnd; after its children, WriteXmlIndent, "</", WriteXmlName, '>' and
// WriteXmlLineEnd.
//
// The indent text `depth` times (at most kXmlMaxIndentDepth) when the flags turn indentation on.
void WriteXmlIndent(CXmlOutputBuffer& out, const wchar_t* indent, std::size_t indent_len, int flags,
                    unsigned depth);
// CR LF unless the flags say XmlFormatRaw.
inline void WriteXmlLineEnd(CXmlOutputBuffer& out, int flags) {
  if ((flags & XmlFormatRaw) == 0) out.WriteChars('\r', '\n');
}
// The name, or ":anonymous" when it is empty.
void WriteXmlName(CXmlOutputBuffer& out, const wchar_t* name);
// One attribute as WriteAttributes writes it: space, name (":anonymous" when empty), '=', the
// value escaped for attribute values in double quotes.
void WriteXmlAttribute(CXmlOutputBuffer& out, const wchar_t* name, const wchar_t* value);

// Writes a byte-order mark (UTF-8 and UTF-16LE), the line <?xml version="1.0"?> and the
// document element of `document`.
void WriteXmlDocument(xml_writer& writer, const wchar_t* indent, CXmlDocument& document, int flags,
                      int encoding);

}  // namespace Utilities
}  // namespace Qarnel
