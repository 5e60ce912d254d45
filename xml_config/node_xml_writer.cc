#include "xml_config/node_xml_writer.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "data_access/node.h"
#include "platform/file.h"
#include "xml/xml_writer.h"

namespace Qarnel::BzLogic::internal {

using Qarnel::DataAccess::Node;
using Qarnel::Utilities::CXmlOutputBuffer;

namespace {

// The layout of a new document's save: one tab per depth, CR LF.
constexpr wchar_t kIndent[] = L"\t";
constexpr int kFlags = Qarnel::Utilities::XmlFormatIndent;

const std::wstring& NodeTypeName() {
  static const std::wstring name = L"nodeType";
  return name;
}

// Hints that let the walk wait for memory once per node rather than once per piece of it. A
// tree lies scattered over the heap (a node, its record vector, one map entry per attribute,
// every longer text in a block of its own), and a walk that reads them one after the other
// waits for each in turn. The records of a node hold the addresses of all its texts in one
// array, so those are asked for together; and the node written next is asked for while this
// one is written. Prefetching never faults and changes nothing that is read.
void PrefetchLines(const void* address, int lines) {
  const char* p = static_cast<const char*>(address);
  for (int i = 0; i < lines; ++i) __builtin_prefetch(p + 64 * i);
}

// The texts of a node's attributes (their records are already in the cache, see below).
void PrefetchTexts(const Node* node) {
  for (const auto& record : node->Node::GetAttributeVec()) {
    __builtin_prefetch(record.name);
    __builtin_prefetch(record.value);
  }
}

// The record array of a node whose object was asked for earlier (its first four lines).
void PrefetchRecords(const Node* node) {
  const auto& records = node->Node::GetAttributeVec();
  const std::size_t lines = (records.size() * sizeof(records[0]) + 63) / 64;
  PrefetchLines(records.data(), static_cast<int>(std::min<std::size_t>(lines, 4)));
}

}  // namespace

void WriteNodeElements(CXmlOutputBuffer& out, Node* top) {
  using namespace Qarnel::Utilities;
  // levels[0, depth) are the open elements, outermost first: the node, its next child and its
  // name for the end tag. Entries past `depth` keep their name's room for the next element at
  // that depth, so names are copied without allocating.
  struct Level {
    Node* node;
    unsigned next;
    std::wstring name;
  };
  std::vector<Level> levels;
  unsigned depth = 0;
  auto writeAttribute = [&out](const std::wstring& name, const std::wstring& value) {
    WriteXmlAttribute(out, name.c_str(), value.c_str());
    return true;
  };
  // Writes the node's start tag, or its empty-element tag when it has no children; opens a
  // level for it otherwise.
  // The node written after `node` (whose level is not open yet), as the walk finds it: its
  // first child, else the next child of the nearest open level that has one.
  auto following = [&](const Node* node) -> const Node* {
    if (const Node* child = node->childAtIndex(0)) return child;
    for (unsigned d = depth; d-- > 0;) {
      if (const Node* sibling = levels[d].node->childAtIndex(levels[d].next)) return sibling;
    }
    return nullptr;
  };
  auto start = [&](Node* node) {
    if (levels.size() == depth) levels.emplace_back();
    Level& level = levels[depth];
    PrefetchTexts(node);
    if (const Node* next = following(node)) PrefetchLines(next, sizeof(Node) / 64 + 1);
    // Up to a first NUL, as an element keeps its name.
    level.name.assign(node->attribute(NodeTypeName()).c_str());
    WriteXmlIndent(out, kIndent, 1, kFlags, depth);
    out.WriteChars('<');
    WriteXmlName(out, level.name.c_str());
    node->enumerateAttributes(writeAttribute);
    // Looked up again: the node's own operations have run since.
    if (const Node* next = following(node)) PrefetchRecords(next);
    if (node->childCount() == 0) {
      out.WriteChars(' ', '/', '>');
      WriteXmlLineEnd(out, kFlags);
      return;
    }
    out.WriteChars('>');
    WriteXmlLineEnd(out, kFlags);
    level.node = node;
    level.next = 0;
    ++depth;
  };
  start(top);
  while (depth > 0) {
    Level& level = levels[depth - 1];
    // The child count is asked again before each child.
    if (level.next < level.node->childCount()) {
      start(level.node->childAtIndex(level.next++));  // may move `levels`
      continue;
    }
    --depth;
    WriteXmlIndent(out, kIndent, 1, kFlags, depth);
    out.WriteChars('<', '/');
    WriteXmlName(out, level.name.c_str());
    out.WriteChars('>');
    WriteXmlLineEnd(out, kFlags);
  }
}

void SaveNodeTreeFile(const std::wstring& path, Node* top) {
  using namespace Qarnel::Utilities;
  // Replaced only when the whole tree is written, as by SaveFile (see platform::SavingFile).
  platform::SavingFile saved;
  // The path ends at a first NUL, as for SaveFile, which takes it as a C string.
  if (!saved.Open(path.c_str())) return;
  {
    // The buffer goes before the sink and the sink before the commit, each flushing.
    xml_writer_file sink(&saved.Output());
    CXmlOutputBuffer out(&sink, kXmlUtf16LE);
    out.WriteChars(0xFEFF);  // FF FE
    WriteNodeElements(out, top);
    out.Flush();
  }
  saved.Commit();  // failures are not reported
}

}  // namespace Qarnel::BzLogic::internal
