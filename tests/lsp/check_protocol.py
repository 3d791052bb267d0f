#!/usr/bin/env python3
"""tonerender --lsp against a client written here, on tables of cases:
position encodings, incremental edits, malformed messages, and what the
server says about each field, held against --explain=json of the same score.

Usage: check_protocol.py PROGRAM. Exit status 0 when all is well, 1 otherwise.
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_client import Server, units  # noqa: E402

PROGRAM = sys.argv[1]
URI = "file:///tmp/tune.tune"
failures = []


def check(name, got, expected):
    if got != expected:
        failures.append(f"{name}:\n  got      {got!r}\n  expected {expected!r}")


def explained(score):
    """--explain=json's fields of a score (its first line)."""
    run = subprocess.run([PROGRAM, "--explain=json", "-"], input=score.encode(), capture_output=True, check=True)
    return json.loads(run.stdout)["fields"]


def field_spans(line):
    """(start, end) of each comma field of a well-formed line, in characters."""
    spans, start = [], 0
    for piece in line.split(","):
        spans.append((start, start + len(piece)))
        start += len(piece) + 1
    return spans


def column(line, at, encoding):
    return units(line[:at], encoding)


def span_range(line, span, encoding):
    return {"start": {"line": 0, "character": column(line, span[0], encoding)},
            "end": {"line": 0, "character": column(line, span[1], encoding)}}


def expected_diagnostics(text, encoding):
    """The diagnostics a document must get: --explain's reasons over the
    fields of its first line, and a hint on every later line that holds anything."""
    lines = text.replace("\r\n", "\n").replace("\r", "\n").split("\n")
    line = lines[0]
    spans = field_spans(line)
    result = []
    for field, span in zip(explained(text), spans):
        if field["reason"] is None:
            continue
        message = field["reasonText"]
        if field["suggestion"] is not None:
            message += f" Did you mean {field['suggestion']}?"
        diagnostic = {"range": span_range(line, span, encoding),
                      "severity": 3 if field["reason"] == "silent-note" else 2,
                      "code": field["reason"], "source": "tonerender", "message": message}
        zeroed = field["zeroedBy"]
        if zeroed is not None and zeroed != field["index"]:
            diagnostic["relatedInformation"] = [{
                "location": {"uri": URI, "range": span_range(line, spans[zeroed], encoding)},
                "message": f"Field {zeroed + 1} made the duration 0."}]
        result.append(diagnostic)
    for number, later in enumerate(lines[1:], start=1):
        if later:
            result.append({"range": {"start": {"line": number, "character": 0},
                                     "end": {"line": number, "character": units(later, encoding)}},
                           "severity": 4, "code": "later-line", "source": "tonerender", "tags": [1],
                           "message": "Only the first line is the score: this line is ignored."})
    return result


ENCODINGS = ["utf-8", "utf-16", "utf-32"]

# (name, encodings the client offers, the one the server must choose)
NEGOTIATIONS = [
    ("no list: the protocol's default", None, "utf-16"),
    ("an empty list", [], "utf-16"),
    ("utf-8 alone", ["utf-8"], "utf-8"),
    ("the client's first known choice", ["utf-32", "utf-8"], "utf-32"),
    ("unknown names passed over", ["latin-1", "utf-8"], "utf-8"),
    ("nothing known", ["ucs-2"], "utf-16"),
]

for name, offered, chosen in NEGOTIATIONS:
    server = Server(PROGRAM)
    result = server.initialize(offered)
    check(f"negotiation, {name}", result["capabilities"]["positionEncoding"], chosen)
    check(f"negotiation, {name}: exit status", server.finish(), 0)

# Documents whose ranges differ between the encodings.
DOCUMENTS = [
    ("a BOM before the first token", "\ufeffT2,e2,C2"),
    ("blanks, a no-break space and an ideographic space", " C3,L4 ,\u00a0A2,\u3000E2"),
    ("emoji outside the BMP before slips", "\U0001f3b5,C#2,\U0001f600e2,Db2"),
    ("a zeroing piece, its silent notes and their related field", "A2,T,L4,A2,\U0001f3b5,L8,T2,A2"),
    ("a length piece", "L,A2,16,P,L2,A2"),
    ("later lines, blank and not, each line end", "T2,C2\nignored \U0001f600\r\n\r\nstill\rlast"),
    ("an empty score", ""),
    ("empty fields", ",,C2,"),
]

for encoding in ENCODINGS:
    server = Server(PROGRAM)
    server.initialize([encoding])
    for name, text in DOCUMENTS:
        got = server.open(URI, text)
        check(f"diagnostics in {encoding}, {name}", got["diagnostics"], expected_diagnostics(text, encoding))
    check(f"exit status after the documents in {encoding}", server.finish(), 0)


def position_of(text, at, encoding):
    """The position of character `at` of `text`."""
    before = text[:at].replace("\r\n", "\n").replace("\r", "\n")
    line = before.count("\n")
    return {"line": line, "character": units(before[before.rfind("\n") + 1:], encoding)}


# (name, text, [(start, end, replacement)] in characters, applied in turn)
EDITS = [
    ("a slip fixed after an emoji", "\U0001f600,e2,C2", [(2, 4, "E2")]),
    ("a token typed into an empty document", "", [(0, 0, "T2,"), (3, 3, "C2")]),
    ("an edit across the line end joins a later line", "C2,D2\nE2", [(5, 6, ",")]),
    ("a BOM removed", "\ufeffT2,C2", [(0, 1, "")]),
    ("text inserted inside a surrogate pair's character goes before it", "\U0001f600C2", [(0, 0, "e2,")]),
    ("a range past the line's end ends there", "T2,e2", [(3, 5, "E2")]),
]

for encoding in ENCODINGS:
    for name, text, steps in EDITS:
        server = Server(PROGRAM)
        server.initialize([encoding])
        server.open(URI, text)
        for version, (start, end, replacement) in enumerate(steps, start=2):
            change = {"range": {"start": position_of(text, start, encoding), "end": position_of(text, end, encoding)},
                      "text": replacement}
            text = text[:start] + replacement + text[end:]
            server.notify("textDocument/didChange",
                          {"textDocument": {"uri": URI, "version": version}, "contentChanges": [change]})
            got = server.diagnostics()
            check(f"incremental edit in {encoding}, {name}, version", got["version"], version)
            check(f"incremental edit in {encoding}, {name}", got["diagnostics"],
                  expected_diagnostics(text, encoding))
        # A whole-text change then replaces everything.
        server.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 99},
                                                 "contentChanges": [{"text": "c2"}]})
        check(f"full change after {name} in {encoding}", server.diagnostics()["diagnostics"],
              expected_diagnostics("c2", encoding))
        server.finish()

# A range given beyond the line's end: the edit stops at the line's end.
server = Server(PROGRAM)
server.initialize()
server.open(URI, "T2,e2\nrest")
server.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 2}, "contentChanges": [
    {"range": {"start": {"line": 0, "character": 3}, "end": {"line": 0, "character": 900}}, "text": "E2"}]})
check("an end column past the line", server.diagnostics()["diagnostics"], expected_diagnostics("T2,E2\nrest", "utf-16"))
server.finish()

# (name, raw bytes sent, the error code of the answer or None for no answer)
HELLO = json.dumps({"jsonrpc": "2.0", "id": 7, "method": "initialize", "params": {"capabilities": {}}}).encode()


def framed(body):
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


MALFORMED = [
    ("no JSON", framed(b"{not json"), -32700),
    ("ill-formed UTF-8 inside a string", framed(b'{"jsonrpc":"2.0","id":1,"method":"\xff"}'), -32700),
    ("a header without Content-Length", b"Content-Type: x\r\n\r\n", -32700),
    ("a length that is no number", b"Content-Length: 12a\r\n\r\n", -32700),
    ("a JSON array", framed(b"[1,2]"), -32600),
    ("no jsonrpc member", framed(b'{"id":1,"method":"shutdown"}'), -32600),
    ("a method that is no string", framed(b'{"jsonrpc":"2.0","id":1,"method":5}'), -32600),
    ("an id that is an object", framed(b'{"jsonrpc":"2.0","id":{},"method":"shutdown"}'), -32600),
    ("an unknown method", framed(b'{"jsonrpc":"2.0","id":1,"method":"tune/play"}'), -32601),
    ("hover on a document never opened", framed(json.dumps({"jsonrpc": "2.0", "id": 1, "method": "textDocument/hover",
        "params": {"textDocument": {"uri": "file:///none"}, "position": {"line": 0, "character": 0}}}).encode()), -32602),
    ("hover without a position", framed(json.dumps({"jsonrpc": "2.0", "id": 1, "method": "textDocument/hover",
        "params": {"textDocument": {"uri": URI}}}).encode()), -32602),
    ("an unknown notification", framed(b'{"jsonrpc":"2.0","method":"tune/played"}'), None),
    ("a second initialize", framed(HELLO), -32600),
]

for name, data, code in MALFORMED:
    server = Server(PROGRAM)
    server.initialize()
    server.open(URI, "T2,C2")
    server.send_bytes(data)
    # A request after the bad one: its answer must come, and come after the error's.
    server.send({"jsonrpc": "2.0", "id": 500, "method": "textDocument/hover",
                 "params": {"textDocument": {"uri": URI}, "position": {"line": 0, "character": 0}}})
    first = server.read()
    if code is None:
        check(f"malformed, {name}: nothing said", first.get("id"), 500)
    else:
        check(f"malformed, {name}: error code", first.get("error", {}).get("code"), code)
        following = server.read()
        check(f"malformed, {name}: the server goes on", following.get("id"), 500)
        check(f"malformed, {name}: the hover after it", following.get("result", {}).get("range"),
              span_range("T2,C2", (0, 2), "utf-16"))
    check(f"malformed, {name}: exit status", server.finish(), 0)

# The life cycle: requests before initialize, after shutdown, and exit's status.
server = Server(PROGRAM)
check("a request before initialize", server.request("shutdown", None)["error"]["code"], -32002)
server.initialize()
server.request("shutdown", None)
check("a request after shutdown", server.request("textDocument/hover", {})["error"]["code"], -32600)
server.notify("exit", None)
check("exit after shutdown", server.process.wait(timeout=30), 0)

server = Server(PROGRAM)
server.initialize()
server.open(URI, "e2")
server.notify("textDocument/didClose", {"textDocument": {"uri": URI}})
check("a closed document's diagnostics are cleared", server.diagnostics(), {"uri": URI, "diagnostics": []})
check("a closed document is no longer known", server.request("textDocument/hover", {
    "textDocument": {"uri": URI}, "position": {"line": 0, "character": 0}})["error"]["code"], -32602)
server.notify("exit", None)
check("exit without shutdown", server.process.wait(timeout=30), 1)

server = Server(PROGRAM)
server.initialize()
server.process.stdin.close()
check("the input ending without exit", server.process.wait(timeout=30), 1)

# Code actions: the quick fix of each field with a suggestion, and one for them all.
text = "\ufeffT2,e2,\U0001f600, C3,C#2,L3,A2"
for encoding in ENCODINGS:
    server = Server(PROGRAM)
    server.initialize([encoding])
    diagnostics = server.open(URI, text)["diagnostics"]
    spans = field_spans(text)
    fixes = [(i, f["suggestion"]) for i, f in enumerate(explained(text)) if f["suggestion"] is not None]
    whole = {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": units(text, encoding)}}
    actions = server.request("textDocument/codeAction", {"textDocument": {"uri": URI}, "range": whole,
                                                         "context": {"diagnostics": diagnostics}})["result"]
    expected_edits = [{"range": span_range(text, spans[i], encoding), "newText": s} for i, s in fixes]
    got_edits = [a["edit"]["changes"][URI][0] for a in actions[:-1]]
    check(f"quick fixes in {encoding}", got_edits, expected_edits)
    check(f"quick fixes in {encoding}: each names its diagnostic",
          [a["diagnostics"][0]["range"] for a in actions[:-1]], [e["range"] for e in expected_edits])
    check(f"fix all in {encoding}", actions[-1]["edit"]["changes"][URI], expected_edits)
    check(f"fix all in {encoding}: title", actions[-1]["title"], f"Fix all {len(fixes)} fields with a suggestion")
    # A cursor on the fourth field (" C3") gets its own fix and the fix of all.
    cursor = span_range(text, (spans[3][0] + 1, spans[3][0] + 1), encoding)
    actions = server.request("textDocument/codeAction", {"textDocument": {"uri": URI}, "range": cursor,
                                                         "context": {"diagnostics": []}})["result"]
    check(f"quick fix under a cursor in {encoding}", [a["title"] for a in actions],
          ["Write C3 for field 4", f"Fix all {len(fixes)} fields with a suggestion"])
    server.finish()

server = Server(PROGRAM)
server.initialize()
server.open(URI, "T2,L3,A2")
check("no code action without a suggestion", server.request("textDocument/codeAction", {
    "textDocument": {"uri": URI}, "range": span_range("T2,L3", (0, 5), "utf-16"), "context": {"diagnostics": []}})
    ["result"], [])
server.finish()

# Hover: a note's frequency, start, length and samples; a length's and a tempo's durations.
score = "T2,L4,A2,\U0001f600,e2,T"
fields = explained(score)
spans = field_spans(score)
HOVERS = [
    (0, "**tempo** `T2`: a whole note lasts 2 s, a note 2 s."),
    (1, "**length** `L4`: a whole note lasts 2 s, a note 0.5 s."),
    (2, f"**note** `A2`: 440 Hz, from 0.000 s for 0.500 s ({fields[2]['sampleCount']} samples)"),
    (4, "**nothing** `e2`\n\n" + fields[4]["reasonText"] + " Did you mean `E2`?"),
    (5, "**zero-duration** `T`\n\n" + fields[5]["reasonText"]),
]
for encoding in ENCODINGS:
    server = Server(PROGRAM)
    server.initialize([encoding])
    server.open(URI, score + "\nlater")
    for index, value in HOVERS:
        for at in (spans[index][0], spans[index][1]):
            got = server.request("textDocument/hover", {"textDocument": {"uri": URI},
                                                        "position": position_of(score, at, encoding)})["result"]
            check(f"hover on field {index + 1} at {at} in {encoding}", got,
                  {"contents": {"kind": "markdown", "value": value}, "range": span_range(score, spans[index], encoding)})
    check(f"hover on a later line in {encoding}", server.request("textDocument/hover", {
        "textDocument": {"uri": URI}, "position": {"line": 1, "character": 1}})["result"], None)
    server.finish()

# Inlay hints: each note's length in seconds after it, unless the client turns them off.
score = "T3,L8,C2,\U0001f600,A2,L,P"
spans = field_spans(score)
for options, configuration, wanted in [(None, None, True), ({"lengthHints": False}, None, False),
                                       ({"lengthHints": False}, True, True), (None, False, False)]:
    for encoding in ENCODINGS:
        server = Server(PROGRAM)
        server.initialize([encoding], options)
        server.open(URI, score)
        if configuration is not None:
            server.notify("workspace/didChangeConfiguration", {"settings": {"tonerender": {"lengthHints": configuration}}})
        got = server.request("textDocument/inlayHint", {"textDocument": {"uri": URI},
                                                        "range": span_range(score, (0, len(score)), encoding)})["result"]
        expected = [{"position": {"line": 0, "character": column(score, spans[i][1], encoding)}, "label": label,
                     "paddingLeft": True} for i, label in [(2, "0.125 s"), (4, "0.125 s"), (6, "0.000 s")]]
        check(f"inlay hints with {options} then {configuration} in {encoding}", got, expected if wanted else [])
        server.finish()

# Semantic tokens: notes, lengths, tempos and fields that do nothing, relative and in the encoding's units.
score = "\ufeffT2,L4,\U0001f600,C2,,1,L,e2"
TYPES = {"note": 0, "length": 1, "tempo": 2, "unused": 3}
expected_types = ["unused", "length", "unused", "note", None, "tempo", "length", "unused"]
for encoding in ENCODINGS:
    server = Server(PROGRAM)
    legend = server.initialize([encoding])["capabilities"]["semanticTokensProvider"]["legend"]["tokenTypes"]
    check("semantic token legend", legend, list(TYPES))
    server.open(URI, score)
    data = server.request("textDocument/semanticTokens/full", {"textDocument": {"uri": URI}})["result"]["data"]
    expected, previous = [], 0
    for span, kind in zip(field_spans(score), expected_types):
        if kind is None:
            continue
        start = column(score, span[0], encoding)
        expected += [0, start - previous, column(score, span[1], encoding) - start, TYPES[kind], 0]
        previous = start
    check(f"semantic tokens in {encoding}", data, expected)
    server.finish()

if failures:
    print("\n".join(failures))
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
print("language server: every case as expected")
