# Checks the Windows binaries with the target's objdump:
#   - the core exports exactly the entry points the reference build's core
#     exports (nm -D of REFERENCE_CORE), nothing of the C++ runtime;
#   - the core and each program import only DLLs that Windows itself ships (the
#     C++ runtime, libgcc and winpthreads are linked in).
# Usage: cmake -DOBJDUMP=... -DNM=nm -DCORE=x.dll -DREFERENCE_CORE=x.so -DPROGRAMS=a.exe|b.exe
#        -P windows_binaries.cmake
cmake_minimum_required(VERSION 3.20)

# DLLs of Windows itself (lower case); anything else would have to be shipped.
set(system_dlls kernel32.dll msvcrt.dll user32.dll advapi32.dll shell32.dll ws2_32.dll ntdll.dll)

function(objdump_private file out)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${file} failed")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" programs "${PROGRAMS}")
foreach(file ${CORE} ${programs})
  objdump_private(${file} text)
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${text}")
  set(names)
  foreach(line ${imports})
    string(REGEX REPLACE "DLL Name: *" "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    list(APPEND names ${dll})
    if(NOT dll IN_LIST system_dlls AND NOT dll MATCHES "^api-ms-win-")
      message(FATAL_ERROR "${file} needs ${dll}, which Windows does not ship")
    endif()
  endforeach()
  message(STATUS "${file}: imports ${names}")
endforeach()

# The export names: "[   0] retro_api_version" lines after the
# "[Ordinal/Name Pointer] Table" heading.
objdump_private(${CORE} text)
string(FIND "${text}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${CORE} exports nothing")
endif()
string(LENGTH "[Ordinal/Name Pointer] Table" heading)
math(EXPR at "${at} + ${heading}")
string(SUBSTRING "${text}" ${at} -1 table)
# Square brackets would stop CMake from splitting the lists below.
string(REPLACE "[" "<" table "${table}")
string(REPLACE "]" ">" table "${table}")
string(REGEX REPLACE "\n\n.*" "" table "${table}")
string(REGEX MATCHALL "> [A-Za-z_][A-Za-z0-9_]*\n" rows "${table}\n")
set(exports)
foreach(row ${rows})
  string(REGEX REPLACE "^> |\n$" "" name "${row}")
  list(APPEND exports ${name})
endforeach()
list(SORT exports)

execute_process(COMMAND ${NM} -D --defined-only ${REFERENCE_CORE} OUTPUT_VARIABLE nm_text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -D ${REFERENCE_CORE} failed")
endif()
string(REGEX MATCHALL " [A-Za-z_][A-Za-z0-9_]*\n" rows "${nm_text}")
set(expected)
foreach(row ${rows})
  string(STRIP "${row}" name)
  list(APPEND expected ${name})
endforeach()
list(SORT expected)

if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "${CORE} exports\n  ${exports}\nbut the reference core exports\n  ${expected}")
endif()
list(LENGTH exports count)
message(STATUS "${CORE}: exports the ${count} entry points of the reference core")
