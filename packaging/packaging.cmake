# Installation and packaging rules.
#
#   cmake --install <build> [--prefix /usr/local]   the program and its man page
#   (cd <build> && cpack -G DEB)                     a Debian package of both
include(GNUInstallDirs)

# The package should run wherever Debian's libc does: the C++ runtime is linked
# in, so the program needs no libstdc++ or libgcc of a particular version.
# Sanitizer builds keep the shared runtime, which their libraries expect.
option(QV_STATIC_CXX_RUNTIME "Link libstdc++ and libgcc statically into the program" ON)
if(QV_STATIC_CXX_RUNTIME AND NOT MINGW AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  target_link_options(quorvendaliska PRIVATE -static-libstdc++ -static-libgcc)
endif()

install(TARGETS quorvendaliska RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man page, compressed as Debian's man pages are when gzip is there.
set(QV_MAN_PAGE ${PROJECT_SOURCE_DIR}/docs/quorvendaliska.1)
if(NOT WIN32)
  find_program(QV_GZIP gzip)
  if(QV_GZIP)
    set(QV_MAN_PAGE_GZ ${CMAKE_CURRENT_BINARY_DIR}/quorvendaliska.1.gz)
    add_custom_command(OUTPUT ${QV_MAN_PAGE_GZ}
      COMMAND ${QV_GZIP} -9 -n -c ${QV_MAN_PAGE} > ${QV_MAN_PAGE_GZ}
      DEPENDS ${QV_MAN_PAGE}
      COMMENT "Compressing the man page")
    add_custom_target(qv_man_page ALL DEPENDS ${QV_MAN_PAGE_GZ})
    install(FILES ${QV_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${QV_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

# The Debian package.
set(CPACK_PACKAGE_NAME quorvendaliska)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvendaliska")
set(CPACK_PACKAGE_CONTACT "Quorvendaliska maintainers <maintainers@quorvendaliska.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "redraw a Windows bitmap as an HTML page, pixel by pixel")
# Debian's description: the summary line, then this text (CPack indents it).
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "quorvendaliska reads one Windows bitmap (BMP) and writes one HTML page that\n"
  "redraws the picture: as table cells in square tiles, neighbouring pixels of\n"
  "one colour merged with colspan and rectangles of one colour with rowspan, or\n"
  "as floated CSS divisions. It asks a few yes/no questions for a single file,\n"
  "or takes sixteen one-letter options on the command line.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quorvendaliska)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)  # quorvendaliska.exe in bin, for a plain Windows
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# The dependencies are read off the program (libc6 only, with the static C++
# runtime); without dpkg-shlibdeps they are written out.
find_program(QV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QV_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
endif()

include(CPack)
