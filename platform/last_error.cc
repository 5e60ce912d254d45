#include "platform/last_error.h"

#include <string.h>

namespace platform {
namespace {
thread_local int t_last_error = 0;
}  // namespace

void SetLastError(int code) { t_last_error = code; }

int GetLastError() { return t_last_error; }

std::wstring ErrorText(int code) {
  if (code == 0) return std::wstring();
  char buffer[256];
  // GNU strerror_r answers a pointer that may or may not be the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  std::wstring out;
  for (const char* p = text; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
  return out;
}

}  // namespace platform
