# Read by CPack once per generator (CPACK_PROJECT_CONFIG_FILE): the setup's
# own file name beside the zip's; only the zip has a folder inside.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
