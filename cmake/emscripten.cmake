# The web build with Debian's emscripten (.ci/install-web-deps): the program
# compiled to WebAssembly, one thread and no shared memory, so that it runs in
# any browser and under node. Use:
#   cmake --preset web && cmake --build --preset web
# Debian's emcc runs its optimiser under the machine's node, which finds
# Debian's node modules (acorn) only through NODE_PATH: every compile and link
# goes through env with it set.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

set(QV_WEB_NODE_PATH /usr/share/nodejs)
set(CMAKE_CXX_COMPILER_LAUNCHER env NODE_PATH=${QV_WEB_NODE_PATH})
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=${QV_WEB_NODE_PATH})

# C++ exceptions as WebAssembly's own (try, catch and throw instructions),
# which every engine the page runs in has: the page writer's out-of-memory
# end is a std::bad_alloc. The engine is an eighth smaller than with
# exceptions the JavaScript way, and a little faster.
# Bulk memory makes every memcpy and memset one memory.copy or memory.fill
# instruction, where the C library's loop compiled to WebAssembly took a
# quarter of the page's time (each cell's fixed 96-byte copy); every engine
# the page runs in has had it since 2020.
set(CMAKE_CXX_FLAGS_INIT "-fwasm-exceptions -mbulk-memory")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fwasm-exceptions -mbulk-memory -sALLOW_MEMORY_GROWTH=1")
