# Where an installed Fendo lives, and what CPack packs of it: a .deb for
# Debian, a zip for each Windows build.

# GNUInstallDirs would name the directory after the project, capitalised.
set(CMAKE_INSTALL_DOCDIR share/doc/fendo CACHE PATH "Documentation (README, licence)")
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME fendo)
set(CPACK_PACKAGE_VENDOR "The Fendo authors")
set(CPACK_PACKAGE_CONTACT "The Fendo authors <${FENDO_CONTACT}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION [[
Fendo cuts one file into numbered fragment files, byte for byte and with
nothing added, for carrying large files on removable media: diskettes,
USB sticks with FAT32's 4 GiB file limit, size-limited uploads and mail.

It sizes the fragments by one fixed size, by a size per fragment, or by
the free space of the target medium, names them from a mask with a
zero-padded serial number, can stop before every fragment so that the
operator changes the medium, and can give the fragments the source's time
stamps. A pipe is split as exactly as a file. The fragments are joined
again with cat.]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

# The zip's name, which is also that of the folder it holds.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(FENDO_PACKAGE_FILE fendo-${PROJECT_VERSION}-win64)
  else()
    set(FENDO_PACKAGE_FILE fendo-${PROJECT_VERSION}-win32)
  endif()
endif()

# The man page of the system the build is for: the Linux one is installed,
# the Windows one becomes the zip's README.txt, which names the zip's folder.
include(${PROJECT_SOURCE_DIR}/cmake/manpage.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/fendo.1.in)
if(WIN32)
  fendo_man_page(${PROJECT_SOURCE_DIR}/doc/fendo.1.in windows ${CMAKE_BINARY_DIR}/fendo.1)
else()
  fendo_man_page(${PROJECT_SOURCE_DIR}/doc/fendo.1.in linux ${CMAKE_BINARY_DIR}/fendo.1)
endif()

if(WIN32)
  # A zip to unpack anywhere: the program beside its texts, which get CR LF
  # line ends for the Windows editors that know no others. Its README is the
  # Windows man page as plain text, rendered by CMake itself, since a
  # machine that builds for Windows need not have groff.
  set(readme ${CMAKE_BINARY_DIR}/README.txt)
  add_custom_command(OUTPUT ${readme}
    COMMAND ${CMAKE_COMMAND} -D IN=${CMAKE_BINARY_DIR}/fendo.1 -D OUT=${readme}
            -P ${PROJECT_SOURCE_DIR}/cmake/man2txt.cmake
    DEPENDS ${CMAKE_BINARY_DIR}/fendo.1 ${PROJECT_SOURCE_DIR}/cmake/man2txt.cmake
    COMMENT "README.txt: the Windows man page as plain text")
  set(licence ${CMAKE_BINARY_DIR}/LICENSE.txt)
  add_custom_command(OUTPUT ${licence}
    COMMAND ${CMAKE_COMMAND} -D IN=${PROJECT_SOURCE_DIR}/LICENSE -D OUT=${licence}
            -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
    COMMENT "CR LF copy of LICENSE")
  set(texts ${readme} ${licence})
  add_custom_target(fendo_texts ALL DEPENDS ${texts})
  install(TARGETS fendo RUNTIME DESTINATION .)
  install(FILES ${texts} DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${FENDO_PACKAGE_FILE})
else()
  install(TARGETS fendo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/fendo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # Debian's own files for the package; the staging script puts them in.
  configure_file(${PROJECT_SOURCE_DIR}/doc/changelog.in debian/changelog @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(REGEX REPLACE "^.*\n(Permission )" "\\1" license "${license}")
  string(STRIP "${license}" license)
  # A paragraph's continuation lines start with a blank; " ." is an empty one.
  string(REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " license "${license}")
  file(WRITE ${CMAKE_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: fendo
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: 2026 The Fendo authors
License: Expat
 ${license}
")

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  set(CPACK_FENDO_DEBIAN_DIR ${CMAKE_BINARY_DIR}/debian)
  set(CPACK_FENDO_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_FENDO_MANDIR ${CMAKE_INSTALL_MANDIR})
  set(CPACK_FENDO_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(CPACK_FENDO_STRIP ${CMAKE_STRIP})
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_staging.cmake)
endif()

include(CPack)
