# Installs the build into a scratch prefix and checks that the core and its info
# file land where RetroArch looks for them on this platform, with the licence.
# Usage: cmake -DBUILD=dir -DPREFIX=dir -DFILES=a|b|c -P install_layout.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}${err}")
endif()
string(REPLACE "|" ";" files "${FILES}")
foreach(f ${files})
  if(NOT EXISTS ${PREFIX}/${f})
    file(GLOB_RECURSE present RELATIVE ${PREFIX} ${PREFIX}/*)
    message(FATAL_ERROR "${f} was not installed; installed: ${present}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
