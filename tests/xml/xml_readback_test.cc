// What we save must read back the same in other conforming readers, not only in our own
// loader: libxml2 reads every file here, and its text and attribute values must equal what
// the tree held (line ends and tabs included).
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>

#include "platform/unicode.h"
#include "scratch_dir.h"
#include "xml/xml_document.h"
#include "xml/xml_element.h"

namespace Qarnel::Utilities {
namespace {

using DocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// The first element child of `node` (libxml2 keeps text and blanks as nodes of their own).
xmlNode* FirstElement(xmlNode* node) {
  // A null node gives null, so calls can be nested without a check between them.
  for (xmlNode* c = node ? node->children : nullptr; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) return c;
  }
  return nullptr;
}

std::wstring Content(xmlNode* node) {
  // libxml2 hands over a string that the caller must free, so the text is converted to a wide
  // string before xmlFree.
  xmlChar* text = xmlNodeGetContent(node);
  std::wstring out = platform::FromUtf8(text ? reinterpret_cast<const char*>(text) : "");
  xmlFree(text);
  return out;
}

std::wstring Prop(xmlNode* node, const char* name) {
  // A missing attribute comes back as an empty string, the same as an empty one. The values
  // compared here are not empty, so a lost attribute still fails the test.
  xmlChar* text = xmlGetProp(node, BAD_CAST name);
  std::wstring out = platform::FromUtf8(text ? reinterpret_cast<const char*>(text) : "");
  xmlFree(text);
  return out;
}

// libxml2's reading of a file; `encoding` names the encoding when the file cannot say it.
DocPtr ReadWithLibxml2(const std::wstring& path, const char* encoding = nullptr) {
  // With a null encoding libxml2 goes by the byte order mark or the declaration. A file it cannot
  // parse gives a null pointer, which the tests assert against before using it.
  return DocPtr(xmlReadFile(platform::ToUtf8(path).c_str(), encoding, XML_PARSE_NONET), xmlFreeDoc);
}

class XmlReadbackTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so each has its own ScratchDir object.
  kxd_test::ScratchDir scratch_;
};

TEST_F(XmlReadbackTest, LineEndsAndTabsReadBackTheSameInLibxml2) {
  // A conforming reader turns a literal \r or \r\n into \n, and a literal tab or line end in an
  // attribute into a space. These values come back equal only if the writer escapes such
  // characters, for example \r as a character reference.
  const wchar_t* const kValues[] = {L"a\rb",   L"a\r\nb", L"a\nb",          L"a\tb",
                                    L"\r\n\r", L"x\t\t",  L"\t\r\n\n\r\tz", L"tail\r"};
  for (int type : {0, 2, 3}) {
    for (const wchar_t* value : kValues) {
      const std::wstring trace = L"type " + std::to_wstring(type) + L" value " + value;
      CXmlDocument doc;
      CXmlElement* top = doc.GetDocumentElement();
      top->SetName(L"top");
      // The new element has no children yet; passing 1 makes the missing one, where the read-back
      // below passes 0.
      CXmlElement* v = top->GetChildElement(L"v", 1);
      v->SetValue(value);
      v->AddAttribute(L"a", value);
      const std::wstring path = scratch_.File(L"lines.xml");
      ASSERT_EQ(doc.SaveFile(path.c_str(), type), 1);

      DocPtr peer = ReadWithLibxml2(path);
      ASSERT_NE(peer, nullptr) << trace;
      // An xmlDoc starts with the same fields as an xmlNode, children among them, so the cast lets
      // it be walked like a node. The inner call gives top, the outer one v.
      xmlNode* pv = FirstElement(FirstElement(reinterpret_cast<xmlNode*>(peer.get())));
      ASSERT_NE(pv, nullptr) << trace;
      EXPECT_EQ(Content(pv), value) << trace;
      EXPECT_EQ(Prop(pv, "a"), value) << trace;

      CXmlDocument back;
      ASSERT_EQ(back.LoadFile(path.c_str(), type == 3 ? 0 : 2), 1) << trace;
      CXmlElement* bv = back.GetDocumentElement()->GetChildElement(L"v", 0);
      ASSERT_NE(bv, nullptr) << trace;
      EXPECT_STREQ(bv->GetValue(), value) << trace;
      EXPECT_STREQ(bv->GetAttributeValue(L"a", nullptr), value) << trace;
    }
  }
}

TEST_F(XmlReadbackTest, DeclarationNamesTheEncodingWritten) {
  struct Source {
    const char* name;
    std::string bytes;
    const wchar_t* declared;
  };
  const std::wstring body = L"\r\n<工程 名称=\"综合楼\">中文</工程>\r\n";
  std::string utf16 = "\xFF\xFE";
  platform::AppendUtf16LE(utf16, L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body);
  // The last source has no byte order mark, so its declaration is what tells the loader how to
  // read the bytes.
  const Source kSources[] = {
      {"declared UTF-8",
       "\xEF\xBB\xBF" + platform::ToUtf8(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body),
       L"UTF-8"},
      {"declared UTF-16", utf16, L"UTF-16"},
      {"declared gb2312 without a mark",
       "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\"?>\r\n"
       "<\xB9\xA4\xB3\xCC \xC3\xFB\xB3\xC6=\"\xD7\xDB\xBA\xCF\xC2\xA5\">"
       "\xD6\xD0\xCE\xC4</\xB9\xA4\xB3\xCC>\r\n",
       L"gb2312"},
  };
  struct Type {
    int type;
    const char* written;
  };
  // Pairs each type number given to SaveFile with the encoding name the saved file must declare.
  const Type kTypes[] = {{0, "UTF-16"}, {2, "UTF-8"}, {3, "GBK"}};
  for (const auto& source : kSources) {
    const std::wstring in = scratch_.Write(L"in.xml", source.bytes);
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadFile(in.c_str(), 0), 1) << source.name << doc.GetErrorText();
    // One loaded document is saved three times in a row, so a save that altered the tree's
    // declaration would be caught by the check after it.
    for (const auto& t : kTypes) {
      const std::string trace = std::string(source.name) + " saved as " + t.written;
      const std::wstring path = scratch_.File(L"out.xml");
      ASSERT_EQ(doc.SaveFile(path.c_str(), t.type), 1) << trace;
      // The tree keeps what it declared; only the file names its own encoding.
      EXPECT_STREQ(doc.GetDocumentElement()->GetAttributeValue(L"encoding", nullptr),
                   source.declared)
          << trace;

      DocPtr peer = ReadWithLibxml2(path);
      ASSERT_NE(peer, nullptr) << trace;
      ASSERT_NE(peer->encoding, nullptr) << trace;
      // Ignores case, since just the encoding's name matters here and not how its letters are
      // written.
      EXPECT_STRCASEEQ(reinterpret_cast<const char*>(peer->encoding), t.written) << trace;
      // libxml2 keeps the declaration out of its node tree, so its root is the content element. In
      // our tree the declaration is the document element and the content element is its child,
      // hence the extra GetChildElement step below.
      xmlNode* root = xmlDocGetRootElement(peer.get());
      ASSERT_NE(root, nullptr) << trace;
      EXPECT_EQ(platform::FromUtf8(reinterpret_cast<const char*>(root->name)), L"工程") << trace;
      EXPECT_EQ(Prop(root, "名称"), L"综合楼") << trace;
      EXPECT_EQ(Content(root), L"中文") << trace;

      CXmlDocument back;
      ASSERT_EQ(back.LoadFile(path.c_str(), 0), 1) << trace;
      // The reloaded tree holds the name the file was written with: a gb2312 source saved with
      // type 3 now says GBK.
      EXPECT_EQ(platform::ToUtf8(back.GetDocumentElement()->GetAttributeValue(L"encoding", L"")),
                t.written)
          << trace;
      EXPECT_STREQ(back.GetDocumentElement()->GetChildElement(L"工程", 0)->GetValue(), L"中文");
    }
  }
}

// The content is plain ASCII, whose bytes are the same in GBK and UTF-8, so the file can still be
// read without a named encoding.
TEST_F(XmlReadbackTest, DeclarationWithoutEncodingGetsNone) {
  const std::wstring in = scratch_.Write(L"in.xml", "<?xml version=\"1.0\"?><a>x</a>");
  CXmlDocument doc;
  ASSERT_EQ(doc.LoadFile(in.c_str(), 2), 1);
  const std::wstring path = scratch_.File(L"out.xml");
  ASSERT_EQ(doc.SaveFile(path.c_str(), 3), 1);
  DocPtr peer = ReadWithLibxml2(path);
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->encoding, nullptr);
  CXmlDocument back;
  ASSERT_EQ(back.LoadFile(path.c_str(), 0), 1);
  // The one attribute left is version; a second would mean that the save had added an encoding.
  EXPECT_EQ(back.GetDocumentElement()->GetAttributeCount(), 1);
}

}  // namespace
}  // namespace Qarnel::Utilities
