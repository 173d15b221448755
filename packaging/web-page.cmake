# The converter page, quorvendaliska.html, as a release artefact beside the
# program: built with emscripten (.ci/install-web-deps) in a folder of its own
# inside this build, and installed under share/quorvendaliska, so that the
# Debian package holds it. Off unless asked for (packaging/check-package
# asks), since it is a second build of the whole core:
#
#   cmake -B build-release -DQV_WEB_PAGE=ON && cmake --build build-release
#   (cd build-release && cpack -G DEB)        the package, the page in it
#   build-release/web-page/quorvendaliska.html   the page alone
option(QV_WEB_PAGE "Build the converter page with emscripten and install it" OFF)
if(NOT QV_WEB_PAGE)
  return()
endif()
find_program(QV_EMCC emcc)
if(NOT QV_EMCC)
  message(FATAL_ERROR "QV_WEB_PAGE needs emscripten's emcc (bash .ci/install-web-deps)")
endif()

set(QV_WEB_PAGE_BUILD ${CMAKE_BINARY_DIR}/web-page)
set(QV_WEB_PAGE_FILE ${QV_WEB_PAGE_BUILD}/quorvendaliska.html)
find_program(QV_NINJA ninja)
if(QV_NINJA)
  set(qv_web_generator -G Ninja)
endif()
# The page's build is another CMake build of this source tree; it runs every
# time, and its own dependencies decide what is made again.
add_custom_target(quorvendaliska_web_page ALL
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs
          ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${QV_WEB_PAGE_BUILD} ${qv_web_generator}
          -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/emscripten.cmake -DCMAKE_BUILD_TYPE=Release
          -DQV_BUILD_TESTS=OFF -DQV_HARDENING=OFF -DQV_WARNINGS_AS_ERRORS=ON
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs
          ${CMAKE_COMMAND} --build ${QV_WEB_PAGE_BUILD} --target quorvendaliska_page
  BYPRODUCTS ${QV_WEB_PAGE_FILE}
  COMMENT "The converter page with emscripten"
  VERBATIM)
install(FILES ${QV_WEB_PAGE_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvendaliska)
