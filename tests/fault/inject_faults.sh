#!/usr/bin/env bash
# Makes each system call that the program makes on notes.txt and sound.wav
# fail, one at a time, and checks that the run fails cleanly: status 1, one
# line "tonerender: PATH: REASON" on stderr, and the output left as it was or,
# when the failure comes part-way, with both size fields still 0.
#
# usage: inject_faults.sh PROGRAM FAIL_CALL_LIBRARY
#   PROGRAM            the program built with its symbols exported (libfiu
#                      finds the calling function by name)
#   FAIL_CALL_LIBRARY  the preload library for flock, lseek, fstat, madvise
#                      and the n-th open, write or writev
#
# libfiu (fiu-run -x) fails open, read, write, writev, ftruncate, close and malloc,
# each only when the named function of the program is on the stack.
set -uo pipefail

program=$(realpath "$1")
fail_call=$(realpath "$2")

source "$(dirname "$0")/fault_lib.sh"

command -v fiu-run >/dev/null ||
  skip_stage fault_injection "fiu-run not found (apt-get install fiu-utils to run the fault-injection tests)"

# The functions the cases name, by their mangled names (symbols.txt).
resolve_symbols "$(dirname "$0")/symbols.txt" || exit 2

typical='T2,L4,A2,P'
long='T1,A2,C4,E4,G4,B4,C3,E3' # 7 x 176401 samples, past a huge page
typical_wav=$(render_clean "$typical")
long_wav=$(render_clean "$long")
# 1100 runs of 2757 samples, each long enough to go out uncopied: more than one
# writev holds them (IOV_MAX pieces each).
many="T3,L16$(printf ',A2%.0s' $(seq 1100))"
many_wav=$(render_clean "$many")
# 200000 single samples: copied into the buffer, which goes out part-way.
ones="4$(printf ',A2%.0s' $(seq 200000))"
ones_wav=$(render_clean "$ones")
older_wav=$(render_clean 'T1,A2') # longer than the typical render
# Shorter than any render's header: what a partial render leaves of it is
# the render's start alone.
short_older=$(mktemp "$scratch/older.XXXXXX")
printf 'older' >"$short_older"
# Every note at every tempo and length: work enough for helper threads.
threaded=$(<tests/support/every-note.txt)
threaded_wav=$(render_clean "$threaded")

# run_case NAME SCORE OLDER INJECT STATUS MESSAGE OUTCOME
#   OLDER    none, or a file that stands at bin/sound.wav before the run
#   INJECT   fiu:POINT:FUNCTION:ERRNO (FUNCTION - for any caller),
#            call:NAME:N:ERRNO[,NAME:N:ERRNO] (the preload library), or
#            reduce (short writes)
#   MESSAGE  the expected stderr line, BIN standing for the program's directory
#   OUTCOME  untouched: sound.wav as it was before the run
#            partial=SCORE: the start of SCORE's render, both size fields 0
#            complete=SCORE: exactly SCORE's render
run_case() {
  name=$1
  local score=$2 older=$3 inject=$4 want_status=$5 want_message=$6 outcome=$7
  local dir wav err status before=absent
  dir=$(layout "$score")
  wav=$dir/bin/sound.wav
  if [[ $older != none ]]; then
    cp "$older" "$wav"
    before=$(sha256sum <"$wav")
  fi
  ok=true

  local -a runner=()
  case $inject in
    fiu:*)
      IFS=: read -r _ point function errno <<<"$inject"
      if [[ $function == - ]]; then
        runner=(fiu-run -x -c "enable name=$point,failinfo=$errno")
      else
        runner=(fiu-run -x -c "enable_stack_by_name name=$point,func_name=$function,pos_in_stack=-1,failinfo=$errno")
      fi
      ;;
    call:*)
      runner=(env "TONERENDER_FAIL_CALL=${inject#call:}" "LD_PRELOAD=$fail_call")
      ;;
    reduce)
      runner=(fiu-run -x -c "enable name=posix/io/rw/write/reduce" -c "enable name=posix/io/rw/writev/reduce")
      ;;
  esac
  err=$(cd "$dir/work" && "${runner[@]}" "$dir/bin/tonerender" 2>&1 >/dev/null)
  status=$?

  [[ $status == "$want_status" ]] || fail "status $status, expected $want_status"
  local expected=${want_message//BIN/$dir/bin}
  [[ $err == "$expected" ]] || fail "stderr \"$err\", expected \"$expected\""
  [[ -e $dir/work/sound.wav ]] && fail "a sound.wav in the working directory"

  check_output "$wav" "$before" "$outcome"
  tally
}

EAGAIN=11 EINTR=4 EIO=5 EACCES=13 EEXIST=17 EINVAL=22 EMFILE=24 ENOSPC=28 ENOMEM=12 ENOLCK=37 EOPNOTSUPP=95
out='tonerender: BIN/sound.wav'
score='tonerender: notes.txt'

# The score file: it is read and closed before the output is opened.
run_case reader-open "$typical" none "fiu:posix/io/oc/open:$reader:$EACCES" 1 "$score: Permission denied" untouched
run_case reader-open-older "$typical" "$older_wav" "fiu:posix/io/oc/open:$reader:$EACCES" 1 "$score: Permission denied" untouched
run_case reader-read "$typical" "$older_wav" "fiu:posix/io/rw/read:$reader:$EIO" 1 "$score: Input/output error" untouched
run_case reader-close "$typical" "$older_wav" "fiu:posix/io/oc/close:$reader:$EIO" 1 "$score: Input/output error" untouched
run_case reader-malloc "$typical" "$older_wav" "fiu:libc/mm/malloc:$reader:$ENOMEM" 1 "$score: Cannot allocate memory" untouched
run_case plan-malloc "$typical" "$older_wav" "fiu:libc/mm/malloc:$plan:$ENOMEM" 1 "$score: Cannot allocate memory" untouched
# A failed fstat of the score only costs the reader its size hint.
run_case reader-fstat "$typical" none "call:fstat:1:$EIO" 0 "" "complete=$typical_wav"

# The output file, call by call.
# Its names are looked up one at a time (O_PATH, not counted); the file itself
# is opened with openat, and once more for writing alone after EACCES.
run_case output-open "$typical" none "call:openat:1:$EACCES,openat:2:$EACCES" 1 "$out: Permission denied" untouched
run_case output-open-older "$typical" "$older_wav" "call:openat:1:$EACCES,openat:2:$EACCES" 1 \
  "$out: Permission denied" untouched
# The in-place open (the output's first openat) failing once: EINTR is tried
# again, and then the first (gathered) write fails; any other error ends the run. Either
# way an older file keeps every byte, and a file the run created and failed
# before writing to is removed again.
for errno_name in EINTR EIO ENOMEM EMFILE; do
  reason=$(python3 -c "import os; print(os.strerror($((errno_name))))")
  [[ $errno_name == EINTR ]] && reason='No space left on device'
  for older in none "$older_wav"; do
    suffix=$([[ $older != none ]] && echo -older)
    run_case "in-place-open-$errno_name$suffix" "$typical" "$older" \
      "call:openat:1:$((errno_name)),writev:1:$ENOSPC" 1 "$out: $reason" untouched
  done
done
# A new file is made unnamed (O_TMPFILE) and named at the end (linkat). A
# file that took the name meanwhile is written in place; the name that
# cannot be given leaves no file.
run_case name-taken-at-the-end "$typical" none "call:linkat:1:$EEXIST" 0 "" "complete=$typical_wav"
run_case naming-fails "$typical" none "call:linkat:1:$EIO" 1 "$out: Input/output error" untouched
run_case making-unnamed-fails "$typical" none "call:tmpfile:1:$EACCES" 1 "$out: Permission denied" untouched
# Where the file system has no unnamed files, the file is created under its
# name (O_EXCL); one that appears between the in-place open and that sends
# the run back to opening it in place.
run_case no-unnamed-files "$typical" none "call:tmpfile:1:$EOPNOTSUPP" 0 "" "complete=$typical_wav"
run_case no-unnamed-files-and-a-failed-write "$typical" none "call:tmpfile:1:$EOPNOTSUPP,writev:1:$ENOSPC" 1 \
  "$out: No space left on device" untouched
run_case create-finds-a-file "$typical" none "call:tmpfile:1:$EOPNOTSUPP,openat:2:$EEXIST" 0 "" "complete=$typical_wav"
# The lock, and the check that the path still names the locked file.
run_case lock "$typical" none "call:flock:1:$ENOLCK" 1 "$out: No locks available" untouched
run_case lock-older "$typical" "$older_wav" "call:flock:1:$ENOLCK" 1 "$out: No locks available" untouched
run_case locked-file-check "$typical" none "call:fstat:2:$EIO" 1 "$out: Input/output error" untouched
run_case locked-file-check-older "$typical" "$older_wav" "call:fstat:2:$EIO" 1 "$out: Input/output error" untouched

run_case tone-cache-malloc "$typical" none "fiu:libc/mm/malloc:$tone_cache:$ENOMEM" 1 "$out: Cannot allocate memory" untouched
run_case tone-cache-malloc-older "$typical" "$older_wav" "fiu:libc/mm/malloc:$tone_cache:$ENOMEM" 1 "$out: Cannot allocate memory" untouched
# Every page the render writes is committed (madvise) before the header goes
# out: calls 1 and 2 for the writer's buffers, then the tone cache's one area
# for its runs and envelopes. The long score's area is past a huge page, so
# call 3 asks for huge pages (advice: refused, the area has ordinary pages)
# and calls 4 and 5 commit its two slices of a huge page, on whichever of the
# threads takes each. No memory for the pages fails the run with every file
# as it was, the calling thread's slice or a helper's; a kernel without
# MADV_POPULATE_WRITE (EINVAL) has the pages touched instead.
run_case commit-writer-buffer-older "$typical" "$older_wav" "call:madvise:1:$ENOMEM" 1 "$out: Cannot allocate memory" untouched
run_case commit-tone-area "$long" none "call:madvise:4:$ENOMEM" 1 "$out: Cannot allocate memory" untouched
run_case commit-tone-area-older "$long" "$older_wav" "call:madvise:4:$ENOMEM" 1 "$out: Cannot allocate memory" untouched
run_case commit-second-slice-older "$long" "$older_wav" "call:madvise:5:$ENOMEM" 1 "$out: Cannot allocate memory" untouched
run_case commit-on-a-helper "$threaded" none "call:helper-madvise:1:$ENOMEM" 1 "$out: Cannot allocate memory" untouched
run_case commit-on-a-helper-older "$threaded" "$older_wav" "call:helper-madvise:1:$ENOMEM" 1 "$out: Cannot allocate memory" untouched
run_case commit-small-tone-area-older "$typical" "$older_wav" "call:madvise:3:$ENOMEM" 1 "$out: Cannot allocate memory" untouched
run_case no-huge-pages "$long" none "call:madvise:3:$EINVAL" 0 "" "complete=$long_wav"
run_case commit-by-touching "$long" none \
  "call:madvise:1:$EINVAL,madvise:2:$EINVAL,madvise:3:$EINVAL,madvise:4:$EINVAL" 0 "" "complete=$long_wav"
run_case commit-by-touching-on-a-helper "$threaded" none "call:helper-madvise:1:$EINVAL" 0 "" "complete=$threaded_wav"
# The room for a new file is reserved before its first byte; a reservation
# refused, or not offered by the file system, changes nothing but the speed.
run_case reserve-refused "$typical" none "call:fallocate:1:$ENOSPC" 0 "" "complete=$typical_wav"
run_case reserve-unsupported "$typical" none "call:fallocate:1:$EOPNOTSUPP" 0 "" "complete=$typical_wav"
run_case every-write "$typical" none "fiu:posix/io/rw/write:$write_all:$ENOSPC" 1 "$out: No space left on device" untouched
run_case every-write-older "$typical" "$older_wav" "fiu:posix/io/rw/write:$write_all:$ENOSPC" 1 "$out: No space left on device" "partial=$typical_wav"
# A new file that fails part-way never gets its name; an older one keeps the
# part written, both size fields 0.
run_case second-write "$ones" none "call:writev:2:$ENOSPC" 1 "$out: No space left on device" untouched
run_case second-write-older "$ones" "$short_older" "call:writev:2:$ENOSPC" 1 "$out: No space left on device" "partial=$ones_wav"
# Long runs go out straight from the tone cache with writev, the header as the
# first piece of the first one. That write failing leaves an older file as it
# was; coming back short after the header or within the samples and then
# failing, it leaves the part written, both size fields 0.
run_case every-writev "$typical" none "fiu:posix/io/rw/writev:$write_gathered:$ENOSPC" 1 "$out: No space left on device" untouched
run_case every-writev-older "$typical" "$short_older" "fiu:posix/io/rw/writev:$write_gathered:$ENOSPC" 1 "$out: No space left on device" untouched
run_case first-writev "$long" "$older_wav" "call:writev:1:$ENOSPC" 1 "$out: No space left on device" untouched
for short in 44 4096; do
  run_case "first-writev-short-$short-then-failed" "$long" "$older_wav" "call:short-writev:1:$short,writev:2:$ENOSPC" 1 \
    "$out: No space left on device" "partial=$long_wav"
done
run_case second-writev "$many" none "call:writev:2:$ENOSPC" 1 "$out: No space left on device" untouched
run_case second-writev-older "$many" "$short_older" "call:writev:2:$ENOSPC" 1 "$out: No space left on device" "partial=$many_wav"
# The typical run writes twice: the header and the samples (writev), then at
# offset 4 both size fields with the header bytes between them.
run_case size-fields-write "$typical" none "call:write:1:$EIO" 1 "$out: Input/output error" untouched
run_case size-fields-write-older "$typical" "$older_wav" "call:write:1:$EIO" 1 "$out: Input/output error" "partial=$typical_wav"
# The size-field write comes back short after the RIFF size, and resuming it
# fails: neither size field may be left filled in.
run_case size-fields-short-then-failed "$typical" "$older_wav" "call:short-write:1:4,write:2:$EIO" 1 \
  "$out: Input/output error" "partial=$typical_wav"
run_case seek-to-size-fields "$typical" none "call:lseek:1:$EIO" 1 "$out: Input/output error" untouched
run_case seek-to-size-fields-older "$typical" "$older_wav" "call:lseek:1:$EIO" 1 "$out: Input/output error" "partial=$typical_wav"
# Finish asks what kind of file it is and how long, to cut an older tail.
run_case file-kind "$typical" none "call:fstat:3:$EIO" 1 "$out: Input/output error" untouched
run_case file-kind-older "$typical" "$older_wav" "call:fstat:3:$EIO" 1 "$out: Input/output error" "partial=$typical_wav"
run_case truncate-older "$typical" "$older_wav" "fiu:posix/io/rw/ftruncate:$finish:$EIO" 1 "$out: Input/output error" "partial=$typical_wav"
# The size fields are in place before the file is closed.
run_case output-close "$typical" none "fiu:posix/io/oc/close:$finish:$EIO" 1 "$out: Input/output error" "complete=$typical_wav"
# A helper thread that cannot start is no failure: the main thread renders
# what it would have.
run_case no-helper-thread "$threaded" none "call:pthread_create:1:$EAGAIN" 0 "" "complete=$threaded_wav"
run_case one-helper-thread "$threaded" none "call:pthread_create:2:$EAGAIN" 0 "" "complete=$threaded_wav"
# Short writes are no failure: the loop writes the rest.
run_case short-writes "$long" "$older_wav" reduce 0 "" "complete=$long_wav"

summary
