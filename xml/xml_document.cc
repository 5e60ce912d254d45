#include "xml/xml_document.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/unicode.h"
#include "utilities/windows_helpers.h"
#include "xml/xml_element.h"
#include "xml/xml_fast_parser.h"
#include "xml/xml_parser.h"
#include "xml/xml_string_pool.h"
#include "xml/xml_writer.h"

namespace Qarnel {
namespace Utilities {
namespace {

// Frees a malloc'd buffer when it goes out of scope, unless released.
struct FreeOnExit {
  void* p;
  ~FreeOnExit() { std::free(p); }
};

// The wide text of a load: fresh memory, huge pages when it is large, since it is written
// once from start to end and its page faults would otherwise be a good part of the load.
platform::FreshBuffer AllocateWide(std::size_t count) {
  const std::size_t bytes = count * sizeof(wchar_t);
  if (bytes / sizeof(wchar_t) != count) return platform::FreshBuffer();
  return platform::FreshBuffer(bytes, false);
}

}  // namespace

CXmlDocument::CXmlDocument() {
  m_pRoot = new CXmlElement();
  Reset();
  m_pRoot->m_nType = kXmlKindDocument;
}

CXmlDocument::~CXmlDocument() {
  // The nodes live in the pool: the tree goes first, item by item only when the tree holds
  // items made elsewhere (which may need their destructors or the heap).
  if (m_pPool && !m_pPool->HasForeignItems()) m_pRoot->DropTree();
  delete m_pRoot;
  delete m_pPool;
}

void CXmlDocument::Reset() { ResetFor(0); }

void CXmlDocument::ResetFor(std::size_t tree_bytes) {
  if (m_pPool && !m_pPool->HasForeignItems()) {
    m_pRoot->DropTree();
  } else {
    m_pRoot->Clear();
  }
  delete m_pPool;
  m_pPool = nullptr;
  m_pPool = new CXmlStringPool(tree_bytes);
  m_pPool->WatchDocumentElement(&m_pDocumentElement);
  m_pRoot->m_pPool = m_pPool;
  m_pDocumentElement = nullptr;
  m_pRoot->SetName(L"Document");
}

int CXmlDocument::LoadFile(const wchar_t* path, int mode) {
  platform::File file;
  if (!file.OpenForRead(path == nullptr ? L"" : path)) {
    m_strError = GetLastErrorText();
    return 0;
  }
  int encoding;
  if (mode == 0) {
    encoding = kXmlAnsi;
  } else if (mode == 2) {
    encoding = kXmlUtf8;
  } else {
    return 0;
  }
  file.Seek(0);  // a failure here is ignored
  std::uint64_t size = 0;
  // The size must leave room for the two terminating zero bytes in 32 bits.
  if (!file.Size(&size) || size > 0xFFFFFFFDu) {
    m_strError = L"无法读取XML文件大小。";
    return 0;
  }
  platform::FreshBuffer buffer(static_cast<std::size_t>(size) + 2, false);
  if (buffer.data() == nullptr) return 0;
  std::size_t done = 0;
  file.Read(buffer.data(), static_cast<std::size_t>(size), &done);
  // Bytes not read and the two after the text are zeros.
  std::memset(static_cast<char*>(buffer.data()) + done, 0,
              static_cast<std::size_t>(size) + 2 - done);
  return LoadBytes(
             static_cast<char*>(buffer.data()), static_cast<std::size_t>(size),
             kXmlParseFileOptions, encoding, true, true,
             [](void* b) { static_cast<platform::FreshBuffer*>(b)->Free(); }, &buffer)
             ? 1
             : 0;
}

int CXmlDocument::LoadXml(const wchar_t* text) {
  // The text and its terminator as the UTF-16LE bytes that the encoding guess looks at.
  std::string bytes;
  platform::AppendUtf16LE(bytes, text == nullptr ? L"" : text);
  bytes.push_back(0);
  bytes.push_back(0);
  // The bytes are this call's own copy, so the parse may write into them. They are the
  // host's own characters: a first U+FFFE is a character, not a big-endian mark.
  return LoadBytes(
             bytes.data(), bytes.size(), kXmlParseStringOptions, kXmlUtf16LE, true, true,
             [](void*) {}, nullptr, false)
             ? 1
             : 0;
}

bool CXmlDocument::LoadBuffer(void* buffer, std::size_t size, unsigned options, int encoding,
                              bool in_place, bool owns) {
  FreeOnExit owned{owns ? buffer : nullptr};
  return LoadBytes(
      static_cast<char*>(buffer), size, options, encoding, in_place || owns, owns,
      [](void* o) {
        FreeOnExit* f = static_cast<FreeOnExit*>(o);
        std::free(f->p);
        f->p = nullptr;
      },
      &owned);
}

namespace {

// Where the last character of [text, text + n) starts and what it is, for well-formed text;
// false when its units are malformed (the slow road decides then).
bool LastCharacter(const char* text, std::size_t n, std::size_t* start, char32_t* c) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
  std::size_t j = n - 1;
  while (j > 0 && n - j < 4 && (b[j] & 0xC0) == 0x80) --j;
  const unsigned lead = b[j];
  const std::size_t need = lead < 0x80                    ? 1
                           : lead >= 0xC2 && lead <= 0xDF ? 2
                           : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                          : 0;
  if (need != n - j) return false;
  wchar_t decoded[4];
  if (platform::DecodeUtf8(std::string_view(text + j, need), decoded) != 1) return false;
  *start = j;
  *c = static_cast<char32_t>(decoded[0]);
  return true;
}

bool LastCharacter(const char16_t* text, std::size_t n, std::size_t* start, char32_t* c) {
  const unsigned last = text[n - 1];
  if (n >= 2 && last >= 0xDC00 && last <= 0xDFFF && text[n - 2] >= 0xD800 &&
      text[n - 2] <= 0xDBFF) {
    *start = n - 2;
    *c = 0x10000 + ((static_cast<char32_t>(text[n - 2]) - 0xD800) << 10) + (last - 0xDC00);
  } else {
    *start = n - 1;
    *c = last;
  }
  return true;
}

// The fast road over the n units at `text`: the last character gives way to the zero that
// ends the text, in place when `writable` (and put back afterwards), else in a copy.
template <class Unit>
XmlFastResult ParseFast(Unit* text, std::size_t n, bool writable, CXmlDocument* document,
                        unsigned options) {
  std::size_t last;
  char32_t end_char;
  if (n == 0 || !LastCharacter(text, n, &last, &end_char)) return XmlFastResult::kFallback;
  if (writable) {
    const Unit kept = text[last];
    text[last] = 0;
    const XmlFastResult r = ParseXmlFast<Unit>(text, text + last, end_char, document, options);
    text[last] = kept;
    return r;
  }
  platform::FreshBuffer copy((last + 1) * sizeof(Unit), false);
  if (copy.data() == nullptr) return XmlFastResult::kFallback;
  Unit* units = static_cast<Unit*>(copy.data());
  std::memcpy(units, text, last * sizeof(Unit));
  units[last] = 0;
  return ParseXmlFast<Unit>(units, units + last, end_char, document, options);
}

}  // namespace

bool CXmlDocument::LoadBytes(char* buffer, std::size_t size, unsigned options, int encoding,
                             bool writable, bool disposable, void (*release)(void*), void* input,
                             bool big_endian_mark) {
  // A small tree takes about six times the bytes of its 8-bit text (nodes, attributes,
  // lists, 4-byte characters), and four times those of UTF-16: the first page holds a little
  // more than that, so that a small document has one page.
  const std::size_t tree_bytes =
      size > SIZE_MAX / 8 ? SIZE_MAX : (size >= 2 && buffer[1] == 0 ? 5 * size : 7 * size);
  ResetFor(tree_bytes);
  if (size < 4) return false;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(buffer);
  // FE FF is UTF-16 big-endian: read the same way as little-endian, bytes swapped.
  bool big_endian = false;
  if (b[0] == 0xFF && b[1] == 0xFE) {
    encoding = kXmlUtf16LE;
  } else if (big_endian_mark && b[0] == 0xFE && b[1] == 0xFF) {
    encoding = kXmlUtf16LE;
    big_endian = true;
  } else if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    encoding = kXmlUtf8;
  } else if (b[0] == 0x3C && b[1] == 0x00) {
    encoding = kXmlUtf16LE;
  }

  // The fast road straight from the bytes; anything it leaves, the slow road below parses
  // again from the start.
  if (XmlFastParseSupports(options) && encoding != kXmlAnsi) {
    XmlFastResult fast = XmlFastResult::kFallback;
    if (encoding == kXmlUtf8) {
      // 8-bit text ends at its first zero byte. The fast road stops at any zero before its
      // end and leaves the text to the slow road, so only a zero last byte needs the search.
      const std::size_t n = buffer[size - 1] != 0 ? size : strnlen(buffer, size);
      fast = ParseFast(buffer, n, writable, this, options);
    } else {
      const std::size_t units = size / 2;
      platform::FreshBuffer swapped;
      char16_t* text = reinterpret_cast<char16_t*>(buffer);
      bool text_writable = writable;
      if (big_endian || reinterpret_cast<std::uintptr_t>(buffer) % alignof(char16_t) != 0) {
        // Units in host order: swapped in place when nobody reads the bytes afterwards, else
        // in a copy.
        if (!disposable || reinterpret_cast<std::uintptr_t>(buffer) % alignof(char16_t) != 0) {
          swapped = platform::FreshBuffer(units * 2 + 2, false);
          if (swapped.data() != nullptr) std::memcpy(swapped.data(), buffer, units * 2);
          text = static_cast<char16_t*>(swapped.data());
          text_writable = true;
        }
        if (text != nullptr && big_endian) {
          for (std::size_t i = 0; i < units; ++i) {
            text[i] = static_cast<char16_t>((text[i] >> 8) | (text[i] << 8));
          }
          if (text == reinterpret_cast<char16_t*>(buffer)) big_endian = false;  // now in order
        }
      }
      if (text != nullptr) fast = ParseFast(text, units, text_writable, this, options);
    }
    if (fast == XmlFastResult::kDone) {
      CXmlElements* top = m_pRoot->GetChildElements(0);
      if (top && top->GetCount() > 0) m_pDocumentElement = top->GetAt(0);
      release(input);
      return true;
    }
    ResetFor(tree_bytes);
  }

  // wchar_t holds code points here, so every encoding is decoded once into a wide buffer
  // (UTF-16 surrogate pairs become one character); the parser works in place on that.
  std::size_t length = 0;
  platform::FreshBuffer wide;
  wchar_t* text = nullptr;
  const char* bytes = buffer;
  if (encoding == kXmlUtf16LE) {
    const std::size_t units = size / 2;
    wide = AllocateWide(units + 1);
    text = static_cast<wchar_t*>(wide.data());
    if (text == nullptr) return false;
    length = big_endian ? platform::DecodeUtf16BE(bytes, units, text)
                        : platform::DecodeUtf16LE(bytes, units, text);
  } else {
    // 8-bit text ends at its first zero byte.
    const std::size_t n = strnlen(bytes, size);
    wide = AllocateWide(n + 1);
    text = static_cast<wchar_t*>(wide.data());
    if (text == nullptr) return false;
    if (encoding == kXmlUtf8) {
      length = platform::DecodeUtf8(std::string_view(bytes, n), text);
    } else if (n > 0) {
      int got = platform::MultiByteToWideChar(platform::CP_ACP, bytes, static_cast<int>(n), text,
                                              static_cast<int>(n));
      length = got > 0 ? static_cast<std::size_t>(got) : 0;
    }
  }
  // The parser copies every string into the pool: the file's bytes can go now.
  release(input);
  const bool ok = ParseXmlBuffer(text, length, this, options, true);
  CXmlElements* top = m_pRoot->GetChildElements(0);
  if (top && top->GetCount() > 0) m_pDocumentElement = top->GetAt(0);
  return ok;
}

CXmlElement* CXmlDocument::GetDocumentElement() {
  if (m_pDocumentElement) return m_pDocumentElement;
  CXmlElements* top = m_pRoot->GetChildElements(1);
  for (unsigned i = 0; i < top->GetCount(); ++i) {
    CXmlElement* child = top->GetAt(i);
    if (child->GetType() == kXmlKindElement) return child;
  }
  CXmlElement* element = top->AddNew();
  m_pDocumentElement = element;
  element->SetName(L"Document");
  return element;
}

int CXmlDocument::GetXml(CString& text) { return GetDocumentElement()->GetXmlString(text); }

int CXmlDocument::SaveFile(const wchar_t* path, int type) {
  // An unknown type is a failed save: like every other, it leaves the file as it was.
  if (type != kSaveUtf16LE && type != kSaveUtf8 && type != kSaveAnsi) return 0;
  // The file is replaced only when the whole document is written (see platform::SavingFile).
  platform::SavingFile saved;
  if (!saved.Open(path == nullptr ? L"" : path)) return 0;
  platform::File& file = saved.Output();
  static const unsigned char kUtf16Mark[] = {0xFF, 0xFE};
  static const unsigned char kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
  int encoding;
  const wchar_t* declared;  // what a declaration's encoding attribute says in the file
  if (type == kSaveUtf16LE) {
    file.Write(kUtf16Mark, sizeof kUtf16Mark);
    encoding = kXmlUtf16LE;
    declared = L"UTF-16";
  } else if (type == kSaveUtf8) {
    file.Write(kUtf8Mark, sizeof kUtf8Mark);
    encoding = kXmlUtf8;
    declared = L"UTF-8";
  } else {
    encoding = kXmlAnsi;
    declared = L"GBK";
  }
  {
    xml_writer_file sink(&file);
    CXmlOutputBuffer out(&sink, encoding);
    // Only a GBK file has no mark to tell its encoding: its declaration must say it.
    out.SetDeclaredEncoding(declared, encoding == kXmlAnsi);
    WriteXmlNode(out, m_pRoot, L"\t", m_nFormat, 0);
    out.Flush();
  }
  // A failed write is, as ever, not reported; it keeps the previous file unless the file had
  // to be written in place.
  saved.Commit();
  return 1;
}

}  // namespace Utilities
}  // namespace Qarnel
