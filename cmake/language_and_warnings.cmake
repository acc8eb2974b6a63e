# The language level and the warnings of every C++ source, for the kit's
# project and for the bench's limits, which are a project of their own.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# Set by the presets (their hidden base); a tree of its own gets the same
# (win32_tree.cmake). Only for C++: windres and the C fixtures take none.
set(ZELVANE_WARNINGS "" CACHE STRING "Warning options for every C++ source, a list")
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${ZELVANE_WARNINGS}>")
