# Where a release file is while the post-build scripts run: this
# generator's own package is still in CPack's work folder (CPACK_PACKAGE_FILES)
# and is copied into the package folder after them; an earlier generator's is
# there already. Empty when neither has it.
function(zelvane_release_file name out)
  set(found "")
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(package_name "${package}" NAME)
    if(package_name STREQUAL name)
      set(found "${package}")
    endif()
  endforeach()
  if(NOT found AND EXISTS "${CPACK_PACKAGE_DIRECTORY}/${name}")
    set(found "${CPACK_PACKAGE_DIRECTORY}/${name}")
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
