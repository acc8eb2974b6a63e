# CPack post-build script, run after each generator: SHA256SUMS in the
# package folder for the release files made so far, the zip's line first, as
# sha256sum writes it (lower-case hex, two blanks, the file's name, LF), so
# that `sha256sum -c SHA256SUMS` checks them in that folder.
include("${CMAKE_CURRENT_LIST_DIR}/release_files.cmake")
set(sums "")
foreach(name IN ITEMS "${CPACK_ZELVANE_ZIP_NAME}" "${CPACK_ZELVANE_SETUP_NAME}")
  zelvane_release_file("${name}" release_file)
  if(release_file)
    file(SHA256 "${release_file}" hash)
    string(APPEND sums "${hash}  ${name}\n")
  endif()
endforeach()
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS" "${sums}")
