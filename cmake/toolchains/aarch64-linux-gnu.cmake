# Cross build for 64-bit ARM (Raspberry Pi 3 and later on a 64-bit OS) with
# Debian's crossbuild-essential-arm64; the tests run under qemu-user.
set(KROVNEST_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
