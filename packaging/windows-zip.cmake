# The Windows release: a zip of quorvendaliska.exe, README.txt and
# LICENSE.txt side by side in one folder, for a plain 64-bit Windows.
#
#   (cd build-windows && cpack)   build-windows/quorvendaliska_<version>_win64.zip
#
# The zip and its folder are named with underscores: the program reads a
# hyphen followed by an option letter anywhere in an argument as that option,
# so a path through a folder "...-win64" would be "-w".
#
# Both texts get CR LF line ends, so that every Windows editor shows them
# as they are meant.
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt.in ${CMAKE_CURRENT_BINARY_DIR}/README.txt
  @ONLY NEWLINE_STYLE CRLF)
# The licence as it stands, only its line ends changed.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE QV_LICENCE_TEXT)
string(REPLACE "\r\n" "\n" QV_LICENCE_TEXT "${QV_LICENCE_TEXT}")
string(REPLACE "\n" "\r\n" QV_LICENCE_TEXT "${QV_LICENCE_TEXT}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt "${QV_LICENCE_TEXT}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
install(TARGETS quorvendaliska RUNTIME DESTINATION .)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME quorvendaliska_${PROJECT_VERSION}_${CPACK_SYSTEM_NAME})
