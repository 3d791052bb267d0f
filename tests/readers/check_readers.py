#!/usr/bin/env python3
"""Reads tonerender's output with WAV readers that this project did not write.

Every example score, the score of every note at every tempo and length and a
few edge scores are rendered, one after another, by a copy of the program in a
fresh directory, longest first, so that each render overwrites the longer file
of the render before it. The reader named by --reader then has to see exactly
the samples that the score calls for, counted here from the score itself, and
must not warn about the file.

Exit status: 0 when every case passes, 1 when one fails, 77 (skipped) when the
reader is not installed, except under CI=true, where a missing reader fails.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import wave

SAMPLE_RATE = 44100
HEADER_SIZE = 44
SKIP = 77

# Scores beyond the examples: the smallest files and the rounding of note lengths.
EDGE_SCORES = [
    ("no samples", b"T1"),
    ("one zero-length note", b"4,A2"),
    ("sixteenth at T3: 2756.25 samples round down", b"T3,L16,C5"),
    ("eighth at T3: 5512.5 samples round to even", b"T3,L8,B4"),
]


# --- The samples that a score calls for, worked out from the score alone. ---

# The score of every note at every tempo and length, which the tests share:
# its tokens other than the tempi and lengths are the notes, the pause among
# them.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "every-note.txt"), "rb") as f:
    EVERY_NOTE = f.read()
NOTES = {token for token in EVERY_NOTE.decode("ascii").strip().split(",") if token[:1] not in ("T", "L")}
TEMPOS = {"T1": 4.0, "T2": 2.0, "T3": 1.0}
TEMPO_LIST = "T1,T2,T3"
LENGTH_LIST = "L1,L2,L4,L8,L16"
LENGTH_DIVISORS = {"L1": 1, "L2": 2, "L4": 4, "L8": 8, "L16": 16}


def expected_samples(score: bytes) -> int:
    """Samples of a plain-ASCII score: each note has round(d * 44100) + 1."""
    line = re.split(rb"[\r\n\0]", score, maxsplit=1)[0].decode("ascii")
    lengths = {key: 4.0 / divisor for key, divisor in LENGTH_DIVISORS.items()}
    duration = 4.0
    total = 0
    for token in line.split(","):
        # A piece of a list (such as "4" or "T") triggers it and reads as 0.
        if token and token in TEMPO_LIST:
            duration = TEMPOS.get(token, 0.0)
            lengths = {key: duration / divisor for key, divisor in LENGTH_DIVISORS.items()}
        if token and token in LENGTH_LIST:
            duration = lengths.get(token, 0.0)
        if token in NOTES:
            total += round(duration * SAMPLE_RATE) + 1  # Python rounds ties to even
    return total


# --- The readers. Each returns a list of complaints about one file. ---


def read_with_wave(path, samples):
    problems = []
    with open(path, "rb") as f:
        after_header = f.read()[HEADER_SIZE:]
    with wave.open(path, "rb") as w:
        got = (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getcomptype())
        if got != (1, 2, SAMPLE_RATE, "NONE"):
            problems.append(f"wave: channels, width, rate, compression are {got}")
        if w.getnframes() != samples:
            problems.append(f"wave: {w.getnframes()} frames, expected {samples}")
        frames = w.readframes(samples + 1)
    if frames != after_header:
        problems.append(
            f"wave: read {len(frames)} bytes of frames, which differ from the "
            f"{len(after_header)} bytes after the header"
        )
    return problems


def run_reader(command):
    result = subprocess.run(command, capture_output=True, text=True, check=False)
    return result.returncode, result.stdout, result.stderr


def field(text, pattern):
    match = re.search(pattern, text, re.MULTILINE)
    return match.group(1).strip() if match else None


def read_with_sox(path, samples):
    problems = []
    status, out, err = run_reader(["sox", "--i", path])
    if status != 0 or err.strip():
        problems.append(f"sox --i: status {status}, stderr {err.strip()!r}")
    info = {
        "Channels": field(out, r"^Channels\s*:(.*)$"),
        "Sample Rate": field(out, r"^Sample Rate\s*:(.*)$"),
        "Precision": field(out, r"^Precision\s*:(.*)$"),
        "Sample Encoding": field(out, r"^Sample Encoding\s*:(.*)$"),
    }
    wanted = {
        "Channels": "1",
        "Sample Rate": str(SAMPLE_RATE),
        "Precision": "16-bit",
        "Sample Encoding": "16-bit Signed Integer PCM",
    }
    for key, value in wanted.items():
        if info[key] != value:
            problems.append(f"sox --i: {key} is {info[key]!r}, expected {value!r}")
    status, out, err = run_reader(["sox", "--i", "-s", path])
    if status != 0 or err.strip() or out.strip() != str(samples):
        problems.append(f"sox --i -s: status {status}, {out.strip()!r} samples, expected {samples}, {err.strip()!r}")

    # stat reads every sample and reports on stderr, beside any warning.
    status, _, err = run_reader(["sox", path, "-n", "stat"])
    warnings = [line for line in err.splitlines() if line.startswith("sox ")]
    if status != 0 or warnings:
        problems.append(f"sox stat: status {status}, {warnings}")
    read = field(err, r"^Samples read:(.*)$")
    if read != str(samples):
        problems.append(f"sox stat: {read!r} samples read, expected {samples}")
    return problems


def sndfile_complaints(path):
    """Warning and error lines of sndfile-info, which exits 0 whatever it logs."""
    status, out, err = run_reader(["sndfile-info", path])
    complaints = [
        line
        for line in (out + err).splitlines()
        if line.startswith("***") or re.search(r"should be|error|warning", line, re.IGNORECASE)
    ]
    return status, out, complaints


def read_with_sndfile(path, samples):
    problems = []
    status, out, complaints = sndfile_complaints(path)
    # libsndfile logs "psf_fread returned short count" for every WAV file of
    # fewer than two samples, whoever wrote it: complaints that it also makes
    # about the same samples written by Python's wave module are its own.
    reference = path + ".reference.wav"
    with open(path, "rb") as f:
        frames = f.read()[HEADER_SIZE:]
    with wave.open(reference, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(SAMPLE_RATE)
        w.writeframes(frames)
    _, _, own = sndfile_complaints(reference)
    os.remove(reference)
    complaints = [line for line in complaints if line not in own]
    if status != 0 or complaints:
        problems.append(f"sndfile-info: status {status}, {complaints}")
    size = os.path.getsize(path)
    wanted = {
        r"^Length : (\d+)$": size,
        r"^RIFF : (\S+)$": size - 8,
        r"^data : (\S+)$": 2 * samples,
        r"^Frames\s*: (\d+)$": samples,
        r"^Channels\s*: (\d+)$": 1,
        r"^Sample Rate\s*: (\d+)$": SAMPLE_RATE,
        r"^Format\s*: (\S+)$": "0x00010002",  # WAV, 16-bit PCM
    }
    for pattern, value in wanted.items():
        got = field(out, pattern)
        if got != str(value):
            problems.append(f"sndfile-info: {pattern} gave {got!r}, expected {value}")
    return problems


READERS = {
    "wave": (read_with_wave, None),
    "sox": (read_with_sox, "sox"),
    "sndfile": (read_with_sndfile, "sndfile-info"),
}


def cases(examples_dir):
    for name in sorted(os.listdir(examples_dir)):
        score = os.path.join(examples_dir, name, "notes.txt")
        if os.path.isfile(score):
            with open(score, "rb") as f:
                yield f"example {name}", f.read()
    yield "every note at every tempo and length", EVERY_NOTE
    yield from EDGE_SCORES


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--reader", choices=sorted(READERS), required=True)
    parser.add_argument("--program", required=True, help="the built tonerender")
    parser.add_argument("--examples", required=True, help="the examples directory")
    args = parser.parse_args()

    read, tool = READERS[args.reader]
    if tool and shutil.which(tool) is None:
        message = f"{tool} not found: install it to read the output with {args.reader}"
        if os.environ.get("CI") == "true":
            print(f"FAIL: {message}", file=sys.stderr)
            return 1
        print(f"SKIP: {message}", file=sys.stderr)
        return SKIP

    # Longest first: every render must cut the file that it overwrites.
    all_cases = sorted(cases(args.examples), key=lambda case: -expected_samples(case[1]))
    if not any(name.startswith("example ") for name, _ in all_cases):
        print(f"FAIL: no examples/*/notes.txt under {args.examples}", file=sys.stderr)
        return 1

    failures = 0
    with tempfile.TemporaryDirectory(prefix="tonerender-readers-") as root:
        # The program writes beside its executable: a private copy keeps its
        # output apart from every other test's.
        bin_dir = os.path.join(root, "bin")
        work_dir = os.path.join(root, "work")
        os.mkdir(bin_dir)
        os.mkdir(work_dir)
        program = shutil.copy2(args.program, bin_dir)
        output = os.path.join(bin_dir, "sound.wav")
        for name, score in all_cases:
            with open(os.path.join(work_dir, "notes.txt"), "wb") as f:
                f.write(score)
            run = subprocess.run([program], cwd=work_dir, capture_output=True, text=True, check=False)
            samples = expected_samples(score)
            problems = []
            if run.returncode != 0 or run.stdout or run.stderr:
                problems.append(f"tonerender: status {run.returncode}, output {run.stdout + run.stderr!r}")
            else:
                size = os.path.getsize(output)
                if size != HEADER_SIZE + 2 * samples:
                    problems.append(f"file is {size} bytes, expected {HEADER_SIZE + 2 * samples}")
                problems += read(output, samples)
            status = "FAIL" if problems else "ok"
            print(f"{status:4} {args.reader}: {name}: {samples} samples")
            for problem in problems:
                print(f"     {problem}")
            failures += bool(problems)
    print(f"{len(all_cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
