# shellcheck shell=bash
# Shared by the scripts of .ci/, which source it: strict mode, the repository
# root as working directory, the number of parallel jobs and the look-up of
# the tools that Debian ships both versioned and plain.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Parallel jobs for builds, tests and clang-tidy: the processors there are, at
# most 4, since CI may have only 2 and a shared machine has other work too.
# CI_JOBS overrides it.
if [[ -n ${CI_JOBS:-} ]]; then
  ci_jobs=$CI_JOBS
else
  ci_jobs=$(nproc)
  if ((ci_jobs > 4)); then ci_jobs=4; fi
fi

# find_tool NAME PACKAGE: the path of NAME-14 (the version the checks are
# written against), else of NAME; with neither, says which Debian package to
# install and ends the script.
find_tool() {
  command -v "$1-14" || command -v "$1" || {
    echo "$(basename "$0"): $1 not found (apt-get install $2, or run .ci/install-packages as root)" >&2
    exit 1
  }
}
