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

# C++ exceptions the JavaScript way (this emscripten has no wasm exceptions):
# the page writer's out-of-memory end is a std::bad_alloc.
set(CMAKE_CXX_FLAGS_INIT "-fexceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions -sALLOW_MEMORY_GROWTH=1")
