#include "data_access/file_serialization.h"

#include <boost/archive/archive_exception.hpp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <streambuf>

#include "data_access/archiver.h"
#include "platform/file.h"
#include "platform/path_text.h"

using Qarnel::DataAccess::Archiver;
using Qarnel::DataAccess::Node;
using Qarnel::DataAccess::Object;

namespace {

// "文件打开失败" in code page 936.
constexpr char kOpenFailed[] = "\xCE\xC4\xBC\xFE\xB4\xF2\xBF\xAA\xCA\xA7\xB0\xDC";

// The stream buffer of a save: bytes gather in a block and go to the save's file; a write the
// file refuses makes every later one fail, so that the archive reports it at once.
class SaveBuffer : public std::streambuf {
 public:
  explicit SaveBuffer(platform::File& file) : file_(file) { setp(block_, block_ + sizeof block_); }
  SaveBuffer(const SaveBuffer&) = delete;
  SaveBuffer& operator=(const SaveBuffer&) = delete;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // Large writes (the archive's gathered records) go to the file without a copy.
    if (n >= kDirect || n > epptr() - pptr()) {
      if (!Drain()) return 0;
      if (n >= kDirect) return file_.Write(s, static_cast<std::size_t>(n)) ? n : 0;
    }
    std::memcpy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  bool Drain() {
    const auto n = static_cast<std::size_t>(pptr() - pbase());
    setp(block_, block_ + sizeof block_);
    return !file_.WriteFailed() && (n == 0 || file_.Write(block_, n));
  }

  static constexpr std::streamsize kDirect = 4096;
  platform::File& file_;
  char block_[1 << 16];
};

[[noreturn]] void ThrowWriteFailed() {
  throw boost::archive::archive_exception(boost::archive::archive_exception::output_stream_error);
}

}  // namespace

void FileSerialization::StreamToFile(Node* node, std::wstring const& path) {
  // The file is replaced only when the whole tree is in it: a save that fails part-way (a
  // branch past the nesting bound, a host's Serialize that throws, a full disk) leaves the
  // previous file as it was.
  platform::SavingFile file;
  if (!file.Open(path)) throw std::runtime_error(kOpenFailed);
  auto buffer = std::make_unique<SaveBuffer>(file.Output());
  {
    std::ostream out(buffer.get());
    Archiver archiver(out);
    archiver.WriteObject(node);
  }
  // A write that fails only when the last block or the file reaches the disk is still a
  // failed save.
  if (buffer->pubsync() != 0 || !file.Commit()) ThrowWriteFailed();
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
