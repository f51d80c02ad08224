// A loaded Windows module as the compositing host sees it: the names it exports, the DLLs it
// imports and its registration resource, read through the system's loader and resource calls.
// Windows only.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lustrovia::windows_check {

// A path as LoadLibrary wants it: backslashes for separators.
std::string NativePath(const std::string& path);

// The names of the module's export directory, in its (sorted) order.
std::vector<std::string> ExportedNames(HMODULE module);

// The DLL names of the module's import directory, as written there.
std::vector<std::string> ImportedDlls(HMODULE module);

// Whether a DLL belongs to the system (kernel32, the C runtime, the API sets, ...), so every
// Windows machine has it.
bool IsSystemDll(const std::string& name);

// The registration resource: type "PIPL", id 16000, language 1033, found with FindResourceEx and
// read with LoadResource and LockResource. Empty when the module has none.
std::optional<std::vector<uint8_t>> RegistrationResource(HMODULE module);

}  // namespace lustrovia::windows_check
