#!/usr/bin/env python3
"""One editing session with tonerender --lsp, for the benchmark's @lsp runs.

Usage: lsp_session.py PROGRAM SCORE LATENCIES. The score (SCORE's text) is
opened, then CHANGES incremental edits are made in turn, each a field turned
into a slip ("e2") or back; the time from sending each change to the arrival
of the last byte of the diagnostics of its version is written to LATENCIES, one per line, in
seconds. Prints nothing; exits 1 when the server fails or a version's
diagnostics do not come.
"""

import json
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "lsp"))
from lsp_client import Server  # noqa: E402

CHANGES = 20
URI = "file:///bench/notes.tune"


def main():
    program, score, latencies_path = sys.argv[1:]
    text = Path(score).read_text(encoding="utf-8").split("\n")[0]
    server = Server(program)
    server.initialize(["utf-16"])
    if server.open(URI, text) is None:
        return 1
    # Fields spread over the line, the last one included.
    starts = [0] + [i + 1 for i, c in enumerate(text) if c == ","]
    picked = [starts[(k * (len(starts) - 1)) // (CHANGES - 1)] for k in range(CHANGES)]
    latencies = []
    original = {}
    for version, start in enumerate(picked, start=2):
        end = text.find(",", start)
        end = len(text) if end < 0 else end
        field = text[start:end]
        replacement = original.pop(start, None) or "e2"
        if replacement == "e2":
            original[start] = field
        change = {"range": {"start": {"line": 0, "character": start}, "end": {"line": 0, "character": end}},
                  "text": replacement}
        text = text[:start] + replacement + text[end:]
        # Later starts move with the edit.
        shift = len(replacement) - len(field)
        picked = [p + shift if p > start else p for p in picked]
        original = {(k + shift if k > start else k): v for k, v in original.items()}
        sent = time.perf_counter()
        server.notify("textDocument/didChange",
                      {"textDocument": {"uri": URI, "version": version}, "contentChanges": [change]})
        # Timed to the arrival of the diagnostics' last byte: reading them
        # is the client's work.
        while True:
            body = server.read_body()
            arrived = time.perf_counter()
            if body is None:
                return 1
            message = json.loads(body)
            if message.get("method") == "textDocument/publishDiagnostics" and message["params"].get("version") == version:
                break
        latencies.append(arrived - sent)
    Path(latencies_path).write_text("".join(f"{t:.6f}\n" for t in latencies))
    return 0 if server.finish() == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
