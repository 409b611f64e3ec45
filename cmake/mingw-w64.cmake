# Cross build for 64-bit Windows with Debian's mingw-w64 compilers (the
# -posix ones: std::thread and std::mutex need their threading model), run
# under wine: ctest starts every test program through the emulator below.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KIVO_MINGW_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KIVO_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KIVO_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${KIVO_MINGW_TARGET}-windres)

# Headers, libraries and packages come from the mingw-w64 tree only, never
# from the build machine's /usr; programs (the compilers' helpers, wine) from
# the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KIVO_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian installs the 64-bit loader outside the PATH; /usr/bin/wine is a
# wrapper that looks for the 32-bit one first.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
