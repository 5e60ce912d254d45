// Builds archive bytes by hand for tests, field by field, in the stored little-endian form.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>

namespace Qarnel::DataAccess::testing {

class Bytes {
 public:
  Bytes& u8(unsigned v) {
    s_.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
  Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& raw(std::initializer_list<unsigned> bytes) {
    for (unsigned b : bytes) u8(b);
    return *this;
  }
  Bytes& text(const std::string& t) {
    s_ += t;
    return *this;
  }
  // UTF-16LE units of an ASCII text.
  Bytes& units(const std::string& t) {
    for (char c : t) u16(static_cast<unsigned char>(c));
    return *this;
  }
  // The 36-byte archive header.
  Bytes& header() {
    return u32(22).text("serialization::archive").raw({0x0e, 0x00, 4, 4, 4, 8}).u32(1);
  }
  // A new wide string in de-duplicated form (ASCII text only).
  Bytes& newWide(const std::string& t) { return u32(0xFFFFFFFF).u32(t.size()).units(t); }
  // A new object record of class Node: the first one names the uuid, later ones class 0.
  Bytes& newNode(bool firstClass) {
    u32(0xFFFFFFFF);
    if (!firstClass) return u16(0).u8(1);
    return u16(0xFFFF)
        .raw({0x05, 0xd7, 0xf7, 0x8f, 0xcc, 0x41, 0x45, 0xe7, 0x87, 0x3a, 0xa9, 0x37, 0xe1, 0xb3,
              0xf5, 0x9c})
        .u8(1);
  }

  const std::string& str() const { return s_; }
  std::size_t size() const { return s_.size(); }

 private:
  std::string s_;
};

// An input stream over `bytes`, in binary mode.
inline std::istringstream In(const std::string& bytes) {
  return std::istringstream(bytes, std::ios::in | std::ios::binary);
}

// Hex dump "ff 00 ..." for readable failure messages.
inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace Qarnel::DataAccess::testing
