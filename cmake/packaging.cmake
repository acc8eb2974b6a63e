# The release, made by one CPack run:
#  - a zip of one folder holding the five programs, logo.ico and a README.txt
#    for Windows users (CRLF), for a portable kit;
#  - a setup (NSIS) that installs the programs and logo.ico into Program
#    Files, adds the menu and an entry in Apps & features;
#  - SHA256SUMS beside both, and a winget manifest of the setup under
#    winget/ (post-build scripts, installer/setup/).
#
#   cmake --build --preset windows --target package    or    cpack --preset windows
set(ZELVANE_RELEASE_URL "https://example.invalid/zelvane/"
    CACHE STRING "Where the release files are published: the winget manifest's InstallerUrl is this followed by the setup's name")
set(zelvane_setup_dir "${PROJECT_SOURCE_DIR}/installer/setup")

# The kit folder as built, whichever tree built the programs.
set(zelvane_kit_programs Allow.exe Block.exe Remove.exe Rules.exe Verbhook.exe)
set(zelvane_kit_files ${zelvane_kit_programs} logo.ico)
list(TRANSFORM zelvane_kit_programs PREPEND "${ZELVANE_KIT_DIR}/" OUTPUT_VARIABLE zelvane_kit_program_paths)
install(PROGRAMS ${zelvane_kit_program_paths} DESTINATION .)
install(FILES "${ZELVANE_KIT_DIR}/logo.ico" DESTINATION .)
# For the zip only: the setup installs the kit files alone.
configure_file("${ZELVANE_RESOURCES_DIR}/README.txt.in" "${PROJECT_BINARY_DIR}/package/README.txt" @ONLY
               NEWLINE_STYLE CRLF)
install(FILES "${PROJECT_BINARY_DIR}/package/README.txt" DESTINATION .)

# Values reach CPack's configuration, the setup script and the post-build
# scripts exactly as written here.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME "Zelvane-Firewall-Kit")
set(CPACK_PACKAGE_VENDOR "Zelvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "Zelvane-Firewall-Kit-${PROJECT_VERSION}")
set(CPACK_PACKAGE_DIRECTORY "${ZELVANE_OUTPUT_DIR}")
# The zip's one folder has the package's name; the setup gets its own file
# name there too (CPACK_PROJECT_CONFIG_FILE is read once per generator).
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PROJECT_CONFIG_FILE "${zelvane_setup_dir}/generator_options.cmake")
set(CPACK_ZELVANE_ZIP_NAME "${CPACK_PACKAGE_FILE_NAME}.zip")
set(CPACK_ZELVANE_SETUP_NAME "${CPACK_PACKAGE_FILE_NAME}-setup.exe")

# The setup. The install folder's, the entry's and the Start menu folder's
# names carry no version: a later setup finds and replaces the install.
set(CPACK_MODULE_PATH "${zelvane_setup_dir}")  # NSIS.template.in
set(CPACK_NSIS_PACKAGE_NAME "Zelvane Firewall Kit")
set(CPACK_NSIS_DISPLAY_NAME "Zelvane Firewall Kit")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Zelvane")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Zelvane Firewall Kit")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_INSTALLED_ICON_NAME "Verbhook.exe,0")
set(CPACK_NSIS_MUI_ICON "${ZELVANE_RESOURCES_DIR}/logo.ico")
set(CPACK_NSIS_MUI_UNIICON "${ZELVANE_RESOURCES_DIR}/logo.ico")
set(CPACK_NSIS_MENU_LINKS "Verbhook.exe" "Zelvane Right Click Menu")
set(CPACK_ZELVANE_SETUP_INSTALL_FILES "")
set(CPACK_ZELVANE_SETUP_DELETE_FILES "")
foreach(file IN LISTS zelvane_kit_files)
  string(APPEND CPACK_ZELVANE_SETUP_INSTALL_FILES "  File \"\${INST_DIR}/${file}\"\n")
  string(APPEND CPACK_ZELVANE_SETUP_DELETE_FILES "  Delete \"$INSTDIR\\${file}\"\n")
endforeach()
# What the entry needs beyond the template's strings: a silent uninstall for
# package managers, and the two flags as the DWORDs Windows reads.
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS [=[
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1]=])

set(CPACK_POST_BUILD_SCRIPTS "${zelvane_setup_dir}/release_sums.cmake" "${zelvane_setup_dir}/winget_manifest.cmake")
set(CPACK_ZELVANE_SETUP_DIR "${zelvane_setup_dir}")
set(CPACK_ZELVANE_RELEASE_URL "${ZELVANE_RELEASE_URL}")
include(CPack)
