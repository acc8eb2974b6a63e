# Cross build of the 32-bit Windows programs with Debian's mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZELVANE_MINGW i686-w64-mingw32)
# The posix thread model: GoogleTest needs std::mutex; -static keeps winpthread inside.
set(CMAKE_C_COMPILER ${ZELVANE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELVANE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELVANE_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELVANE_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Test programs run under wine; the scripts export the prefix and display.
find_program(ZELVANE_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELVANE_WINE})
