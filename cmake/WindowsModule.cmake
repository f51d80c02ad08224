# The Windows cross build: the module as the host's plug-in file, the minimal host loading it
# with LoadLibrary, and the Windows-only checks of the module.

# The registration resource script (written by entry/module/) is compiled by windres.
enable_language(RC)

# The minimal host, and the tests that open the module themselves, use the POSIX module calls;
# on Windows they map to LoadLibrary and GetProcAddress (host/windows/dlfcn.h). Everything that
# links the host sees that header.
if(TARGET lv_minimal_host)
  target_include_directories(lv_minimal_host BEFORE PUBLIC ${CMAKE_SOURCE_DIR}/host/windows)
endif()
if(TARGET lv_ofx_host)
  target_include_directories(lv_ofx_host BEFORE PUBLIC ${CMAKE_SOURCE_DIR}/host/windows)
endif()

if(TARGET lustrovia AND LUSTROVIA_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # The module as the host meets it, from the system's loader: its exports, imports and
  # registration resource (tests/windows/).
  add_executable(test_windows ${CMAKE_SOURCE_DIR}/tests/windows/module_test.cpp
                              ${CMAKE_SOURCE_DIR}/tests/windows/pe_module.cpp)
  target_link_libraries(test_windows PRIVATE lv_render lv_minimal_host GTest::gtest_main)
  add_dependencies(test_windows lustrovia)
  target_compile_definitions(test_windows PRIVATE LUSTROVIA_MODULE_PATH="$<TARGET_FILE:lustrovia>")
  gtest_discover_tests(test_windows DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

  # The same from the PE headers as objdump lists them.
  add_test(NAME windows_module_pe
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DMODULE=$<TARGET_FILE:lustrovia>
                   -P ${CMAKE_CURRENT_LIST_DIR}/WindowsCheckModule.cmake)
endif()

# The OpenFX binary of the bundle from its PE headers: exactly the two OpenFX exports.
if(TARGET lustrovia_ofx AND LUSTROVIA_TESTS)
  add_test(NAME windows_ofx_bundle_pe
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DMODULE=$<TARGET_FILE:lustrovia_ofx>
                   "-DEXPORTS=OfxGetNumberOfPlugins;OfxGetPlugin" -DRESOURCE=OFF
                   -P ${CMAKE_CURRENT_LIST_DIR}/WindowsCheckModule.cmake)
endif()
