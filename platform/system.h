// Process and system services that stand in for the Windows ones: the executable's path, a
// module's file, the temporary folder, random GUID bytes, and the handle types that go with
// them. Paths become wide text by PathFromBytes (platform/path_text.h), so a name that is not
// UTF-8 still names the same file. A failing call records its errno with SetLastError
// (platform/last_error.h). All functions are safe to call from several threads.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {

// Stand-ins for the Windows handle types: a module is named by any address inside it (null:
// the executable), and there are no icons here.
using HMODULE = const void*;
using HICON = void*;

// Returns the full path of the running executable (from /proc/self/exe); "" on failure.
std::wstring ExecutablePath();

// Returns the full path of the file of the module that holds `module` (the executable's for
// null); "" when no loaded module holds that address.
std::wstring ModuleFilePath(HMODULE module);

// Returns the folder for temporary files: $TMPDIR when set and not empty, else "/tmp/";
// always ending with '/'.
std::wstring TempFolderPath();

// Fills `bytes` with a new random (version 4) GUID from the system's random source.
// Returns false when the system has no randomness to give.
bool NewGuidBytes(std::array<std::uint8_t, 16>& bytes);

}  // namespace platform
