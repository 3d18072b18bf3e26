# Linux aarch64 with Debian's g++-aarch64-linux-gnu. Libraries (fmt, libpng,
# GoogleTest) come from Debian's multiarch :arm64 packages in
# /usr/lib/aarch64-linux-gnu; built programs run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAVIK_TARGET_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${TAVIK_TARGET_TRIPLET})
