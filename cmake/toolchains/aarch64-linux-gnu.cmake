# 64-bit Arm (little-endian), run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BABYTALK_TARGET aarch64-linux-gnu)
set(BABYTALK_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
