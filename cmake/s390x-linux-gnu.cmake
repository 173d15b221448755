# Cross build for s390x (64-bit, big-endian) with Debian's g++-s390x-linux-gnu
# (.ci/install-cross-deps), run under qemu-s390x. Use:
#   cmake --preset cross-s390x && cmake --build --preset cross-s390x
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QV_CROSS_TRIPLET s390x-linux-gnu)
set(QV_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
