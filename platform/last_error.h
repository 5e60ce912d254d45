// The calling thread's last system error, as the Windows services keep it: every platform
// call that fails records its errno here, and the text helpers read it back. Thread-local,
// so each thread sees only its own failures.
#pragma once

#include <string>

namespace platform {

// Records `code` (an errno value) as this thread's last error.
void SetLastError(int code);

// Returns this thread's last recorded error code; 0 when none was recorded.
int GetLastError();

// Returns the system's message text for `code` (strerror_r), as wide text;
// "" for 0.
std::wstring ErrorText(int code);

}  // namespace platform
