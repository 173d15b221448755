# Installation and packaging rules.
#
#   cmake --install <build> [--prefix /usr/local]   the program, its man page, its
#                                                    desktop entry and its licence
#   (cd <build> && cpack -G DEB)                     a Debian package of them
#   (cd build-windows && cpack)                      the Windows zip (windows-zip.cmake)
#   the converter page quorvendaliska.html, where emcc is found (web-page.cmake)
include(GNUInstallDirs)

# The package should run wherever Debian's libc does: the C++ runtime is linked
# in, so the program needs no libstdc++ or libgcc of a particular version.
# Sanitizer builds keep the shared runtime, which their libraries expect.
option(QV_STATIC_CXX_RUNTIME "Link libstdc++ and libgcc statically into the program" ON)
if(QV_STATIC_CXX_RUNTIME AND NOT MINGW AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  target_link_options(quorvendaliska PRIVATE -static-libstdc++ -static-libgcc)
endif()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows-zip.cmake)
else()
  install(TARGETS quorvendaliska RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped install (`cmake --install --strip`, and the package) also loses
  # the compiler's notes, as Debian strips its programs.
  if(CMAKE_STRIP)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
          --strip-unneeded \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:quorvendaliska>\"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endif()
endif()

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

# The licence as Debian's machine-readable copyright file: the holders from
# the licence's copyright line, the text after it indented, empty lines as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE QV_LICENSE)
if(NOT QV_LICENSE MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*)$")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDERS\" followed by the licence text")
endif()
set(QV_COPYRIGHT_HOLDERS "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" QV_LICENSE_TEXT)
string(REGEX REPLACE "\n\n" "\n.\n" QV_LICENSE_TEXT "${QV_LICENSE_TEXT}")
string(REPLACE "\n" "\n " QV_LICENSE_TEXT " ${QV_LICENSE_TEXT}")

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
if(NOT WIN32)  # the Windows zip: windows-zip.cmake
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


if(NOT WIN32 AND NOT EMSCRIPTEN)
  include(${CMAKE_CURRENT_LIST_DIR}/web-page.cmake)
endif()

if(NOT WIN32)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The package's changelog; its newest entry names this version.
  set(QV_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/changelog)
  file(STRINGS ${QV_CHANGELOG} QV_CHANGELOG_TOP LIMIT_COUNT 1)
  set(QV_PACKAGE_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
  if(NOT QV_CHANGELOG_TOP MATCHES "^quorvendaliska \\(${QV_PACKAGE_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog begins \"${QV_CHANGELOG_TOP}\", not with version ${QV_PACKAGE_VERSION}")
  endif()
  if(QV_GZIP)
    set(QV_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
    add_custom_command(OUTPUT ${QV_CHANGELOG_GZ}
      COMMAND ${QV_GZIP} -9 -n -c ${QV_CHANGELOG} > ${QV_CHANGELOG_GZ}
      DEPENDS ${QV_CHANGELOG}
      COMMENT "Compressing the package's changelog")
    add_custom_target(qv_changelog ALL DEPENDS ${QV_CHANGELOG_GZ})
    install(FILES ${QV_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()

  # "Open with" on a bitmap in a file manager.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/quorvendaliska.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quorvendaliska)

  # The same sources give the same package bytes: CPack takes every file's time
  # and the archives' times from SOURCE_DATE_EPOCH, which is the changelog's
  # newest date unless it is set already.
  file(STRINGS ${QV_CHANGELOG} QV_CHANGELOG_SIGNOFF REGEX "^ -- " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*>  " "" QV_CHANGELOG_DATE "${QV_CHANGELOG_SIGNOFF}")
  execute_process(COMMAND date -u -d "${QV_CHANGELOG_DATE}" +%s
    OUTPUT_VARIABLE QV_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE QV_DATE_FAILED)
  if(QV_DATE_FAILED OR NOT QV_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "packaging/changelog: no date in \"${QV_CHANGELOG_SIGNOFF}\"")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack-options.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/cpack-options.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack-options.cmake)
endif()

include(CPack)
