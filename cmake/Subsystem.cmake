# One static library per folder, from every .cpp in it (not its subfolders), linked to the
# folders below it that it may include (the arguments after the folder). Nothing links upward,
# so an include that points up fails to link as well as failing the include check.
function(lustrovia_subsystem target dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC lv_host_interface ${ARGN})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE lv_host_interface ${ARGN})
  endif()
endfunction()

# An interface target over the given libraries and the thread library.
function(lustrovia_bundle target)
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE ${ARGN} Threads::Threads)
endfunction()

# A GoogleTest executable from every *_test.cpp in a tests/ subfolder.
function(lustrovia_test_folder name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE lv_render GTest::gtest_main ${ARGN})
  if(TARGET lv_minimal_host)
    target_link_libraries(test_${name} PRIVATE lv_minimal_host)
  endif()
  # Tests that drive the loadable effect module find it here.
  if(TARGET lustrovia)
    add_dependencies(test_${name} lustrovia)
    target_compile_definitions(test_${name} PRIVATE LUSTROVIA_MODULE_PATH="$<TARGET_FILE:lustrovia>")
  endif()
  target_include_directories(test_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
