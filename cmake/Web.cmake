# Compiler settings of the browser build (emcmake): exceptions caught at the page engine's entry
# points, and the two variants the page chooses between, worker threads (needs a cross-origin
# isolated page) and 128-bit SIMD. Every library is built with them, not the engine alone.
option(LUSTROVIA_WEB_THREADS "Browser build: worker threads behind the row jobs" OFF)
option(LUSTROVIA_WEB_SIMD "Browser build: 128-bit SIMD" OFF)
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
if(LUSTROVIA_WEB_THREADS)
  add_compile_options(-pthread)
  add_link_options(-pthread)
endif()
if(LUSTROVIA_WEB_SIMD)
  add_compile_options(-msimd128)
endif()
