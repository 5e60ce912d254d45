// What we save must read back the same in other conforming readers, not only in our own
// loader: libxml2 reads every file here, and its text and attribute values must equal what
// the tree held (line ends and tabs included).
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <fstream>
#include <iterator>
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
  // A null `node` answers null, so calls can be nested: a missing outer element comes out as null
  // instead of a crash.
  for (xmlNode* c = node ? node->children : nullptr; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) return c;
  }
  return nullptr;
}

// The text of all nodes below `node` comes joined in one string that the caller owns, hence the
// copy before `xmlFree`. A null result turns into an empty string.
std::wstring Content(xmlNode* node) {
  xmlChar* text = xmlNodeGetContent(node);
  std::wstring out = platform::FromUtf8(text ? reinterpret_cast<const char*>(text) : "");
  xmlFree(text);
  return out;
}

// An absent attribute also gives an empty string, so only a comparison with a non-empty value
// proves that the attribute is there.
std::wstring Prop(xmlNode* node, const char* name) {
  xmlChar* text = xmlGetProp(node, BAD_CAST name);
  std::wstring out = platform::FromUtf8(text ? reinterpret_cast<const char*>(text) : "");
  xmlFree(text);
  return out;
}

// libxml2's reading of a file; `encoding` names the encoding when the file cannot say it.
DocPtr ReadWithLibxml2(const std::wstring& path, const char* encoding = nullptr) {
  // With a null `encoding` libxml2 has to find it from the mark or the declaration. A file that is
  // not well formed gives a null pointer, which callers must check before using it.
  return DocPtr(xmlReadFile(platform::ToUtf8(path).c_str(), encoding, XML_PARSE_NONET), xmlFreeDoc);
}

class XmlReadbackTest : public ::testing::Test {
 protected:
  kxd_test::ScratchDir scratch_;
};

TEST_F(XmlReadbackTest, LineEndsAndTabsReadBackTheSameInLibxml2) {
  // A reader turns a raw "\r\n" or "\r" into "\n", and raw tabs and line ends in an attribute into
  // spaces. Written raw, "a\r\nb" would read back as "a\nb" in the text and "a b" in the
  // attribute, so these values survive only as character references.
  const wchar_t* const kValues[] = {L"a\rb",   L"a\r\nb", L"a\nb",          L"a\tb",
                                    L"\r\n\r", L"x\t\t",  L"\t\r\n\n\r\tz", L"tail\r"};
  // The save types write UTF-16, UTF-8 and GBK in this order. The tree has no declaration, but the
  // values are ASCII, whose GBK bytes are the same as in UTF-8, so libxml2 can read type 3 as
  // well.
  for (int type : {0, 2, 3}) {
    for (const wchar_t* value : kValues) {
      const std::wstring trace = L"type " + std::to_wstring(type) + L" value " + value;
      CXmlDocument doc;
      CXmlElement* top = doc.GetDocumentElement();
      top->SetName(L"top");
      // `top` is still empty, so the 1 has the child made; the lookups further down pass 0 and
      // expect it to exist.
      CXmlElement* v = top->GetChildElement(L"v", 1);
      v->SetValue(value);
      v->AddAttribute(L"a", value);
      const std::wstring path = scratch_.File(L"lines.xml");
      ASSERT_EQ(doc.SaveFile(path.c_str(), type), 1);

      DocPtr peer = ReadWithLibxml2(path);
      ASSERT_NE(peer, nullptr) << trace;
      // `xmlDoc` begins with the same fields as `xmlNode`, so the cast lets the inner call find
      // `top` and the outer one `v`. Both belong to `peer`, which must outlive them.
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

// Each source is saved in each type, so the encoding a file came in differs from the one it is
// written in for most pairs.
TEST_F(XmlReadbackTest, DeclarationNamesTheEncodingWritten) {
  struct Source {
    const char* name;
    std::string bytes;
    // What the tree must still answer after every save, whatever encoding the file got.
    const wchar_t* declared;
  };
  // Name, attribute and text are all outside ASCII, so a wrong decoding shows up in each of them.
  const std::wstring body = L"\r\n<工程 名称=\"综合楼\">中文</工程>\r\n";
  std::string utf16 = "\xFF\xFE";
  platform::AppendUtf16LE(utf16, L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body);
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
  // `written` is the name expected in the saved declaration: compared without regard to case in
  // libxml2, but exactly in our own loader.
  const Type kTypes[] = {{0, "UTF-16"}, {2, "UTF-8"}, {3, "GBK"}};
  for (const auto& source : kSources) {
    const std::wstring in = scratch_.Write(L"in.xml", source.bytes);
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadFile(in.c_str(), 0), 1) << source.name << doc.GetErrorText();
    // One document goes through all the saves in turn, so a save that altered the tree would be
    // caught by the checks after it.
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
      // The field stays null when libxml2 finds no encoding, and the string comparison below needs
      // a real pointer.
      ASSERT_NE(peer->encoding, nullptr) << trace;
      EXPECT_STRCASEEQ(reinterpret_cast<const char*>(peer->encoding), t.written) << trace;
      xmlNode* root = xmlDocGetRootElement(peer.get());
      ASSERT_NE(root, nullptr) << trace;
      EXPECT_EQ(platform::FromUtf8(reinterpret_cast<const char*>(root->name)), L"工程") << trace;
      EXPECT_EQ(Prop(root, "名称"), L"综合楼") << trace;
      EXPECT_EQ(Content(root), L"中文") << trace;

      CXmlDocument back;
      ASSERT_EQ(back.LoadFile(path.c_str(), 0), 1) << trace;
      // When there is a declaration, `GetDocumentElement` answers the declaration itself, with
      // `encoding` among its attributes and the root element as its child. For the gb2312 source
      // saved as type 3, the tree in memory still says gb2312 while this reloaded one says GBK.
      EXPECT_EQ(platform::ToUtf8(back.GetDocumentElement()->GetAttributeValue(L"encoding", L"")),
                t.written)
          << trace;
      EXPECT_STREQ(back.GetDocumentElement()->GetChildElement(L"工程", 0)->GetValue(), L"中文");
    }
  }
}

TEST_F(XmlReadbackTest, GbkSaveOfADeclarationWithoutEncodingSaysGbk) {
  // A GBK file names its encoding whenever the document has a declaration; the mark says it
  // for the other types, which stay as the tree has them.
  struct Case {
    const char* declaration;
    // The encoding goes between version and standalone, the only order XML allows.
    const char* gbk;    // the declaration line of a type-3 save
    const char* other;  // of a type-0 or type-2 save
  };
  // The last case has no `other` line, because a declared encoding is rewritten to suit the type:
  // UTF-16 for type 0, UTF-8 for type 2.
  const Case kCases[] = {
      {"<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"GBK\"?>",
       "<?xml version=\"1.0\"?>"},
      {"<?xml version=\"1.0\" standalone=\"yes\"?>",
       "<?xml version=\"1.0\" encoding=\"GBK\" standalone=\"yes\"?>",
       "<?xml version=\"1.0\" standalone=\"yes\"?>"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version=\"1.0\" encoding=\"GBK\"?>",
       nullptr},
  };
  for (const auto& c : kCases) {
    const std::wstring in =
        scratch_.Write(L"in.xml", std::string(c.declaration) +
                                      platform::ToUtf8(L"<工程 名称=\"综合楼\">中文</工程>"));
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadFile(in.c_str(), 2), 1) << c.declaration;
    // Counted before the save: in the first two cases the file gains an encoding, and the tree
    // must not keep it as an extra attribute.
    const int attributes = doc.GetDocumentElement()->GetAttributeCount();
    const std::wstring path = scratch_.File(L"out.xml");
    ASSERT_EQ(doc.SaveFile(path.c_str(), 3), 1);
    // Binary mode hands over the bytes as they are, so the '\r' that ends the declaration line can
    // be searched for. The declaration is ASCII and can be compared without decoding.
    std::ifstream file(platform::ToUtf8(path), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.substr(0, bytes.find('\r')), c.gbk) << c.declaration;
    EXPECT_EQ(doc.GetDocumentElement()->GetAttributeCount(), attributes) << c.declaration;

    // A GBK file has no mark; without the name in its declaration libxml2 would take the bytes for
    // UTF-8 and fail on the Chinese text.
    DocPtr peer = ReadWithLibxml2(path);
    ASSERT_NE(peer, nullptr) << c.declaration;
    ASSERT_NE(peer->encoding, nullptr) << c.declaration;
    EXPECT_STRCASEEQ(reinterpret_cast<const char*>(peer->encoding), "GBK") << c.declaration;
    xmlNode* root = xmlDocGetRootElement(peer.get());
    ASSERT_NE(root, nullptr) << c.declaration;
    EXPECT_EQ(Prop(root, "名称"), L"综合楼") << c.declaration;
    EXPECT_EQ(Content(root), L"中文") << c.declaration;
    CXmlDocument back;
    ASSERT_EQ(back.LoadFile(path.c_str(), 0), 1);
    EXPECT_STREQ(back.GetDocumentElement()->GetChildElement(L"工程", 0)->GetValue(), L"中文");

    if (c.other == nullptr) continue;
    // These saves follow the type-3 save of the same document, so a GBK name left in the tree
    // would turn up here.
    for (int type : {0, 2}) {
      ASSERT_EQ(doc.SaveFile(path.c_str(), type), 1);
      CXmlDocument again;
      ASSERT_EQ(again.LoadFile(path.c_str(), 2), 1);
      CString text;
      again.GetXml(text);
      // The prefix compared reaches through the closing "?>". For the plain version declaration
      // that is 21 characters, and an added encoding would already differ at the 20th, a space in
      // place of '?'.
      EXPECT_EQ(platform::ToUtf8(std::wstring(text.GetString())).substr(0, std::strlen(c.other)),
                c.other)
          << c.declaration << " type " << type;
      EXPECT_NE(ReadWithLibxml2(path), nullptr) << c.declaration << " type " << type;
    }
  }
}

}  // namespace
}  // namespace Qarnel::Utilities
