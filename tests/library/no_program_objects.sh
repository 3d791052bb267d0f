#!/usr/bin/env bash
# The library's archive holds none of the command-line program's objects:
# the library and the program share the render core, not the program.
#
# usage: no_program_objects.sh AR ARCHIVE PROGRAM_OBJECT...
set -uo pipefail

ar=$1 archive=$2
shift 2
listing=$("$ar" t "$archive") || { echo "cannot list $archive" >&2; exit 1; }
[[ -n $listing ]] || { echo "$archive lists no objects" >&2; exit 1; }
found=0
for object in "$@"; do
  if grep -qxF "$(basename "$object")" <<<"$listing"; then
    echo "$archive holds the program's $(basename "$object")" >&2
    found=1
  fi
done
((found == 0)) && echo "$archive holds none of the program's $# objects"
exit $found
