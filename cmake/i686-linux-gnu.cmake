# Cross build for i386 (32-bit x86) with Debian's g++-i686-linux-gnu
# (.ci/install-cross-deps), run under qemu-i386. Use:
#   cmake --preset cross-i386 && cmake --build --preset cross-i386
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QV_CROSS_TRIPLET i686-linux-gnu)
set(QV_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
