# Installation and packaging: the program with its manual page, and the
# library for other programs to build against.
#
#   cmake --install build --prefix DIR   gives DIR/bin/tonerender,
#       DIR/share/man/man1/tonerender.1.gz, DIR/share/doc/tonerender/
#       (LICENSE, score-format.md, library.md),
#       DIR/share/bash-completion/completions/tonerender, DIR/include/tonerender/*.h,
#       DIR/LIBDIR/libtonerender.a (.so with -DBUILD_SHARED_LIBS=ON),
#       DIR/LIBDIR/cmake/tonerender/ (find_package) and
#       DIR/LIBDIR/pkgconfig/tonerender.pc, where LIBDIR is Debian's
#       lib/x86_64-linux-gnu (lib elsewhere)
#   (cd build && cpack -G DEB)           gives, for /usr whatever the build's
#       prefix, tonerender_VERSION_amd64.deb (the program, its manual page and
#       score-format.md), libtonerender0.3_VERSION_amd64.deb (the shared
#       library, named after its SONAME libtonerender.so.MAJOR.MINOR) and
#       libtonerender-dev_VERSION_amd64.deb (headers, the static library and
#       the shared one's link, CMake and pkg-config files, library.md), from a
#       static build as from a shared one. Each package carries the copyright
#       and changelog.gz of cmake/debian/ in its share/doc/PACKAGE, as lintian
#       asks (.ci/package-check).
#       A cross build (cmake/toolchain-aarch64.cmake, -riscv64, -s390x)
#       gives the same for arm64, riscv64 or s390x: see .ci/cross.
#
# Called without arguments the program writes sound.wav beside its
# executable, so an installed copy writes into its bin directory; with a score
# or -o it writes where it is told: see docs/tonerender.1.

# Debian's library directory is its multiarch one (lib/x86_64-linux-gnu),
# under /usr/local as under /usr: the dynamic linker and pkg-config look there
# for both. GNUInstallDirs picks it for the prefix /usr only, so a build
# configured with the default prefix would otherwise package its library in
# /usr/lib. A CMAKE_INSTALL_LIBDIR given on the command line is kept.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version
   AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Compressed as Debian wants them, with gzip -9n: the most compression, and
# neither name nor time stamp in the header, so the same bytes on every build.
function(tonerender_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9 -n -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${source}")
endfunction()
set(TONERENDER_MANUAL_GZ ${PROJECT_BINARY_DIR}/tonerender.1.gz)
tonerender_gzip(${PROJECT_SOURCE_DIR}/docs/tonerender.1 ${TONERENDER_MANUAL_GZ})

install(TARGETS tonerender RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${TONERENDER_MANUAL_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/docs/score-format.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/docs/library.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT development)
# The licence, with the docs of an install. It is a component of its own that
# no package takes: a Debian package holds the same text in its copyright file.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
# Where bash-completion looks for a command's completion when it is first used.
install(FILES ${PROJECT_SOURCE_DIR}/completion/tonerender
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT program)

# The library. Only the public headers of include/tonerender are installed.
set(TONERENDER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tonerender)
install(TARGETS tonerender_library EXPORT tonerenderTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
# The other kind of the library (src/CMakeLists.txt) goes into the packages
# only: an install of everything has the one kind the build was made for.
if(TARGET tonerender_library_companion)
  install(TARGETS tonerender_library_companion
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development EXCLUDE_FROM_ALL
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development EXCLUDE_FROM_ALL)
endif()
install(EXPORT tonerenderTargets NAMESPACE tonerender:: DESTINATION ${TONERENDER_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tonerenderConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tonerenderConfig.cmake INSTALL_DESTINATION ${TONERENDER_CMAKE_DIR})
# Before 1.0 a minor version may change the interface: 0.3.x satisfies 0.3
# only, as the SONAME libtonerender.so.0.3 says (src/CMakeLists.txt).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tonerenderConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tonerenderConfig.cmake ${PROJECT_BINARY_DIR}/tonerenderConfigVersion.cmake
  DESTINATION ${TONERENDER_CMAKE_DIR} COMPONENT development)

# pkg-config: the file names the prefix it is installed under, as written at
# install time (cmake --install --prefix DIR, or /usr for cpack), so that
# pkg-config sees /usr/include as the system directory it is and gives no -I
# for it. A C program linking the static library also needs the C++ run-time
# library.
set(TONERENDER_PC_RUNTIME "-pthread")
foreach(runtime IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  if(NOT runtime MATCHES "^(c|gcc|gcc_s)$")
    string(APPEND TONERENDER_PC_RUNTIME " -l${runtime}")
  endif()
endforeach()
# With the shared library installed, -ltonerender links it and the run-time
# is only for a --static link; with the static library alone, every link
# needs it. The packages (an install by component) hold both kinds.
set(TONERENDER_PC_LIBS_WITH_SHARED "")
set(TONERENDER_PC_LIBS_PRIVATE_WITH_SHARED "${TONERENDER_PC_RUNTIME}")
if(BUILD_SHARED_LIBS)
  set(TONERENDER_PC_LIBS_ALONE "")
  set(TONERENDER_PC_LIBS_PRIVATE_ALONE "${TONERENDER_PC_RUNTIME}")
else()
  set(TONERENDER_PC_LIBS_ALONE "${TONERENDER_PC_RUNTIME}")
  set(TONERENDER_PC_LIBS_PRIVATE_ALONE "")
endif()
# The placeholders pass through to the install's configure_file.
foreach(placeholder IN ITEMS TONERENDER_PC_PREFIX TONERENDER_PC_LIBS TONERENDER_PC_LIBS_PRIVATE)
  set(${placeholder} "@${placeholder}@")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tonerender.pc.in ${PROJECT_BINARY_DIR}/tonerender.pc.in @ONLY)
install(CODE "
  set(TONERENDER_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  if(CMAKE_INSTALL_COMPONENT)
    set(TONERENDER_PC_LIBS \"${TONERENDER_PC_LIBS_WITH_SHARED}\")
    set(TONERENDER_PC_LIBS_PRIVATE \"${TONERENDER_PC_LIBS_PRIVATE_WITH_SHARED}\")
  else()
    set(TONERENDER_PC_LIBS \"${TONERENDER_PC_LIBS_ALONE}\")
    set(TONERENDER_PC_LIBS_PRIVATE \"${TONERENDER_PC_LIBS_PRIVATE_ALONE}\")
  endif()
  configure_file(\"${PROJECT_BINARY_DIR}/tonerender.pc.in\" \"${PROJECT_BINARY_DIR}/pkgconfig/tonerender.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE
    FILES \"${PROJECT_BINARY_DIR}/pkgconfig/tonerender.pc\")"
  COMPONENT development)

# The packages' maintainer, also the signer of cmake/debian/changelog and the
# contact of the copyright file. The project has no address of its own yet:
# the default is a placeholder under example.org, a domain reserved for that;
# set the real one here or with -DTONERENDER_PACKAGE_MAINTAINER=...
set(TONERENDER_PACKAGE_MAINTAINER "The tonerender developers <tonerender@example.org>"
  CACHE STRING "Maintainer of the Debian packages: Name <address>")

set(CPACK_PACKAGE_NAME tonerender)
set(CPACK_PACKAGE_VENDOR "The tonerender developers")
set(CPACK_PACKAGE_CONTACT "${TONERENDER_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TONERENDER_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Each package's description, one line of the control file per line here: its
# summary, then the long description. CPACK_PACKAGE_DESCRIPTION_SUMMARY stays
# unset, as CPack would put it in front of every package's own summary.
string(CONCAT CPACK_DEBIAN_PROGRAM_DESCRIPTION
  "render a one-line score of notes into a WAV file\n"
  "tonerender reads the first line of a score, a list of comma-separated\n"
  "note, length and tempo tokens, and renders every note as a decaying tone\n"
  "into a 16-bit mono 44100 Hz PCM WAV file. The command tonerender tune.txt\n"
  "writes tune.wav beside the score, tonerender -o FILE tune.txt writes FILE,\n"
  "and tonerender -o - tune.txt | aplay plays it; --explain tells what each\n"
  "field of a score did.\n"
  ".\n"
  "Called without arguments, as its first versions were, it reads notes.txt\n"
  "in the working directory and writes sound.wav beside the executable, a\n"
  "directory that only root may write to for the packaged copy.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY tonerender)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
# The packages install under /usr, whatever prefix the build was configured
# with: the install's paths are relative to the prefix, the library directory
# is Debian's multiarch one for any prefix (above), and tonerender.pc is
# written at install time for the prefix installed to.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# One package per component: the program, the development files and the
# shared library they refer to.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program development library)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies (libc, libstdc++, libgcc; libm too on targets where the program uses the C library's exp) come from the
# installed program and shared library through dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build (cmake/toolchain-*.cmake) packages for its target, under
# Debian's name of the processor. dpkg-shlibdeps cannot name the target's
# packages there (the cross libraries are the host's libc6-arm64-cross and
# the like), so the packages depend on what Debian 12's cross toolchain links
# them against: the program on glibc 2.36 (its C++ run-time is linked in),
# the shared library on GCC 12's libstdc++ and libgcc as well.
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "riscv64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE riscv64)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "s390x")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE s390x)
  else()
    message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "libc6 (>= 2.36)")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "libc6 (>= 2.36), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
endif()

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME tonerender)
# Libraries the program loads when first asked for them, not linked, so that
# dpkg-shlibdeps, which reads what the program links, cannot see them: the
# program recommends them, and does its main work, WAV, without any of them.
# --play loads ALSA's library (libasound.so.2). The encoding libraries are
# loaded when a render first asks for their formats
# (src/encode/encoder_libraries.h); a render of a format whose library is
# missing fails in one line that names the package to install, and apt
# installs recommended packages by default. Their versions are those of the
# functions used (the libraries' symbols files), and for libsndfile the first
# release that writes MP3 (1.1.0).
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "libasound2")
if(TONERENDER_ENCODED_FORMATS)
  string(APPEND CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS
    ", libflac12 (>= 1.3.0), libopusenc0 (>= 0.2.1), libsndfile1 (>= 1.1.0)")
endif()

# A shared library's package is named after its SONAME, libtonerender.so.0.3.
set(TONERENDER_LIBRARY_PACKAGE libtonerender${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${TONERENDER_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# Its control files: shlibs, so that a package built against the library
# depends on this one at this version or later, and the ldconfig trigger.
# CPack's own shlibs and dependency discovery would also give the package
# postinst and postrm scripts that run ldconfig, which Debian has replaced
# with the trigger; so both are off for this package, and its dependencies
# come from dpkg-shlibdeps in cmake/CPackProjectConfig.cmake.in instead.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS OFF)
set(TONERENDER_LIBRARY_CONTROL_DIR ${PROJECT_BINARY_DIR}/debian/${TONERENDER_LIBRARY_PACKAGE})
file(WRITE ${TONERENDER_LIBRARY_CONTROL_DIR}/shlibs
  "libtonerender ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR} ${TONERENDER_LIBRARY_PACKAGE} (>= ${PROJECT_VERSION})\n")
file(WRITE ${TONERENDER_LIBRARY_CONTROL_DIR}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
  ${TONERENDER_LIBRARY_CONTROL_DIR}/shlibs ${TONERENDER_LIBRARY_CONTROL_DIR}/triggers)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The shared library is the build's own or its companion.
if(BUILD_SHARED_LIBS)
  set(TONERENDER_SHARED_TARGET tonerender_library)
else()
  set(TONERENDER_SHARED_TARGET tonerender_library_companion)
endif()
# A cross build names its dependencies above instead; an instrumented static
# build has no shared library.
if(NOT CMAKE_CROSSCOMPILING AND TARGET ${TONERENDER_SHARED_TARGET})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackProjectConfig.cmake.in
    ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake.in @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake
    INPUT ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake.in)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
endif()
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
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${TONERENDER_LIBRARY_PACKAGE} (= ${PROJECT_VERSION})")

# Every package's share/doc/PACKAGE: the copyright file in Debian's
# machine-readable format, its licence text taken from LICENSE, and the
# changelog. Only the packages hold them (EXCLUDE_FROM_ALL): an install of
# everything has LICENSE instead.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDER\"")
endif()
set(TONERENDER_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright [^\n]*\n\n" "" licence_terms "${licence}")
string(REGEX REPLACE "\n+$" "" licence_terms "${licence_terms}")
# Continuation lines start with a blank; an empty line is " .".
string(REGEX REPLACE "\n\n" "\n.\n" licence_terms "${licence_terms}")
string(REPLACE "\n" "\n " TONERENDER_LICENSE_TEXT " ${licence_terms}")
set(TONERENDER_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${TONERENDER_DEBIAN_DIR}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${TONERENDER_DEBIAN_DIR}/changelog @ONLY)
tonerender_gzip(${TONERENDER_DEBIAN_DIR}/changelog ${TONERENDER_DEBIAN_DIR}/changelog.gz)
add_custom_target(tonerender_compressed_docs ALL DEPENDS ${TONERENDER_MANUAL_GZ} ${TONERENDER_DEBIAN_DIR}/changelog.gz)

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  install(FILES ${TONERENDER_DEBIAN_DIR}/copyright ${TONERENDER_DEBIAN_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
