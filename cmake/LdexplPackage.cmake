# SPDX-License-Identifier: MIT
# Installation: header, both libraries, the CMake package (ldexpl::ldexpl is the shared library,
# ldexpl::ldexpl_static the static one) and the pkg-config file.
include(CMakePackageConfigHelpers)

set(LDEXPL_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/ldexpl")

install(FILES "${LDEXPL_HEADER}" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
        COMPONENT development)
install(TARGETS ldexpl EXPORT ldexplTargets
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT runtime NAMELINK_COMPONENT development)
install(TARGETS ldexpl_static EXPORT ldexplTargets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development)
install(EXPORT ldexplTargets NAMESPACE ldexpl:: DESTINATION "${LDEXPL_CMAKE_DIR}" COMPONENT development)

configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/ldexplConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/ldexplConfig.cmake" INSTALL_DESTINATION "${LDEXPL_CMAKE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/ldexplConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/ldexplConfig.cmake" "${PROJECT_BINARY_DIR}/ldexplConfigVersion.cmake"
        DESTINATION "${LDEXPL_CMAKE_DIR}" COMPONENT development)

# The pkg-config file finds the prefix from its own place, so that an installation moved with
# `cmake --install --prefix` or DESTDIR stays usable. Installed into /usr, as a distribution's
# package is, it names /usr itself: pkg-config then recognises the system directories and prints no
# -I or -L for them, which a relocated path would hide from it (and its -L would come ahead of any
# a user gives). Absolute install directories are kept as they are.
set(LDEXPL_PC_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR
   IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(LDEXPL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(LDEXPL_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  else()
    set(LDEXPL_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(LDEXPL_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
  else()
    set(LDEXPL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
else()
  cmake_path(RELATIVE_PATH CMAKE_INSTALL_PREFIX BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}/${LDEXPL_PC_DIR}"
             OUTPUT_VARIABLE LDEXPL_PC_UP)
  string(REGEX REPLACE "/$" "" LDEXPL_PC_UP "${LDEXPL_PC_UP}")
  set(LDEXPL_PC_PREFIX "\${pcfiledir}/${LDEXPL_PC_UP}")
  set(LDEXPL_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(LDEXPL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file("${PROJECT_SOURCE_DIR}/cmake/ldexpl.pc.in" "${PROJECT_BINARY_DIR}/ldexpl.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/ldexpl.pc" DESTINATION "${LDEXPL_PC_DIR}"
        COMPONENT development)

install(FILES "${PROJECT_SOURCE_DIR}/doc/man/ldexpl.3ldexpl" DESTINATION "${CMAKE_INSTALL_MANDIR}/man3" COMPONENT development)
install(FILES "${PROJECT_SOURCE_DIR}/doc/man/ldexpl.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT tools)
