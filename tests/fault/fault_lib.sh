# Shared by the fault scripts (sourced, after setting $program to the
# program's absolute path): a scratch directory, layouts of a program copy and
# a score, clean renders to compare with, and the checks of what a run left.

# The helpers of CI (render_score, skip_stage). A failing case must not end a
# script that counts its cases, so errexit goes off again.
# shellcheck source=../../.ci/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../.ci/lib.sh"
set +e

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
passes=0

# A copy of the program in DIR/bin and a score in DIR/work; prints DIR.
layout() {
  local dir
  dir=$(mktemp -d "$scratch/case.XXXXXX")
  mkdir "$dir/bin" "$dir/work"
  cp "$program" "$dir/bin/tonerender"
  printf '%s\n' "$1" >"$dir/work/notes.txt"
  echo "$dir"
}

# The file the program writes for score $1 when nothing fails.
render_clean() {
  local wav
  wav=$(mktemp "$scratch/clean.XXXXXX")
  printf '%s\n' "$1" >"$wav.notes"
  render_score "$program" "$wav.notes" "$wav" || { echo "a clean render of $1 failed" >&2; exit 2; }
  echo "$wav"
}

# Sets, for every line "VARIABLE NAME" of the list $1, VARIABLE to the mangled
# name of the function of $program whose demangled name is NAME; fails
# naming every function that the program does not export.
resolve_symbols() {
  local list=$1 variable name mangled missing=0
  local -A mangled_of=()
  while read -r mangled; do
    mangled_of[$(c++filt "$mangled")]=$mangled
  done < <(nm -D --defined-only "$program" | awk '{print $3}')
  while read -r variable name; do
    [[ -z $variable || $variable == '#'* ]] && continue
    mangled=${mangled_of[$name]:-}
    if [[ -z $mangled ]]; then
      echo "no exported symbol for $name" >&2
      missing=$((missing + 1))
      continue
    fi
    printf -v "$variable" '%s' "$mangled"
  done <"$list"
  ((missing == 0))
}

u32_at() { od -An -tu4 -j"$2" -N4 "$1" | tr -d ' '; }

# The first $2 bytes of file $1 with both size fields zeroed.
zero_fields_prefix() {
  head -c "$2" "$1" | python3 -c '
import sys
b = bytearray(sys.stdin.buffer.read())
b[4:8] = bytes(4)
b[40:44] = bytes(4)
sys.stdout.buffer.write(b)'
}

fail() {
  echo "FAIL $name: $*"
  ok=false
}

# check_output WAV BEFORE OUTCOME: what the run left at WAV, BEFORE being
# "absent" or the sha256sum of the file that stood there.
#   untouched        WAV as it was before the run
#   partial=FILE     the start of the render FILE, both size fields 0
#   complete=FILE    exactly the render FILE
check_output() {
  local wav=$1 before=$2 outcome=$3
  case $outcome in
    untouched)
      if [[ $before == absent ]]; then
        [[ -e $wav || -L $wav ]] && fail "sound.wav was created"
      else
        [[ $(sha256sum <"$wav") == "$before" ]] || fail "the older sound.wav changed"
      fi
      ;;
    partial=*)
      local full=${outcome#partial=}
      local size
      size=$(stat -c %s "$wav")
      if ((size < 44)); then
        fail "a partial file of $size bytes holds no header"
      else
        [[ $(u32_at "$wav" 4) == 0 && $(u32_at "$wav" 40) == 0 ]] ||
          fail "size fields $(u32_at "$wav" 4) and $(u32_at "$wav" 40) on a partial file, expected 0 and 0"
        local written=$size
        ((written > $(stat -c %s "$full"))) && written=$(stat -c %s "$full")
        cmp -s <(zero_fields_prefix "$wav" "$written") <(zero_fields_prefix "$full" "$written") ||
          fail "the partial file's bytes differ from the render's"
      fi
      ;;
    complete=*)
      cmp -s "$wav" "${outcome#complete=}" || fail "sound.wav differs from a clean render"
      ;;
  esac
}

# Counts the case named $name as passed or failed by $ok.
tally() {
  if $ok; then
    passes=$((passes + 1))
    echo "ok   $name"
  else
    failures=$((failures + 1))
  fi
}

# The closing line and the status of the whole script.
summary() {
  echo "$passes passed, $failures failed"
  ((failures == 0))
}
