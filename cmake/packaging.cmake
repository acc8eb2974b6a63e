# The release package: one folder holding the four programs, logo.ico and a
# README.txt for Windows users (CRLF), zipped by CPack.
#
#   cmake --build --preset windows --target package    or    cpack --preset windows
# The kit folder as built, whichever tree built the programs.
install(PROGRAMS "${ZELVANE_KIT_DIR}/Allow.exe" "${ZELVANE_KIT_DIR}/Block.exe" "${ZELVANE_KIT_DIR}/Remove.exe"
                 "${ZELVANE_KIT_DIR}/Verbhook.exe" DESTINATION .)
install(FILES "${ZELVANE_KIT_DIR}/logo.ico" DESTINATION .)
configure_file("${ZELVANE_RESOURCES_DIR}/README.txt.in" "${PROJECT_BINARY_DIR}/package/README.txt" @ONLY
               NEWLINE_STYLE CRLF)
install(FILES "${PROJECT_BINARY_DIR}/package/README.txt" DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME "Zelvane-Firewall-Kit")
set(CPACK_PACKAGE_VENDOR "Zelvane")
set(CPACK_PACKAGE_FILE_NAME "Zelvane-Firewall-Kit-${PROJECT_VERSION}")
# The zip's one folder has the package's name.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY "${ZELVANE_OUTPUT_DIR}")
include(CPack)
