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
  for (xmlNode* c = node ? node->children : nullptr; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) return c;
  }
  return nullptr;
}

std::wstring Content(xmlNode* node) {
  xmlChar* text = xmlNodeGetContent(node);
  std::wstring out = platform::FromUtf8(text ? reinterpret_cast<const char*>(text) : "");
  xmlFree(text);
  return out;
}

std::wstring Prop(xmlNode* node, const char* name) {
  xmlChar* text = xmlGetProp(node, BAD_CAST name);
  std::wstring out = platform::FromUtf8(text ? reinterpret_cast<const char*>(text) : "");
  xmlFree(text);
  return out;
}

// libxml2's reading of a file; `encoding` names the encoding when the file cannot say it.
DocPtr ReadWithLibxml2(const std::wstring& path, const char* encoding = nullptr) {
  return DocPtr(xmlReadFile(platform::ToUtf8(path).c_str(), encoding, XML_PARSE_NONET), xmlFreeDoc);
}

class XmlReadbackTest : public ::testing::Test {
 protected:
  kxd_test::ScratchDir scratch_;
};

TEST_F(XmlReadbackTest, LineEndsAndTabsReadBackTheSameInLibxml2) {
  const wchar_t* const kValues[] = {L"a\rb",   L"a\r\nb", L"a\nb",          L"a\tb",
                                    L"\r\n\r", L"x\t\t",  L"\t\r\n\n\r\tz", L"tail\r"};
  for (int type : {0, 2, 3}) {
    for (const wchar_t* value : kValues) {
      const std::wstring trace = L"type " + std::to_wstring(type) + L" value " + value;
      CXmlDocument doc;
      CXmlElement* top = doc.GetDocumentElement();
      top->SetName(L"top");
      CXmlElement* v = top->GetChildElement(L"v", 1);
      v->SetValue(value);
      v->AddAttribute(L"a", value);
      const std::wstring path = scratch_.File(L"lines.xml");
      ASSERT_EQ(doc.SaveFile(path.c_str(), type), 1);

      DocPtr peer = ReadWithLibxml2(path);
      ASSERT_NE(peer, nullptr) << trace;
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

}  // namespace
}  // namespace Qarnel::Utilities
