#!/usr/bin/env bash
# Two runs on one sound.wav, their order fixed by the preload. Run A, on what
# the preload makes a file system without unnamed files (O_TMPFILE refused),
# creates sound.wav under its name and stops before its first write; run B, started then, opens that
# same file in place and must wait for A's lock. A's first write then fails,
# so A removes the file it made, still empty; B, finding the path no longer
# names the file it locked, opens it again and writes its whole render. In
# the end sound.wav is exactly B's render, and A reports its failure.
#
# usage: clean_up_race.sh PROGRAM FAIL_CALL_LIBRARY
set -uo pipefail

program=$(realpath "$1")
fail_call=$(realpath "$2")
source "$(dirname "$0")/fault_lib.sh"

# Polls for up to ten seconds until the test `$@` holds.
wait_until() {
  local i
  for ((i = 0; i < 10000; ++i)); do
    "$@" && return 0
    sleep 0.001
  done
  return 1
}

# A lock request of process $1 is blocked, as /proc/locks shows it:
# "N: -> FLOCK  ADVISORY  WRITE PID ...".
lock_blocked() { grep -Eq "^[0-9]+: -> FLOCK +ADVISORY +WRITE +$1 " /proc/locks; }

name=created-file-removed-while-another-run-waits
ok=true
score_a='T2,L4,A2,P'
score_b='T3,L8,C4,E4,G4'
wav_b=$(render_clean "$score_b")
dir=$(layout "$score_a")
mkdir "$dir/work-b" "$scratch/pause"
printf '%s\n' "$score_b" >"$dir/work-b/notes.txt"

(cd "$dir/work" && export LD_PRELOAD="$fail_call" TONERENDER_PAUSE_DIR="$scratch/pause" \
  TONERENDER_FAIL_CALL=write:1:28,tmpfile:1:95 && exec "$dir/bin/tonerender") 2>"$scratch/a.err" &
a=$!
wait_until test -d "$scratch/pause/paused" || fail "run A never reached its first write"
[[ -f $dir/bin/sound.wav ]] || fail "run A has not created sound.wav"

(cd "$dir/work-b" && exec "$dir/bin/tonerender") 2>"$scratch/b.err" &
b=$!
wait_until lock_blocked "$b" || fail "run B did not wait for run A's lock"
mkdir "$scratch/pause/go"

wait "$a"
status_a=$?
wait "$b"
status_b=$?
[[ $status_a == 1 && $(<"$scratch/a.err") == "tonerender: $dir/bin/sound.wav: No space left on device" ]] ||
  fail "run A: status $status_a, stderr \"$(<"$scratch/a.err")\""
[[ $status_b == 0 && ! -s $scratch/b.err ]] || fail "run B: status $status_b, stderr \"$(<"$scratch/b.err")\""
check_output "$dir/bin/sound.wav" - "complete=$wav_b"
[[ $(ls "$dir/bin") == $'sound.wav\ntonerender' ]] || fail "bin holds $(ls "$dir/bin" | tr '\n' ' ')"
tally

summary
