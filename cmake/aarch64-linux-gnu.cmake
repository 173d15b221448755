# Cross build for arm64 (64-bit ARM) with Debian's g++-aarch64-linux-gnu
# (.ci/install-cross-deps), run under qemu-aarch64. Use:
#   cmake --preset cross-arm64 && cmake --build --preset cross-arm64
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QV_CROSS_TRIPLET aarch64-linux-gnu)
set(QV_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
