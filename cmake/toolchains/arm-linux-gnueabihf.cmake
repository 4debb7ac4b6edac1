# Cross build for 32-bit ARM with hardware floating point (the older
# Raspberry Pis, and 32-bit Raspberry Pi OS) with Debian's
# crossbuild-essential-armhf; the tests run under qemu-user.
set(KROVNEST_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
