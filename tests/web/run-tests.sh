#!/usr/bin/env bash
# The playground's tests, one stage per ctest test:
#   run-tests.sh build   SOURCE SITE_BUILD            the site, built with emcmake into SITE_BUILD
#   run-tests.sh node    SOURCE SITE_BUILD            the WebAssembly module under node
#   run-tests.sh browser SOURCE SITE_BUILD PROGRAM    the page in chromium, against PROGRAM's files
#   run-tests.sh package SOURCE SITE_BUILD PROGRAM VERSION
#                the npm package tonerender-VERSION.tgz of SITE_BUILD, installed
#                into an empty folder, against PROGRAM's files
# A missing tool skips the stage (status 77); under CI=true it fails it.
set -euo pipefail
# Absolute paths: the helpers of CI work from the repository's root.
stage=$1 source=$(realpath "$2") build=$(realpath -m "$3") program=${4:+$(realpath "$4")} version=${5:-}
# shellcheck source=../../.ci/lib.sh
source "$source/.ci/lib.sh"

missing() { skip_stage "web tests" "$1 is missing"; }
need() { command -v "$1" >/dev/null || missing "$1 ($2)"; }

need node "Debian package nodejs"
case $stage in
  build)
    need emcc "Debian package emscripten"
    need emcmake "Debian package emscripten"
    emcmake cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j"$ci_jobs"
    ;;
  node)
    [[ -f $build/web/tonerender-module.wasm ]] || missing "the site in $build (test web_site_build)"
    cd "$source/tests/web"
    TONERENDER_SITE=$build/web TONERENDER_TEST_MODULES=$build/tests-web \
      exec node --test golden.test.mjs library.test.mjs module_memory.test.mjs picture.test.mjs follow.test.mjs
    ;;
  browser)
    need chromium "Debian package chromium"
    [[ -d $source/tests/web/node_modules/playwright-core ]] || missing "playwright-core (npm ci in tests/web)"
    [[ -f $build/web/tonerender-module.wasm ]] || missing "the site in $build (test web_site_build)"
    cd "$source/tests/web"
    TONERENDER_SITE=$build/web TONERENDER_PROGRAM=$program TONERENDER_SCREENSHOTS=$build \
      exec node --test browser.test.mjs
    ;;
  package)
    need npm "Debian package npm"
    [[ -d $source/tests/web/node_modules/typescript ]] || missing "typescript (npm ci in tests/web)"
    tarball=tonerender-$version.tgz
    [[ -f $build/$tarball ]] || missing "$build/$tarball (test web_site_build, with npm)"
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' EXIT
    cp "$build/$tarball" "$folder/"
    # Offline: the package needs nothing from a registry. Its cache stays in
    # the folder.
    (cd "$folder" && npm install --offline --no-audit --no-fund --cache "$folder/.npm" "./$tarball")
    cd "$source/tests/web"
    TONERENDER_PACKAGE_DIR=$folder TONERENDER_VERSION=$version TONERENDER_PROGRAM=$program \
      node --test package.test.mjs
    ;;
  *)
    echo "run-tests.sh: unknown stage $stage" >&2
    exit 2
    ;;
esac
