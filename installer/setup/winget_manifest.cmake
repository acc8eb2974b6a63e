# CPack post-build script: once the setup is built, its winget manifest
# (version, default locale and installer files of schema 1.9.0) in
# winget/<identifier>/<version>/ of the package folder. It carries the
# setup's hash, so it is made with every build and never kept in the sources.
include("${CMAKE_CURRENT_LIST_DIR}/release_files.cmake")
zelvane_release_file("${CPACK_ZELVANE_SETUP_NAME}" setup)
if(NOT setup)
  return()
endif()

set(WINGET_IDENTIFIER "Zelvane.FirewallKit")
set(WINGET_VERSION "${CPACK_PACKAGE_VERSION}")
set(WINGET_PUBLISHER "${CPACK_PACKAGE_VENDOR}")
set(WINGET_NAME "${CPACK_NSIS_DISPLAY_NAME}")
# The uninstall entry's key name, which winget matches installs by.
set(WINGET_PRODUCT_CODE "${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}")
set(WINGET_INSTALLER_URL "${CPACK_ZELVANE_RELEASE_URL}${CPACK_ZELVANE_SETUP_NAME}")
file(SHA256 "${setup}" WINGET_INSTALLER_SHA256)
string(TOUPPER "${WINGET_INSTALLER_SHA256}" WINGET_INSTALLER_SHA256)

set(folder "${CPACK_PACKAGE_DIRECTORY}/winget/${WINGET_IDENTIFIER}/${WINGET_VERSION}")
set(templates "${CPACK_ZELVANE_SETUP_DIR}/winget")
file(REMOVE_RECURSE "${folder}")
configure_file("${templates}/version.yaml.in" "${folder}/${WINGET_IDENTIFIER}.yaml" @ONLY NEWLINE_STYLE LF)
configure_file("${templates}/defaultLocale.yaml.in" "${folder}/${WINGET_IDENTIFIER}.locale.en-US.yaml" @ONLY
               NEWLINE_STYLE LF)
configure_file("${templates}/installer.yaml.in" "${folder}/${WINGET_IDENTIFIER}.installer.yaml" @ONLY NEWLINE_STYLE LF)
