# SPDX-License-Identifier: MIT
# Toolchain file for the 32-bit x86 Linux target on an x86_64 Debian host with multilib:
#   cmake -S . -B build-i386 --toolchain cmake/i386-linux-gnu.cmake
# The host runs the i386 binaries natively, so tests run as usual.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# Flags given on the command line or in the environment replace the _INIT ones: -m32 is put
# before them too, once, however often this file is read.
foreach(flags C_FLAGS CXX_FLAGS EXE_LINKER_FLAGS SHARED_LINKER_FLAGS MODULE_LINKER_FLAGS)
  if(DEFINED CMAKE_${flags} AND NOT CMAKE_${flags} MATCHES "(^| )-m32( |$)")
    set(CMAKE_${flags} "-m32 ${CMAKE_${flags}}")
  endif()
endforeach()
# pkg-config must report the i386 libraries, not the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
