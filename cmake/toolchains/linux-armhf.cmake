# Linux 32-bit ARM, hard float (armhf), with Debian's g++-arm-linux-gnueabihf.
# Libraries come from Debian's multiarch :armhf packages in
# /usr/lib/arm-linux-gnueabihf; built programs run under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TAVIK_TARGET_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${TAVIK_TARGET_TRIPLET})
