// Feeds arbitrary texts (UTF-8 bytes, malformed ones included) to ExpandCodeList and cuts
// the result as the configuration reader does. Every input must end in bounded time and
// memory: either an expanded list at most the bound longer than the input (only ranges
// count towards it) or CodeListTooLong.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unicode.h"
#include "utilities/code_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::wstring codes =
      platform::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::wstring before = codes;
  try {
    Qarnel::Utilities::ExpandCodeList(codes);
  } catch (const Qarnel::Utilities::CodeListTooLong&) {
    if (codes != before) std::abort();  // a refused list is left as it was
    return 0;
  }
  if (codes.size() > before.size() + Qarnel::Utilities::kMaxExpandedCodeListLength) std::abort();
  // A list without ranges comes back as it was.
  if (before.find(L'~') == std::wstring::npos && codes != before) std::abort();
  std::vector<std::wstring> pieces;
  Qarnel::Utilities::TokenizeString(codes, pieces, L",");
  return 0;
}
