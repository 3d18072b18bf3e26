# fmt for every build, as the target fmt::fmt: Debian's package where the
# target has one; else (Windows, the browser: Debian builds no fmt for them)
# header-only, from the host's headers. Only the fmt folder is put on the
# include path, never the host's /usr/include itself.
if(TARGET fmt::fmt)
  return()
endif()
find_package(fmt QUIET)
if(NOT fmt_FOUND AND CMAKE_CROSSCOMPILING)
  find_path(TAVIK_HOST_FMT_INCLUDE fmt/format.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT TAVIK_HOST_FMT_INCLUDE)
    message(FATAL_ERROR "fmt: neither a build for the target nor the host's headers (libfmt-dev) were found")
  endif()
  set(TAVIK_FMT_INCLUDE ${CMAKE_BINARY_DIR}/fmt-header-only)
  file(MAKE_DIRECTORY ${TAVIK_FMT_INCLUDE})
  file(CREATE_LINK ${TAVIK_HOST_FMT_INCLUDE}/fmt ${TAVIK_FMT_INCLUDE}/fmt SYMBOLIC)
  add_library(fmt::fmt INTERFACE IMPORTED)
  set_target_properties(fmt::fmt PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${TAVIK_FMT_INCLUDE}
    INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
elseif(NOT fmt_FOUND)
  find_package(fmt REQUIRED)
endif()
