# The one vector target of the x86-64 builds (Linux and the mingw-w64 Windows build), fixed at
# build time: x86-64-v3 (AVX2, FMA, F16C, BMI2), which the compositing hosts themselves require.
# No code picks a target by the processor at run time, so a frame is the same on every machine.
#
# -ffp-contract=off keeps the compiler from fusing a * b + c into one FMA instruction wherever it
# finds one, which would round differently from the separate product and sum the code writes;
# fused steps appear only where the vector maths asks for them by name.
#
# LUSTROVIA_VECTOR_MATH=OFF builds the scalar reference path instead (the standard library's
# single-value functions), against which the vector path is tested. The browser build always
# takes the scalar path.
option(LUSTROVIA_VECTOR_MATH "Per-pixel maths through Highway's vector functions (OFF: the scalar reference path)" ON)
if(EMSCRIPTEN)
  set(LUSTROVIA_VECTOR_MATH OFF CACHE BOOL "" FORCE)
endif()

if(NOT EMSCRIPTEN AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(LUSTROVIA_VECTOR_TARGET x86-64-v3)
  add_compile_options(-march=${LUSTROVIA_VECTOR_TARGET} -ffp-contract=off)
  if(WIN32)
    # The Windows x64 stack is aligned to 16 bytes and g++ does not realign it for 32-byte
    # spills, so its aligned AVX moves of stack slots could fault: the assembler writes every
    # aligned vector move as its unaligned twin, which is as fast on aligned data.
    add_compile_options(-Wa,-muse-unaligned-vector-move)
  endif()
endif()

# Gives target (the core library, and through it everything above) the vector maths: Highway's
# headers (Debian's libhwy-dev; header-only for a single static target), the one static target
# and no run-time dispatch. Highway's headers come from a folder holding only them, so the
# Windows cross build does not see the build machine's other headers.
function(lustrovia_vector_math target)
  if(NOT LUSTROVIA_VECTOR_MATH)
    target_compile_definitions(${target} PUBLIC LUSTROVIA_VECTOR_MATH=0)
    return()
  endif()
  find_path(LUSTROVIA_HWY_ROOT hwy/highway.h PATHS /usr/include NO_DEFAULT_PATH
            NO_CMAKE_FIND_ROOT_PATH)
  if(NOT LUSTROVIA_HWY_ROOT)
    message(FATAL_ERROR "Highway's headers (libhwy-dev) are missing: run scripts/bootstrap.sh, "
                        "or configure with -DLUSTROVIA_VECTOR_MATH=OFF")
  endif()
  set(headers ${CMAKE_BINARY_DIR}/highway)
  file(MAKE_DIRECTORY ${headers})
  file(CREATE_LINK ${LUSTROVIA_HWY_ROOT}/hwy ${headers}/hwy SYMBOLIC)
  target_include_directories(${target} SYSTEM PUBLIC ${headers})
  # x86-64-v3 leaves out the carry-less multiply and AES instructions, which Highway otherwise
  # asks of its AVX2 target; the effect uses neither.
  target_compile_definitions(${target} PUBLIC LUSTROVIA_VECTOR_MATH=1 HWY_COMPILE_ONLY_STATIC=1
                                              HWY_DISABLE_PCLMUL_AES=1)
endfunction()
