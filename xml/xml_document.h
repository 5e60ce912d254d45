// An XML document in memory: its string pool, its root node (kind 1, named "Document"), the
// cached document element, the text of the last failure and the format flags. It loads from
// files, wide strings and byte buffers, guessing the encoding from the first bytes (FF FE or
// "<" 00: UTF-16LE; FE FF: UTF-16BE, but for a wide string, whose first U+FFFE is a character;
// EF BB BF: UTF-8; anything else: the caller's fallback),
// and saves to files in UTF-16LE, UTF-8 or the ANSI code page (GBK). A saved declaration that
// has an encoding attribute names the encoding actually written ("UTF-16", "UTF-8", "GBK"),
// and one without gets encoding="GBK" in a GBK file (which has no mark to say it); the tree
// keeps what it held.
//
// Loads answer 1 or 0 and leave an error text for a file that cannot be opened (the system's
// text), a size that cannot be read ("无法读取XML文件大小。") and a parse error; nothing clears
// the error text. Every load that reaches LoadBuffer resets the document first.
//
// With the file and string options, UTF-8 and UTF-16 text is parsed straight from its bytes
// (xml_fast_parser.h); anything that road does not take, errors included, is decoded and
// parsed by ParseXml, which gives the same trees, statuses and positions. The memory of a
// document (and of a load's buffers) is kept by the thread for its next one when the document
// goes (platform/memory.h: large mappings marked free for the system to take).
//
// A document is used by one thread at a time.
#pragma once

#include <cstddef>

#include "platform/cstring.h"

namespace Qarnel {
namespace Utilities {

class CXmlElement;
class CXmlStringPool;
template <class Unit>
class CXmlFastParser;

class CXmlDocument {
 public:
  // Save types of SaveFile.
  static constexpr int kSaveUtf16LE = 0;  // FF FE, then UTF-16LE
  static constexpr int kSaveUtf8 = 2;     // EF BB BF, then UTF-8
  static constexpr int kSaveAnsi = 3;     // no mark, the ANSI code page

  // An empty document: a root named "Document", indentation on.
  CXmlDocument();
  // Frees the pool and the whole tree.
  ~CXmlDocument();
  CXmlDocument(const CXmlDocument&) = delete;
  CXmlDocument& operator=(const CXmlDocument&) = delete;

  // Reads and parses a file. `mode` 0 falls back to the ANSI code page and 2 to UTF-8 for a
  // file without a byte-order mark; any other mode fails. Returns 1 on success.
  int LoadFile(const wchar_t* path, int mode);
  // Parses a wide string (the caller's text is not changed). Returns 1 on success.
  int LoadXml(const wchar_t* text);
  // The load that both end in: `size` bytes, parse options, fallback encoding code
  // (0 UTF-8, 1 ANSI, 2 UTF-16LE); `owns` hands the malloc'd buffer to the document, which
  // frees it on every path. `in_place` lets the load write into the buffer while it runs (it
  // puts back what it wrote); an owned buffer may also be changed for good.
  bool LoadBuffer(void* buffer, std::size_t size, unsigned options, int encoding, bool in_place,
                  bool owns);
  // Writes the whole document: type 0 UTF-16LE, 2 UTF-8, 3 ANSI. Returns 1 for those types
  // (write failures are not reported), 0 for another type (the file is left empty) or when
  // the file cannot be opened.
  int SaveFile(const wchar_t* path, int type);
  // The document element and its subtree as text; returns 1.
  int GetXml(CString& text);
  // The document element: after a load the root's first child of any kind; otherwise the
  // first kind-2 child, or a new kind-2 child named "Document". Never null.
  CXmlElement* GetDocumentElement();
  // Empties the document: new pool, empty root, no document element. Error text and format
  // flags stay.
  void Reset();

  int GetIndent() const { return m_nFormat & 0x10000; }
  void SetIndent(int on) { m_nFormat = on ? (m_nFormat | 0x10000) : (m_nFormat & ~0x10000); }
  const wchar_t* GetErrorText() const { return m_strError.GetString(); }
  CXmlElement* GetRootElement() const { return m_pRoot; }
  CXmlStringPool* GetStringPool() const { return m_pPool; }

 private:
  friend bool ParseXmlBuffer(wchar_t*, std::size_t, CXmlDocument*, unsigned, bool);
  template <class Unit>
  friend class CXmlFastParser;

  // Reset with a first page of the pool for a tree of about `tree_bytes`.
  void ResetFor(std::size_t tree_bytes);
  // The load of `size` bytes at `buffer`: `writable` lets it write into them and put them
  // back, `disposable` lets it change them for good; `release(input)` gives the bytes back as
  // soon as they are no longer needed. `big_endian_mark` lets FE FF mean UTF-16BE (bytes from
  // outside; not for the host's own wide text).
  bool LoadBytes(char* buffer, std::size_t size, unsigned options, int encoding, bool writable,
                 bool disposable, void (*release)(void*), void* input, bool big_endian_mark = true);

  CXmlStringPool* m_pPool = nullptr;
  CXmlElement* m_pRoot = nullptr;
  CXmlElement* m_pDocumentElement = nullptr;
  CString m_strError;
  int m_nFormat = 0x10000;
};

}  // namespace Utilities
}  // namespace Qarnel
