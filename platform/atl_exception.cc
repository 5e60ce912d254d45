/*
 * Formats the message into the exception's own array at construction, so what() allocates nothing
 * and its pointer lasts as long as the object.
 */
#include "platform/atl_exception.h"

#include <cstdio>
#include <cstring>

CAtlException::CAtlException(HRESULT hr) noexcept : m_hr(hr) {
  const char* name = nullptr;
  switch (hr) {
    case E_INVALIDARG:
      name = "E_INVALIDARG";
      break;
    case E_OUTOFMEMORY:
      name = "E_OUTOFMEMORY";
      break;
    case E_FAIL:
      name = "E_FAIL";
      break;
    default:
      break;
  }
  if (name != nullptr) {
    std::snprintf(text_, sizeof text_, "%s", name);
  } else {
    // Takes 18 characters plus the terminator, within text_'s 24; S_OK lands here too, as "HRESULT
    // 0x00000000".
    std::snprintf(text_, sizeof text_, "HRESULT 0x%08X", static_cast<unsigned>(hr));
  }
}

const char* CAtlException::what() const noexcept { return text_; }

void AtlThrow(HRESULT hr) { throw CAtlException(hr); }
