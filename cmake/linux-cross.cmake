# What every cross build for another Linux architecture shares. Each target's
# toolchain file sets QV_CROSS_TRIPLET (Debian's name for the target, as in
# g++-TRIPLET and /usr/TRIPLET) and QV_CROSS_QEMU (the qemu-user program that
# runs its binaries), then includes this file.
set(CMAKE_SYSTEM_NAME Linux)

find_program(QV_CROSS_CXX NAMES ${QV_CROSS_TRIPLET}-g++ REQUIRED)
set(CMAKE_CXX_COMPILER ${QV_CROSS_CXX})

# Headers and libraries come from the cross sysroot only; programs from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QV_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under qemu-user with the cross C library, when it
# is there (try_run, tests). The library path keeps the loader and the
# libraries from the same sysroot: with -L alone an i386 loader takes the
# libc that this machine's loader cache names (see tests/cross/cross_test.py).
find_program(QV_CROSS_QEMU_PROGRAM NAMES ${QV_CROSS_QEMU})
if(QV_CROSS_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QV_CROSS_QEMU_PROGRAM} -L /usr/${QV_CROSS_TRIPLET} -E
                                    LD_LIBRARY_PATH=/usr/${QV_CROSS_TRIPLET}/lib)
endif()
