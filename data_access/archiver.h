// The typed binary stream through which archivable objects write and read themselves.
//
// An `Archiver` built on an output stream stores (it writes the 36-byte archive header at
// once); one built on an input stream loads (it reads and checks the header at once). Objects
// are written once: the first reference writes the class record and the body, later ones the
// object's number, a null reference 0. Class records and de-duplicated strings are likewise
// recorded once per archive. The byte format is described in archiver_impl.h.
//
// The caller's stream must outlive the archiver. Objects created by a load belong to the
// caller that read them (see ReadOwnedObject and ReadObject), or to the parent whose child list
// names them; the archiver keeps only what nobody took. An archiver and its stream belong to
// one thread.
#pragma once

#include <boost/uuid/uuid.hpp>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "data_access/object.h"
#include "platform/export.h"

namespace Qarnel::DataAccess {

class ArchiverImpl;
class Node;

class KXD_API Archiver {
 public:
  // A loading archiver. Throws boost::archive::archive_exception for a bad or short header.
  explicit Archiver(std::istream& is);
  // A storing archiver. Throws boost::archive::archive_exception when the header cannot be
  // written.
  explicit Archiver(std::ostream& os);
  Archiver(const Archiver&) = delete;
  ~Archiver();

  // Returns true when built on an input stream.
  bool IsLoading() const;

  // Reading objects: which call to use.
  // - ReadOwnedObject, for a member that owns what it reads (a std::unique_ptr, or a pointer
  //   its destructor deletes): a host class's parts, the root of a load. Only a new object may
  //   stand there, so that no file, however damaged, gives one object two owners.
  // - ReadObject, for a reference that does not own its object (a link to an object that
  //   another member owns, written after it). The caller never deletes what a back-reference
  //   returns.
  // Both throw std::exception or boost::archive::archive_exception on bad input; a record
  // nested deeper than ArchiverImpl::kMaxObjectNesting is refused. When the outermost read
  // fails, it deletes exactly the objects it created that nobody owns yet (with what they own:
  // their children and what host objects among them had read), and nothing that was handed
  // over. An object that nobody took (one of another class than Node in a node's child list)
  // is the archiver's and is deleted with it; a later ReadObject that refers to it answers
  // null.

  // Reads one object record and returns the object, a back-reference, or null for a null
  // reference or a class the registry does not know. `expected` is not consulted. A new object
  // belongs to the caller (a host object that reads it in its Serialize may keep it, or delete
  // it); a back-reference stays with whoever holds the object already.
  Object* ReadObject(const ClassMetaInfo* expected);

  // Reads one object record for a caller that will own the object: returns a new object, now
  // the caller's, or null for a null reference or a class the registry does not know. When
  // `expected` is not null, the object's class record is `expected` or derives from it (checked
  // before the object is made). Throws std::runtime_error, failing the load, for a
  // back-reference ("... refers back to an object read before: it has its owner") and for an
  // object of another class ("... object of another class than expected").
  Object* ReadOwnedObject(const ClassMetaInfo* expected);

  // Writes one object record: null, a back-reference, or the class record and the body.
  void WriteObject(const Object* obj);

  // Plain wide strings: a 32-bit count of UTF-16 units and the units, without de-duplication.
  std::wstring ReadString();
  bool ReadString(std::wstring& s);
  void WriteString(const std::wstring& s);

  // Raw blocks of exactly `n` bytes.
  void Read(void* p, unsigned int n);
  void Write(const void* p, unsigned int n);

  // De-duplicated strings: each distinct text is written once per archive, then by number.
  // Reading copies the text out; a load whose copies would pass the load text bound (see
  // SetLoadTextBound) throws std::runtime_error.
  Archiver& operator<<(const std::string& s);
  Archiver& operator<<(const std::wstring& s);
  Archiver& operator>>(std::string& s);
  Archiver& operator>>(std::wstring& s);

  // Scalars, little-endian; long and unsigned long take 4 bytes (a value that does not fit in
  // 32 bits is refused with std::out_of_range).
  Archiver& operator<<(char v);
  Archiver& operator<<(unsigned char v);
  Archiver& operator<<(short v);
  Archiver& operator<<(unsigned short v);
  Archiver& operator<<(int v);
  Archiver& operator<<(unsigned int v);
  Archiver& operator<<(long v);
  Archiver& operator<<(unsigned long v);
  Archiver& operator<<(float v);
  Archiver& operator<<(double v);
  Archiver& operator<<(long long v);
  Archiver& operator<<(bool v);
  Archiver& operator<<(const boost::uuids::uuid& v);
  Archiver& operator>>(char& v);
  Archiver& operator>>(unsigned char& v);
  Archiver& operator>>(short& v);
  Archiver& operator>>(unsigned short& v);
  Archiver& operator>>(int& v);
  Archiver& operator>>(unsigned int& v);
  Archiver& operator>>(long& v);
  Archiver& operator>>(unsigned long& v);
  Archiver& operator>>(float& v);
  Archiver& operator>>(double& v);
  Archiver& operator>>(long long& v);
  Archiver& operator>>(bool& v);
  Archiver& operator>>(boost::uuids::uuid& v);

  // A pointer would silently convert to bool: objects go through WriteObject, texts through
  // std::string or std::wstring.
  template <typename T>
  Archiver& operator<<(const T*) = delete;

 protected:
  void WriteClassMetaInfo(const ClassMetaInfo* c);
  ClassMetaInfo* ReadClassMetaInfo(const ClassMetaInfo* expected, unsigned char* schema);

 private:
  void operator=(const Archiver&) {}

  friend Node* ReadChildNode(Archiver& ar);

  // Library-internal: lets a loading archiver take its stream's bytes in blocks, for a stream
  // that nothing reads after the archive (a node file, copyNode's buffer). Without it the
  // archiver reads exactly the bytes of the records it reads.
  void ReadAhead(Archiver& ar);
  friend void ReadAhead(Archiver& ar);
  friend class Node;

  ArchiverImpl* m_Impl;
};

// The load text bound: the characters that one load (a node file, any loading Archiver but
// copyNode's) may copy out of its string tables into the strings it hands out, beyond the
// characters of the texts that the file itself holds. A text that many nodes share is stored
// once and named by 4-byte references, so a small file could otherwise ask for any amount of
// memory; a load that would copy more throws std::runtime_error, whose text names the bound
// and this setter. Honest files stay far below the default (256 Mi characters, 1 GiB of text);
// a host whose trees share more text raises it. Process-wide; each load reads it when its
// Archiver is built, so set it before loads begin on other threads.
KXD_API void SetLoadTextBound(std::uint64_t characters);
// Returns the load text bound (ArchiverImpl::kDefaultLoadTextBound until a host sets one).
KXD_API std::uint64_t GetLoadTextBound();

// Library-internal: reads one object record in a node's child list and returns a new node,
// which the caller must place in its child list (it is the parent's from now on), or null.
// A back-reference returns null: the object already has its place and is not placed twice.
// Throws std::runtime_error when it refers back to a node whose body is still being read (the
// tree would become a cycle). An object of another class read here belongs to the archiver,
// which deletes it when it ends.
Node* ReadChildNode(Archiver& ar);

// Library-internal: lets a loading archiver take its stream's bytes in blocks, for a stream
// that nothing reads after the archive (a node file, copyNode's buffer). Without it the
// archiver reads exactly the bytes of the records it reads.
void ReadAhead(Archiver& ar);

}  // namespace Qarnel::DataAccess
