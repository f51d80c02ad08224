// Module loading for the Windows build of the minimal host: the POSIX calls the host uses
// (dlopen, dlsym, dlclose, dlerror) over LoadLibrary, GetProcAddress and FreeLibrary, so the host
// opens the .aex the way the compositing host does. The Windows build puts this folder on the
// host library's include path; the Linux build never sees it.
#pragma once

#ifndef _WIN32
#error "host/windows/dlfcn.h is for the Windows build only"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>

// Accepted and ignored: LoadLibrary binds every import when it loads the module and keeps the
// module's names to itself.
#define RTLD_LAZY 0x1
#define RTLD_NOW 0x2
#define RTLD_LOCAL 0x0
#define RTLD_GLOBAL 0x100

namespace lustrovia::host::windows_loader {

// The message of the last failed call on this thread; empty once read.
inline std::string& LastError() {
  thread_local std::string message;
  return message;
}

inline void NoteFailure(const char* what, const char* name) {
  char text[512];
  std::snprintf(text, sizeof(text), "%s \"%s\" failed with system error %lu", what,
                name ? name : "", static_cast<unsigned long>(GetLastError()));
  LastError() = text;
}

}  // namespace lustrovia::host::windows_loader

// Opens a module by path. Forward slashes become backslashes, as LoadLibrary requires; a path
// without a drive letter resolves against the current drive.
inline void* dlopen(const char* path, int /*mode*/) {
  if (!path) {
    lustrovia::host::windows_loader::LastError() = "dlopen without a path is not supported";
    return nullptr;
  }
  std::string native(path);
  for (char& c : native) {
    if (c == '/') c = '\\';
  }
  HMODULE module = LoadLibraryA(native.c_str());
  if (!module) lustrovia::host::windows_loader::NoteFailure("LoadLibrary", path);
  return reinterpret_cast<void*>(module);
}

inline void* dlsym(void* module, const char* name) {
  FARPROC address = GetProcAddress(reinterpret_cast<HMODULE>(module), name);
  if (!address) {
    lustrovia::host::windows_loader::NoteFailure("GetProcAddress", name);
    return nullptr;
  }
  return reinterpret_cast<void*>(address);
}

inline int dlclose(void* module) {
  if (FreeLibrary(reinterpret_cast<HMODULE>(module))) return 0;
  lustrovia::host::windows_loader::NoteFailure("FreeLibrary", "");
  return -1;
}

// Like dlerror: the last failure's message, or null when there was none since the last call.
inline char* dlerror() {
  thread_local std::string reported;
  std::string& last = lustrovia::host::windows_loader::LastError();
  if (last.empty()) return nullptr;
  reported.swap(last);
  last.clear();
  return reported.data();
}
