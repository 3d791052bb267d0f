#!/usr/bin/env bash
# Neovim's built-in LSP client, headless, with tonerender --lsp: a score with
# slips opened, its diagnostics received, a quick fix and the fix of all
# applied through the client's own workspace edits, and the buffer and the
# diagnostics checked after each step (neovim_session.lua).
# Usage: check_neovim.sh PROGRAM. Skipped (77) without nvim.
# shellcheck source=../../.ci/lib.sh
source "$(dirname "$0")/../../.ci/lib.sh"

program=$(realpath "$1")
command -v nvim >/dev/null || skip_stage lsp.neovim "nvim not found (apt-get install neovim)"

work=$(mktemp -d "${TMPDIR:-/tmp}/tonerender-neovim.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A BOM is not shown as text by Neovim (it becomes the buffer's 'bomb'), so
# the slips are those that are seen: case, a blank, a sharp sign, a stray T.
printf 'T2,L4,C2,e2, C3,C#2,T,A2\nlater\n' >"$work/tune.tune"

status=0
PROGRAM=$program SCORE=$work/tune.tune REPORT=$work/report HOME=$work XDG_CONFIG_HOME=$work \
  XDG_DATA_HOME=$work XDG_STATE_HOME=$work timeout 60 \
  nvim --headless --clean -n -c "luafile tests/lsp/neovim_session.lua" >"$work/nvim.log" 2>&1 || status=$?

expected='opened T2,L4,C2,e2, C3,C#2,T,A2
diagnostic 0:12-0:15 WARN blank
diagnostic 0:16-0:19 WARN sharp-or-flat-sign
diagnostic 0:20-0:21 WARN tempo-piece
diagnostic 0:22-0:24 INFO silent-note
diagnostic 0:9-0:11 WARN wrong-case
diagnostic 1:0-1:5 HINT later-line
applied Write E2 for field 4
buffer T2,L4,C2,E2, C3,C#2,T,A2
diagnostic 0:12-0:15 WARN blank
diagnostic 0:16-0:19 WARN sharp-or-flat-sign
diagnostic 0:20-0:21 WARN tempo-piece
diagnostic 0:22-0:24 INFO silent-note
diagnostic 1:0-1:5 HINT later-line
applied Fix all 2 fields with a suggestion
buffer T2,L4,C2,E2,C3,Cs2,T,A2
diagnostic 0:19-0:20 WARN tempo-piece
diagnostic 0:21-0:23 INFO silent-note
diagnostic 1:0-1:5 HINT later-line'
got=$(cat "$work/report" 2>/dev/null || true)
if ((status != 0)) || [[ $got != "$expected" ]]; then
  echo "lsp.neovim: the session went otherwise (status $status)" >&2
  diff <(echo "$expected") <(echo "$got") >&2 || true
  cat "$work/nvim.log" >&2
  exit 1
fi
echo "lsp.neovim: diagnostics, a quick fix and the fix of all as expected"
