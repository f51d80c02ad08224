# Platform pieces of the build that concern the Windows module.
#
# On every platform: the host-interface layout checks, compiled by the build's own compiler (g++
# on Linux, mingw-w64 for Windows), so a record that leaves the host's offsets stops the build;
# and lv_crosscheck, which writes what the Linux and the Windows build must agree on (rendered
# frames, registration bytes) so scripts/windows.sh can compare them.
#
# In the Windows cross build (cmake/toolchain-mingw64.cmake): the loadable module becomes the
# host's plug-in file, cmake/WindowsModule.cmake.
add_library(lv_layout_checks OBJECT ${CMAKE_SOURCE_DIR}/host_interface/layout_checks.cpp)
target_link_libraries(lv_layout_checks PRIVATE lv_host_interface)

if(LUSTROVIA_TESTS AND TARGET lv_minimal_host AND TARGET lustrovia)
  add_executable(lv_crosscheck ${CMAKE_SOURCE_DIR}/tests/windows/crosscheck_main.cpp)
  if(WIN32)
    target_sources(lv_crosscheck PRIVATE ${CMAKE_SOURCE_DIR}/tests/windows/pe_module.cpp)
  endif()
  target_link_libraries(lv_crosscheck PRIVATE lv_minimal_host lv_render)
  add_dependencies(lv_crosscheck lustrovia)
  target_compile_definitions(lv_crosscheck PRIVATE LUSTROVIA_MODULE_PATH="$<TARGET_FILE:lustrovia>")
endif()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsModule.cmake)
endif()
