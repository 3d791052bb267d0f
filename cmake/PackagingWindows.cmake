# Installation on Windows (cmake/toolchain-mingw-w64-x86_64.cmake): the
# program and the library for other programs to build against, laid out as
# the zip of .ci/windows holds it:
#
#   cmake --install build-windows --prefix DIR   gives
#       DIR/bin/tonerender.exe (the program, with GCC's run-times linked in),
#       DIR/bin/libtonerender-0.3.dll (a shared build; the static build gives
#       DIR/lib/libtonerender.a instead), DIR/lib/libtonerender.dll.a (its
#       import library), DIR/include/tonerender/*.h,
#       DIR/lib/cmake/tonerender/ (find_package), DIR/lib/pkgconfig/tonerender.pc,
#       DIR/LICENSE.txt and DIR/README.txt (cmake/windows/README.txt).
#
# The program's manual page and shell completion are not installed: Windows
# reads neither (--help says the same). The Debian packages of
# cmake/Packaging.cmake have no Windows counterpart.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TONERENDER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tonerender)
install(TARGETS tonerender_library EXPORT tonerenderTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tonerender RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT tonerenderTargets NAMESPACE tonerender:: DESTINATION ${TONERENDER_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tonerenderConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tonerenderConfig.cmake INSTALL_DESTINATION ${TONERENDER_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tonerenderConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tonerenderConfig.cmake ${PROJECT_BINARY_DIR}/tonerenderConfigVersion.cmake
  DESTINATION ${TONERENDER_CMAKE_DIR})

# pkg-config, for a C program built with MinGW: the run-times of GCC are in
# the library (cmake/toolchain-mingw-w64-x86_64.cmake), so a program linking
# the static library needs only libstdc++ and the waits of Windows 8
# (synchronization) besides, and one linking the DLL nothing.
if(BUILD_SHARED_LIBS)
  set(TONERENDER_PC_LIBS "")
  set(TONERENDER_PC_LIBS_PRIVATE "-static -lstdc++ -lsynchronization")
else()
  set(TONERENDER_PC_LIBS "-static -lstdc++ -lsynchronization")
  set(TONERENDER_PC_LIBS_PRIVATE "")
endif()
file(RELATIVE_PATH TONERENDER_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" TONERENDER_PC_PREFIX "${TONERENDER_PC_PREFIX}")
# The zip unpacks anywhere: the prefix is found from the .pc file's place.
set(TONERENDER_PC_PREFIX "\${pcfiledir}/${TONERENDER_PC_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tonerender.pc.in ${PROJECT_BINARY_DIR}/tonerender.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tonerender.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The licence and the README under the names Windows users open.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
