// The code-page conversions on their own: they must not need iconv (this program's iconv
// refuses every code page, as on a system without the extra conversion modules, and counts
// its calls), the shared library must not import it, and the Windows-style calls must convert
// straight into the caller's buffer (this program counts the heap blocks it hands out).
#include <elf.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/last_error.h"
#include "scratch_dir.h"
#include "utilities/code_page_conversion.h"
#include "xml/xml_document.h"
#include "xml/xml_element.h"

namespace {

// Raised by all three iconv replacements below. Tests compare it with a value read beforehand, not
// with zero, because one test calls iconv_open itself.
std::atomic<long> g_iconv_calls{0};
// Constant-initialized, so blocks requested while other static objects are being constructed
// already find a valid counter. Atomic because operator new may run on any thread.
std::atomic<long> g_allocations{0};

}  // namespace

// iconv without a single conversion module.
extern "C" iconv_t iconv_open(const char*, const char*) noexcept {
  ++g_iconv_calls;
  // EINVAL with a descriptor of -1 is how iconv_open reports a conversion it doesn't support, so
  // callers take their ordinary failure path.
  errno = EINVAL;
  return reinterpret_cast<iconv_t>(-1);
}
// iconv_open above never yields a valid descriptor, so EBADF is the fitting answer here and in
// iconv_close. Defining all three keeps any call from going uncounted.
extern "C" std::size_t iconv(iconv_t, char**, std::size_t*, char**, std::size_t*) noexcept {
  ++g_iconv_calls;
  errno = EBADF;
  return static_cast<std::size_t>(-1);
}
extern "C" int iconv_close(iconv_t) noexcept {
  ++g_iconv_calls;
  errno = EBADF;
  return -1;
}

// The heap, counted.
void* operator new(std::size_t size) {
  ++g_allocations;
  // malloc(0) may return null, which would look like exhausted memory, while operator new must
  // return a distinct block even for size 0. Hence the request for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Forwards to the scalar form, so an array counts as one block. Since both take memory from
// malloc, every delete form below must end in free.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using platform::CP_ACP;
using platform::CP_GBK;
using platform::CP_OEMCP;
using platform::CP_UTF8;

std::string Hex(const std::string& bytes) {
  std::string out;
  // The loop variable is unsigned because a negative char would make a negative index after the
  // shift. Byte 0xD6 gives 13 and 6, hence "D6".
  for (unsigned char b : bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    if (!out.empty()) out += ' ';
    out += {kDigits[b >> 4], kDigits[b & 15]};
  }
  return out;
}

TEST(CodePageStandaloneTest, ChineseConvertsWithoutIconv) {
  // Shows that the replacement is the iconv_open this program links to. The call raises the
  // counter, so the starting value is read after it.
  ASSERT_EQ(iconv_open("WCHAR_T", "CP936"), reinterpret_cast<iconv_t>(-1));
  const long before = g_iconv_calls;
  struct Case {
    std::wstring wide;
    std::string gbk;
  };
  // The second text covers the private-use mappings: U+E000 takes AA A1, U+E766 takes A2 AB and
  // U+F8F5 the single byte FF, so five characters make nine bytes.
  const Case kCases[] = {
      {L"中文 abc €", "D6 D0 CE C4 20 61 62 63 20 80"},
      {L"节点\uE000\uE766\uF8F5", "BD DA B5 E3 AA A1 A2 AB FF"},
      {L"解析失败：位置", "BD E2 CE F6 CA A7 B0 DC A3 BA CE BB D6 C3"},
  };
  for (unsigned int cp : {CP_ACP, CP_OEMCP, CP_GBK}) {
    for (const auto& c : kCases) {
      const std::string bytes = platform::WideToMultiByte(cp, c.wide);
      EXPECT_EQ(Hex(bytes), c.gbk) << cp;
      EXPECT_TRUE(platform::MultiByteToWide(cp, bytes) == c.wide) << c.gbk;
      char narrow[64];
      const int n = platform::WideCharToMultiByte(cp, c.wide.data(),
                                                  static_cast<int>(c.wide.size()), narrow, 64);
      // The source length was passed explicitly, so n includes no terminator. A failed call's
      // result becomes an empty string and shows up as a mismatch.
      EXPECT_EQ(Hex(std::string(narrow, n > 0 ? n : 0)), c.gbk) << cp;
    }
  }
  EXPECT_EQ(Qarnel::Utilities::WideToNarrow(L"中文"), "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(Qarnel::Utilities::NarrowToWide("\xD6\xD0\xCE\xC4"), L"中文");
  EXPECT_EQ(g_iconv_calls, before);
}

TEST(CodePageStandaloneTest, GbkXmlFilesLoadWithoutIconv) {
  const long before = g_iconv_calls;
  kxd_test::ScratchDir dir;
  const std::wstring path = dir.Write(L"gbk.xml",
                                      "<?xml version=\"1.0\" encoding=\"GBK\"?>"
                                      "<\xBD\xDA\xB5\xE3 \xC3\xFB=\"\xD6\xD0\xCE\xC4\"/>");
  Qarnel::Utilities::CXmlDocument doc;
  ASSERT_EQ(doc.LoadFile(path.c_str(), 0), 1);
  Qarnel::Utilities::CXmlElement* declaration = doc.GetDocumentElement();
  // The root element is reached as the declaration's first child, so an empty child list must stop
  // the test before GetAt(0).
  ASSERT_GT(declaration->GetChildCount(), 0);
  Qarnel::Utilities::CXmlElement* root = declaration->GetChildElements(0)->GetAt(0);
  EXPECT_STREQ(root->GetName(), L"节点");
  EXPECT_STREQ(root->GetAttributeValue(L"名", L""), L"中文");
  EXPECT_EQ(g_iconv_calls, before);
}

// The size query counts, and the conversion writes into the caller's buffer: neither takes a
// heap block, whatever the text's length.
TEST(CodePageStandaloneTest, WindowsFormsTakeNoHeapBlock) {
  std::wstring wide;
  // 4,000 Chinese pieces of two characters and 16,000 ASCII pieces of five make 88,000 characters:
  // 96,000 bytes in GBK and 104,000 in UTF-8.
  for (int i = 0; i < 20000; ++i) wide += i % 5 == 0 ? L"中文" : L"text ";
  const std::string gbk = platform::WideToMultiByte(CP_GBK, wide);
  const std::string utf8 = platform::WideToMultiByte(CP_UTF8, wide);
  std::vector<char> narrow(2 * wide.size());
  // One element per GBK byte gives 96,000 for 88,000 characters, so the roomy call below gets more
  // space than its result needs.
  std::vector<wchar_t> back(gbk.size());
  for (unsigned int cp : {CP_GBK, CP_UTF8}) {
    const std::string& bytes = cp == CP_GBK ? gbk : utf8;
    const int wide_len = static_cast<int>(wide.size());
    const int bytes_len = static_cast<int>(bytes.size());
    // From here to the check of the counter, only the five conversions may run. Their results stay
    // in plain ints and are compared afterwards, since building the strings for the last two
    // checks allocates.
    const long before = g_allocations;
    const int need = platform::WideCharToMultiByte(cp, wide.data(), wide_len, nullptr, 0);
    const int made = platform::WideCharToMultiByte(cp, wide.data(), wide_len, narrow.data(), need);
    const int exact = platform::MultiByteToWideChar(cp, bytes.data(), bytes_len, nullptr, 0);
    const int read = platform::MultiByteToWideChar(cp, bytes.data(), bytes_len, back.data(), exact);
    const int roomy = platform::MultiByteToWideChar(cp, bytes.data(), bytes_len, back.data(),
                                                    static_cast<int>(back.size()));
    EXPECT_EQ(g_allocations, before) << cp;
    EXPECT_EQ(need, bytes_len) << cp;
    EXPECT_EQ(made, bytes_len) << cp;
    EXPECT_EQ(exact, wide_len) << cp;
    EXPECT_EQ(read, wide_len) << cp;
    EXPECT_EQ(roomy, wide_len) << cp;
    EXPECT_TRUE(std::string(narrow.data(), bytes.size()) == bytes) << cp;
    EXPECT_TRUE(std::wstring(back.data(), wide.size()) == wide) << cp;
  }
}

// The undefined symbols of the shared library's dynamic symbol table: what it imports.
std::set<std::string> ImportedSymbols(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. A file that can't
  // be opened leaves the image empty, and the size check below returns an empty set.
  const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  if (image.size() < sizeof(Elf64_Ehdr)) return names;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  if (image.compare(0, SELFMAG, ELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64 ||
      header->e_shoff + std::size_t{header->e_shnum} * sizeof(Elf64_Shdr) > image.size()) {
    return names;
  }
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
  for (unsigned i = 0; i < header->e_shnum; ++i) {
    const Elf64_Shdr& symbols = sections[i];
    // For a dynamic symbol table, sh_link is the index of the section holding its names, so it
    // must be in range before it is used.
    if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= header->e_shnum) continue;
    const Elf64_Shdr& strings = sections[symbols.sh_link];
    if (symbols.sh_offset + symbols.sh_size > image.size() ||
        strings.sh_offset + strings.sh_size > image.size()) {
      continue;
    }
    const auto* sym = reinterpret_cast<const Elf64_Sym*>(image.data() + symbols.sh_offset);
    for (std::size_t k = 0; k < symbols.sh_size / sizeof(Elf64_Sym); ++k) {
      // An undefined section index marks an import. The table's first entry is a null symbol that
      // is also undefined, and its name offset of 0 filters it out.
      if (sym[k].st_shndx != SHN_UNDEF || sym[k].st_name == 0 ||
          sym[k].st_name >= strings.sh_size) {
        continue;
      }
      // Names are zero-terminated within the string table, and c_str() adds a zero after the
      // image, so reading a name stops there at the latest.
      names.insert(image.c_str() + strings.sh_offset + sym[k].st_name);
    }
  }
  return names;
}

TEST(CodePageStandaloneTest, SharedLibraryImportsNoIconv) {
  const std::set<std::string> imported = ImportedSymbols(KXD_SHARED_LIBRARY);
  // The table was read: the library imports the allocator and the C library's basics.
  ASSERT_TRUE(imported.count("malloc") == 1 || imported.count("_Znwm") == 1) << KXD_SHARED_LIBRARY;
  // Matching substrings also catches prefixed or suffixed names, such as libiconv_open. This
  // covers code paths that the counting tests never run.
  for (const std::string& name : imported) {
    EXPECT_EQ(name.find("iconv"), std::string::npos) << name;
    EXPECT_EQ(name.find("gconv"), std::string::npos) << name;
  }
}

}  // namespace
