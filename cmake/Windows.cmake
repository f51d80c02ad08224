# Platform pieces of the build that concern the Windows module.
#
# On every platform: the host-interface layout checks, compiled by the build's own compiler (g++
# on Linux, mingw-w64 for Windows), so a record that leaves the host's offsets stops the build.
#
# In the Windows cross build (cmake/toolchain-mingw64.cmake): the loadable module becomes the
# host's plug-in file, cmake/WindowsModule.cmake.
add_library(lv_layout_checks OBJECT ${CMAKE_SOURCE_DIR}/host_interface/layout_checks.cpp)
target_link_libraries(lv_layout_checks PRIVATE lv_host_interface)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsModule.cmake)
endif()
