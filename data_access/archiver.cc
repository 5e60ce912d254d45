/*
 * Turns a graph of objects into a byte stream and back, writing an object, class or text in full
 * once and as a number after that. Reader and writer number things in the order they first meet
 * them and the numbers of new things are not stored, so both sides must make the same calls in the
 * same order. The header comes first; each object record then calls the object's Serialize, which
 * comes back here for its fields and nested objects. While loading, one entry per object says who
 * holds it, which decides what a later reference may return and what is deleted after a failure or
 * at the end.
 */
#include "data_access/archiver.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "data_access/archiver_impl.h"
#include "data_access/node.h"
#include "platform/unicode.h"

namespace Qarnel::DataAccess {
namespace {

using boost::archive::archive_exception;

// The highest value of each width marks something new that follows in full. The number tables for
// objects and classes refuse to hand that value out, since a reader would take such a reference
// for a new record.
constexpr std::uint32_t kNewObject = 0xFFFFFFFFu;
constexpr std::uint16_t kNewClass = 0xFFFF;
constexpr std::uint32_t kNewString = 0xFFFFFFFFu;
constexpr char kStringBeyond[] = "ArchiverImpl::operator >> (std::string& str) beyond vector size";

// Part of the archive format: never change.
constexpr unsigned char kHeader[36] = {0x16, 0x00, 0x00, 0x00, 's',  'e',  'r',  'i',  'a',
                                       'l',  'i',  'z',  'a',  't',  'i',  'o',  'n',  ':',
                                       ':',  'a',  'r',  'c',  'h',  'i',  'v',  'e',  0x0e,
                                       0x00, 0x04, 0x04, 0x04, 0x08, 0x01, 0x00, 0x00, 0x00};
constexpr std::string_view kSignature = "serialization::archive";
// Highest version byte accepted when loading: 0 to 14 pass, 15 and above are refused.
constexpr unsigned kLibraryVersion = 14;

// Chunk of a string read at a time, so that a count larger than the stream costs no more
// memory than the bytes that are really there.
constexpr std::size_t kChunkBytes = 16384;

// Bytes taken from the stream at a time when reading ahead.
constexpr std::size_t kReadBlock = 1 << 16;

// Stores the lowest byte first whatever the machine's own byte order: 0x1234 as 16 bits becomes 34
// 12.
template <typename U>
inline void PutLE(unsigned char* p, U v) {
  for (std::size_t i = 0; i < sizeof(U); ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

template <typename U>
inline U GetLE(const unsigned char* p) {
  // The inner cast widens the byte to U before the shift. Without it a 64-bit value would shift an
  // int by up to 56 bits, which is undefined.
  U v = 0;
  for (std::size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
  return v;
}

[[noreturn]] void ThrowOwn(const char* text) { throw std::runtime_error(text); }

// Keeps the nesting depth of object records for one record.
class DepthGuard {
 public:
  // Throws before counting. The destructor does not run for a guard whose constructor threw, so
  // the depth stays balanced; code here also relies on a depth of 0 to recognise the outermost
  // record.
  DepthGuard(unsigned& depth, const char* tooDeep) : depth_(depth) {
    if (depth_ >= ArchiverImpl::kMaxObjectNesting) ThrowOwn(tooDeep);
    ++depth_;
  }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  unsigned& depth_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// ArchiverImpl: construction and header

ArchiverImpl::ArchiverImpl(std::istream& is, Archiver& owner) : m_Owner(&owner), m_Mode(1) {
  InitLoadContext(is);
}

ArchiverImpl::ArchiverImpl(std::ostream& os, Archiver& owner) : m_Owner(&owner), m_Mode(0) {
  InitStoreContext(os);
}

// Deletes what was read but handed to nobody, such as an object in a child list that turned out
// not to be a Node. Objects held by a caller or a parent are left to them.
ArchiverImpl::~ArchiverImpl() {
  for (std::size_t i = 0; i < m_Entries.size(); ++i) {
    if (m_Entries[i].holder == kArchiver) delete m_Objects[i];
  }
}

namespace {
// One bound for the whole process. A loading archiver copies it when it is constructed, so a later
// change affects archivers opened after it and not one already at work.
std::atomic<std::uint64_t> g_LoadTextBound{ArchiverImpl::kDefaultLoadTextBound};
}  // namespace

void SetLoadTextBound(std::uint64_t characters) {
  g_LoadTextBound.store(characters, std::memory_order_relaxed);
}

std::uint64_t GetLoadTextBound() { return g_LoadTextBound.load(std::memory_order_relaxed); }

void ArchiverImpl::InitLoadContext(std::istream& is) {
  m_TextBound = GetLoadTextBound();
  // The header is read here by hand: Boost's own would expect other field widths.
  m_LoadArchive = std::make_shared<boost::archive::binary_iarchive>(is, boost::archive::no_header);
  // The header reader takes bytes both straight from this buffer and through the Boost archive.
  // That works while the archive reads the same buffer with nothing held ahead, so reading ahead
  // may begin only after the header.
  m_In = is.rdbuf();
  ReadHeader(*m_In);
  // Number 0 is null on the writing side too, so the first real object gets number 1 on both. The
  // entry beside it keeps the two vectors the same length, and its holder keeps null out of the
  // frees.
  m_Objects.push_back(nullptr);
  m_Entries.push_back({kCaller, false});
}

void ArchiverImpl::InitStoreContext(std::ostream& os) {
  m_StoreArchive = std::make_shared<boost::archive::binary_oarchive>(os, boost::archive::no_header);
  WriteBytes(kHeader, sizeof kHeader);
}

void ArchiverImpl::ReadHeader(std::streambuf& sb) {
  // Signature: a 32-bit length and that many bytes.
  std::uint32_t length = ReadU32();
  // A signature of the wrong length is still read to its end before it is refused, so a stream
  // that stops inside it reports a stream error instead. The flag also guards the comparison
  // below: it is true only when the length matches, which keeps the offset inside kSignature.
  bool same = length == kSignature.size();
  char chunk[256];
  for (std::uint32_t done = 0; done < length;) {
    std::size_t n = std::min<std::size_t>(sizeof chunk, length - done);
    ReadBytes(chunk, n);
    if (same && std::memcmp(chunk, kSignature.data() + done, n) != 0) same = false;
    done += static_cast<std::uint32_t>(n);
  }
  if (!same) throw archive_exception(archive_exception::invalid_signature);

  // Library version: one byte, with the extra byte that some versions carry. The end of the
  // stream here reads as 0xFFFF.
  unsigned version = 0xFFFF;
  int c = sb.sbumpc();
  if (c != std::char_traits<char>::eof()) {
    version = static_cast<unsigned char>(c);
    unsigned char extra;
    if (version == 6 || version >= 8) {
      ReadBytes(&extra, 1);
    } else if (version == 7) {
      // With version 7 the extra byte may or may not be there. The next field is the size of int,
      // which has to be 4, so a zero can only be the extra byte; anything else stays in the stream
      // for the size check.
      if (sb.sgetc() == 0) sb.sbumpc();
    }
  }
  if (version > kLibraryVersion) throw archive_exception(archive_exception::unsupported_version);

  struct SizeCheck {
    unsigned char expected;
    const char* text;
  };
  // The sizes as files state them, not those of this machine: long counts as 4 bytes here even
  // where the platform's long has 8, and the scalar operators below convert to match.
  static constexpr SizeCheck kSizes[] = {
      {4, "size of int"}, {4, "size of long"}, {4, "size of float"}, {8, "size of double"}};
  for (const SizeCheck& check : kSizes) {
    unsigned char size;
    ReadBytes(&size, 1);
    if (size != check.expected) {
      throw archive_exception(archive_exception::incompatible_native_format, check.text);
    }
  }
  if (ReadU32() != 1) {
    throw archive_exception(archive_exception::incompatible_native_format, "endian setting");
  }
}

// ---------------------------------------------------------------------------------------------
// Primitive fields

void ArchiverImpl::ReadBytesSlow(void* p, std::size_t n) {
  // Until ReadAhead has made a block, bytes come through the Boost archive.
  if (m_InBlock == nullptr) {
    m_LoadArchive->load_binary(p, n);
    return;
  }
  if (n == 0) return;
  auto* out = static_cast<char*>(p);
  for (;;) {
    const auto have = static_cast<std::size_t>(m_InEnd - m_InNext);
    const std::size_t take = std::min(have, n);
    std::memcpy(out, m_InNext, take);
    m_InNext += take;
    out += take;
    n -= take;
    if (n == 0) return;
    std::streamsize got;
    // The block is used up at this point, so a large remainder can go straight to the destination
    // without breaking the order. With 10 bytes left in the block and 70000 wanted, 10 are copied
    // and the other 69990 skip the block; a remainder below 65536 refills it instead.
    if (n >= kReadBlock) {
      got = m_In->sgetn(out, static_cast<std::streamsize>(n));
      if (got != static_cast<std::streamsize>(n)) break;
      return;
    }
    // A short refill is normal near the end of the stream. Only getting nothing while bytes are
    // still wanted is an error.
    got = m_In->sgetn(m_InBlock.get(), kReadBlock);
    if (got <= 0) break;
    m_InNext = m_InBlock.get();
    m_InEnd = m_InNext + got;
  }
  throw archive_exception(archive_exception::input_stream_error);
}

// Does nothing without an input buffer or when a block exists already, so a repeated call cannot
// drop bytes that were read ahead.
void ArchiverImpl::ReadAhead() {
  if (m_In != nullptr && m_InBlock == nullptr) m_InBlock = std::make_unique<char[]>(kReadBlock);
}

void ArchiverImpl::WriteU32(std::uint32_t v) {
  unsigned char b[4];
  PutLE(b, v);
  WriteBytes(b, 4);
}

// Converts chunk by chunk without splitting a surrogate pair. Of 10000 units the first chunk takes
// 8192; if the last of these is a high surrogate, 8191 are converted and its 2 bytes move to the
// front of the buffer. The next round reads the remaining 1808 units behind them and converts
// 1809.
void ArchiverImpl::ReadUtf16(std::wstring& out, std::uint32_t units) {
  out.clear();
  char buffer[kChunkBytes];
  std::size_t carried = 0;  // bytes of a high surrogate held back from the previous chunk
  std::size_t left = units;
  while (left > 0) {
    std::size_t take = std::min(left, (kChunkBytes - carried) / 2);
    ReadBytes(buffer + carried, take * 2);
    left -= take;
    std::size_t have = carried / 2 + take;
    carried = 0;
    // Units are held back only when more follow. A high surrogate at the very end of the text goes
    // to the converter as it is, since no partner can come.
    if (left > 0) {
      unsigned last = static_cast<unsigned char>(buffer[have * 2 - 2]) |
                      (static_cast<unsigned char>(buffer[have * 2 - 1]) << 8);
      if (last >= 0xD800 && last <= 0xDBFF) {
        --have;
        carried = 2;
      }
    }
    platform::AppendFromUtf16LE(out, buffer, have);
    if (carried != 0) std::memcpy(buffer, buffer + have * 2, 2);
  }
}

void ArchiverImpl::ReadNarrow(std::string& out, std::uint32_t count) {
  out.clear();
  std::size_t done = 0;
  while (done < count) {
    std::size_t take = std::min<std::size_t>(count - done, kChunkBytes);
    out.resize(done + take);
    ReadBytes(out.data() + done, take);
    done += take;
  }
}

// Builds tag, length and text in one buffer and writes them together. For "AB" with the tag the
// head is 8 bytes and the whole 12: FF FF FF FF, 02 00 00 00, 41 00 42 00. The length counts
// UTF-16 units, which can exceed s.size() where wchar_t has 32 bits.
void ArchiverImpl::WriteUtf16(const std::wstring& s, bool withNewTag) {
  const std::size_t units = platform::Utf16Length(s);
  if (units > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("Archiver: string longer than 0xFFFFFFFF UTF-16 units");
  }
  const std::size_t head = withNewTag ? 8 : 4;
  m_Buffer.resize(head + units * 2);
  unsigned char* p = reinterpret_cast<unsigned char*>(m_Buffer.data());
  if (withNewTag) PutLE(p, kNewString);
  // The length fills the last 4 bytes of the head: offset 4 behind a tag, offset 0 without one.
  PutLE(p + head - 4, static_cast<std::uint32_t>(units));
  platform::EncodeUtf16LE(s, m_Buffer.data() + head);
  WriteBytes(m_Buffer.data(), m_Buffer.size());
}

// ---------------------------------------------------------------------------------------------
// Tables

unsigned int ArchiverImpl::FindObjectIndex(const Object* obj, bool& isNew) {
  const std::uint32_t index = m_ObjectIndexes.Find(obj, isNew);
  // The number equal to the new-object tag cannot be written as a reference, so the object is
  // taken out of the table again before the failure is reported.
  if (isNew && index == kNewObject) {
    m_ObjectIndexes.EraseLast(obj);
    ThrowOwn("ArchiverImpl::WriteObject too many objects");
  }
  return index;
}

unsigned short ArchiverImpl::FindClassMetaIndex(const ClassMetaInfo* c, bool& isNew) {
  auto found = m_ClassIndexes.find(c);
  if (found != m_ClassIndexes.end()) {
    isNew = false;
    return found->second;
  }
  // Classes are numbered from 0, so the last one accepted gets 0xFFFE and the tag 0xFFFF stays
  // free.
  if (m_ClassIndexes.size() >= kNewClass)
    ThrowOwn("ArchiverImpl::WriteClassMetaInfo too many classes");
  isNew = true;
  auto index = static_cast<std::uint16_t>(m_ClassIndexes.size());
  m_ClassIndexes.emplace(c, index);
  return index;
}

unsigned int ArchiverImpl::FindStringIndex(const std::string& s, bool& isNew) {
  // The size is taken before the insertion, so a new text gets the count of texts before it: 0,
  // then 1, then 2. Narrow and wide texts have separate tables, and the same number can stand for
  // one of each.
  auto [it, inserted] =
      m_StringIndexes.try_emplace(s, static_cast<std::uint32_t>(m_StringIndexes.size()));
  isNew = inserted;
  return it->second;
}

unsigned int ArchiverImpl::FindStringIndex(const std::wstring& s, bool& isNew) {
  return m_WStringIndexes.Find(s, isNew);
}

// ---------------------------------------------------------------------------------------------
// Objects and classes

void ArchiverImpl::WriteBytesSlow(const void* p, std::size_t n) {
  // Earlier bytes must leave first to keep the stream in order. After that the gathering buffer is
  // empty, and a small write inside a record can start it afresh; larger writes, and those outside
  // a record, go straight to the archive.
  FlushPending();
  if (m_Depth != 0 && n <= sizeof m_Pending) {
    std::memcpy(m_Pending, p, n);
    m_PendingSize = n;
  } else {
    m_StoreArchive->save_binary(p, n);
  }
}

void ArchiverImpl::FlushPending() {
  if (m_PendingSize == 0) return;
  const std::size_t n = m_PendingSize;
  // Cleared before the save, so that if the save throws, a later flush does not send the same
  // bytes again.
  m_PendingSize = 0;
  m_StoreArchive->save_binary(m_Pending, n);
}

void ArchiverImpl::WriteObject(const Object* obj) {
  if (m_Mode == 1) ThrowOwn("should not be called in loading process.");
  if (m_Depth != 0) {
    WriteObjectRecord(obj);
    return;
  }
  // The outermost record: what it gathered reaches the stream before it returns, also when
  // it fails part-way (the stream then holds the bytes up to the failure).
  try {
    WriteObjectRecord(obj);
  } catch (...) {
    // A second failure while flushing is swallowed, so the caller gets the exception that stopped
    // the record.
    try {
      FlushPending();
    } catch (...) {
    }
    m_PendingSize = 0;
    throw;
  }
  FlushPending();
}

// Writes 0 for null, the number alone for an object met before, or the new-object tag with class
// record and body. The object is numbered before its body is written, so a reference to it from
// inside that body, even a cycle, becomes a plain number and the recursion ends.
void ArchiverImpl::WriteObjectRecord(const Object* obj) {
  if (obj == nullptr) {
    WriteU32(0);
    return;
  }
  bool isNew = false;
  std::uint32_t index = FindObjectIndex(obj, isNew);
  if (!isNew) {
    WriteU32(index);
    return;
  }
  DepthGuard guard(m_Depth, "ArchiverImpl::WriteObject nesting too deep");
  WriteU32(kNewObject);
  const ClassMetaInfo* c = obj->GetClassMetaInfo();
  WriteClassMetaInfo(c);
  // Serialize serves loading as well as storing and is therefore not const; the cast lets a const
  // object be stored through it.
  const_cast<Object*>(obj)->Serialize(*m_Owner, c->m_Schema);
}

// A new class takes 19 bytes: tag, 16 bytes of uuid and the schema. A known one takes 3: its
// number and the schema. The schema is repeated because the reader needs it for each object's
// Serialize.
void ArchiverImpl::WriteClassMetaInfo(const ClassMetaInfo* c) {
  bool isNew = false;
  std::uint16_t index = FindClassMetaIndex(c, isNew);
  unsigned char record[19];
  std::size_t n;
  if (isNew) {
    PutLE(record, kNewClass);
    std::memcpy(record + 2, c->m_Uuid.data, 16);
    n = 18;
  } else {
    PutLE(record, index);
    n = 2;
  }
  record[n++] = c->m_Schema;
  WriteBytes(record, n);
}

ClassMetaInfo* ArchiverImpl::ReadClassMetaInfo(const ClassMetaInfo*, unsigned char* schema) {
  unsigned char tagBytes[2];
  ReadBytes(tagBytes, 2);
  const std::uint16_t tag = GetLE<std::uint16_t>(tagBytes);
  if (tag != kNewClass) {
    if (tag >= m_Classes.size()) ThrowOwn("ArchiverImpl::ReadClassMetaInfo beyond vector size");
    ReadBytes(schema, 1);
    return m_Classes[tag];
  }
  unsigned char record[17];
  ReadBytes(record, 17);
  boost::uuids::uuid uuid;
  std::memcpy(uuid.data, record, 16);
  *schema = record[16];
  const auto& registry = GetClassRegistry();
  auto found = registry.find(uuid);
  ClassMetaInfo* c = found == registry.end() ? nullptr : found->second;
  // A class missing from the registry is recorded as null too. Skipping it would shift the numbers
  // of all later classes away from those in the file.
  m_Classes.push_back(c);
  return c;
}

// The class argument is ignored: the object is of whatever class the file names, or null, and a
// caller that needs a certain class has to check.
Object* ArchiverImpl::ReadObject(const ClassMetaInfo*) {
  // A new object is the caller's from now on; a back-reference stays whoever's it is.
  return ReadObjectOutermost(ReadAs::kReference, nullptr).object;
}

// The result belongs to the caller. It is null for a stored null or an unregistered class, while a
// reference to an earlier object or a class not derived from the expected one throws.
Object* ArchiverImpl::ReadOwnedObject(const ClassMetaInfo* expected) {
  return ReadObjectOutermost(ReadAs::kOwned, expected).object;
}

// Returns a Node for the parent to place, or null for a stored null, an unregistered class, an
// object that is no Node, or one read before. A null therefore does not mean that the child list
// has ended.
Node* ArchiverImpl::ReadChildNode() { return ReadObjectOutermost(ReadAs::kChild, nullptr).node; }

ArchiverImpl::Record ArchiverImpl::ReadObjectOutermost(ReadAs as, const ClassMetaInfo* expected) {
  // Nested records leave the cleanup to the outermost one, because objects further up are still
  // half read and may already hold what the nested ones created.
  if (m_Depth != 0) return ReadObjectRecord(as, expected);
  // The outermost record: a failure frees what this record created and nobody owns.
  const std::size_t first = m_Objects.size();
  try {
    return ReadObjectRecord(as, expected);
  } catch (...) {
    FreeObjectsFrom(first);
    throw;
  }
}

ArchiverImpl::Record ArchiverImpl::ReadObjectRecord(ReadAs as, const ClassMetaInfo* expected) {
  const std::uint32_t tag = ReadU32();
  if (tag != kNewObject) {
    if (tag >= m_Objects.size()) ThrowOwn("ArchiverImpl::ReadObject beyond vector size");
    if (tag == 0) return {};
    // A back-reference: the object may have been handed over, and even deleted by its owner,
    // so only what was kept of it when it was read is looked at.
    const Entry entry = m_Entries[tag];
    switch (as) {
      case ReadAs::kReference:
        // What nobody took is freed when the load ends: no reference may point at it.
        if (entry.holder == kArchiver) return {};
        return {m_Objects[tag], nullptr};
      case ReadAs::kOwned:
        ThrowOwn(
            "ArchiverImpl::ReadOwnedObject refers back to an object read before: it has its "
            "owner");
      case ReadAs::kChild:
        // It already has its place (a parent, a host object, the caller, the archiver) and is
        // never placed a second time; a node whose body is being read would become a cycle.
        if (entry.node && entry.holder == kReading) {
          ThrowOwn("Node::Serialize child refers back to a node being loaded");
        }
        return {};
    }
  }
  unsigned char schema = 0;
  ClassMetaInfo* c = ReadClassMetaInfo(nullptr, &schema);
  if (c == nullptr) return {};
  // Checked before the factory runs, so a mismatch leaves no new object to free.
  if (as == ReadAs::kOwned && expected != nullptr && !c->IsDerivedFrom(expected)) {
    ThrowOwn("ArchiverImpl::ReadOwnedObject object of another class than expected");
  }
  DepthGuard guard(m_Depth, "ArchiverImpl::ReadObject nesting too deep");
  Object* object = c->m_Factory != nullptr ? c->m_Factory() : nullptr;
  if (object == nullptr) ThrowOwn("ArchiverImpl::ReadObject class cannot be created");
  // Most objects are plain nodes: a type test spares them the cast's walk.
  Node* node =
      typeid(*object) == typeid(Node) ? static_cast<Node*>(object) : dynamic_cast<Node*>(object);
  const std::size_t index = m_Objects.size();
  try {
    // Entered before its body is read: the writer numbered it at this same point, and nested
    // objects must get the numbers after it. Until Serialize returns, the entry says that the
    // object is still being read.
    m_Objects.push_back(object);
    m_Entries.push_back({kReading, node != nullptr});
  } catch (...) {
    // If the second vector fails to grow, the first is cut back so that both stay equally long.
    // The object is deleted here because no entry exists for the later cleanup to find.
    m_Objects.resize(index);
    delete object;
    throw;
  }
  object->Serialize(*m_Owner, schema);
  // The entry is looked up after Serialize, since nested reads may have grown the vector and moved
  // its elements. If Serialize throws, the entry stays marked as being read and FreeObjectsFrom
  // deletes the object.
  Holder& holder = m_Entries[index].holder;
  if (as == ReadAs::kChild) {
    // A node goes to the parent reading its child list; anything else is nobody's.
    holder = node != nullptr ? kParent : kArchiver;
    return {nullptr, node};
  }
  holder = kCaller;
  return {object, node};
}

void ArchiverImpl::FreeObjectsFrom(std::size_t first) {
  // What this record created is either owned by something it created too (a parent node, a
  // host object) or by nobody: deleting the latter, the deepest first, frees it all once.
  for (std::size_t i = m_Objects.size(); i-- > first;) {
    // Suppose object 1 fails while reading its child 3, after child 2 was finished. Then 3 and 1
    // are deleted here, and 2 is skipped because it goes with its parent 1.
    if (m_Entries[i].holder != kCaller && m_Entries[i].holder != kParent) delete m_Objects[i];
  }
  // Both tables shrink to their length before the record, so the destructor cannot meet the freed
  // objects again.
  m_Objects.resize(first);
  m_Entries.resize(first);
}

// ---------------------------------------------------------------------------------------------
// Strings

std::wstring ArchiverImpl::ReadString() {
  std::wstring s;
  ReadString(s);
  return s;
}

// Reads a length and its units with no tag and no table entry. Such a text gets no number, so it
// has to be paired with WriteString and not with the stream operators.
bool ArchiverImpl::ReadString(std::wstring& s) {
  ReadUtf16(s, ReadU32());
  return true;
}

void ArchiverImpl::WriteString(const std::wstring& s) { WriteUtf16(s, false); }

// The first "ab" is written as FF FF FF FF, 02 00 00 00, 61 62; the same text later is just its
// number, 00 00 00 00 if it was the first narrow text.
ArchiverImpl& ArchiverImpl::operator<<(const std::string& s) {
  bool isNew = false;
  std::uint32_t index = FindStringIndex(s, isNew);
  if (!isNew) {
    WriteU32(index);
    return *this;
  }
  if (s.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("Archiver: string longer than 0xFFFFFFFF bytes");
  }
  unsigned char head[8];
  PutLE(head, kNewString);
  PutLE(head + 4, static_cast<std::uint32_t>(s.size()));
  WriteBytes(head, 8);
  WriteBytes(s.data(), s.size());
  return *this;
}

ArchiverImpl& ArchiverImpl::operator<<(const std::wstring& s) {
  bool isNew = false;
  std::uint32_t index = FindStringIndex(s, isNew);
  if (isNew) {
    WriteUtf16(s, true);
  } else {
    WriteU32(index);
  }
  return *this;
}

ArchiverImpl& ArchiverImpl::operator>>(std::string& s) {
  const std::uint32_t tag = ReadU32();
  if (tag == kNewString) {
    ReadNarrow(s, ReadU32());
    m_Strings.push_back(s);
  } else if (tag < m_Strings.size()) {
    // Charged before the copy, so a reference that would pass the bound throws without copying. A
    // text stored in full is not charged, as its bytes were read from the stream.
    ChargeText(m_Strings[tag].size());
    s = m_Strings[tag];
  } else {
    ThrowOwn(kStringBeyond);
  }
  return *this;
}

ArchiverImpl& ArchiverImpl::operator>>(std::wstring& s) {
  const std::uint32_t tag = ReadU32();
  if (tag == kNewString) {
    ReadUtf16(s, ReadU32());
    m_WStrings.push_back(s);
  } else if (tag < m_WStrings.size()) {
    ChargeText(m_WStrings.at(tag).size());
    s.assign(m_WStrings.at(tag));
  } else {
    ThrowOwn(kStringBeyond);
  }
  return *this;
}

// Consumes the same form as the wide operator but returns the text's number in the table and
// copies nothing out. The scratch string is reused, which saves an allocation per text.
std::uint32_t ArchiverImpl::ReadWideNumber() {
  const std::uint32_t tag = ReadU32();
  if (tag == kNewString) {
    ReadUtf16(m_Scratch, ReadU32());
    // Into the table only: the text's first copy out, by a later reference, is free.
    m_TextRead += m_Scratch.size();
    m_WStrings.push_back(m_Scratch);
    return static_cast<std::uint32_t>(m_WStrings.size() - 1);
  }
  if (tag >= m_WStrings.size()) ThrowOwn(kStringBeyond);
  return tag;
}

// Limits how much a small file can expand by repeating references to a long text. With 50 units
// read into the table by number and a bound of 100, copies up to 150 units in total pass and the
// next unit throws. The first comparison keeps the unsigned subtraction from wrapping.
void ArchiverImpl::ChargeText(std::uint64_t units) {
  m_TextCopied += units;
  // The file's own texts may each be copied once whatever the bound: they cost their bytes.
  if (m_TextBounded && m_TextCopied > m_TextRead && m_TextCopied - m_TextRead > m_TextBound) {
    throw std::runtime_error(
        "ArchiverImpl::operator >> string references would copy more than the load text bound "
        "of " +
        std::to_string(m_TextBound) +
        " characters; a host raises it with Qarnel::DataAccess::SetLoadTextBound");
  }
}

// ---------------------------------------------------------------------------------------------
// Raw blocks and scalars

void ArchiverImpl::Read(void* p, unsigned int n) {
  if (n != 0) ReadBytes(p, n);
}

void ArchiverImpl::Write(const void* p, unsigned int n) {
  if (n != 0) WriteBytes(p, n);
}

namespace {

// The stored form of each scalar type: its unsigned little-endian carrier, as wide as the type
// except for long, which files hold in 32 bits.
template <typename T>
constexpr std::size_t kStoredBytes = std::is_same_v<T, long> || std::is_same_v<T, unsigned long>
                                         ? 4
                                         : sizeof(T);

template <typename T>
using Stored = std::conditional_t<
    kStoredBytes<T> == 1, std::uint8_t,
    std::conditional_t<kStoredBytes<T> == 2, std::uint16_t,
                       std::conditional_t<kStoredBytes<T> == 4, std::uint32_t, std::uint64_t>>>;

// Fixes the stored widths at compile time: a platform with other type sizes fails to build instead
// of writing files that others cannot read.
static_assert(sizeof(Stored<char>) == 1 && sizeof(Stored<short>) == 2 && sizeof(Stored<int>) == 4 &&
              sizeof(Stored<long>) == 4 && sizeof(Stored<long long>) == 8 &&
              sizeof(Stored<float>) == 4 && sizeof(Stored<double>) == 8);

// Floating-point values keep their exact bits, NaN payloads included. Where long has 64 bits,
// 3000000000 throws as a long but fits as an unsigned long, and -1 is stored as FFFFFFFF.
template <typename T>
Stored<T> ToStored(T v) {
  using U = Stored<T>;
  if constexpr (std::is_floating_point_v<T>) {
    U u;
    std::memcpy(&u, &v, sizeof u);
    return u;
  } else {
    if constexpr (sizeof(T) > sizeof(U)) {
      using Narrow = std::conditional_t<std::is_signed_v<T>, std::int32_t, std::uint32_t>;
      if (v < std::numeric_limits<Narrow>::min() || v > std::numeric_limits<Narrow>::max()) {
        throw std::out_of_range("Archiver: long value does not fit in 32 bits");
      }
    }
    return static_cast<U>(v);
  }
}

template <typename T>
T FromStored(Stored<T> u) {
  if constexpr (std::is_floating_point_v<T>) {
    T v;
    std::memcpy(&v, &u, sizeof v);
    return v;
  } else if constexpr (std::is_signed_v<T> && sizeof(T) > sizeof(u)) {
    // Goes through a signed 32-bit value so that the sign survives the widening: FFFFFFFF comes
    // back as -1, where a direct cast to a 64-bit long would give 4294967295.
    return static_cast<T>(static_cast<std::int32_t>(u));
  } else {
    return static_cast<T>(u);
  }
}

}  // namespace

// Defines the four operators of one scalar type, two on the implementation and two forwarding to
// it. The value is converted before any byte is written, so a long that is out of range leaves the
// stream untouched.
#define KXD_ARCHIVER_SCALAR(T)                   \
  ArchiverImpl& ArchiverImpl::operator<<(T v) {  \
    using U = Stored<T>;                         \
    unsigned char b[sizeof(U)];                  \
    PutLE<U>(b, ToStored<T>(v));                 \
    WriteBytes(b, sizeof b);                     \
    return *this;                                \
  }                                              \
  ArchiverImpl& ArchiverImpl::operator>>(T& v) { \
    using U = Stored<T>;                         \
    unsigned char b[sizeof(U)];                  \
    ReadBytes(b, sizeof b);                      \
    v = FromStored<T>(GetLE<U>(b));              \
    return *this;                                \
  }                                              \
  Archiver& Archiver::operator<<(T v) {          \
    *m_Impl << v;                                \
    return *this;                                \
  }                                              \
  Archiver& Archiver::operator>>(T& v) {         \
    *m_Impl >> v;                                \
    return *this;                                \
  }

KXD_ARCHIVER_SCALAR(char)
KXD_ARCHIVER_SCALAR(unsigned char)
KXD_ARCHIVER_SCALAR(short)
KXD_ARCHIVER_SCALAR(unsigned short)
KXD_ARCHIVER_SCALAR(int)
KXD_ARCHIVER_SCALAR(unsigned int)
KXD_ARCHIVER_SCALAR(long)
KXD_ARCHIVER_SCALAR(unsigned long)
KXD_ARCHIVER_SCALAR(long long)
KXD_ARCHIVER_SCALAR(float)
KXD_ARCHIVER_SCALAR(double)
#undef KXD_ARCHIVER_SCALAR

ArchiverImpl& ArchiverImpl::operator<<(bool v) {
  unsigned char b = v ? 1 : 0;
  WriteBytes(&b, 1);
  return *this;
}

ArchiverImpl& ArchiverImpl::operator>>(bool& v) {
  unsigned char b;
  ReadBytes(&b, 1);
  // Read as a byte and compared, because a bool must not hold anything but 0 or 1; any nonzero
  // byte counts as true.
  v = b != 0;
  return *this;
}

ArchiverImpl& ArchiverImpl::operator<<(const boost::uuids::uuid& v) {
  WriteBytes(v.data, 16);
  return *this;
}

ArchiverImpl& ArchiverImpl::operator>>(boost::uuids::uuid& v) {
  ReadBytes(v.data, 16);
  return *this;
}

// ---------------------------------------------------------------------------------------------
// Archiver: the exported front

Archiver::Archiver(std::istream& is) : m_Impl(nullptr) { m_Impl = new ArchiverImpl(is, *this); }

Archiver::Archiver(std::ostream& os) : m_Impl(nullptr) { m_Impl = new ArchiverImpl(os, *this); }

// Objects already handed to callers or parents outlive the archiver; those it still holds itself
// are freed with it.
Archiver::~Archiver() { delete m_Impl; }

bool Archiver::IsLoading() const { return m_Impl->IsLoading(); }

Object* Archiver::ReadObject(const ClassMetaInfo* expected) { return m_Impl->ReadObject(expected); }

Object* Archiver::ReadOwnedObject(const ClassMetaInfo* expected) {
  return m_Impl->ReadOwnedObject(expected);
}

void Archiver::WriteObject(const Object* obj) { m_Impl->WriteObject(obj); }

std::wstring Archiver::ReadString() { return m_Impl->ReadString(); }

bool Archiver::ReadString(std::wstring& s) { return m_Impl->ReadString(s); }

void Archiver::WriteString(const std::wstring& s) { m_Impl->WriteString(s); }

void Archiver::Read(void* p, unsigned int n) { m_Impl->Read(p, n); }

void Archiver::Write(const void* p, unsigned int n) { m_Impl->Write(p, n); }

// Returns this front and not the implementation, so that a chain of operators stays on the
// Archiver.
Archiver& Archiver::operator<<(const std::string& s) {
  *m_Impl << s;
  return *this;
}

Archiver& Archiver::operator<<(const std::wstring& s) {
  *m_Impl << s;
  return *this;
}

Archiver& Archiver::operator>>(std::string& s) {
  *m_Impl >> s;
  return *this;
}

Archiver& Archiver::operator>>(std::wstring& s) {
  *m_Impl >> s;
  return *this;
}

Archiver& Archiver::operator<<(bool v) {
  *m_Impl << v;
  return *this;
}

Archiver& Archiver::operator>>(bool& v) {
  *m_Impl >> v;
  return *this;
}

Archiver& Archiver::operator<<(const boost::uuids::uuid& v) {
  *m_Impl << v;
  return *this;
}

Archiver& Archiver::operator>>(boost::uuids::uuid& v) {
  *m_Impl >> v;
  return *this;
}

void Archiver::WriteClassMetaInfo(const ClassMetaInfo* c) { m_Impl->WriteClassMetaInfo(c); }

ClassMetaInfo* Archiver::ReadClassMetaInfo(const ClassMetaInfo* expected, unsigned char* schema) {
  return m_Impl->ReadClassMetaInfo(expected, schema);
}

Node* ReadChildNode(Archiver& ar) { return ar.m_Impl->ReadChildNode(); }

// Afterwards the stream may stand up to a block beyond the last byte handed out, so whoever shares
// the stream cannot simply read on from where the archiver stopped.
void ReadAhead(Archiver& ar) { ar.m_Impl->ReadAhead(); }

}  // namespace Qarnel::DataAccess
