// Small wrappers over the platform's process and system services: the executable's folder
// (the base of the application's folder layout), a module's file, the temporary folder, the
// text of the calling thread's last system error, a new GUID text, and the shell icon.
// They keep no state; any thread may call them.
#pragma once

#include <string>

#include "platform/cstring.h"
#include "platform/system.h"

namespace Qarnel::Utilities {

// Returns the folder of the running executable, ending with its '/' separator.
// "" when the executable's path cannot be read.
CString GetExeFolder();

// Returns `path` cut directly after its last '/' (the separator stays); "" for a path
// without one. On this platform '\' and ':' are ordinary file-name characters.
std::wstring FolderOfPath(const std::wstring& path);

// Returns the full file name of the module holding the address `module` (null: the
// executable); "" when it cannot be found.
CString GetModulePath(platform::HMODULE module);

// Returns the folder for temporary files, ending with '/' ($TMPDIR or /tmp/).
CString GetTempFolder();

// Returns the system's message text for the calling thread's last recorded error (as the
// platform layer recorded it at the failing call); "" when none is recorded.
CString GetLastErrorText();

// Returns a new random GUID in its braced upper-case form, 38 characters:
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}; "" when the system gives no randomness.
CString NewGuidText();

// There is no shell icon library on this platform: always answers a null handle.
platform::HICON ExtractShellIcon(unsigned int index);

}  // namespace Qarnel::Utilities
