/*
 * Drives CXmlDocument with files in a scratch folder and with wide strings held in memory, then
 * checks what each load or save leaves behind. Most tests follow one path: bytes or text go in
 * through LoadFile or LoadXml, the tree is compared as a one-line Dump, and SaveFile's output is
 * compared byte for byte. Return values, error texts and the tree are checked separately, because
 * a failed load may change one and not another. The later tests nest elements up to a million deep
 * and watch the memory a thread keeps after its documents are freed, including during thread and
 * process exit.
 */
#include "xml/xml_document.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/last_error.h"
#include "platform/memory.h"
#include "platform/unicode.h"
#include "scratch_dir.h"
#include "xml/xml_element.h"
#include "xml/xml_string_pool.h"
#include "xml_dump.h"

namespace Qarnel::Utilities {
namespace {

using xml_test::Dump;

// Gives little-endian bytes without a byte-order mark. Callers that want a marked file put FF FE
// in front, so the same helper also makes the unmarked cases.
std::string U16(const std::wstring& s) {
  std::string out;
  platform::AppendUtf16LE(out, s);
  return out;
}

class XmlDocumentTest : public ::testing::Test {
 protected:
  std::wstring Path(const std::string& leaf) { return scratch_.File(platform::FromUtf8(leaf)); }
  // The stream is a temporary, so it is flushed and closed at the end of the statement and a
  // LoadFile on the next line sees the whole file. An existing file is truncated, which lets a
  // loop over cases reuse one name. Binary mode keeps CR LF and zero bytes as given.
  void WriteBytes(const std::string& leaf, const std::string& bytes) {
    std::ofstream(platform::ToUtf8(Path(leaf)), std::ios::binary) << bytes;
  }
  // A file that cannot be opened gives an empty string, so a save that made nothing shows up as a
  // mismatch in the comparison.
  std::string ReadBytes(const std::string& leaf) {
    std::ifstream in(platform::ToUtf8(Path(leaf)), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  kxd_test::ScratchDir scratch_;
};

TEST_F(XmlDocumentTest, FreshDocument) {
  CXmlDocument doc;
  EXPECT_EQ(doc.GetRootElement()->GetType(), 1);
  EXPECT_STREQ(doc.GetRootElement()->GetName(), L"Document");
  EXPECT_EQ(doc.GetIndent(), 0x10000);
  EXPECT_STREQ(doc.GetErrorText(), L"");
  // A new tree has no element yet, so this call makes one, named "Document" like the root above
  // it. The checks below show that the second call finds the same node and adds no sibling, and
  // that the save writes this element alone, not the root around it.
  CXmlElement* e = doc.GetDocumentElement();
  EXPECT_EQ(e->GetType(), 2);
  EXPECT_STREQ(e->GetName(), L"Document");
  EXPECT_EQ(doc.GetDocumentElement(), e);
  EXPECT_EQ(doc.GetRootElement()->GetChildCount(), 1);
  ASSERT_EQ(doc.SaveFile(Path("fresh.xml").c_str(), 0), 1);
  EXPECT_EQ(ReadBytes("fresh.xml"), "\xFF\xFE" + U16(L"<Document />\r\n"));
}

TEST_F(XmlDocumentTest, SaveTypesByteForByte) {
  CXmlDocument doc;
  ASSERT_EQ(doc.LoadXml(L"<a b=\"1&amp;\"><c>中文</c><d/></a>"), 1);
  const std::wstring text = L"<a b=\"1&amp;\">\r\n\t<c>中文</c>\r\n\t<d />\r\n</a>\r\n";
  struct Case {
    int type;
    std::string bytes;
  };
  // The type chooses the encoding: 0 is UTF-16 little-endian with its mark, 2 is UTF-8 with its
  // mark, 3 is GBK without one, where 中文 becomes D6 D0 CE C4. Escapes, indentation and CR LF are
  // the same in all three.
  const Case kCases[] = {
      {0, "\xFF\xFE" + U16(text)},
      {2, "\xEF\xBB\xBF" + platform::ToUtf8(text)},
      {3, "<a b=\"1&amp;\">\r\n\t<c>\xD6\xD0\xCE\xC4</c>\r\n\t<d />\r\n</a>\r\n"},
  };
  for (const auto& c : kCases) {
    ASSERT_EQ(doc.SaveFile(Path("out.xml").c_str(), c.type), 1) << c.type;
    EXPECT_EQ(ReadBytes("out.xml"), c.bytes) << c.type;
  }
  doc.SetIndent(0);
  EXPECT_EQ(doc.GetIndent(), 0);
  ASSERT_EQ(doc.SaveFile(Path("out.xml").c_str(), 2), 1);
  // The loaded text holds no tab of its own, so a tab in the output could only come from
  // indentation.
  EXPECT_EQ(ReadBytes("out.xml").find('\t'), std::string::npos);
  doc.SetIndent(1);
  // The getter does not hand back the argument: 1 reads back as 0x10000, the value a fresh
  // document has, while 0 reads back as 0.
  EXPECT_EQ(doc.GetIndent(), 0x10000);
}

TEST_F(XmlDocumentTest, SaveOverExistingFilesAndFailures) {
  CXmlDocument doc;
  ASSERT_EQ(doc.LoadXml(L"<a/>"), 1);
  WriteBytes("long.xml", std::string(1000, 'x'));
  ASSERT_EQ(doc.SaveFile(Path("long.xml").c_str(), 2), 1);
  // The new content is 10 bytes over an old 1000, so the exact comparison also proves that no tail
  // of the old file is left.
  EXPECT_EQ(ReadBytes("long.xml"), "\xEF\xBB\xBF<a />\r\n");
  // An unknown type fails and, as every failed save, keeps the file; it makes none.
  EXPECT_EQ(doc.SaveFile(Path("long.xml").c_str(), 1), 0);
  EXPECT_EQ(ReadBytes("long.xml"), "\xEF\xBB\xBF<a />\r\n");
  EXPECT_EQ(doc.SaveFile(Path("unknown.xml").c_str(), 4), 0);
  EXPECT_FALSE(std::filesystem::exists(platform::ToUtf8(Path("unknown.xml"))));
  EXPECT_EQ(doc.SaveFile(Path("no/such/dir.xml").c_str(), 0), 0);
  EXPECT_STREQ(doc.GetErrorText(), L"");
  {
    platform::ScopedFileFailure fail(platform::FileCall::kWrite, ENOSPC);
    EXPECT_EQ(doc.SaveFile(Path("full.xml").c_str(), 0), 1);  // write failures not reported
  }
  EXPECT_STREQ(doc.GetErrorText(), L"");
}

TEST_F(XmlDocumentTest, EncodingDetectionByTheFirstBytes) {
  const std::wstring xml = L"<?xml version=\"1.0\"?><a x=\"中\">文</a>";
  const std::wstring tree = L"?xml[version=1.0]{a[x=中]=\"文\"}";
  struct Case {
    const char* name;
    std::string bytes;
    int mode;
    const wchar_t* tree;
  };
  // A byte-order mark wins over the mode. Without one, mode 2 reads 8-bit text as UTF-8 and mode 0
  // as GBK: the UTF-8 bytes E4 B8 AD of 中 then give 涓 for E4 B8, and AD, which forms no pair with
  // the following "<", becomes U+FFFD. Unmarked UTF-16 is recognised when it starts with "<"; with
  // a leading blank the tree stays empty, yet the load still returns 1. The zero-byte case passes
  // a length because the literal would otherwise end at its zero.
  const Case kCases[] = {
      {"utf16 mark mode 0", "\xFF\xFE" + U16(xml), 0, tree.c_str()},
      {"utf16 mark mode 2", "\xFF\xFE" + U16(xml), 2, tree.c_str()},
      {"utf16 no mark", U16(xml), 0, tree.c_str()},
      {"utf8 mark mode 0", "\xEF\xBB\xBF" + platform::ToUtf8(xml), 0, tree.c_str()},
      {"utf8 mark mode 2", "\xEF\xBB\xBF" + platform::ToUtf8(xml), 2, tree.c_str()},
      {"utf8 no mark mode 2", platform::ToUtf8(xml), 2, tree.c_str()},
      {"gbk no mark mode 0", "<?xml version=\"1.0\"?><a x=\"\xD6\xD0\">\xCE\xC4</a>", 0,
       tree.c_str()},
      {"utf8 read as gbk", platform::ToUtf8(L"<a>中</a>"), 0, L"a=\"涓\uFFFD\""},
      {"utf16 starting with a blank", U16(L" <a/>"), 0, L""},
      {"zero byte ends 8-bit text", std::string("<a/><b/>\0<c/>", 12), 2, L"a b"},
      {"utf16 with a pair", "\xFF\xFE" + U16(L"<a>\U0001F600</a>"), 0, L"a=\"\U0001F600\""},
  };
  for (const auto& c : kCases) {
    WriteBytes("in.xml", c.bytes);
    CXmlDocument doc;
    EXPECT_EQ(doc.LoadFile(Path("in.xml").c_str(), c.mode), 1) << c.name << doc.GetErrorText();
    EXPECT_EQ(Dump(doc.GetRootElement()), c.tree) << c.name;
  }
}

TEST_F(XmlDocumentTest, Utf16BigEndianLoadsAsItsLittleEndianTwin) {
  const std::wstring xml =
      L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<工程 名称=\"综合楼\U00020B9F\">\r\n"
      L"\t<构件 值=\"\U0001F600中&amp;\">文字\U00029E3D</构件>\r\n</工程>\r\n";
  const std::string le = "\xFF\xFE" + U16(xml);
  std::string be = le;
  // Swaps whole pairs only, the mark included, so FF FE turns into FE FF and the text behind it
  // into big-endian order.
  for (std::size_t i = 0; i + 1 < be.size(); i += 2) std::swap(be[i], be[i + 1]);
  ASSERT_EQ(be.substr(0, 2), "\xFE\xFF");
  WriteBytes("le.xml", le);
  CXmlDocument twin;
  ASSERT_EQ(twin.LoadFile(Path("le.xml").c_str(), 2), 1);
  const std::wstring tree = Dump(twin.GetRootElement());
  // The declaration is a node of the tree: the element after it is its child, and the CR of the
  // line break behind "?>" is its value. The characters beyond the BMP must come through as one
  // character each, not as two halves.
  ASSERT_EQ(tree,
            L"?xml[version=1.0,encoding=UTF-16]=\"\r\"{工程[名称=综合楼\U00020B9F]{"
            L"构件[值=\U0001F600中&]=\"文字\U00029E3D\"}}");
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The extra "x" is half a UTF-16 unit; the load must drop it and still give the same tree.
  const Case kCases[] = {{"big-endian", be}, {"big-endian with an odd last byte", be + "x"}};
  for (const auto& c : kCases) {
    for (int mode : {0, 2}) {
      WriteBytes("be.xml", c.bytes);
      CXmlDocument doc;
      EXPECT_EQ(doc.LoadFile(Path("be.xml").c_str(), mode), 1) << c.name << doc.GetErrorText();
      EXPECT_EQ(Dump(doc.GetRootElement()), tree) << c.name << " mode " << mode;
    }
  }
  // A big-endian parse error reports the same position as its little-endian twin.
  std::string bad = "\xFE\xFF";
  // Two bytes for each character are enough here because the text is plain ASCII; a character
  // beyond the BMP would need a surrogate pair.
  for (wchar_t c : std::wstring(L"<a>\n<b></a>")) {
    bad.push_back(static_cast<char>(c >> 8));
    bad.push_back(static_cast<char>(c & 0xFF));
  }
  WriteBytes("bad.xml", bad);
  CXmlDocument doc;
  EXPECT_EQ(doc.LoadFile(Path("bad.xml").c_str(), 2), 0);
  EXPECT_EQ(std::wstring(doc.GetErrorText()), L"解析失败：节点结束标记不匹配 位置：2行,6列");
}

TEST_F(XmlDocumentTest, DocumentElementAfterLoads) {
  CXmlDocument doc;
  WriteBytes("decl.xml", "<?xml version=\"1.0\"?>\r\n<a><b/></a>\r\n");
  ASSERT_EQ(doc.LoadFile(Path("decl.xml").c_str(), 2), 1);
  CXmlElement* e = doc.GetDocumentElement();
  // With a declaration present the document element is the declaration node, type 6, and not the
  // element "a", which hangs below it. Code that wants "a" has to go one level down.
  EXPECT_EQ(e->GetType(), 6);
  EXPECT_EQ(Dump(e), L"?xml[version=1.0]=\"\r\"{a{b}}");
  CString text;
  EXPECT_EQ(doc.GetXml(text), 1);
  // GetXml breaks lines but writes no tabs, although indentation is on; the save of the same
  // content further down does write the tab before "<b />".
  EXPECT_EQ(std::wstring(text.GetString()), L"<?xml version=\"1.0\"?>\r\n<a>\r\n<b />\r\n</a>\r\n");
  WriteBytes("plain.xml", "<a/>");
  ASSERT_EQ(doc.LoadFile(Path("plain.xml").c_str(), 2), 1);
  EXPECT_STREQ(doc.GetDocumentElement()->GetName(), L"a");
  ASSERT_EQ(doc.LoadFile(Path("decl.xml").c_str(), 0), 1);
  ASSERT_EQ(doc.SaveFile(Path("again.xml").c_str(), 2), 1);
  EXPECT_EQ(ReadBytes("again.xml"),
            "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<a>\r\n\t<b />\r\n</a>\r\n");
}

TEST_F(XmlDocumentTest, DocumentElementIsNeverANodeThatWasDeleted) {
  // Each case edits the top level after the document element was found, then asks again:
  // the answer is what the tree holds now.
  struct Case {
    const char* name;
    const wchar_t* xml;  // null: a fresh document
    // A plain function pointer, so the lambdas in the table cannot capture anything and work on
    // the root alone.
    void (*edit)(CXmlElement* root);
    const wchar_t* element;  // the document element's dump afterwards
    const wchar_t* tree;     // the whole tree afterwards
  };
  const Case kCases[] = {
      {"element removed", L"<a x=\"1\"/>",
       [](CXmlElement* r) { r->GetChildElements(0)->RemoveAt(0); }, L"Document", L"Document"},
      {"declaration removed", L"<?xml version=\"1.0\"?><a/>",
       [](CXmlElement* r) { r->GetChildElements(0)->RemoveAt(0); }, L"Document", L"Document"},
      {"removed, a later element stays", L"<a/>",
       [](CXmlElement* r) {
         // The new element is added before index 0 is removed, so "b" moves up to the first place
         // and the tree is never empty in between.
         r->GetChildElements(0)->AddNew()->SetName(L"b");
         r->GetChildElements(0)->RemoveAt(0);
       },
       L"b", L"b"},
      {"all removed", L"<a/>", [](CXmlElement* r) { r->GetChildElements(0)->RemoveAll(); },
       L"Document", L"Document"},
      {"root cleared", L"<a/>", [](CXmlElement* r) { r->Clear(); }, L"Document", L"Document"},
      {"made element removed", nullptr, [](CXmlElement* r) { r->GetChildElements(0)->RemoveAt(0); },
       L"Document", L"Document"},
      {"root copied over", L"<a/>",
       [](CXmlElement* r) {
         // This document is destroyed when the lambda returns, before the tree is dumped, so the
         // copy must not lean on the source's nodes or strings.
         CXmlDocument other;
         other.LoadXml(L"<c/>");
         r->CopyFrom(other.GetRootElement());
       },
       L"c", L"c"},
  };
  for (const auto& c : kCases) {
    CXmlDocument doc;
    if (c.xml) {
      ASSERT_EQ(doc.LoadXml(c.xml), 1) << c.name;
    }
    // Makes the document find its element, or make one in the fresh case, before the edit. Without
    // this call there would be no earlier answer that could go stale, and the fresh document would
    // have nothing to remove.
    CXmlElement* before = doc.GetDocumentElement();
    ASSERT_NE(before, nullptr);
    c.edit(doc.GetRootElement());
    // Asked before the whole tree is dumped: where the edit left the root empty, this call adds a
    // new "Document" element, and the expected trees include it.
    CXmlElement* now = doc.GetDocumentElement();
    EXPECT_EQ(Dump(now), c.element) << c.name;
    EXPECT_EQ(now->GetParent(), doc.GetRootElement()) << c.name;
    EXPECT_EQ(Dump(doc.GetRootElement()), c.tree) << c.name;
    EXPECT_EQ(doc.GetDocumentElement(), now) << c.name;
    CString text;
    ASSERT_EQ(doc.GetXml(text), 1);
    // A dump starts with the node's name, so its first letter is enough to tell which element the
    // text begins with, for example "<D" for a newly made Document.
    EXPECT_EQ(std::wstring(text.GetString()).substr(0, 2), L"<" + std::wstring(1, c.element[0]))
        << c.name;
  }
}

TEST_F(XmlDocumentTest, LoadXmlOfATextStartingWithFFFEParsesTheText) {
  // U+FFFE is a character of the text (dropped at document level), not a byte-order mark:
  // the text parses as it does without it.
  struct Case {
    const wchar_t* text;
    int result;
    const wchar_t* tree;
    const wchar_t* error;
  };
  // The dropped character still counts as a column: the last case reports column 10, where the
  // same text without U+FFFE reports 9.
  const Case kCases[] = {
      {L"\uFFFE<a v=\"1\"/>", 1, L"a[v=1]", L""},
      {L"\uFFFE<?xml version=\"1.0\"?><a>\u4E2D</a>", 1, L"?xml[version=1.0]{a=\"\u4E2D\"}", L""},
      {L"\uFFFE\uFFFE<a/>", 1, L"a", L""},
      {L"\uFFFE<a><b></a>", 0, L"a{b}", L"解析失败：节点结束标记不匹配 位置：1行,10列"},
  };
  for (const auto& c : kCases) {
    CXmlDocument doc;
    EXPECT_EQ(doc.LoadXml(c.text), c.result) << platform::ToUtf8(c.text);
    EXPECT_EQ(Dump(doc.GetRootElement()), c.tree) << platform::ToUtf8(c.text);
    EXPECT_EQ(std::wstring(doc.GetErrorText()), c.error) << platform::ToUtf8(c.text);
  }
}

TEST_F(XmlDocumentTest, LoadFailuresAndWhatTheyLeave) {
  CXmlDocument doc;
  ASSERT_EQ(doc.LoadXml(L"<keep/>"), 1);
  // A missing file: the system's message, the tree stays.
  EXPECT_EQ(doc.LoadFile(Path("missing.xml").c_str(), 2), 0);
  EXPECT_EQ(std::wstring(doc.GetErrorText()), platform::ErrorText(ENOENT));
  // The file is opened before the old tree is touched, so a document whose reload fails this way
  // keeps its content.
  EXPECT_EQ(Dump(doc.GetRootElement()), L"keep");
  // A mode other than 0 and 2: no text, no reset.
  WriteBytes("a.xml", "<a/>");
  CXmlDocument fresh;
  ASSERT_EQ(fresh.LoadXml(L"<keep/>"), 1);
  EXPECT_EQ(fresh.LoadFile(Path("a.xml").c_str(), 1), 0);
  EXPECT_STREQ(fresh.GetErrorText(), L"");
  EXPECT_EQ(Dump(fresh.GetRootElement()), L"keep");
  // A size that cannot be read.
  {
    // The failure is armed only inside this block; the checks that follow run with normal file
    // calls.
    platform::ScopedFileFailure fail(platform::FileCall::kSize, EIO);
    EXPECT_EQ(fresh.LoadFile(Path("a.xml").c_str(), 2), 0);
  }
  EXPECT_STREQ(fresh.GetErrorText(), L"无法读取XML文件大小。");
  EXPECT_EQ(Dump(fresh.GetRootElement()), L"keep");
  // An open refused by the system.
  {
    platform::ScopedFileFailure fail(platform::FileCall::kOpen, EACCES);
    EXPECT_EQ(fresh.LoadFile(Path("a.xml").c_str(), 2), 0);
  }
  EXPECT_EQ(std::wstring(fresh.GetErrorText()), platform::ErrorText(EACCES));
  // A read that fails leaves zeros: the text is empty and the load fails without a text.
  {
    platform::ScopedFileFailure fail(platform::FileCall::kRead, EIO);
    EXPECT_EQ(fresh.LoadFile(Path("a.xml").c_str(), 2), 0);
  }
  // The message is still the one of the refused open above, because this load set none. The
  // expected text therefore depends on the order of these blocks.
  EXPECT_EQ(std::wstring(fresh.GetErrorText()), platform::ErrorText(EACCES));
  EXPECT_EQ(fresh.GetRootElement()->GetChildCount(), 0);
  // Three bytes: no text, the tree is gone.
  ASSERT_EQ(fresh.LoadXml(L"<keep/>"), 1);
  WriteBytes("three.xml", "<a>");
  EXPECT_EQ(fresh.LoadFile(Path("three.xml").c_str(), 2), 0);
  // Unlike a failed open, this failure comes after the old tree was cleared. Four bytes are
  // enough: "<a/>" loads in the tests above.
  EXPECT_EQ(fresh.GetRootElement()->GetChildCount(), 0);
  // A parse failure keeps what was built, and its text survives a later success.
  EXPECT_EQ(doc.LoadXml(L"<a><b></a>"), 0);
  EXPECT_EQ(std::wstring(doc.GetErrorText()), L"解析失败：节点结束标记不匹配 位置：1行,9列");
  EXPECT_STREQ(doc.GetDocumentElement()->GetName(), L"a");
  ASSERT_EQ(doc.LoadXml(L"<ok/>"), 1);
  // Error texts are not cleared by a success, so callers must go by the return value and not by
  // whether the text is empty.
  EXPECT_EQ(std::wstring(doc.GetErrorText()), L"解析失败：节点结束标记不匹配 位置：1行,9列");
}

TEST_F(XmlDocumentTest, LargeLoadsReportLateErrorsWithTheirLine) {
  // The loader hands parsed pages back during the parse; the line count must survive that.
  std::wstring text = L"<a>";
  for (int i = 0; i < 400000; ++i) text += L"\n<b x=\"1\"/>";
  text += L"\n</c>";
  CXmlDocument doc;
  EXPECT_EQ(doc.LoadXml(text.c_str()), 0);
  EXPECT_EQ(std::wstring(doc.GetErrorText()), L"解析失败：节点结束标记不匹配 位置：400002行,3列");
  EXPECT_EQ(doc.GetDocumentElement()->GetChildCount(), 400000);
  // Cuts the 5 characters of "\n</c>", so the second load differs from the first only in its
  // closing tag.
  text.resize(text.size() - 5);
  text += L"\n</a>";
  ASSERT_EQ(doc.LoadXml(text.c_str()), 1);
  EXPECT_STREQ(doc.GetDocumentElement()->GetChildElements(0)->GetAt(399999)->GetAttributeValue(
                   L"x", nullptr),
               L"1");
}

TEST_F(XmlDocumentTest, LoadXmlCopiesTheCallersText) {
  CXmlDocument doc;
  ASSERT_EQ(doc.LoadXml(L"<keep/>"), 1);
  EXPECT_EQ(doc.LoadXml(L""), 0);
  // Empty text fails, but the old tree is gone all the same.
  EXPECT_EQ(doc.GetRootElement()->GetChildCount(), 0);
  std::wstring text = L"<a b=\"&amp;\">x&lt;</a>";
  const std::wstring copy = text;
  ASSERT_EQ(doc.LoadXml(text.c_str()), 1);
  // The value "&amp;" is decoded to "&" in the tree while the caller's buffer keeps its original
  // characters.
  EXPECT_EQ(text, copy);
  EXPECT_EQ(Dump(doc.GetRootElement()), L"a[b=&]=\"x<\"");
  // Strings keep instructions out, files keep them.
  ASSERT_EQ(doc.LoadXml(L"<?pi a=\"1\"?><a/>"), 1);
  EXPECT_EQ(Dump(doc.GetRootElement()), L"a");
  doc.Reset();
  EXPECT_EQ(doc.GetRootElement()->GetChildCount(), 0);
  EXPECT_STREQ(doc.GetRootElement()->GetName(), L"Document");
}

// Random documents with Chinese text, every character class and values that need escaping.
class RandomDocument {
 public:
  // The same seed gives the same document again in the same build, so a seed in a failure message
  // is enough to repeat the case. Another standard library may draw different numbers from it.
  // With `ansi` set, characters beyond the BMP are left out, since GBK has no codes for them.
  explicit RandomDocument(unsigned seed, bool ansi) : rng_(seed), ansi_(ansi) {}

  // Fills a node with attributes and then with either a value or children, never both. Nodes at
  // depth 4 get no children, which bounds the recursion; a node that draws no children above that
  // becomes a leaf too.
  void Fill(CXmlElement* node, int depth) {
    const int children = depth < 4 ? Pick(0, 4) : 0;
    // The bound is drawn anew on each turn. The loop ends at i with probability (i + 1) / 5, so a
    // node gets four attributes at most and usually fewer.
    for (int i = 0; i < Pick(0, 4); ++i) node->AddAttribute(Name().c_str(), Text(false).c_str());
    if (children == 0) {
      node->SetValue(Text(true).c_str());
      return;
    }
    for (int i = 0; i < children; ++i) {
      CXmlElement* child = node->GetChildElements(1)->AddNew();
      child->SetName(Name().c_str());
      Fill(child, depth + 1);
    }
  }

 private:
  // Both ends are included.
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::wstring Name() {
    static const wchar_t kStart[] = L"abcXYZ_:中文名";
    static const wchar_t kMore[] = L"abc019.-_:中";
    // std::size counts the closing zero, so the last real character has index size - 2. Digits,
    // "." and "-" are only in kMore because an XML name must not begin with them.
    std::wstring n(1, kStart[Pick(0, static_cast<int>(std::size(kStart)) - 2)]);
    for (int i = Pick(0, 6); i > 0; --i) {
      n += kMore[Pick(0, static_cast<int>(std::size(kMore)) - 2)];
    }
    return n;
  }
  std::wstring Text(bool element_text) {
    static const wchar_t kChars[] =
        L"azAZ09 \t\r\n&<>\"'=/?!;#\x01\x08\x0B\x1F\x7F中文字符测试值\u00E9\u3000";
    std::wstring t;
    for (int i = Pick(0, 12); i > 0; --i) {
      // About one character in ten is beyond the BMP. The cast needs a 32-bit wchar_t, as on
      // Linux, to hold values such as 0x1F600.
      if (!ansi_ && Pick(0, 9) == 0) {
        t += static_cast<wchar_t>(0x1F600 + Pick(0, 40));  // beyond the BMP
      } else {
        t += kChars[Pick(0, static_cast<int>(std::size(kChars)) - 2)];
      }
    }
    // Blank-only element text is not text to the parser; end it with a letter.
    if (element_text && !t.empty()) t += L'x';
    return t;
  }
  std::mt19937 rng_;
  bool ansi_;
};

TEST_F(XmlDocumentTest, RandomDocumentsRoundTripInEveryEncoding) {
  for (int type : {0, 2, 3}) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
      CXmlDocument doc;
      CXmlElement* top = doc.GetDocumentElement();
      top->SetName(L"project");
      RandomDocument(seed, type == 3).Fill(top, 0);
      const std::wstring before = Dump(doc.GetRootElement());
      ASSERT_EQ(doc.SaveFile(Path("round.xml").c_str(), type), 1);
      CXmlDocument back;
      // Type 3 writes no mark, so the file must be read in mode 0 to be taken as GBK. The other
      // two carry a mark, which decides whatever the mode.
      ASSERT_EQ(back.LoadFile(Path("round.xml").c_str(), type == 3 ? 0 : 2), 1)
          << type << " " << seed << " " << back.GetErrorText();
      EXPECT_TRUE(Dump(back.GetRootElement()) == before) << type << " " << seed;
    }
  }
}

TEST_F(XmlDocumentTest, DeepDocumentsSaveLinearlyWithIndentation) {
  // Each level adds at most 64 tabs per line, so a deep document cannot blow up on save.
  const int depth = 20000;
  CXmlDocument doc;
  CXmlElement* e = doc.GetDocumentElement();
  e->SetName(L"a");
  // No child "a" exists yet, so with 1 as the second argument each call makes one and the chain
  // grows by a level.
  for (int i = 1; i < depth; ++i) e = e->GetChildElement(L"a", 1);
  doc.SetIndent(0);
  ASSERT_EQ(doc.SaveFile(Path("flat.xml").c_str(), 2), 1);
  doc.SetIndent(1);
  ASSERT_EQ(doc.SaveFile(Path("indented.xml").c_str(), 2), 1);
  const std::size_t flat = ReadBytes("flat.xml").size();
  const std::string indented = ReadBytes("indented.xml");
  // Both lines of level d carry min(d, 64) tabs; the innermost level has one line.
  std::size_t tabs = std::min(depth - 1, 64);
  for (int d = 0; d < depth - 1; ++d) tabs += 2 * static_cast<std::size_t>(std::min(d, 64));
  EXPECT_EQ(indented.size(), flat + tabs);
  // The flat file has 3 + 11 * 19999 + 7 = 219999 bytes and the indented one 2775775, about 12.6
  // times as many. Without the limit of 64 the tabs would grow with the square of the depth.
  EXPECT_LT(indented.size(), 13 * flat);
  EXPECT_EQ(indented.find(std::string(65, '\t')), std::string::npos);
}

TEST_F(XmlDocumentTest, MillionLevelsLoadSaveAndFree) {
  const int depth = 1000000;
  std::string text;
  // A level takes 7 characters, "<a>" and "</a>", so the text is built without growing its buffer.
  text.reserve(depth * 8);
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  WriteBytes("deep.xml", text);
  {
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadFile(Path("deep.xml").c_str(), 2), 1);
    doc.SetIndent(0);
    ASSERT_EQ(doc.SaveFile(Path("deep_out.xml").c_str(), 2), 1);
    CXmlDocument copy;
    // Copying must cope with the depth as well, and the end of this block frees both trees. One
    // nested call per level in any of these steps would exhaust an ordinary thread stack.
    copy.GetDocumentElement()->CopyFrom(doc.GetDocumentElement());
  }
  std::string out = ReadBytes("deep_out.xml");
  // The mark, "<a>" CR LF and "</a>" CR LF per level, the innermost one as "<a />" CR LF.
  EXPECT_EQ(out.size(), 3u + 11u * (depth - 1) + 7u);
  EXPECT_EQ(out.find("<a />"), 3u + 5u * (depth - 1));
  // An unclosed deep document is refused with the parser's error.
  std::wstring open;
  for (int i = 0; i < depth; ++i) open += L"<b>";
  CXmlDocument bad;
  EXPECT_EQ(bad.LoadXml(open.c_str()), 0);
  // Compares only the 14 characters of the message and leaves out the position behind it.
  EXPECT_EQ(std::wstring(bad.GetErrorText()).substr(0, 14), L"解析失败：节点结束标记不匹配");
}

// ---- memory

// Fills the document's pool with about `megabytes` of values (every page touched).
void FillPool(CXmlDocument& doc, std::size_t megabytes) {
  CXmlElements* list = doc.GetDocumentElement()->GetChildElements(1);
  const std::wstring value(4000, L'x');
  // With a 4-byte wchar_t a value takes 16000 bytes, so 3 megabytes make 196 values, rounded down.
  for (std::size_t i = 0; i < (megabytes << 20) / (4000 * sizeof(wchar_t)); ++i) {
    list->AddNew()->SetValue(value.c_str());
  }
}

// Linux lists one mapping per line here. The count covers the whole process, so only the
// difference between two calls says something about the documents.
long MappingCount() {
  std::ifstream maps("/proc/self/maps");
  long n = 0;
  for (std::string line; std::getline(maps, line);) ++n;
  return n;
}

TEST(XmlDocumentMemoryTest, AFreedDocumentLeavesAtMostTheCapWithItsThread) {
  // Kept mappings belong to a thread. A new thread starts with none, so what earlier tests left
  // with the main thread cannot disturb the measurement.
  std::thread([] {
    for (std::size_t megabytes : {std::size_t{3}, std::size_t{96}, std::size_t{200}}) {
      {
        CXmlDocument doc;
        FillPool(doc, megabytes);
        EXPECT_GE(doc.GetStringPool()->GetReservedBytes(), megabytes << 20);
      }
      EXPECT_LE(platform::KeptMappingBytes(), platform::kKeptMappingBytes) << megabytes;
      // What is kept serves the next document.
      CXmlDocument next;
      FillPool(next, megabytes);
    }
  }).join();
}

TEST(XmlDocumentMemoryTest, SmallDocumentsTakeMemoryInProportionAndNoMappings) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<工程 名称=\"综合楼\">\r\n";
  for (int i = 0; i < 6; ++i) {
    text += "\t<构件 编号=\"C" + std::to_string(i) +
            "\" 名称=\"框架梁\" 截面=\"300×600\" 长度=\"3600.5\">\r\n\t\t<钢筋 级别=\"HRB400\" "
            "直径=\"12\"/>\r\n\t</构件>\r\n";
  }
  text += "</工程>\r\n";
  // Holds the sample to a small file's size, so that the limit of 8 times its bytes below stays
  // near 10 KB for each document.
  ASSERT_GT(text.size(), 800u);
  ASSERT_LT(text.size(), 1300u);
  const std::wstring wide = platform::FromUtf8(text);
  kxd_test::ScratchDir scratch;
  const std::wstring path = scratch.Write(L"small.xml", text);
  for (bool from_file : {true, false}) {
    auto load = [&](CXmlDocument& doc) {
      return from_file ? doc.LoadFile(path.c_str(), 2) : doc.LoadXml(wide.c_str());
    };
    {
      // Has to run before the mappings are counted; otherwise the buffers the thread keeps for
      // loading would be counted as growth caused by the documents.
      CXmlDocument warm;  // what the thread keeps for its loads is made here
      ASSERT_EQ(load(warm), 1);
    }
    const long before = MappingCount();
    std::vector<std::unique_ptr<CXmlDocument>> docs;
    for (int i = 0; i < 2000; ++i) {
      docs.push_back(std::make_unique<CXmlDocument>());
      ASSERT_EQ(load(*docs.back()), 1);
      EXPECT_LE(docs.back()->GetStringPool()->GetReservedBytes(), 8 * text.size()) << from_file;
    }
    // 2000 living documents add fewer than 50 mappings, so they cannot each have one of their own.
    EXPECT_LT(MappingCount() - before, 50) << from_file;
    // Frees every second document, which leaves gaps between the living ones. The mapping count
    // must stay low even then, and document 1, whose neighbours are gone, must still be readable.
    for (std::size_t i = 0; i < docs.size(); i += 2) docs[i].reset();
    EXPECT_LT(MappingCount() - before, 50) << from_file;
    EXPECT_EQ(Dump(docs[1]->GetDocumentElement()).substr(0, 4), L"?xml");
  }
}

// Documents that go in a thread's exit, before or after what the memory layer keeps for the
// thread, and one made and loaded after that is gone.
TEST(XmlDocumentMemoryTest, DocumentsFreedAndLoadedInThreadExitDestructorsWork) {
  struct LoadAtExit {
    ~LoadAtExit() {
      CXmlDocument doc;
      FillPool(doc, 3);
      EXPECT_EQ(doc.LoadXml(L"<a b=\"1\"/>"), 1);
    }
  };
  // Thread-local objects are destroyed in the reverse order of their construction. Using a
  // document first sets up the memory layer's per-thread store before `late` and `load_at_exit`,
  // so it outlives them; otherwise it is set up after them and goes first, and both destructors
  // must work without it.
  for (bool memory_first : {false, true}) {
    std::thread([memory_first] {
      if (memory_first) {
        CXmlDocument first;
        FillPool(first, 3);
      }
      thread_local std::unique_ptr<CXmlDocument> late;
      thread_local LoadAtExit load_at_exit;
      (void)load_at_exit;
      // Filled only after both thread-local objects exist, so without the document above this is
      // the thread's first use of the memory layer.
      late = std::make_unique<CXmlDocument>();
      FillPool(*late, 3);
    }).join();
  }
}

TEST(XmlDocumentMemoryDeathTest, DocumentsFreedAtProcessExitWork) {
  // The statement runs in a child process, so its exit does not end the test program. std::exit
  // destroys the calling thread's thread-local objects before the static ones, so the static
  // document is freed after the thread's own objects are gone. A crash in either destructor would
  // change the exit code or end the child by a signal.
  EXPECT_EXIT(
      {
        static CXmlDocument kept_by_a_static;
        FillPool(kept_by_a_static, 3);
        thread_local CXmlDocument kept_by_the_thread;
        FillPool(kept_by_the_thread, 3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Qarnel::Utilities
