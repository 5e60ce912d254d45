#include "data_access/file_serialization.h"

#include <boost/archive/archive_exception.hpp>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "data_access/archiver.h"
#include "platform/path_text.h"

using Qarnel::DataAccess::Archiver;
using Qarnel::DataAccess::Node;
using Qarnel::DataAccess::Object;

namespace {

// "文件打开失败" in code page 936.
constexpr char kOpenFailed[] = "\xCE\xC4\xBC\xFE\xB4\xF2\xBF\xAA\xCA\xA7\xB0\xDC";

}  // namespace

void FileSerialization::StreamToFile(Node* node, std::wstring const& path) {
  std::ofstream file(platform::PathToBytes(path),
                     std::ios::out | std::ios::binary | std::ios::trunc);
  if (!file.is_open()) throw std::runtime_error(kOpenFailed);
  Archiver archiver(file);
  archiver.WriteObject(node);
  // A write that fails only when the buffer reaches the disk is still a failed save.
  file.flush();
  file.close();
  if (file.fail()) {
    throw boost::archive::archive_exception(boost::archive::archive_exception::output_stream_error);
  }
}

Node* FileSerialization::StreamFromFlie(std::wstring const& path) {
  const std::string native = platform::PathToBytes(path);
  // A folder opens as a stream here but is no node file.
  std::error_code error;
  if (std::filesystem::is_directory(native, error)) throw std::runtime_error(kOpenFailed);
  std::ifstream file(native, std::ios::in | std::ios::binary);
  if (!file.is_open()) throw std::runtime_error(kOpenFailed);
  Archiver archiver(file);
  Qarnel::DataAccess::ReadAhead(archiver);  // the file is closed after the root's record
  Object* object = archiver.ReadOwnedObject(nullptr);
  Node* node = dynamic_cast<Node*>(object);
  if (node == nullptr) delete object;
  file.close();
  return node;
}
