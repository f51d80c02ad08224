# Checks the built Windows module from its PE headers, as `objdump -p` lists them:
#   - it exports exactly EffectMain and PluginDataEntryFunction2, undecorated;
#   - it imports only system DLLs (the C++ runtime, libgcc and winpthreads are linked in);
#   - it carries the registration resource: type "PIPL", id 16000, language 1033.
#
#   cmake -DOBJDUMP=<x86_64-w64-mingw32-objdump> -DMODULE=<lustrovia.aex> -P WindowsCheckModule.cmake
#
# The OpenFX binary is checked the same way with -DEXPORTS="OfxGetNumberOfPlugins;OfxGetPlugin"
# -DRESOURCE=OFF: exactly those two exports, system DLLs only, no registration resource needed.
#
# Prints the exports, the imported DLLs and the resource entry; fails with a message otherwise.
if(NOT OBJDUMP OR NOT MODULE)
  message(FATAL_ERROR "usage: cmake -DOBJDUMP=<objdump> -DMODULE=<module> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} RESULT_VARIABLE status OUTPUT_VARIABLE dump
                ERROR_VARIABLE dump_error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed: ${dump_error}")
endif()

set(failures "")

# Exports: the rows of the name pointer table, "[   0] EffectMain".
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" table_at)
set(exports "")
if(table_at GREATER_EQUAL 0)
  string(SUBSTRING "${dump}" ${table_at} -1 table)
  string(REGEX MATCH "Table\n([^\n]+\n)*" rows "${table}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${rows}")
  foreach(entry ${entries})
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
    string(STRIP "${name}" name)
    list(APPEND exports "${name}")
  endforeach()
endif()
list(SORT exports)
string(REPLACE ";" ", " export_text "${exports}")
if(NOT DEFINED EXPORTS)
  set(EXPORTS "EffectMain;PluginDataEntryFunction2")
endif()
if(NOT DEFINED RESOURCE)
  set(RESOURCE ON)
endif()
set(expected ${EXPORTS})
list(SORT expected)
if(NOT exports STREQUAL expected)
  string(REPLACE ";" " and " expected_text "${expected}")
  list(APPEND failures "exports are [${export_text}], expected exactly ${expected_text}")
endif()

# Imports: "DLL Name: KERNEL32.dll". The system's own DLLs only.
string(REGEX MATCHALL "DLL Name: [^\n]+" dll_lines "${dump}")
set(imports "")
foreach(line ${dll_lines})
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  list(APPEND imports "${dll}")
  string(TOLOWER "${dll}" lower)
  if(NOT lower MATCHES
     "^(kernel32|msvcrt|ucrtbase|ntdll|user32|advapi32|bcrypt|api-ms-win-[a-z0-9-]+)\\.dll$")
    list(APPEND failures "imports ${dll}, which is not a system DLL")
  endif()
endforeach()
if(NOT imports)
  list(APPEND failures "no import table found")
endif()

# The resource directory: a type named PIPL, under it id 0x3e80 (16000), under that language
# 0x409 (1033), with a data leaf.
set(resource_pattern
    "Entry: name: [^\n]*: PIPL,[^\n]*\n[^\n]*Name Table[^\n]*\n[^\n]*Entry: ID: 0x0*3e80,[^\n]*\n[^\n]*Language Table[^\n]*\n[^\n]*Entry: ID: 0x0*409,[^\n]*\n[^\n]*Leaf: Addr: [^\n]*Size: (0x[0-9a-f]+)")
string(REGEX MATCH "${resource_pattern}" resource "${dump}")
if(resource)
  set(resource_size ${CMAKE_MATCH_1})
  math(EXPR resource_bytes "${resource_size}")
elseif(RESOURCE)
  list(APPEND failures "no resource of type PIPL, id 16000, language 1033")
endif()

string(REPLACE ";" ", " import_text "${imports}")
message(STATUS "${MODULE}")
message(STATUS "  exports: ${export_text}")
message(STATUS "  imports: ${import_text}")
if(resource)
  message(STATUS "  resource: PIPL 16000, language 1033, ${resource_bytes} bytes")
endif()
if(failures)
  string(REPLACE ";" "\n  " failure_text "${failures}")
  message(FATAL_ERROR "the Windows module is not as the host needs it:\n  ${failure_text}")
endif()
