#!/usr/bin/env bash
# usage: make_release.sh CPACK CPACK_CONFIG FOLDER RELEASE_URL
# The release files of the built kit, as scripts/package.sh makes them, into
# FOLDER of their own (emptied first), with RELEASE_URL as the address the
# winget manifest names.
set -euo pipefail
cpack=$1 config=$2 folder=$3 url=$4
rm -rf "$folder"
mkdir -p "$folder"
"$cpack" --config "$config" -B "$folder" -D "CPACK_ZELVANE_RELEASE_URL=$url"
