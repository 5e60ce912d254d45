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

namespace Qarnel {
namespace Utilities {

class CXmlDocument;

enum class XmlFastResult { kDone, kFallback };

// Whether the fast road knows `options`.
bool XmlFastParseSupports(unsigned options);

// Parses the text [text, end) into the (reset) document's root. `*end` must be a zero unit
// (it stands where ParseXml writes its NUL over the text's last character) and `end_char` is
// the character it replaced. Unit is char (UTF-8) or char16_t (UTF-16).
template <class Unit>
XmlFastResult ParseXmlFast(const Unit* text, const Unit* end, char32_t end_char,
                           CXmlDocument* document, unsigned options);

}  // namespace Utilities
}  // namespace Qarnel
