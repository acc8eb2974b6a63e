# What every Windows program that ships, or stands for one in the bench, is
# built with: the wide Win32 headers, the static runtime, the GUI entry point,
# no unused sections and no symbols. Kept in one place for the kit's own
# targets and the bench's limits, which are a project of their own.
set(ZELVANE_WIN32_DEFINITIONS UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
set(ZELVANE_SHIPPED_COMPILE_OPTIONS -ffunction-sections -fdata-sections)
set(ZELVANE_SHIPPED_LINK_OPTIONS -municode -mwindows -s -Wl,--gc-sections)

# A tree of its own for programs that must take mingw-w64's win32 thread
# model, whose runtime imports nothing Windows XP lacks, while the tree that
# builds GoogleTest takes the posix one. Further arguments go to the tree's
# configure step. The tree takes this one's toolchain, build type, flags and
# warnings.
function(zelvane_add_win32_tree name source_dir binary_dir)
  include(ExternalProject)
  ExternalProject_Add(${name}
    SOURCE_DIR "${source_dir}"
    BINARY_DIR "${binary_dir}"
    CMAKE_GENERATOR "${CMAKE_GENERATOR}"
    CMAKE_ARGS "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}" -DZELVANE_MINGW_THREADS=win32
               "-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}" "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}" ${ARGN}
    CMAKE_CACHE_ARGS "-DZELVANE_WARNINGS:STRING=${ZELVANE_WARNINGS}"
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
endfunction()
