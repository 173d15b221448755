# The converter page: the core with the browser's platform (web_main.cc) as
# one JavaScript file with the wasm inlined (SINGLE_FILE), run only inside a
# Web Worker, then put inside page.html by assemble-page.cmake, so that the
# one file quorvendaliska.html is the whole converter. The memory grows up
# to 2 GiB, the most this emscripten's 32-bit pointers reach from JavaScript.
add_executable(quorvendaliska_engine web_main.cc)
target_link_libraries(quorvendaliska_engine PRIVATE qv_web_front qv_core qv_warnings)
target_link_options(quorvendaliska_engine PRIVATE
  -sSINGLE_FILE=1 -sENVIRONMENT=worker -sINVOKE_RUN=0 -sEXIT_RUNTIME=0
  -sFORCE_FILESYSTEM=1 -sMAXIMUM_MEMORY=2GB
  -sEXPORTED_RUNTIME_METHODS=FS,callMain,ccall
  -sEXPORTED_FUNCTIONS=_main,_qv_names,_qv_estimate,_malloc,_free)

set(QV_WEB_PAGE ${CMAKE_BINARY_DIR}/quorvendaliska.html)
add_custom_command(OUTPUT ${QV_WEB_PAGE}
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${CMAKE_CURRENT_SOURCE_DIR}/page.html
          -DENGINE=$<TARGET_FILE:quorvendaliska_engine> -DVERSION=${PROJECT_VERSION}
          -DOUTPUT=${QV_WEB_PAGE} -P ${CMAKE_CURRENT_SOURCE_DIR}/assemble-page.cmake
  DEPENDS quorvendaliska_engine ${CMAKE_CURRENT_SOURCE_DIR}/page.html
          ${CMAKE_CURRENT_SOURCE_DIR}/assemble-page.cmake
  COMMENT "The converter page quorvendaliska.html")
add_custom_target(quorvendaliska_page ALL DEPENDS ${QV_WEB_PAGE})
install(FILES ${QV_WEB_PAGE} DESTINATION share/quorvendaliska)
