# IBM Z (64-bit, big-endian), run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(BABYTALK_TARGET s390x-linux-gnu)
set(BABYTALK_QEMU_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
