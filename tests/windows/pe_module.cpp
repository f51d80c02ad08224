// Reads the export and import directories from the module's image in memory (the loader maps
// the headers with the image) and the registration resource through the resource calls.
#include "tests/windows/pe_module.h"

#include <algorithm>
#include <cctype>

namespace lustrovia::windows_check {
namespace {

// An HMODULE is the address at which the image is mapped, so it serves directly as the base
// pointer. The optional header's magic is tested as well as the two signatures because a 32-bit
// image lays that header out differently; such a module gives null here instead of fields read at
// wrong offsets.
const IMAGE_NT_HEADERS64* NtHeaders(HMODULE module) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE ||
      nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    return nullptr;
  }
  return nt;
}

// Null stands for three cases alike: unusable headers, an entry beyond the count the header
// declares, and an entry that is present but blank. Callers need only one test and then return an
// empty list.
const IMAGE_DATA_DIRECTORY* Directory(HMODULE module, int entry) {
  const IMAGE_NT_HEADERS64* nt = NtHeaders(module);
  if (!nt || nt->OptionalHeader.NumberOfRvaAndSizes <= static_cast<DWORD>(entry)) return nullptr;
  const IMAGE_DATA_DIRECTORY* dir = &nt->OptionalHeader.DataDirectory[entry];
  return dir->VirtualAddress != 0 && dir->Size != 0 ? dir : nullptr;
}

// An RVA counts from the image base, so in a mapped image a plain addition finds the data: base
// 0x180000000 and RVA 0x2000 give 0x180002000.
template <class T>
const T* At(HMODULE module, DWORD rva) {
  return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(module) + rva);
}

}  // namespace

std::string NativePath(const std::string& path) {
  std::string native(path);
  std::replace(native.begin(), native.end(), '/', '\\');
  return native;
}

std::vector<std::string> ExportedNames(HMODULE module) {
  std::vector<std::string> names;
  const IMAGE_DATA_DIRECTORY* dir = Directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
  if (!dir) return names;
  const auto* exports = At<IMAGE_EXPORT_DIRECTORY>(module, dir->VirtualAddress);
  const DWORD* nameRvas = At<DWORD>(module, exports->AddressOfNames);
  // The bound is NumberOfNames, not NumberOfFunctions: a function exported by ordinal alone has no
  // entry in the name table.
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    names.emplace_back(At<char>(module, nameRvas[i]));
  }
  return names;
}

std::vector<std::string> ImportedDlls(HMODULE module) {
  std::vector<std::string> dlls;
  const IMAGE_DATA_DIRECTORY* dir = Directory(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
  if (!dir) return dlls;
  // The import table carries no count; a descriptor of zeros ends it, which is what the test on
  // Name finds.
  for (const auto* d = At<IMAGE_IMPORT_DESCRIPTOR>(module, dir->VirtualAddress); d->Name != 0;
       ++d) {
    dlls.emplace_back(At<char>(module, d->Name));
  }
  return dlls;
}

bool IsSystemDll(const std::string& name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const char* const kSystem[] = {"kernel32.dll", "msvcrt.dll",   "ucrtbase.dll", "ntdll.dll",
                                        "user32.dll",   "advapi32.dll", "bcrypt.dll"};
  for (const char* dll : kSystem) {
    if (lower == dll) return true;
  }
  // rfind from position 0 can match only at the start, so this is a prefix test.
  return lower.rfind("api-ms-win-", 0) == 0 && lower.size() > 4 &&
         lower.compare(lower.size() - 4, 4, ".dll") == 0;
}

std::optional<std::vector<uint8_t>> RegistrationResource(HMODULE module) {
  HRSRC found = FindResourceExA(module, "PIPL", MAKEINTRESOURCEA(16000),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (!found) return std::nullopt;
  const DWORD size = SizeofResource(module, found);
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return std::nullopt;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The bytes are copied because the locked pointer leads into the module's own image and is no
  // use once the module is unloaded.
  return std::vector<uint8_t>(bytes, bytes + size);
}

}  // namespace lustrovia::windows_check
