#!/usr/bin/env python3
"""Reads tonerender --explain back as a script would.

Each tricky score of the table is explained as JSON, which Python's json
module must parse (no duplicate keys, nothing after the document), with
exactly the documented keys, and with the reason, the field that made the
duration 0 and the suggestion that the token rule gives for every field. The
summary must agree with the fields and with the file the program writes, and
the text output must say the same, one row per field.

Usage: check_explain.py PROGRAM. Exit status 0 when all is well, 1 otherwise.
"""

import json
import os
import subprocess
import sys
import tempfile

FIELD_KEYS = [
    "index", "token", "kind", "duration", "wholeNote", "frequency", "firstSample",
    "sampleCount", "reason", "reasonText", "zeroedBy", "suggestion",
]
SUMMARY_KEYS = [
    "fields", "notes", "silentNotes", "fieldsDoingNothing", "seconds", "wavBytes", "laterLinesIgnored",
]

# (name, score bytes, [(token, kind, reason, zeroedBy, suggestion)], later lines ignored)
N = None
CASES = [
    ("tempo piece zeroes every length until T1..T3", b"A2,T,L4,A2,L8,T2,A2", [
        ("A2", "note", N, N, N),
        ("T", "zero-duration", "tempo-piece", 1, N),
        ("L4", "length", "length-of-zero-whole-note", 1, N),
        ("A2", "note", "silent-note", 1, N),
        ("L8", "length", "length-of-zero-whole-note", 1, N),
        ("T2", "tempo", N, N, N),
        ("A2", "note", N, N, N),
    ], False),
    ("pieces of both lists, and of the tempo list alone", b"1,L4,T3,2,A2,3", [
        ("1", "zero-duration", "tempo-piece", 0, N),
        ("L4", "length", "length-of-zero-whole-note", 0, N),
        ("T3", "tempo", N, N, N),
        ("2", "zero-duration", "tempo-piece", 3, N),
        ("A2", "note", "silent-note", 3, N),
        ("3", "zero-duration", "tempo-piece", 5, N),
    ], False),
    ("a length piece: the next length token restores", b"L,A2,16,P,L2,A2,6,8", [
        ("L", "zero-duration", "length-piece", 0, N),
        ("A2", "note", "silent-note", 0, N),
        ("16", "zero-duration", "length-piece", 2, N),
        ("P", "note", "silent-note", 2, N),
        ("L2", "length", N, N, N),
        ("A2", "note", N, N, N),
        ("6", "zero-duration", "length-piece", 6, N),
        ("8", "zero-duration", "length-piece", 7, N),
    ], False),
    ("slips with a suggestion", b"e2, C3,L4 ,C#2,Db2,Cb2,l16,t2,\xef\xbb\xbfT2,\xc2\xa0A2", [
        ("e2", "nothing", "wrong-case", N, "E2"),
        (" C3", "nothing", "blank", N, "C3"),
        ("L4 ", "nothing", "blank", N, "L4"),
        ("C#2", "nothing", "sharp-or-flat-sign", N, "Cs2"),
        ("Db2", "nothing", "sharp-or-flat-sign", N, "Cs2"),
        ("Cb2", "nothing", "sharp-or-flat-sign", N, "B1"),
        ("l16", "nothing", "wrong-case", N, "L16"),
        ("t2", "nothing", "wrong-case", N, "T2"),
        ("\ufeffT2", "nothing", "invisible-character", N, "T2"),
        ("\u00a0A2", "nothing", "blank", N, "A2"),
    ], False),
    ("no such token", b"C6,L3,L32,T4,x,,\"q\\", [
        ("C6", "nothing", "note-out-of-range", N, N),
        ("L3", "nothing", "no-such-length", N, N),
        ("L32", "nothing", "no-such-length", N, N),
        ("T4", "nothing", "no-such-tempo", N, N),
        ("x", "nothing", "not-a-token", N, N),
        ("", "nothing", "empty-field", N, N),
        ("\"q\\", "nothing", "not-a-token", N, N),
    ], False),
    ("controls stay escaped, the second line is ignored", b"A2,\x1b[2J,\x7f\r\nT1,C0", [
        ("A2", "note", N, N, N),
        ("\x1b[2J", "nothing", "not-a-token", N, N),
        ("\x7f", "nothing", "invisible-character", N, N),
    ], True),
    # A lone surrogate from ill-formed bytes stands for its value, not for
    # U+FFFD; the line and paragraph separators stay escaped on their line.
    ("a lone surrogate, U+FFFD and the separators", b"\xed\xa0\x80,\xef\xbf\xbd,\xe2\x80\xa8,\xe2\x80\xa9A2", [
        ("\ud800", "nothing", "not-a-token", N, N),
        ("\ufffd", "nothing", "not-a-token", N, N),
        ("\u2028", "nothing", "blank", N, N),
        ("\u2029A2", "nothing", "blank", N, "A2"),
    ], False),
    ("an empty line", b"\nA2", [("", "nothing", "empty-field", N, N)], True),
    ("a line end alone after the line", b"A2\n\n", [("A2", "note", N, N, N)], False),
]


def run(program, args, stdin=None, cwd=None):
    return subprocess.run([program, *args], input=stdin, capture_output=True, cwd=cwd, check=False)


def no_duplicates(pairs):
    keys = [key for key, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError(f"duplicate keys in {keys}")
    return dict(pairs)


def check_case(program, workdir, name, score, expected, later_ignored):
    problems = []
    path = os.path.join(workdir, "score.txt")
    with open(path, "wb") as out:
        out.write(score)
    from_file = run(program, ["--explain=json", path])
    from_stdin = run(program, ["--explain=json", "-"], stdin=score)
    if from_file.returncode != 0 or from_file.stderr:
        return [f"status {from_file.returncode}, stderr {from_file.stderr!r}"]
    if from_stdin.stdout != from_file.stdout:
        problems.append("standard input explains otherwise than the file")
    # Strict: the whole output is one document, in UTF-8.
    document = json.loads(from_file.stdout.decode("utf-8"), object_pairs_hook=no_duplicates)
    if list(document) != ["fields", "summary"]:
        problems.append(f"top-level keys {list(document)}")
    fields = document["fields"]
    got = [(f["token"], f["kind"], f["reason"], f["zeroedBy"], f["suggestion"]) for f in fields]
    if got != expected:
        problems.append(f"fields\n  got      {got}\n  expected {expected}")
    for i, field in enumerate(fields):
        if list(field) != FIELD_KEYS:
            problems.append(f"field {i} keys {list(field)}")
        if field["index"] != i:
            problems.append(f"field {i} has index {field['index']}")
        if (field["reason"] is None) != (field["reasonText"] is None):
            problems.append(f"field {i}: a reason without its sentence or the other way round")
        if (field["duration"] == 0) != (field["zeroedBy"] is not None):
            problems.append(f"field {i}: zeroedBy {field['zeroedBy']} at duration {field['duration']}")
    # One object per field on a line of its own.
    lines = from_file.stdout.decode("utf-8").splitlines()
    if len(lines) != len(fields) + 3:
        problems.append(f"{len(lines)} lines for {len(fields)} fields")

    summary = document["summary"]
    if list(summary) != SUMMARY_KEYS:
        problems.append(f"summary keys {list(summary)}")
    notes = [f for f in fields if f["kind"] == "note"]
    samples = sum(f["sampleCount"] for f in notes)
    wav = run(program, ["-o", "-", path]).stdout
    want = {
        "fields": len(fields),
        "notes": len(notes),
        "silentNotes": sum(1 for f in notes if f["duration"] == 0),
        "fieldsDoingNothing": sum(1 for f in fields if f["kind"] == "nothing"),
        "seconds": samples / 44100,
        "wavBytes": len(wav),
        "laterLinesIgnored": later_ignored,
    }
    if summary != want:
        problems.append(f"summary\n  got      {summary}\n  expected {want}")
    if 44 + 2 * samples != len(wav):
        problems.append(f"the notes' samples ({samples}) do not fill the {len(wav)}-byte file")

    # The text: a header, one row per field with the same sentence, a summary.
    text = run(program, ["--explain", path])
    rows = text.stdout.decode("utf-8").splitlines()
    if text.returncode != 0 or len(rows) != len(fields) + 2:
        problems.append(f"text: status {text.returncode}, {len(rows)} lines")
    else:
        for field, row in zip(fields, rows[1:-1]):
            if not row.lstrip().startswith(str(field["index"] + 1) + " "):
                problems.append(f"text row {row!r} does not start with its number")
            if field["reasonText"] and field["reasonText"] not in row:
                problems.append(f"text row {row!r} lacks {field['reasonText']!r}")
            if field["suggestion"] and f"Did you mean {field['suggestion']}?" not in row:
                problems.append(f"text row {row!r} lacks the suggestion")
            if any(ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F for c in row):
                problems.append(f"text row {row!r} holds a control character")
            for c in field["token"]:
                if 0xD800 <= ord(c) <= 0xDFFF and f"<U+{ord(c):04X}>" not in row:
                    problems.append(f"text row {row!r} does not name the lone surrogate U+{ord(c):04X}")
        ignored = "the lines after the first are ignored" in rows[-1]
        if ignored != later_ignored:
            problems.append(f"text summary {rows[-1]!r}")
    return problems


def main():
    program = sys.argv[1]
    failed = 0
    with tempfile.TemporaryDirectory() as workdir:
        for name, score, expected, later_ignored in CASES:
            problems = check_case(program, workdir, name, score, expected, later_ignored)
            status = "ok" if not problems else "FAILED"
            print(f"{status}: {name}")
            for problem in problems:
                print(f"  {problem}")
            failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
