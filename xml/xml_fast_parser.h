// The fast road of a load: parses UTF-8 bytes or UTF-16 units (host order) straight into the
// tree, without first decoding the whole text into a wide buffer and without writing into
// it. Every name and value is decoded once, into its block of the pool; the names a document
// repeats (tags, attribute names) are stored once and shared (copy on write); lists get
// arrays of their exact size.
//
// It gives exactly the tree that ParseXml gives for the decoded text, and takes only the
// well-formed road: at anything else (a parse error, a DOCTYPE, malformed UTF-8, a NUL before
// the end, a construct that would depend on ParseXml writing into its buffer...) it answers
// kFallback, and the caller resets the document and runs ParseXml on the decoded text, which
// gives the tree and the error text of the slow road. It knows the option sets of files and
// strings only (kXmlParseFileOptions, kXmlParseStringOptions).
//
// One call on one thread; the document is the only shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Qarnel {
namespace Utilities {

class CXmlDocument;
class CXmlStringPool;

enum class XmlFastResult { kDone, kFallback };

// Whether the fast road knows `options`.
bool XmlFastParseSupports(unsigned options);

// Parses the text [text, end) into the (reset) document's root. `*end` must be a zero unit
// (it stands where ParseXml writes its NUL over the text's last character) and `end_char` is
// the character it replaced. Unit is char (UTF-8) or char16_t (UTF-16).
template <class Unit>
XmlFastResult ParseXmlFast(const Unit* text, const Unit* end, char32_t end_char,
                           CXmlDocument* document, unsigned options);

// The key of the hash that places names in a load's name table: random for each process, so
// that no file can be made whose names all land in the same place.
struct XmlNameKey {
  std::uint64_t k0;
  std::uint64_t k1;
};
XmlNameKey XmlProcessNameKey();
// The hash of the n bytes at p under `key`; the table places a name at its low bits.
std::uint64_t XmlNameHash(const XmlNameKey& key, const char* p, std::size_t n);

// The most slots one lookup of the name table looks at; a name it does not find within them
// is stored as a string of its node's own.
inline constexpr std::size_t kXmlNameTableMaxProbes = 32;

// What a name table did with a run of names (for tests): slots looked at in all and in the
// longest lookup, names stored once and shared, and whether it still shares at the end.
struct XmlNameTableFigures {
  std::size_t probes = 0;
  std::size_t longest = 0;
  std::size_t shared = 0;
  bool sharing = true;
};
// Looks up every name of `names` (UTF-8 name characters), in order, in a fresh table of
// `pool` keyed by `key`; `texts` receives the string each lookup answered.
XmlNameTableFigures RunXmlNameTable(CXmlStringPool* pool, const XmlNameKey& key,
                                    const std::vector<std::string>& names,
                                    std::vector<const wchar_t*>* texts);

}  // namespace Utilities
}  // namespace Qarnel
