# The 64-bit Windows program and the libraries it links (scripts/windows-deps),
# cross-built with Debian's mingw-w64 in the posix thread model, which Qt 6
# needs (std::thread, std::mutex, QThread::create). The plain
# x86_64-w64-mingw32-g++ stays the win32 model, so the -posix ones are named.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)

# The prefix scripts/windows-deps built (Qt, libzip, expat, libxlsxwriter),
# from the cache or the environment; try_compile projects get it too.
if(NOT RUVELO_WINDOWS_DEPS AND DEFINED ENV{RUVELO_WINDOWS_DEPS})
  set(RUVELO_WINDOWS_DEPS "$ENV{RUVELO_WINDOWS_DEPS}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RUVELO_WINDOWS_DEPS)
if(RUVELO_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH "${RUVELO_WINDOWS_DEPS}")
  list(APPEND CMAKE_PREFIX_PATH "${RUVELO_WINDOWS_DEPS}")
  # pkg-config reads the prefix's .pc files and none of the Linux ones.
  set(ENV{PKG_CONFIG_LIBDIR} "${RUVELO_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
# Qt's tools (moc, rcc, uic) are the Linux Qt's, of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Elsewhere than Windows the tests run through Wine.
if(NOT CMAKE_HOST_WIN32)
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
