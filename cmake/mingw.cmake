# Cross-builds the Windows program with MinGW-w64. FENDO_MINGW_ARCH names the
# target: i686 (32-bit) or x86_64.
set(CMAKE_SYSTEM_NAME Windows)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FENDO_MINGW_ARCH)
set(CMAKE_SYSTEM_PROCESSOR ${FENDO_MINGW_ARCH})
set(triple ${FENDO_MINGW_ARCH}-w64-mingw32)
# The posix threads flavour: GoogleTest needs the standard thread library.
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages too: the build machine's own GoogleTest is no Windows library.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
