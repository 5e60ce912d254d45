// Node files: a node tree saved as an archive (header, then the root's object record).
//
// A file that cannot be opened is reported with std::exception whose text is "文件打开失败" in
// the Chinese code page (GBK); archive errors pass through unchanged. A loaded tree belongs to
// the caller. Stateless: any instance serves any number of calls.
#pragma once

#include <string>

#include "data_access/node.h"
#include "platform/export.h"

class KXD_API FileSerialization {
 public:
  FileSerialization() {}
  ~FileSerialization() {}
  FileSerialization& operator=(const FileSerialization&) { return *this; }

  // Saves the tree of `node` (a null reference when `node` is null) to the file at `path`,
  // which is replaced whole through a temporary beside it, or written in place where no
  // temporary can stand in for it (see platform::SavingFile). Throws when the file cannot be
  // opened or written; a failed save leaves a replaced file as it was.
  void StreamToFile(Qarnel::DataAccess::Node* node, std::wstring const& path);

  // Loads the node file at `path` and returns its root (owned by the caller), or null when the
  // root reference is null or not a node. Throws when the file cannot be opened or is bad.
  Qarnel::DataAccess::Node* StreamFromFlie(std::wstring const& path);
};
