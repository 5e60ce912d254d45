// The working half of `Archiver`: the object, class and string tables and the byte format.
//
// Byte format (part of the node file format: never change). Little-endian, no padding, fixed
// widths whatever the platform's type widths:
// - Header, 36 bytes: 16 00 00 00, "serialization::archive" (22 bytes), 0E 00 (library
//   version 14), 04 04 04 08 (sizes of int, long, float, double), 01 00 00 00 (byte order).
// - Scalars: char, unsigned char, bool 1 byte; short 2; int, long 4 (long and unsigned long
//   are 32-bit values here); long long, double 8; float 4; uuid 16 raw bytes.
// - Plain wide string: 32-bit count of UTF-16 code units, then the units (2 bytes each).
// - De-duplicated string: 32-bit tag; FFFFFFFF announces a new string followed by a 32-bit
//   count and the bytes (narrow) or UTF-16 units (wide); any other tag is the number of a
//   string of the same kind recorded earlier (each kind numbered from 0).
// - Object record: 32-bit tag; 0 null; FFFFFFFF a new object, followed by its class record and
//   its body; any other k a reference to object number k (numbered from 1 in the order in
//   which records are begun, before the body).
// - Class record: 16-bit tag; FFFF a new class followed by its 16 uuid bytes, or the number of
//   a class recorded earlier (from 0); then the class's schema byte in both cases.
//
// Loading reads exactly the bytes it needs (nothing beyond the last record), allocates no more
// than the bytes actually present, refuses nesting deeper than kMaxObjectNesting, and copies
// no more text out of its string tables than the load text bound beyond the text the file
// holds itself (a string reference costs 4 bytes whatever the length of the text it names).
#pragma once

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "data_access/archive_tables.h"
#include "data_access/archiver.h"
#include "platform/export.h"

namespace Qarnel::DataAccess {

class KXD_API ArchiverImpl {
 public:
  // Object records nested deeper than this (objects written or read inside the body of
  // others) are refused with std::runtime_error instead of exhausting the stack.
  static constexpr unsigned kMaxObjectNesting = 1024;

  // The load text bound a process starts with (see SetLoadTextBound in archiver.h): 256 Mi
  // characters, 1 GiB of text.
  static constexpr std::uint64_t kDefaultLoadTextBound = std::uint64_t{256} << 20;

  ArchiverImpl(std::istream& is, Archiver& owner);
  ArchiverImpl(std::ostream& os, Archiver& owner);
  ArchiverImpl(const ArchiverImpl&) = delete;
  ~ArchiverImpl();

  bool IsLoading() const { return m_Mode == 1; }

  Object* ReadObject(const ClassMetaInfo* expected);
  // See Archiver::ReadOwnedObject.
  Object* ReadOwnedObject(const ClassMetaInfo* expected);
  // See ReadChildNode in archiver.h.
  Node* ReadChildNode();
  void WriteObject(const Object* obj);

  std::wstring ReadString();
  bool ReadString(std::wstring& s);
  void WriteString(const std::wstring& s);

  void Read(void* p, unsigned int n);
  void Write(const void* p, unsigned int n);

  ArchiverImpl& operator<<(const std::string& s);
  ArchiverImpl& operator<<(const std::wstring& s);
  ArchiverImpl& operator>>(std::string& s);
  ArchiverImpl& operator>>(std::wstring& s);

  ArchiverImpl& operator<<(char v);
  ArchiverImpl& operator<<(unsigned char v);
  ArchiverImpl& operator<<(short v);
  ArchiverImpl& operator<<(unsigned short v);
  ArchiverImpl& operator<<(int v);
  ArchiverImpl& operator<<(unsigned int v);
  ArchiverImpl& operator<<(long v);
  ArchiverImpl& operator<<(unsigned long v);
  ArchiverImpl& operator<<(float v);
  ArchiverImpl& operator<<(double v);
  ArchiverImpl& operator<<(long long v);
  ArchiverImpl& operator<<(bool v);
  ArchiverImpl& operator<<(const boost::uuids::uuid& v);
  ArchiverImpl& operator>>(char& v);
  ArchiverImpl& operator>>(unsigned char& v);
  ArchiverImpl& operator>>(short& v);
  ArchiverImpl& operator>>(unsigned short& v);
  ArchiverImpl& operator>>(int& v);
  ArchiverImpl& operator>>(unsigned int& v);
  ArchiverImpl& operator>>(long& v);
  ArchiverImpl& operator>>(unsigned long& v);
  ArchiverImpl& operator>>(float& v);
  ArchiverImpl& operator>>(double& v);
  ArchiverImpl& operator>>(long long& v);
  ArchiverImpl& operator>>(bool& v);
  ArchiverImpl& operator>>(boost::uuids::uuid& v);

  template <typename T>
  ArchiverImpl& operator<<(const T*) = delete;

 protected:
  friend class Archiver;
  // Node's load reads its attributes by string number and copies each text it keeps once.
  friend class Node;
  friend void ReadAhead(Archiver& ar);

  void WriteClassMetaInfo(const ClassMetaInfo* c);
  ClassMetaInfo* ReadClassMetaInfo(const ClassMetaInfo* expected, unsigned char* schema);
  void InitLoadContext(std::istream& is);
  void InitStoreContext(std::ostream& os);
  unsigned int FindObjectIndex(const Object* obj, bool& isNew);
  unsigned short FindClassMetaIndex(const ClassMetaInfo* c, bool& isNew);
  boost::archive::binary_iarchive& GetLoadArchvier() const { return *m_LoadArchive; }
  boost::archive::binary_oarchive& GetStoreArchvier() const { return *m_StoreArchive; }

 private:
  void operator=(const ArchiverImpl&) {}

  unsigned int FindStringIndex(const std::string& s, bool& isNew);
  unsigned int FindStringIndex(const std::wstring& s, bool& isNew);

  void ReadHeader(std::streambuf& sb);
  void ReadBytes(void* p, std::size_t n) {
    if (n <= static_cast<std::size_t>(m_InEnd - m_InNext)) {
      std::memcpy(p, m_InNext, n);
      m_InNext += n;
      return;
    }
    ReadBytesSlow(p, n);
  }
  void ReadBytesSlow(void* p, std::size_t n);
  // Lets the archiver take bytes from the stream in blocks (a node file or copyNode's buffer:
  // nothing reads the stream after the archive, so reading ahead harms nobody).
  void ReadAhead();
  // Reads one de-duplicated wide string (recording a new one) and returns its number, copying
  // nothing out; WideAt views the recorded text while the archiver lives.
  std::uint32_t ReadWideNumber();
  std::wstring_view WideAt(std::uint32_t number) const { return m_WStrings.at(number); }
  // Counts `units` characters about to be copied out of the string tables; throws past the
  // bound.
  void ChargeText(std::uint64_t units);
  // Inside an object record the bytes gather in m_Pending and reach the stream in large
  // blocks; the outermost WriteObject hands them over before it returns.
  void WriteBytes(const void* p, std::size_t n) {
    if (m_Depth != 0 && n <= sizeof m_Pending - m_PendingSize) {
      std::memcpy(m_Pending + m_PendingSize, p, n);
      m_PendingSize += n;
      return;
    }
    WriteBytesSlow(p, n);
  }
  void WriteBytesSlow(const void* p, std::size_t n);
  void FlushPending();
  void WriteObjectRecord(const Object* obj);
  std::uint32_t ReadU32() {
    unsigned char b[4];
    ReadBytes(b, 4);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  }
  void WriteU32(std::uint32_t v);
  // Reads `units` UTF-16 code units into `out` (replacing it), in bounded chunks.
  void ReadUtf16(std::wstring& out, std::uint32_t units);
  // Reads `count` bytes into `out` (replacing it), in bounded chunks.
  void ReadNarrow(std::string& out, std::uint32_t count);
  // Writes the optional tag, the unit count and the units of `s`.
  void WriteUtf16(const std::wstring& s, bool withNewTag);
  // How a record is read: as a reference (ReadObject), for an owner (ReadOwnedObject), or as
  // an entry of a node's child list (ReadChildNode).
  enum class ReadAs { kReference, kOwned, kChild };
  // What a read answers: the object for the caller, and the new node for a child list.
  struct Record {
    Object* object = nullptr;
    Node* node = nullptr;
  };
  Record ReadObjectOutermost(ReadAs as, const ClassMetaInfo* expected);
  Record ReadObjectRecord(ReadAs as, const ClassMetaInfo* expected);
  void FreeObjectsFrom(std::size_t first);

  Archiver* m_Owner;
  std::int32_t m_Mode;
  std::shared_ptr<boost::archive::binary_iarchive> m_LoadArchive;
  std::shared_ptr<boost::archive::binary_oarchive> m_StoreArchive;
  ObjectIndex m_ObjectIndexes;  // hash table; null is number 0 from the start
  std::unordered_map<const ClassMetaInfo*, std::uint16_t> m_ClassIndexes;
  std::vector<Object*> m_Objects;
  std::vector<ClassMetaInfo*> m_Classes;
  std::unordered_map<std::string, std::uint32_t> m_StringIndexes;
  WideStringIndex m_WStringIndexes;  // hash table by content
  std::vector<std::string> m_Strings;
  WidePool m_WStrings;  // the texts, numbered in order

  // Loading: what the archiver keeps of each object it read, by object number, from the
  // moment it made it (who owns it, whether it is a node), so that it never looks at an object
  // again once it has handed it over: its owner may delete it while the load goes on. An object
  // belongs to the first owner it is handed to, and a failed load frees only what nobody owns.
  enum Holder : std::uint8_t {
    kReading,   // its body is being read: nobody owns it yet
    kCaller,    // returned by ReadObject or ReadOwnedObject: the caller's (a host object's, or
                // the loader's)
    kParent,    // a node placed in a node's child list: its parent's
    kArchiver,  // an object of another class in a child list: freed with the archiver
  };
  struct Entry {
    Holder holder;
    bool node;
  };
  std::vector<Entry> m_Entries;
  unsigned m_Depth = 0;               // object records currently nested
  std::streambuf* m_In = nullptr;     // loading: the stream's buffer
  std::unique_ptr<char[]> m_InBlock;  // loading with read-ahead: bytes taken, not yet read
  const char* m_InNext = kNoBytes;    // never null, so that copying 0 bytes is well defined
  const char* m_InEnd = kNoBytes;
  static constexpr char kNoBytes[1] = {};
  // Loading: characters copied out of the string tables, and characters of new texts read
  // into a table without a copy out (a new text read as a string is its own first copy,
  // charged nothing).
  std::uint64_t m_TextCopied = 0;
  std::uint64_t m_TextRead = 0;
  std::uint64_t m_TextBound = 0;  // loading: the load text bound when the load began
  bool m_TextBounded = true;      // loading: whether m_TextBound applies
  std::wstring m_Scratch;         // loading: a new text on its way into the table
  std::string m_Buffer;           // storing: bytes of one string record
  std::size_t m_PendingSize = 0;  // storing: bytes gathered in m_Pending
  char m_Pending[1 << 16];
};

}  // namespace Qarnel::DataAccess
