# Cross-building for Windows x86-64 with Debian's MinGW-w64 (POSIX threads).
# The libraries come from the sysroot that scripts/windows-sysroot fills
# (Qt in its own folder inside it); moc, rcc and uic are the build machine's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(DEFINED ENV{VEDURIX_WINDOWS_SYSROOT})
  set(VEDURIX_WINDOWS_SYSROOT "$ENV{VEDURIX_WINDOWS_SYSROOT}")
else()
  set(VEDURIX_WINDOWS_SYSROOT "$ENV{HOME}/.cache/vedurix/windows-sysroot")
endif()
set(VEDURIX_WINDOWS_QT "${VEDURIX_WINDOWS_SYSROOT}/qt6-6.4.2-mingw64")

# A folder that is only in CMAKE_PREFIX_PATH is not searched once look-ups are
# confined to the root paths, so each library folder is a root of its own.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${VEDURIX_WINDOWS_SYSROOT}" "${VEDURIX_WINDOWS_QT}")
set(CMAKE_PREFIX_PATH "${VEDURIX_WINDOWS_QT}" "${VEDURIX_WINDOWS_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# Test programs run under Wine, with the sysroot's and the compiler's DLLs found.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run")

# libcrypto is linked statically (with the Windows libraries it needs).
set(OPENSSL_USE_STATIC_LIBS TRUE)
