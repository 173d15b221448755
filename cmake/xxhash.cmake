# xxHash's header, from the system that builds (Debian: libxxhash-dev), used
# header-only: its functions are compiled into the program, so the program
# needs no library of it at run time, and a build for another system (MinGW,
# emscripten, the cross compilers, whose own include folders hold no copy)
# takes the same header. It is copied into the build folder alone, so that no
# other header of the building system's /usr/include is seen by such a build.
# QV_XXHASH_HEADER names another copy of xxhash.h.
find_file(QV_XXHASH_HEADER xxhash.h
  PATHS /usr/include /usr/local/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "xxHash's header, xxhash.h (Debian: libxxhash-dev)")
if(NOT QV_XXHASH_HEADER)
  message(FATAL_ERROR "xxhash.h is needed (Debian: libxxhash-dev), or -DQV_XXHASH_HEADER=PATH")
endif()
configure_file(${QV_XXHASH_HEADER} ${PROJECT_BINARY_DIR}/xxhash/xxhash.h COPYONLY)
add_library(qv_xxhash INTERFACE)
target_include_directories(qv_xxhash SYSTEM INTERFACE ${PROJECT_BINARY_DIR}/xxhash)
target_compile_definitions(qv_xxhash INTERFACE XXH_INLINE_ALL)
