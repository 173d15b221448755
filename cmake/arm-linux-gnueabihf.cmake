# Cross build for armhf (32-bit ARM, hardware floating point) with Debian's
# g++-arm-linux-gnueabihf (.ci/install-cross-deps), run under qemu-arm. Use:
#   cmake --preset cross-armhf && cmake --build --preset cross-armhf
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QV_CROSS_TRIPLET arm-linux-gnueabihf)
set(QV_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
