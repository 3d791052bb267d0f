# shellcheck shell=bash
# Shared by the scripts of .ci/ and the test scripts, which source it: strict
# mode, the repository root as working directory, the number of parallel jobs,
# the look-up of the tools that Debian ships both versioned and plain, the
# names the shared library exports, a stage skipped for a missing tool, the
# stages of .ci/checks run and counted one after another, and one render of a
# score by a given program.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Parallel jobs for every build, test run and clang-tidy of CI: the
# processors there are, at most 6. CI may have only 2, and a shared machine
# has other work too; 6 keeps a run of several builds within a fair share of
# one. CI_JOBS, a positive number, sets it instead.
if [[ -n ${CI_JOBS:-} ]]; then
  if [[ ! $CI_JOBS =~ ^[1-9][0-9]*$ ]]; then
    echo "$(basename "$0"): CI_JOBS must be a positive number, not '$CI_JOBS'" >&2
    exit 1
  fi
  ci_jobs=$CI_JOBS
else
  ci_jobs=$(nproc)
  if ((ci_jobs > 6)); then ci_jobs=6; fi
fi

# The demangled names a shared libtonerender exports, and nothing else: the
# C functions and the C++ functions of include/tonerender/ (an extended
# regular expression for grep -E; src/library/exports.map says the same).
# shellcheck disable=SC2034 # used by the scripts that source this file
library_interface='^tonerender(_[a-z_]+|::(RenderSamples|RenderWav|WavSize|RenderMidi|ExplainScore|ReasonText|ReasonName|AudioFormatNamed|AudioFormatName|AudioFormatUnavailable|RenderFormat|RenderFormatTo|RenderFormatFile)\(.*\))$'

# find_tool NAME PACKAGE: the path of NAME-14 (the version the checks are
# written against), else of NAME; with neither, says which Debian package to
# install and ends the script.
find_tool() {
  command -v "$1-14" || command -v "$1" || {
    echo "$(basename "$0"): $1 not found (apt-get install $2, or run .ci/install-packages as root)" >&2
    exit 1
  }
}

# skip_stage NAME REASON: ends the script, skipped (status 77, which ctest and
# run_stage count as a skip) because of REASON, usually a missing tool; under
# CI=true nothing may be skipped, so this fails (status 1) instead.
skip_stage() {
  if [[ ${CI:-} == true ]]; then
    echo "$1: $2; CI=true, so this fails" >&2
    exit 1
  fi
  echo "$1: $2; skipped" >&2
  exit 77
}

# run_stage NAME COMMAND...: runs one stage of .ci/checks and counts it as
# passed (status 0), skipped (77) or failed (any other status); whatever it
# returns, the caller goes on to the next stage. stages_summary prints the
# counts and the names of the stages skipped and failed, and fails (status 1)
# if any stage failed.
stages_passed=()
stages_skipped=()
stages_failed=()
run_stage() {
  local name=$1 status=0 start=$SECONDS
  shift
  echo "checks: $name: started" >&2
  "$@" || status=$?
  case $status in
    0) stages_passed+=("$name") ;;
    77) stages_skipped+=("$name") ;;
    *) stages_failed+=("$name") ;;
  esac
  echo "checks: $name: $(stage_outcome "$status") after $((SECONDS - start)) s" >&2
}
stage_outcome() {  # STATUS
  case $1 in
    0) echo passed ;;
    77) echo skipped ;;
    *) echo "failed (status $1)" ;;
  esac
}
stages_summary() {
  local line="checks: ${#stages_passed[@]} passed, ${#stages_skipped[@]} skipped, ${#stages_failed[@]} failed"
  ((${#stages_skipped[@]} == 0)) || line+="; skipped: ${stages_skipped[*]}"
  ((${#stages_failed[@]} == 0)) || line+="; failed: ${stages_failed[*]}"
  echo "$line" >&2
  ((${#stages_failed[@]} == 0))
}

# render_score PROGRAM NOTES OUTPUT [RUNNER...]: the sound.wav that PROGRAM
# writes for the score file NOTES, moved to OUTPUT. The program runs as a copy
# in a fresh directory of its own (it writes beside its executable), with a
# copy of NOTES as notes.txt in another, the working directory, and through
# RUNNER when given (valgrind, qemu-x86_64 ...). Returns the run's status; a
# failed run leaves no OUTPUT.
render_score() {
  local program=$1 notes=$2 output=$3 run status=0
  shift 3
  run=$(mktemp -d "${TMPDIR:-/tmp}/tonerender-render.XXXXXX")
  mkdir "$run/bin" "$run/cwd"
  cp "$program" "$run/bin/tonerender"
  cp "$notes" "$run/cwd/notes.txt"
  (cd "$run/cwd" && "$@" "$run/bin/tonerender") || status=$?
  if ((status == 0)); then mv "$run/bin/sound.wav" "$output" || status=$?; fi
  rm -rf "$run"
  return "$status"
}

# every_note_score FILE: a score of every note at every tempo and length, the
# zero length (a bare T) included, as one line into FILE.
every_note_score() {
  local notes=() octave name tempo length line='' every_note
  for octave in 0 1 2 3 4; do
    for name in C Cs D Ds E F Fs G Gs A As B; do notes+=("$name$octave"); done
  done
  notes+=(C5 P)
  every_note=$(IFS=,; echo "${notes[*]}")
  for tempo in T1 T2 T3; do
    for length in L1 L2 L4 L8 L16; do line+="$tempo,$length,$every_note,"; done
  done
  printf '%sT,%s\n' "$line" "$every_note" >"$1"
}
