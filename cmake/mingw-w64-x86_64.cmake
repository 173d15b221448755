# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler
# (package g++-mingw-w64-x86-64). Use:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DQV_BUILD_TESTS=OFF
# The result, quorvendaliska.exe, links statically and runs on a plain Windows
# or under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QV_MINGW_PREFIX x86_64-w64-mingw32)

# Debian ships two thread models of the compiler. The posix one has
# std::thread (over winpthreads), so the page is made on several threads as
# on Linux; the program links statically, winpthreads included, so the .exe
# still needs no DLL beyond those of a plain Windows.
find_program(QV_MINGW_CXX NAMES ${QV_MINGW_PREFIX}-g++-posix REQUIRED)
find_program(QV_MINGW_WINDRES NAMES ${QV_MINGW_PREFIX}-windres)
set(CMAKE_CXX_COMPILER ${QV_MINGW_CXX})
if(QV_MINGW_WINDRES)
  set(CMAKE_RC_COMPILER ${QV_MINGW_WINDRES})
endif()

# Headers and libraries come from the cross sysroot only; programs from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here can run under Wine, when it is there (try_run, tests).
find_program(QV_WINE NAMES wine wine64)
if(QV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QV_WINE})
endif()
