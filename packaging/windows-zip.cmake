# The Windows release: a zip of quorvendaliska.exe, README.txt and
# LICENSE.txt side by side in one folder, for a plain 64-bit Windows.
#
#   (cd build-windows && cpack)   build-windows/quorvendaliska-<version>-win64.zip
#
# Both texts get CR LF line ends, so that every Windows editor shows them
# as they are meant.
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt.in ${CMAKE_CURRENT_BINARY_DIR}/README.txt
  @ONLY NEWLINE_STYLE CRLF)
# (LICENSE holds no @ signs, so @ONLY copies it as it is.)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
  @ONLY NEWLINE_STYLE CRLF)
install(TARGETS quorvendaliska RUNTIME DESTINATION .)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
