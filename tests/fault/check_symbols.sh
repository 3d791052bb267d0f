#!/usr/bin/env bash
# Every function that the fault cases name (symbols.txt) is one the program
# exports: a case whose function is gone would inject nothing. Needs nm and
# c++filt only, so it runs where libfiu is missing too.
#
# usage: check_symbols.sh PROGRAM
set -uo pipefail

program=$(realpath "$1")
source "$(dirname "$0")/fault_lib.sh"

if resolve_symbols "$(dirname "$0")/symbols.txt"; then
  echo "every function of symbols.txt is exported"
else
  exit 1
fi
