# Cross build of the 32-bit Windows programs with Debian's mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZELVANE_MINGW i686-w64-mingw32)
# The thread model of the runtime. The shipped programs take win32: they use
# no threads, and the posix model's winpthread imports functions Windows XP
# lacks. GoogleTest needs std::mutex, which only the posix model has here, so
# the test programs are built in a tree of their own with posix.
set(ZELVANE_MINGW_THREADS "win32" CACHE STRING "mingw-w64 thread model: win32 (the kit) or posix (the tests)")
set(CMAKE_C_COMPILER ${ZELVANE_MINGW}-gcc-${ZELVANE_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${ZELVANE_MINGW}-g++-${ZELVANE_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${ZELVANE_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELVANE_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
