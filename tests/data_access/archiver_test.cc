/*
 * Checks the byte form that Archiver stores and reads, and the errors it raises on bad input or a
 * full output. A typical round trip writes through Stored, which cuts the header off, compares the
 * bytes with a hand-built expectation, then puts a header in front of the same bytes and reads
 * them with a loading archiver. An archiver numbers objects, classes and strings as they pass, so
 * values have to be read in the order they were written. Holder supplies objects that refer to
 * each other, even in a cycle. The two Expect helpers keep the archiver's own errors apart from
 * boost's archive_exception.
 */
#include "data_access/archiver.h"

#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>

#include "data_access/archive_bytes.h"
#include "data_access/node.h"

namespace Qarnel::DataAccess {
namespace {

using boost::archive::archive_exception;
using testing::Bytes;
using testing::Hex;
using testing::In;

// An object that holds (but does not own) a reference to another object and archives it.
class Holder : public Object {
 public:
  // The caller owns the new object; the tests put what ReadObject makes this way into a
  // unique_ptr.
  static Object* CreateObject() { return new Holder(); }
  static const ClassMetaInfo m_HolderClassMetaInfo;
  ClassMetaInfo* GetClassMetaInfo() const override {
    return const_cast<ClassMetaInfo*>(&m_HolderClassMetaInfo);
  }
  // Both directions take the base part first and then one reference. The base part adds no bytes
  // of its own: in the expected records below the reference tag follows the schema byte directly.
  void Serialize(Archiver& ar, unsigned char schema) override {
    Object::Serialize(ar, schema);
    if (ar.IsLoading()) {
      // The pointer read here may be an object whose own body is still being read, even this one,
      // so it must not be used beyond storing it until the outer ReadObject has returned.
      ref = ar.ReadObject(nullptr);
    } else {
      ar.WriteObject(ref);
    }
  }
  Object* ref = nullptr;
};
// The uuid and the schema number 3 are what a record of a new class carries: the 16 uuid bytes in
// this order, then the byte 03. A change to either changes the stored form.
const ClassMetaInfo Holder::m_HolderClassMetaInfo(
    boost::uuids::uuid{{0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xab,
                        0xac, 0xad, 0xae, 0xaf}},
    const_cast<char*>("Holder"), 3, &Holder::CreateObject,
    const_cast<ClassMetaInfo*>(&Object::m_ObjectClassMetaInfo));
// Runs before main, and after the class info above because both are defined in this file in that
// order. Loading looks a class up by its uuid, and an unregistered one reads as null, so without
// this step the Holder round trip would get null pointers.
const bool kHolderRegistered =
    RegisterClassMetaInfo(const_cast<ClassMetaInfo*>(&Holder::m_HolderClassMetaInfo));

// Runs `write` on a storing archiver and returns the bytes after the header.
template <typename Fn>
std::string Stored(Fn write) {
  std::ostringstream out(std::ios::out | std::ios::binary);
  {
    // The inner scope destroys the archiver before the bytes are taken, so whatever it writes up
    // to its end is included.
    Archiver ar(out);
    write(ar);
  }
  std::string bytes = out.str();
  // This expectation does not stop the helper: with fewer than 36 bytes it records the size, and
  // substr then throws std::out_of_range. Exactly 36 bytes give an empty string.
  EXPECT_GE(bytes.size(), 36u);
  return bytes.substr(36);
}

// Expects `fn` to throw a std::exception (not an archive_exception) with exactly `text`.
template <typename Fn>
void ExpectOwnError(Fn fn, const std::string& text) {
  // archive_exception is itself a std::exception, so its handler has to stand first; behind the
  // general one it would never be reached, and an archive error with the right text would pass as
  // the archiver's own.
  try {
    fn();
    ADD_FAILURE() << "no exception, expected: " << text;
  } catch (const archive_exception& e) {
    ADD_FAILURE() << "archive_exception " << e.what() << ", expected: " << text;
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), text);
  }
}

// Expects an archive_exception with this code and exactly this text. An exception of another type
// is not caught here and fails the test that called.
template <typename Fn>
void ExpectArchiveError(Fn fn, int code, const std::string& text) {
  try {
    fn();
    ADD_FAILURE() << "no exception, expected: " << text;
  } catch (const archive_exception& e) {
    EXPECT_EQ(e.code, code) << text;
    EXPECT_EQ(std::string(e.what()), text);
  }
}

TEST(ArchiverTest, StoringWritesTheHeader) {
  std::ostringstream out(std::ios::out | std::ios::binary);
  {
    Archiver ar(out);
    EXPECT_FALSE(ar.IsLoading());
  }
  EXPECT_EQ(Hex(out.str()), Hex(Bytes().header().str()));
  // The same header spelled out as literal text, so that a mistake in the Bytes helper cannot hide
  // a changed format. It adds up to 4 bytes of count (0x16 = 22), 22 of signature, 2 of version, 4
  // of type sizes and 4 of byte order, 36 in all.
  EXPECT_EQ(Hex(out.str()),
            "16 00 00 00 73 65 72 69 61 6c 69 7a 61 74 69 6f 6e 3a 3a 61 72 63 68 69 76 65 0e 00 "
            "04 04 04 08 01 00 00 00");
}

TEST(ArchiverTest, NullObjectAndWriteOnLoadingArchiver) {
  EXPECT_EQ(Hex(Stored([](Archiver& ar) { ar.WriteObject(nullptr); })), "00 00 00 00");
  auto in = In(Bytes().header().u32(0).str());
  Archiver ar(in);
  EXPECT_TRUE(ar.IsLoading());
  // The refusal leaves the stream alone: the read after it still finds the zero tag, which stands
  // for null.
  ExpectOwnError([&] { ar.WriteObject(nullptr); }, "should not be called in loading process.");
  EXPECT_EQ(ar.ReadObject(nullptr), nullptr);
}

// Object numbers start at 1, since 0 means null, while class numbers start at 0. The third write
// therefore shrinks to the tag 1, and the second Node names its class as 0 instead of repeating
// the uuid.
TEST(ArchiverTest, ObjectsAndClassesAreRecordedOnce) {
  Node first;
  Node second;
  const std::string bytes = Stored([&](Archiver& ar) {
    ar.WriteObject(&first);
    ar.WriteObject(&second);
    ar.WriteObject(&first);
  });
  const std::string empty = Bytes().u32(0).u32(0).str();  // no attributes, no children
  EXPECT_EQ(Hex(bytes),
            Hex(Bytes().newNode(true).text(empty).newNode(false).text(empty).u32(1).str()));
  // The first record takes 4 (tag) + 2 (class tag) + 16 (uuid) + 1 (schema) + 8 (two zero counts)
  // = 31 bytes, so the second starts at offset 31; its 7 leading bytes are tag, class 0 and schema
  // 1.
  EXPECT_EQ(Hex(bytes.substr(31, 7)), "ff ff ff ff 00 00 01");

  auto in = In(Bytes().header().str() + bytes);
  Archiver ar(in);
  std::unique_ptr<Object> a(ar.ReadObject(nullptr));
  std::unique_ptr<Object> b(ar.ReadObject(nullptr));
  // The third read answers the first object again, so it is compared and not wrapped: a second
  // unique_ptr would delete the object twice.
  EXPECT_EQ(ar.ReadObject(nullptr), a.get());
  EXPECT_NE(a, b);
  EXPECT_TRUE(b->IsKindOf(&Node::m_NodeClassMetaInfo));
}

// An object gets its number before its body is handled, which is what lets cycles end. Here self
// is 1 and refers to 1; outer is 2, and its body holds the whole record of inner, number 3, whose
// reference goes back to 2.
TEST(ArchiverTest, ReferencesFromInsideABodyAreBackReferences) {
  Holder self;
  self.ref = &self;
  Holder outer;
  Holder inner;
  outer.ref = &inner;
  inner.ref = &outer;
  const std::string bytes = Stored([&](Archiver& ar) {
    ar.WriteObject(&self);
    ar.WriteObject(&outer);
  });
  const std::string uuid(reinterpret_cast<const char*>(Holder::m_HolderClassMetaInfo.m_Uuid.data),
                         16);
  EXPECT_EQ(Hex(bytes), Hex(Bytes()
                                .u32(0xFFFFFFFF)
                                .u16(0xFFFF)
                                .text(uuid)
                                .u8(3)
                                .u32(1)  // self -> 1
                                .u32(0xFFFFFFFF)
                                .u16(0)
                                .u8(3)  // outer = 2
                                .u32(0xFFFFFFFF)
                                .u16(0)
                                .u8(3)
                                .u32(2)  // inner -> 2
                                .str()));

  auto in = In(Bytes().header().str() + bytes);
  Archiver ar(in);
  std::unique_ptr<Holder> s(dynamic_cast<Holder*>(ar.ReadObject(nullptr)));
  std::unique_ptr<Holder> o(dynamic_cast<Holder*>(ar.ReadObject(nullptr)));
  ASSERT_NE(s, nullptr);
  ASSERT_NE(o, nullptr);
  // Inner is reachable only through outer, and Holder does not free what it refers to, so the test
  // takes ownership here.
  std::unique_ptr<Object> i(o->ref);
  EXPECT_EQ(s->ref, s.get());
  EXPECT_EQ(dynamic_cast<Holder*>(o->ref)->ref, o.get());
}

// Narrow and wide texts are numbered separately, each from 0: the narrow "abc" is new although a
// wide text came before it, and its repeat is stored as 0, not 1. WriteString takes no part in the
// numbering and stores count and units in full both times.
TEST(ArchiverTest, DeduplicatedAndPlainStrings) {
  const std::string bytes = Stored([](Archiver& ar) {
    ar << std::wstring() << std::wstring();
    ar << std::string("abc") << std::wstring(L"abc") << std::string("abc");
    ar.WriteString(L"xy");
    ar.WriteString(L"xy");
  });
  EXPECT_EQ(Hex(bytes), Hex(Bytes()
                                .raw({0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0})
                                .u32(0)
                                .u32(0xFFFFFFFF)
                                .u32(3)
                                .text("abc")
                                .newWide("abc")
                                .u32(0)
                                .u32(2)
                                .units("xy")
                                .u32(2)
                                .units("xy")
                                .str()));

  auto in = In(Bytes().header().str() + bytes);
  Archiver ar(in);
  // The first two start as "x" so that reading an empty text is seen to replace the old content.
  std::wstring w1 = L"x", w2 = L"x", w3;
  std::string n1, n2;
  ar >> w1 >> w2 >> n1 >> w3 >> n2;
  EXPECT_EQ(w1, L"");
  EXPECT_EQ(w2, L"");
  EXPECT_EQ(n1, "abc");
  EXPECT_EQ(w3, L"abc");
  EXPECT_EQ(n2, "abc");
  std::wstring plain;
  EXPECT_TRUE(ar.ReadString(plain));
  EXPECT_EQ(plain, L"xy");
  EXPECT_EQ(ar.ReadString(), L"xy");
}

TEST(ArchiverTest, WideTextIsUtf16AtTheByteBoundary) {
  struct Case {
    std::wstring text;
    std::string units;  // the stored count and units
  };
  // The count is in UTF-16 units, not characters. U+20BB7 less 0x10000 is 0x10BB7; its upper bits
  // 0x42 give 0xD842 and its lower ten bits 0x3B7 give 0xDFB7, so one character counts as 2.
  // Unpaired surrogates pass through unchanged; they are made by casts because a character escape
  // may not name them.
  const Case kCases[] = {
      {L"A", Bytes().u32(1).u16(0x41).str()},
      {L"楼", Bytes().u32(1).u16(0x697C).str()},
      {std::wstring(1, static_cast<wchar_t>(0x20BB7)),
       Bytes().u32(2).u16(0xD842).u16(0xDFB7).str()},
      {std::wstring(1, static_cast<wchar_t>(0xD800)), Bytes().u32(1).u16(0xD800).str()},
      {std::wstring(1, static_cast<wchar_t>(0xDC00)) + L"a",
       Bytes().u32(2).u16(0xDC00).u16(0x61).str()},
  };
  for (const auto& c : kCases) {
    const std::string bytes = Stored([&](Archiver& ar) { ar.WriteString(c.text); });
    EXPECT_EQ(Hex(bytes), Hex(c.units)) << Hex(c.units);
    auto in = In(Bytes().header().str() + bytes);
    Archiver ar(in);
    EXPECT_EQ(ar.ReadString(), c.text) << Hex(c.units);
  }
}

TEST(ArchiverTest, LongTextsCrossReadChunksIntact) {
  // A surrogate pair standing across the boundary of the reader's chunks still reads as one
  // code point.
  for (std::size_t prefix : {8191u, 8192u, 8193u, 20000u}) {
    // With 8191 leading characters the pair fills units 8191 and 8192, counted from 0, and so
    // straddles a multiple of 8192; with 8192 it starts exactly there, and with 8193 just behind
    // it.
    std::wstring text(prefix, L'x');
    text += static_cast<wchar_t>(0x1F600);
    // A long tail of two-byte units with unequal bytes shows a lost or shifted byte after the pair
    // as well.
    text += std::wstring(9000, L'楼');
    const std::string bytes = Stored([&](Archiver& ar) { ar << text; });
    auto in = In(Bytes().header().str() + bytes);
    Archiver ar(in);
    std::wstring back;
    ar >> back;
    EXPECT_EQ(back, text) << prefix;
  }
}

// The stored width depends on the type alone: long and unsigned long take 4 bytes although long
// long takes 8, and bool takes 1. Raw bytes and the uuid are written without a count, so the
// reader has to know their length.
TEST(ArchiverTest, ScalarsHaveFixedWidths) {
  const std::string bytes = Stored([](Archiver& ar) {
    ar << 'A' << static_cast<unsigned char>(0xFE) << static_cast<short>(-2)
       << static_cast<unsigned short>(0xABCD) << -2 << 0x12345678u << -2L << 0xFFFFFFFFul << 1.5f
       << -2.0 << -2LL << true << false;
    ar.Write("\x01\x02\x03", 3);
    ar << Node::m_NodeClassMetaInfo.m_Uuid;
  });
  EXPECT_EQ(Hex(bytes),
            "41 fe fe ff cd ab fe ff ff ff 78 56 34 12 fe ff ff ff ff ff ff ff 00 00 c0 3f "
            "00 00 00 00 00 00 00 c0 fe ff ff ff ff ff ff ff 01 00 01 02 03 "
            "05 d7 f7 8f cc 41 45 e7 87 3a a9 37 e1 b3 f5 9c");

  auto in = In(Bytes().header().str() + bytes);
  Archiver ar(in);
  char c;
  unsigned char uc;
  short s;
  unsigned short us;
  int i;
  unsigned int ui;
  long l;
  unsigned long ul;
  float f;
  double d;
  long long ll;
  bool t, fa;
  char raw[3];
  boost::uuids::uuid uuid;
  ar >> c >> uc >> s >> us >> i >> ui >> l >> ul >> f >> d >> ll >> t >> fa;
  ar.Read(raw, 3);
  ar >> uuid;
  EXPECT_EQ(c, 'A');
  EXPECT_EQ(uc, 0xFE);
  EXPECT_EQ(s, -2);
  EXPECT_EQ(us, 0xABCD);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(ui, 0x12345678u);
  // The stored long is fe ff ff ff and must be widened with its sign, while the four ff bytes of
  // the unsigned long must be widened with zeros to stay 0xFFFFFFFF.
  EXPECT_EQ(l, -2L);
  EXPECT_EQ(ul, 0xFFFFFFFFul);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, -2.0);
  EXPECT_EQ(ll, -2LL);
  EXPECT_TRUE(t);
  EXPECT_FALSE(fa);
  EXPECT_EQ(std::string(raw, 3), "\x01\x02\x03");
  EXPECT_EQ(uuid, Node::m_NodeClassMetaInfo.m_Uuid);
}

TEST(ArchiverTest, LongValuesBeyond32BitsAreRefused) {
  std::ostringstream out(std::ios::out | std::ios::binary);
  Archiver ar(out);
  EXPECT_THROW(ar << 0x100000000L, std::out_of_range);
  EXPECT_THROW(ar << -0x80000001L, std::out_of_range);
  EXPECT_THROW(ar << 0x100000000ul, std::out_of_range);
  EXPECT_NO_THROW(ar << static_cast<long>(INT32_MIN) << static_cast<long>(INT32_MAX));
  // Just the two accepted values have written their 4 bytes each; a refused value leaves nothing
  // behind in the stream.
  EXPECT_EQ(out.str().size(), 36u + 8u);
}

TEST(ArchiverTest, HeaderFailures) {
  const std::string good = Bytes().header().str();
  struct Case {
    std::string bytes;
    int code;
    const char* text;
  };
  // Offsets in the header: 0 count, 4 signature text, 26 version, 28 to 31 the sizes of int, long,
  // float and double, 32 to 35 the byte order mark. Each copy spoils one field and leaves those
  // before it valid, so that the check of that field is the one that answers.
  std::string longSize = good;
  longSize[29] = 8;
  std::string doubleSize = good;
  doubleSize[31] = 4;
  std::string intSize = good;
  intSize[28] = 8;
  std::string floatSize = good;
  floatSize[30] = 8;
  std::string endian = good;
  endian[32] = 0;
  endian[35] = 1;
  std::string signature = good;
  signature[4] = 'S';
  // Where the input ends decides the error: cut at 26, directly after the signature, it counts as
  // an unsupported version, while the other cuts are stream errors. A huge signature count also
  // ends as a stream error, and version 15, one above the 14 that is written, is refused.
  const Case kCases[] = {
      {"", archive_exception::input_stream_error, "input stream error"},
      {good.substr(0, 3), archive_exception::input_stream_error, "input stream error"},
      {good.substr(0, 20), archive_exception::input_stream_error, "input stream error"},
      {good.substr(0, 26), archive_exception::unsupported_version, "unsupported version"},
      {good.substr(0, 30), archive_exception::input_stream_error, "input stream error"},
      {good.substr(0, 34), archive_exception::input_stream_error, "input stream error"},
      {signature, archive_exception::invalid_signature, "invalid signature"},
      {Bytes().u32(5).text("seria").str() + good.substr(26), archive_exception::invalid_signature,
       "invalid signature"},
      {Bytes().u32(0xFFFFFFF0).text("serialization::archive").str(),
       archive_exception::input_stream_error, "input stream error"},
      {good.substr(0, 26) + "\x0f" + good.substr(27), archive_exception::unsupported_version,
       "unsupported version"},
      {intSize, archive_exception::incompatible_native_format,
       "incompatible native format - size of int"},
      {longSize, archive_exception::incompatible_native_format,
       "incompatible native format - size of long"},
      {floatSize, archive_exception::incompatible_native_format,
       "incompatible native format - size of float"},
      {doubleSize, archive_exception::incompatible_native_format,
       "incompatible native format - size of double"},
      {endian, archive_exception::incompatible_native_format,
       "incompatible native format - endian setting"},
  };
  for (const auto& c : kCases) {
    auto in = In(c.bytes);
    ExpectArchiveError([&] { Archiver ar(in); }, c.code, c.text);
  }
}

TEST(ArchiverTest, OlderVersionBytesAreAccepted) {
  // Versions 6 and 8 and above carry one more byte; 7 carries a zero byte only sometimes.
  const std::string tail = Bytes().raw({4, 4, 4, 8}).u32(1).u32(0).str();
  const std::string sig = Bytes().u32(22).text("serialization::archive").str();
  struct Case {
    std::string version;
  };
  // Strings with a zero byte are built with an explicit length, because a plain literal would end
  // at the zero. The lone 7 is followed by the 4 of the tail, which must be left for the size
  // check.
  const Case kCases[] = {{"\x05"}, {std::string("\x06\x00", 2)}, {std::string("\x07\x00", 2)},
                         {"\x07"}, {std::string("\x0e\x00", 2)}, {"\x08\x63"}};
  for (const auto& c : kCases) {
    auto in = In(sig + c.version + tail);
    Archiver ar(in);
    EXPECT_EQ(ar.ReadObject(nullptr), nullptr) << Hex(c.version);
    // Nothing may remain after the null object: a version byte too few or too many taken would
    // shift the rest of the header.
    EXPECT_EQ(in.rdbuf()->sgetc(), std::char_traits<char>::eof()) << Hex(c.version);
  }
}

TEST(ArchiverTest, BadTagsAreRefused) {
  const std::string h = Bytes().header().str();
  {
    // Tag 1 would be the first object, but none has been read yet.
    auto in = In(h + Bytes().u32(1).str());
    Archiver ar(in);
    ExpectOwnError([&] { ar.ReadObject(nullptr); }, "ArchiverImpl::ReadObject beyond vector size");
  }
  {
    // The schema byte after a bad class tag stays unread.
    auto in = In(h + Bytes().u32(0xFFFFFFFF).u16(0).u8(1).str());
    Archiver ar(in);
    ExpectOwnError([&] { ar.ReadObject(nullptr); },
                   "ArchiverImpl::ReadClassMetaInfo beyond vector size");
    // sgetc looks at the next byte without taking it; the 1 is the schema byte.
    EXPECT_EQ(in.rdbuf()->sgetc(), 1);
  }
  // String number 0 is the first entry, so it is already out of range while the table is empty.
  // Both widths report the same text.
  for (bool wide : {false, true}) {
    auto in = In(h + Bytes().u32(0).str());
    Archiver ar(in);
    std::string n;
    std::wstring w;
    ExpectOwnError([&] { wide ? (void)(ar >> w) : (void)(ar >> n); },
                   "ArchiverImpl::operator >> (std::string& str) beyond vector size");
  }
}

// A class that cannot be looked up gives null, not an exception. Object's own uuid behaves like an
// unknown one, and the stream ends at the schema byte, so no body is there to be read.
TEST(ArchiverTest, UnregisteredClassesReadAsNull) {
  const std::string objectUuid(
      reinterpret_cast<const char*>(Object::m_ObjectClassMetaInfo.m_Uuid.data), 16);
  const std::string unknown(16, '\x42');
  for (const std::string& uuid : {objectUuid, unknown}) {
    auto in = In(Bytes().header().u32(0xFFFFFFFF).u16(0xFFFF).text(uuid).u8(1).str());
    Archiver ar(in);
    EXPECT_EQ(ar.ReadObject(nullptr), nullptr);
  }
}

TEST(ArchiverTest, ShortReadsAreInputStreamErrors) {
  const std::string h = Bytes().header().str();
  struct Case {
    std::string body;
    int what;  // 0 object, 1 wide string, 2 narrow string, 3 plain string, 4 raw, 5 int
  };
  // Counts such as 0xFFFFFFF0 with three characters behind them must end as a stream error; an
  // allocation failure from trusting the count would be another exception type and fail the test.
  // The other bodies stop inside a fixed-size field, such as 3 bytes of a 16-byte uuid.
  const Case kCases[] = {
      {Bytes().u16(0).str(), 0},
      {Bytes().u32(0xFFFFFFFF).u16(0xFFFF).raw({1, 2, 3}).str(), 0},
      {Bytes().u32(0xFFFFFFFF).u32(0xFFFFFFF0).units("abc").str(), 1},
      {Bytes().u32(0xFFFFFFFF).u32(0xFFFFFFF0).text("abc").str(), 2},
      {Bytes().u32(0x7FFFFFFF).units("ab").str(), 3},
      {Bytes().raw({1, 2}).str(), 4},
      {Bytes().raw({1, 2, 3}).str(), 5},
  };
  for (const auto& c : kCases) {
    auto in = In(h + c.body);
    // Made outside the checked call, so that the expected error can come only from the read and
    // not from the header.
    Archiver ar(in);
    std::wstring w;
    std::string n;
    char raw[4];
    int i;
    ExpectArchiveError(
        [&] {
          switch (c.what) {
            case 0:
              ar.ReadObject(nullptr);
              break;
            case 1:
              ar >> w;
              break;
            case 2:
              ar >> n;
              break;
            case 3:
              ar.ReadString(w);
              break;
            case 4:
              ar.Read(raw, 4);
              break;
            default:
              ar >> i;
              break;
          }
        },
        archive_exception::input_stream_error, "input stream error");
  }
}

// A stream buffer that takes at most `room` bytes.
class LimitedBuf : public std::streambuf {
 public:
  explicit LimitedBuf(std::size_t room) : room_(room) {}
  std::string taken;

 protected:
  // No put area is set, so each character arrives here. An eof argument carries no character and
  // is answered with success; answering eof for a real one tells the stream that the write failed.
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    if (taken.size() >= room_) return traits_type::eof();
    taken.push_back(static_cast<char>(c));
    return c;
  }

 private:
  std::size_t room_;
};

TEST(ArchiverTest, ShortWritesAreOutputStreamErrors) {
  {
    // 20 bytes end inside the signature text, so the constructor itself has to report the error.
    LimitedBuf buf(20);
    std::ostream os(&buf);
    ExpectArchiveError([&] { Archiver ar(os); }, archive_exception::output_stream_error,
                       "output stream error");
  }
  {
    // The 36 header bytes fit and leave 2 for an int that needs 4.
    LimitedBuf buf(38);
    std::ostream os(&buf);
    Archiver ar(os);
    ExpectArchiveError([&] { ar << 7; }, archive_exception::output_stream_error,
                       "output stream error");
  }
  {
    // An object record that does not fit reports the error from its WriteObject.
    LimitedBuf buf(60);
    std::ostream os(&buf);
    Archiver ar(os);
    Node node;
    node.attribute(L"nodeType", L"a text long enough to pass the room that is left");
    ExpectArchiveError([&] { ar.WriteObject(&node); }, archive_exception::output_stream_error,
                       "output stream error");
    // 60 is the 36-byte header, the 23 bytes that open the record of a new class, and 1 byte of
    // its body. The room is filled to the last byte before the error is raised.
    EXPECT_EQ(buf.taken.size(), 60u);
  }
}

}  // namespace
}  // namespace Qarnel::DataAccess
