# The Windows cross build: the module as the host's plug-in file, and the minimal host loading it
# with LoadLibrary.

# The minimal host opens modules through the POSIX calls; on Windows they map to LoadLibrary and
# GetProcAddress (host/windows/dlfcn.h).
if(TARGET lv_minimal_host)
  target_include_directories(lv_minimal_host BEFORE PRIVATE ${CMAKE_SOURCE_DIR}/host/windows)
endif()
