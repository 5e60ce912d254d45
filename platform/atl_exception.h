// The ATL-style exception of the library: CAtlException carries a Windows HRESULT, and
// AtlThrow raises it. It derives from std::exception so that hosts may catch it either way;
// what() names the code ("E_INVALIDARG") or gives it in hexadecimal for other codes.
#pragma once

#include <cstdint>
#include <exception>

#include "platform/export.h"

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);

class KXD_API CAtlException : public std::exception {
 public:
  explicit CAtlException(HRESULT hr) noexcept;
  const char* what() const noexcept override;
  operator HRESULT() const noexcept { return m_hr; }  // NOLINT: as ATL's

  HRESULT m_hr;

 private:
  char text_[24];
};

// Throws CAtlException(hr).
[[noreturn]] KXD_API void AtlThrow(HRESULT hr);
