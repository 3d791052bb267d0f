#!/usr/bin/env bash
# Makes memory run out at each allocation of a short run in turn, with and
# without an older sound.wav, first at that allocation alone, then at it and
# every later one. Every run must end with status 0 and the full render, or
# with status 1 and exactly one line, "tonerender: PATH: Cannot allocate
# memory" with PATH notes.txt or sound.wav (or no PATH before either is in
# hand), an older file keeping every byte unless writing had begun (then both
# size fields stay 0). Never a signal, never a second line.
#
# The program is started under the bare name "tonerender": should it lose
# track of its own directory, the output would land in the working directory,
# which is checked to stay empty of it.
#
# usage: fail_allocations.sh PROGRAM FAIL_ALLOC_LIBRARY
set -uo pipefail

program=$(realpath "$1")
fail_alloc=$(realpath "$2")
source "$(dirname "$0")/fault_lib.sh"

typical='T2,L4,A2,P'
typical_wav=$(render_clean "$typical")
older_wav=$(render_clean 'T1,A2')
dir=$(layout "$typical")
wav=$dir/bin/sound.wav

# Runs the program with TONERENDER_FAIL_ALLOC=$1 (and any further
# VARIABLE=VALUE words); sets status and leaves stderr in $scratch/err.
run_with() {
  (cd "$dir/work" && export LD_PRELOAD="$fail_alloc" TONERENDER_FAIL_ALLOC="$1" "${@:2}" &&
    exec -a tonerender "$dir/bin/tonerender") 2>"$scratch/err" >/dev/null
  status=$?
}

run_with 0 TONERENDER_COUNT_ALLOC="$scratch/count"
total=$(<"$scratch/count")
if [[ $status != 0 ]] || ! ((total > 0)); then
  echo "FAIL: the counting run gave status $status and $total allocations"
  exit 1
fi
echo "a run makes $total allocations"

allowed_lines=("tonerender: Cannot allocate memory" "tonerender: notes.txt: Cannot allocate memory"
  "tonerender: $wav: Cannot allocate memory")

# Whether the file at $wav is what stood there before the run: absent, or
# the older file's bytes.
as_before() {
  if [[ $older == none ]]; then [[ ! -e $wav ]]; else cmp -s "$older" "$wav"; fi
}

# The older file with memory running out at every allocation onwards adds
# nothing that the other three runs do not show.
for mode_older in ":none" ":$older_wav" "+:none"; do
  mode=${mode_older%%:*} older=${mode_older#*:}
  name="every allocation${mode:+ onwards}$([[ $older != none ]] && echo ', older file')"
  ok=true
  rendered=0
  failed_cleanly=0
  for ((n = 1; n <= total + 1; ++n)); do
    if [[ $older == none ]]; then rm -f "$wav"; else cp "$older" "$wav"; fi
    run_with "$n$mode"
    at="allocation $n$mode:"
    err=
    IFS= read -r -d '' err <"$scratch/err"
    if ((status == 0)); then
      rendered=$((rendered + 1))
      [[ -n $err ]] && fail "$at status 0 with stderr \"$err\""
      check_output "$wav" - "complete=$typical_wav"
    elif ((status == 1)); then
      failed_cleanly=$((failed_cleanly + 1))
      allowed=false
      for line in "${allowed_lines[@]}"; do [[ $err == "$line"$'\n' ]] && allowed=true; done
      $allowed || fail "$at stderr \"$err\" is not one of the lines expected"
      # As it was, or else a partial render that no reader takes for a whole one.
      as_before || check_output "$wav" - "partial=$typical_wav"
    else
      fail "$at status $status (a signal?), stderr \"$err\""
    fi
    [[ -e $dir/work/sound.wav ]] && fail "$at a sound.wav in the working directory"
    $ok || break  # the first failing allocation tells enough
  done
  echo "     $name: $failed_cleanly runs failed cleanly, $rendered rendered in full"
  tally
done

summary
