# Shared by the Linux cross toolchains: Debian's cross compiler for
# TAVIK_TARGET_TRIPLET, and the target's libraries from the multiarch folders
# (/usr/lib/<triplet>, /usr/lib/<triplet>/cmake) that the :<arch> packages fill.
# Headers common to all architectures stay in /usr/include.
set(CMAKE_C_COMPILER ${TAVIK_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TAVIK_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TAVIK_TARGET_TRIPLET})

# Never pick up a library of the host.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)
