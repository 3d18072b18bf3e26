# Windows x86-64 with Debian's mingw-w64 (the posix threads variant, which
# std::thread and friends need). Programs and the core are linked -static: the
# C++ runtime, libgcc and winpthreads go inside, so they need only what Windows
# ships. Built programs run under Debian's wine64 (tavik-as at build time, tests);
# set WINEPREFIX to keep its configuration out of your home folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAVIK_TARGET_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TAVIK_TARGET_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVIK_TARGET_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVIK_TARGET_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVIK_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)

# Release binaries without symbol tables, as they are shipped.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
