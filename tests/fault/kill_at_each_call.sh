#!/usr/bin/env bash
# A run killed (SIGKILL) at any one of the system calls that it makes on a new
# output leaves no file at all, or, once the file has been given its name,
# the whole render: never an empty or a partial file. strace kills the run at
# each such call in turn, the first, the second and so on of each kind, as a
# clean traced run counts them.
#
# usage: kill_at_each_call.sh PROGRAM
set -uo pipefail

program=$(realpath "$1")
source "$(dirname "$0")/fault_lib.sh"

command -v strace >/dev/null ||
  skip_stage fault_kills "strace not found (apt-get install strace to run the kill tests)"

# Every kind of call that the program makes on its output, its look-ups too.
calls=openat,newfstatat,fstat,flock,fallocate,write,writev,lseek,ftruncate,linkat,close
typical='T2,L4,A2,P'
typical_wav=$(render_clean "$typical")

dir=$(layout "$typical")
(cd "$dir/work" && strace -f -qq -o "$scratch/trace" -e trace="$calls" "$dir/bin/tonerender") ||
  { echo "the traced clean run failed" >&2; exit 2; }
# The calls of the main thread alone: strace counts each thread's calls
# apart, and the output is the main thread's.
main_pid=$(awk 'NR == 1 {print $1}' "$scratch/trace")
declare -A count_of=()
while read -r pid call; do
  [[ $pid == "$main_pid" ]] && count_of[$call]=$((${count_of[$call]:-0} + 1))
done < <(sed -E 's/^([0-9]+) +([a-z0-9_]+)\(.*/\1 \2/' "$scratch/trace")

for call in ${calls//,/ }; do
  for ((n = 1; n <= ${count_of[$call]:-0}; ++n)); do
    name=kill-at-$call-$n
    ok=true
    dir=$(layout "$typical")
    # In braces: the shell's own "Killed" goes to /dev/null too.
    { (cd "$dir/work" && exec strace -f -qq -o /dev/null -e trace="$call" \
      -e inject="$call:signal=SIGKILL:when=$n" "$dir/bin/tonerender"); } 2>/dev/null
    status=$?
    ((status == 128 + 9)) || fail "status $status: the run was not killed"
    [[ $(ls "$dir/work") == notes.txt ]] || fail "the working directory holds $(ls "$dir/work" | tr '\n' ' ')"
    case $(ls "$dir/bin" | tr '\n' ' ') in
      'tonerender ') ;;
      'sound.wav tonerender ')
        cmp -s "$dir/bin/sound.wav" "$typical_wav" ||
          fail "a sound.wav of $(stat -c %s "$dir/bin/sound.wav") bytes that is not the whole render"
        ;;
      *) fail "bin holds $(ls "$dir/bin" | tr '\n' ' ')" ;;
    esac
    tally
  done
done

summary
