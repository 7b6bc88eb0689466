# Shared part of the cross toolchains: Debian's cross compiler for BABYTALK_TARGET
# (e.g. aarch64-linux-gnu), its libraries under /usr/<target>, and qemu-user to run
# the programs it builds on this machine, for the tests and for test discovery.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${BABYTALK_TARGET}-g++)
set(CMAKE_C_COMPILER ${BABYTALK_TARGET}-gcc)

set(CMAKE_FIND_ROOT_PATH /usr/${BABYTALK_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# An absolute path: the tests execve the emulator themselves, without a PATH search.
find_program(BABYTALK_QEMU_${BABYTALK_QEMU_ARCH} qemu-${BABYTALK_QEMU_ARCH} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BABYTALK_QEMU_${BABYTALK_QEMU_ARCH}} -L
                                  /usr/${BABYTALK_TARGET})
