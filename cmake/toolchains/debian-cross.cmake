# What both cross toolchains share: Debian's cross compilers, the target's
# libraries from its multiarch folders (the :arm64 / :armhf -dev packages),
# headers of every architecture from /usr/include, and qemu-user to run
# what is built (ctest runs the tests through it).
#
# What is built runs on the target's own Debian runtime (libc6:arm64 /
# :armhf, which its -dev packages bring), found as on the target itself:
# no -L /usr/<triple>, whose loader is the cross toolchain's build of libc
# and must not meet the multiarch one (a program mixing the two hangs in its
# first pthread_create).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${KROVNEST_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KROVNEST_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${KROVNEST_TRIPLE})

# The target's own libraries only; programs (gzip, the compilers) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KROVNEST_TRIPLE} /usr/lib/${KROVNEST_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(krovnest_qemu qemu-aarch64)
else()
  set(krovnest_qemu qemu-arm)
endif()
find_program(KROVNEST_QEMU NAMES ${krovnest_qemu} ${krovnest_qemu}-static)
if(KROVNEST_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KROVNEST_QEMU})
endif()

