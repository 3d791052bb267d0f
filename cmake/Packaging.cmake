# Installation and packaging: the program with its manual page, and the
# library for other programs to build against.
#
#   cmake --install build --prefix DIR   gives DIR/bin/tonerender,
#       DIR/share/man/man1/tonerender.1,
#       DIR/share/bash-completion/completions/tonerender, DIR/include/tonerender/*.h,
#       DIR/lib/libtonerender.a (.so with -DBUILD_SHARED_LIBS=ON),
#       DIR/lib/cmake/tonerender/ (find_package) and
#       DIR/lib/pkgconfig/tonerender.pc
#   (cd build && cpack -G DEB)           gives tonerender_VERSION_amd64.deb
#       (the program) and libtonerender-dev_VERSION_amd64.deb (headers,
#       library, CMake and pkg-config files); a shared build adds
#       libtonerender0_VERSION_amd64.deb, the shared library itself.
#
# Called without arguments the program writes sound.wav beside its
# executable, so an installed copy writes into its bin directory; with a score
# or -o it writes where it is told: see docs/tonerender.1.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS tonerender RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/docs/tonerender.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/docs/score-format.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
# Where bash-completion looks for a command's completion when it is first used.
install(FILES ${PROJECT_SOURCE_DIR}/completion/tonerender
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT program)

# The library. Only the public headers of include/tonerender are installed.
set(TONERENDER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tonerender)
install(TARGETS tonerender_library EXPORT tonerenderTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(EXPORT tonerenderTargets NAMESPACE tonerender:: DESTINATION ${TONERENDER_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tonerenderConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tonerenderConfig.cmake INSTALL_DESTINATION ${TONERENDER_CMAKE_DIR})
# Before 1.0 a minor version may change the interface: 0.2.x satisfies 0.2 only.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tonerenderConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tonerenderConfig.cmake ${PROJECT_BINARY_DIR}/tonerenderConfigVersion.cmake
  DESTINATION ${TONERENDER_CMAKE_DIR} COMPONENT development)

# pkg-config: the prefix is found from the .pc file's own place, so the
# package works wherever it is installed (cpack installs under /usr). A C
# program linking the static library also needs the C++ run-time library.
set(TONERENDER_PC_RUNTIME "-pthread")
foreach(runtime IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  if(NOT runtime MATCHES "^(c|gcc|gcc_s)$")
    string(APPEND TONERENDER_PC_RUNTIME " -l${runtime}")
  endif()
endforeach()
if(BUILD_SHARED_LIBS)
  set(TONERENDER_PC_LIBS "")
  set(TONERENDER_PC_LIBS_PRIVATE "${TONERENDER_PC_RUNTIME}")
else()
  set(TONERENDER_PC_LIBS "${TONERENDER_PC_RUNTIME}")
  set(TONERENDER_PC_LIBS_PRIVATE "")
endif()
file(RELATIVE_PATH TONERENDER_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" TONERENDER_PC_PREFIX "${TONERENDER_PC_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tonerender.pc.in ${PROJECT_BINARY_DIR}/tonerender.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tonerender.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

set(CPACK_PACKAGE_NAME tonerender)
set(CPACK_PACKAGE_VENDOR "tonerender developers")
set(CPACK_PACKAGE_CONTACT "tonerender developers")
# Each package's description, one line of the control file per line here: its
# summary, then the long description. CPACK_PACKAGE_DESCRIPTION_SUMMARY stays
# unset, as CPack would put it in front of every package's own summary.
string(CONCAT CPACK_DEBIAN_PROGRAM_DESCRIPTION
  "render a one-line score of notes into a WAV file\n"
  "tonerender reads the first line of notes.txt in the working directory, a\n"
  "list of comma-separated note, length and tempo tokens, and renders every\n"
  "note as a decaying tone into sound.wav, a 16-bit mono 44100 Hz PCM WAV\n"
  "file written beside the executable.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY tonerender)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# One package per component: the program, the development files and, for a
# shared build, the shared library they refer to.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program development)
if(BUILD_SHARED_LIBS)
  list(APPEND CPACK_COMPONENTS_ALL library)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies (libc, libstdc++, libgcc, libm) come from the
# installed program and shared library through dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME tonerender)

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libtonerender${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
string(CONCAT CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "tone renderer library: a score of notes into samples or a WAV file\n"
  "The shared library behind libtonerender-dev: the same tones, byte for\n"
  "byte, as the tonerender program writes.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtonerender-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "tone renderer library: development files\n"
  "The C++ and C interface of tonerender (RenderSamples, RenderWav,\n"
  "ExplainScore), its library, a CMake package (find_package(tonerender))\n"
  "and tonerender.pc for pkg-config: the same samples and WAV bytes as the\n"
  "tonerender program writes, for programs that render scores themselves.")
if(BUILD_SHARED_LIBS)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libtonerender${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
endif()

include(CPack)
