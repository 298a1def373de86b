# SPDX-License-Identifier: MIT
# Installation: header, both libraries, the CMake package (ldexpl::ldexpl is the shared library,
# ldexpl::ldexpl_static the static one) and the pkg-config file.
include(CMakePackageConfigHelpers)

set(LDEXPL_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/ldexpl")

install(FILES "${LDEXPL_HEADER}" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
        COMPONENT development)
install(TARGETS ldexpl EXPORT ldexplTargets
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT runtime NAMELINK_COMPONENT development)
# The static library is imported by ldexplConfig.cmake itself, as a C library: an exported target
# would carry the languages of its sources (C++), and make a C program that links it use the C++
# driver and runtime, which the archive does not need.
install(TARGETS ldexpl_static ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development)
install(EXPORT ldexplTargets NAMESPACE ldexpl:: DESTINATION "${LDEXPL_CMAKE_DIR}" COMPONENT development)

set(LDEXPL_STATIC_LIBRARY_PATH "${CMAKE_INSTALL_LIBDIR}/${CMAKE_STATIC_LIBRARY_PREFIX}ldexpl${CMAKE_STATIC_LIBRARY_SUFFIX}")
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/ldexplConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/ldexplConfig.cmake" INSTALL_DESTINATION "${LDEXPL_CMAKE_DIR}"
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR LDEXPL_STATIC_LIBRARY_PATH)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/ldexplConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/ldexplConfig.cmake" "${PROJECT_BINARY_DIR}/ldexplConfigVersion.cmake"
        DESTINATION "${LDEXPL_CMAKE_DIR}" COMPONENT development)

# The pkg-config file. Installed into /usr, as a distribution's package is, it names /usr itself:
# pkg-config then recognises the system directories and prints no -I or -L for them, which a
# relocated path would hide from it (and such a -L would come ahead of any a user gives).
# Installed anywhere else it finds the prefix from its own place, so that the tree can move.
# Which one is decided when installing, because `cmake --install --prefix` may change the prefix
# then; absolute install directories are kept as they are.
set(LDEXPL_PC_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
cmake_path(RELATIVE_PATH CMAKE_INSTALL_PREFIX BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}/${LDEXPL_PC_DIR}"
           OUTPUT_VARIABLE LDEXPL_PC_UP)
string(REGEX REPLACE "/$" "" LDEXPL_PC_UP "${LDEXPL_PC_UP}")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(LDEXPL_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(LDEXPL_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(LDEXPL_PC_PREFIX "@LDEXPL_PC_PREFIX@")  # filled in at install time
configure_file("${PROJECT_SOURCE_DIR}/cmake/ldexpl.pc.in" "${PROJECT_BINARY_DIR}/ldexpl.pc.in" @ONLY)
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(LDEXPL_PC_PREFIX \"/usr\")
  else()
    set(LDEXPL_PC_PREFIX \"\\\${pcfiledir}/${LDEXPL_PC_UP}\")
  endif()
  configure_file(\"${PROJECT_BINARY_DIR}/ldexpl.pc.in\" \"${PROJECT_BINARY_DIR}/ldexpl.pc\" @ONLY)
" COMPONENT development)
install(FILES "${PROJECT_BINARY_DIR}/ldexpl.pc" DESTINATION "${LDEXPL_PC_DIR}" COMPONENT development)

install(FILES "${PROJECT_SOURCE_DIR}/doc/man/ldexpl.3ldexpl" DESTINATION "${CMAKE_INSTALL_MANDIR}/man3" COMPONENT development)
if(LDEXPL_TOOLS)
  install(FILES "${PROJECT_SOURCE_DIR}/doc/man/ldexpl.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT tools)
endif()
