/*
 * Saves node trees to files and loads them back through FileSerialization, checking both the bytes
 * on disk and the rebuilt trees. The fixture gives the tests a scratch folder, one serializer and
 * raw byte access, with which they inspect, replace or shorten a saved file. Expected layouts are
 * assembled with Bytes and compared as hex. Failures come in two kinds: a file that cannot be
 * opened gives an exception with a fixed message, while damaged contents give Boost's
 * archive_exception.
 */
#include "data_access/file_serialization.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/archive/archive_exception.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "data_access/archive_bytes.h"
#include "data_access/host_classes.h"
#include "platform/unicode.h"

namespace Qarnel::DataAccess {
namespace {

using testing::Bytes;
using testing::Hex;
namespace fs = std::filesystem;

// Spelled as byte escapes so that the comparison does not depend on the encoding of this source
// file.
constexpr char kOpenFailed[] = "\xCE\xC4\xBC\xFE\xB4\xF2\xBF\xAA\xCA\xA7\xB0\xDC";

// A scratch folder of its own for each test, removed afterwards.
class FileSerializationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps parallel runs of the same test apart; the test name separates the tests
    // within one process.
    dir_ = fs::temp_directory_path() /
           ("kxd_node_files_" + std::string(info->name()) + "_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An empty name yields the folder itself with a trailing slash, which one of the open failure
  // cases uses.
  std::wstring Path(const std::wstring& name) const { return dir_.wstring() + L"/" + name; }
  static fs::path Native(const std::wstring& path) { return fs::path(platform::ToUtf8(path)); }

  static std::string ReadAll(const std::wstring& path) {
    std::ifstream in(Native(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteAll(const std::wstring& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before a test loads it. Opening truncates, so a short prefix fully replaces longer
    // contents.
    std::ofstream(Native(path), std::ios::binary) << bytes;
  }

  fs::path dir_;
  FileSerialization files_;
};

TEST_F(FileSerializationTest, WorkedExampleHasItsExactBytes) {
  Node root;
  root.attribute(L"nodeType", L"A");
  root.appendChild(new Node());
  const std::wstring path = Path(L"example.kxd");
  files_.StreamToFile(&root, path);

  const std::string expected = Bytes()
                                   .header()
                                   .newNode(true)
                                   .u32(1)
                                   .newWide("nodeType")
                                   .newWide("A")
                                   .u32(1)
                                   .newNode(false)
                                   .u32(0)
                                   .u32(0)
                                   .str();
  // The header takes 36 bytes. A new string takes 4 for its marker, 4 for its length and 2 per
  // character, so 24 for "nodeType" and 10 for "A". The four counts take 16, which leaves 30 for
  // the two node records.
  ASSERT_EQ(expected.size(), 116u);
  EXPECT_EQ(Hex(ReadAll(path)), Hex(expected));

  std::unique_ptr<Node> back(files_.StreamFromFlie(path));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->attribute(L"nodeType"), L"A");
  ASSERT_EQ(back->childCount(), 1u);
  EXPECT_TRUE(back->firstChild()->GetNodeAttributes().empty());
  EXPECT_TRUE(back->firstChild()->GetAttributeVec().empty());
  EXPECT_EQ(back->parent(), nullptr);
}

TEST_F(FileSerializationTest, RepeatedNamesAreStringNumbers) {
  Node root;
  root.attribute(L"nodeType", L"A");
  Node* child = new Node();
  child->attribute(L"nodeType", L"A");
  root.appendChild(child);
  const std::wstring path = Path(L"repeated.kxd");
  files_.StreamToFile(&root, path);
  const std::string bytes = ReadAll(path);
  // Up to offset 108 the layout is that of the worked example, whose last 8 bytes are the child's
  // two counts. Here the child has one attribute, whose name is string 0 and value string 1, and
  // no children.
  EXPECT_EQ(Hex(bytes.substr(108)), Hex(Bytes().u32(1).u32(0).u32(1).u32(0).str()));
}

TEST_F(FileSerializationTest, NullRootIsFortyBytes) {
  const std::wstring path = Path(L"null.kxd");
  files_.StreamToFile(nullptr, path);
  EXPECT_EQ(Hex(ReadAll(path)), Hex(Bytes().header().u32(0).str()));
  EXPECT_EQ(files_.StreamFromFlie(path), nullptr);
}

TEST_F(FileSerializationTest, FilesThatCannotBeOpenedReportInGbk) {
  struct Case {
    bool save;
    std::wstring path;
  };
  const Case kCases[] = {
      {false, Path(L"missing.kxd")}, {true, Path(L"no such folder/out.kxd")}, {false, Path(L"")}};
  for (const auto& c : kCases) {
    try {
      Node node;
      if (c.save) {
        files_.StreamToFile(&node, c.path);
      } else {
        delete files_.StreamFromFlie(c.path);
      }
      ADD_FAILURE() << "no exception";
    } catch (const boost::archive::archive_exception& e) {
      // archive_exception derives from std::exception, so it has to be caught first; otherwise the
      // handler below would take it and only the message would differ.
      ADD_FAILURE() << e.what();
    } catch (const std::exception& e) {
      EXPECT_EQ(Hex(e.what()), Hex(kOpenFailed));
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "no such folder"));
}

TEST_F(FileSerializationTest, WideNamesAndTrailingBytes) {
  Node root;
  root.attribute(L"名称", L"一层");
  const std::wstring path = Path(L"工程.kxd");
  files_.StreamToFile(&root, path);
  EXPECT_TRUE(fs::exists(Native(path)));
  // Loading ends with the root's tree, so the appended bytes must stay unread, even though
  // 0xFFFFFFFF would announce a new string inside an archive.
  WriteAll(path, ReadAll(path) + "trailing garbage \xff\xff\xff\xff");
  std::unique_ptr<Node> back(files_.StreamFromFlie(path));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->attribute(L"名称"), L"一层");
}

TEST_F(FileSerializationTest, BadFilesPassArchiveErrorsThrough) {
  const std::wstring path = Path(L"bad.kxd");
  // 30 bytes end inside the 36-byte header. Like the empty file below, this one opens normally, so
  // the error comes from reading and not from opening.
  WriteAll(path, Bytes().header().str().substr(0, 30));
  EXPECT_THROW(files_.StreamFromFlie(path), boost::archive::archive_exception);
  WriteAll(path, "");
  EXPECT_THROW(files_.StreamFromFlie(path), boost::archive::archive_exception);
}

TEST_F(FileSerializationTest, HostSubclassSavesAndLoads) {
  ASSERT_TRUE(host::RoomRegistered());
  Node root;
  auto* room = new host::Room();
  room->area = 42;
  // The last character lies outside the 16-bit range: the text is 4 characters in memory where
  // wchar_t has 32 bits, but 5 units in the file's UTF-16.
  room->note = L"南向 😀";
  room->attribute(L"nodeType", L"Room");
  room->attribute(L"id", L"refused by the setter");
  root.appendChild(room);
  const std::wstring path = Path(L"rooms.kxd");
  files_.StreamToFile(&root, path);

  std::unique_ptr<Node> back(files_.StreamFromFlie(path));
  ASSERT_NE(back, nullptr);
  auto* loaded = dynamic_cast<host::Room*>(back->firstChild());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->area, 42);
  EXPECT_EQ(loaded->note, L"南向 😀");
  // The 7 is the schema number in Room's class record; a Room that was never loaded keeps 0.
  EXPECT_EQ(loaded->loadedSchema, 7);
  EXPECT_EQ(loaded->attribute(L"nodeType"), L"Room");
  EXPECT_FALSE(loaded->hasAttribute(L"id"));
}

TEST_F(FileSerializationTest, EveryTruncatedFileFailsCleanly) {
  // Node files are read in blocks: a file cut anywhere, also across a block's end, fails with
  // the input stream error and frees what it made, host objects and what they own included.
  Node root;
  root.attribute(L"nodeType", L"Project");
  auto* room = new host::Room();
  room->note = L"北";
  root.appendChild(room);
  auto* cabinet = new host::Cabinet();
  cabinet->drawing = std::make_unique<Node>();
  cabinet->drawing->attribute(L"scale", L"1:50");
  cabinet->label = std::make_unique<host::Label>();
  cabinet->label->drawing = std::make_unique<Node>();
  root.appendChild(cabinet);
  Node* big = new Node();
  big->attribute(L"text", std::wstring(50000, L'长'));  // 100,000 bytes: past one block
  big->appendChild(new Node());
  root.appendChild(big);
  const std::wstring path = Path(L"cut.kxd");
  files_.StreamToFile(&root, path);
  const std::string bytes = ReadAll(path);

  // The uncut file must load first, so that the failures below can be put down to the cutting
  // alone.
  std::unique_ptr<Node> whole(files_.StreamFromFlie(path));
  ASSERT_NE(whole, nullptr);
  ASSERT_EQ(whole->childCount(), 3u);
  EXPECT_EQ(whole->lastChild()->attribute(L"text").size(), 50000u);
  auto* back = dynamic_cast<host::Cabinet*>(whole->childAtIndex(1));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->drawing, nullptr);
  EXPECT_EQ(back->drawing->attribute(L"scale"), L"1:50");

  const std::size_t text = bytes.find("\x7f\x95\x7f\x95");  // 长 in UTF-16LE, twice
  ASSERT_NE(text, std::string::npos);
  std::vector<std::size_t> cuts;
  // Every length from the bare header up to three and a half characters into the long text, which
  // covers the room, the cabinet and its nested objects.
  for (std::size_t n = 36; n < text + 8; ++n) cuts.push_back(n);
  for (std::size_t n : {std::size_t{65535}, std::size_t{65536}, std::size_t{65537}})
    cuts.push_back(n);
  // Stops one byte short of the full size, the longest prefix that must still fail.
  for (std::size_t n = bytes.size() - 40; n < bytes.size(); ++n) cuts.push_back(n);
  for (std::size_t n : cuts) {
    WriteAll(path, bytes.substr(0, n));
    try {
      delete files_.StreamFromFlie(path);
      ADD_FAILURE() << "prefix of " << n << " bytes loaded";
    } catch (const boost::archive::archive_exception& e) {
      EXPECT_EQ(e.code, boost::archive::archive_exception::input_stream_error) << n;
    }
  }
}

}  // namespace
}  // namespace Qarnel::DataAccess
