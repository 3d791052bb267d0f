# Installation and packaging: the program and its manual page.
#
#   cmake --install build --prefix DIR   gives DIR/bin/tonerender and
#                                        DIR/share/man/man1/tonerender.1
#   (cd build && cpack -G DEB)           gives tonerender_VERSION_amd64.deb
#
# The program writes sound.wav beside its executable, so an installed copy
# writes into its bin directory: see docs/tonerender.1.

include(GNUInstallDirs)

install(TARGETS tonerender RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/tonerender.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/score-format.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME tonerender)
set(CPACK_PACKAGE_VENDOR "tonerender developers")
set(CPACK_PACKAGE_CONTACT "tonerender developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "render a one-line score of notes into a WAV file")
# The package's long description, one line of the control file per line here.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "tonerender reads the first line of notes.txt in the working directory, a\n"
  "list of comma-separated note, length and tempo tokens, and renders every\n"
  "note as a decaying tone into sound.wav, a 16-bit mono 44100 Hz PCM WAV\n"
  "file written beside the executable.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY tonerender)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies (libc, libstdc++, libgcc, libm) come from the
# installed program through dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
