#!/usr/bin/env python3
"""Benchmark tonerender against tonerender-reference, side by side in one run.

Run by hand; it is not a test and CI never runs it.  For every selected score
it renders the score with both binaries in interleaved rounds, checks that the
two sound.wav files are byte-identical (and have the size and header fields
the score calls for), times the write floor in the same rounds where the
score asks for it (tonerender-write-floor: the output's number of bytes
written from a 1 MiB buffer, the room of a fresh file reserved as tonerender
reserves it, the floor for any renderer, and where the score names its distinct
tones, the same writer from one copy of each of them, in place and onto a fresh file, from fresh
memory committed as the tone cache commits its own and from pages that the page cache holds (the copy
alone); tonerender-write-limit, the same from
an 8 MiB buffer it fills first, for information), an empty program's start
(tonerender-empty, linked as tonerender is; tonerender-empty-static, linked
fully static) and one note's chain of steps alone (tonerender-chain-floor;
also with its samples written into a file, or a short tune's distinct tones
stepped side by side, kept and written) where it asks for those,
and, for the hour, every take rendered again just ahead of one writer
(tonerender-rerender-floor, the program's bytes, compared too),
then times each baseline (a plain `cp --reflink=never` of the produced file)
and prints medians of wall
time, user+sys CPU time and peak resident memory (every run timed by
tonerender-timed-launch, from just before its start to just after its end),
followed by the speed and
memory targets with PASS/FAIL: a ratio of two runs' wall times is printed
beside both medians, the program's and its floor's.

    bench/run_bench.py                       # build the binaries, run everything
    bench/run_bench.py --only hour,one --runs 3
    bench/run_bench.py --fast PATH --reference PATH --floor PATH --limit PATH --empty PATH \
                       --empty-static PATH --chain PATH --rerender PATH --launch PATH --workdir DIR

The scores, what their rounds time, the baselines and the targets are the
records of bench/scores.py; this file runs them. Within a round, a program
and the floors it is held to (a score's groups) run back to back, in an
order rotated by one every round (--round-order), so that none of them always
comes straight after the reference's own write of the same bytes. The formats score then times
the fast binary writing each encoded format beside a converter (flac, sox,
opusenc) turning its WAV file into the same format.

Exit status: 0 when every output matched and every target passed, 1 when an
output was wrong or a run failed, 2 when outputs matched but a target failed.
"""

import argparse
import os
import platform
import select as io_select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

from scores import (ALIASES, BASELINES, EVERY_SCORE_TARGETS, HEADER_BYTES, MIB, REPO, SAMPLE_RATE, SCORE_NAMES,
                    SCORES, UNITS, WallRatio, model_score, samples_for)


class BenchError(Exception):
    """A run failed or an output is wrong: the benchmark stops."""


# ---------------------------------------------------------------- running


@dataclass
class Timing:
    wall: float
    cpu: float
    maxrss: int  # bytes
    change: float = float("nan")  # @lsp: the median time of a change's diagnostics in the session


# Set by main: tonerender-timed-launch (bench/timed_launch.cpp).
LAUNCHER = None


def timed_run(argv, cwd, sync, log_dir, quiet=True):
    """Run argv in cwd under tonerender-timed-launch; return its wall time,
    CPU time and peak RSS.

    All three come from the launcher, which takes the wall time from just
    before the command's start to just after its end: the start of the
    launcher and of the process here that starts it (several milliseconds on
    a loaded machine) is no part of a run's figure. The peak RSS is the
    command's own: a child started from this process would report this
    process's high-water mark as its ru_maxrss. With `quiet`, printing
    anything is a failure.
    """
    out_path, err_path, times_path = (log_dir / n for n in ("stdout.txt", "stderr.txt", "times.txt"))
    if sync:
        os.sync()
    command = [str(LAUNCHER), str(times_path), *argv]
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        returncode = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err).returncode
    printed = out_path.read_bytes() + err_path.read_bytes()
    times_text = times_path.read_text().strip() if times_path.exists() else ""
    for path in (out_path, err_path, times_path):
        unlink(path)
    if returncode != 0:
        raise BenchError(f"{' '.join(map(str, argv))} (in {cwd}) exited with {returncode}: "
                         f"{printed.decode(errors='replace').strip()}")
    if quiet and printed:
        raise BenchError(f"{argv[-1]} printed something on a successful run: {printed[:200]!r}")
    try:
        wall, cpu, maxrss_kib = times_text.split()
        return Timing(float(wall), float(cpu), int(maxrss_kib) * 1024)
    except ValueError:
        raise BenchError(f"no times from {LAUNCHER}: {times_text!r}")


def check_wav(path, samples):
    size_expected = HEADER_BYTES + 2 * samples
    if not path.is_file():
        raise BenchError(f"{path} was not written")
    size = path.stat().st_size
    if size != size_expected:
        raise BenchError(f"{path}: {size} bytes, the score calls for {size_expected}")
    with open(path, "rb") as f:
        got = struct.unpack("<4sI4s4sIHHIIHH4sI", f.read(HEADER_BYTES))
    expected = (b"RIFF", size - 8, b"WAVE", b"fmt ", 16, 1, 1, SAMPLE_RATE, 2 * SAMPLE_RATE, 2, 16, b"data",
                size - HEADER_BYTES)
    if got != expected:
        raise BenchError(f"{path}: header {got} is not {expected}")


def compare(a, b):
    result = subprocess.run(["cmp", str(a), str(b)], capture_output=True, text=True)
    if result.returncode != 0:
        raise BenchError(f"OUTPUTS DIFFER: {(result.stdout + result.stderr).strip()}")


def unlink(path):
    try:
        path.unlink()
    except FileNotFoundError:
        pass


# The ways of bench/scores.py's top comment. @tones and @mapped (in place), @tones-fresh and
# @mapped-fresh: the write floor over the score's distinct tones (Score.tone_runs); @distinct, @file
# and @tune: the chain floor's.
WAYS = ("", "core", "2cores", "inplace", "pipe", "explain", "reserve", "lsp", "tones", "tones-fresh", "mapped",
        "mapped-fresh", "distinct", "file", "tune")
TONE_WAYS = ("tones", "tones-fresh", "mapped", "mapped-fresh")
CHAIN_WAYS = ("distinct", "file", "tune")
# The binaries that render a score; the others write bytes or do nothing.
WRITERS = ("floor", "limit", "rerender")
STARTERS = ("empty", "empty-static", "chain")


class Runner:
    """One timed run of a round (see the top of the file): its binary copied
    into a directory of its own, with notes.txt beside it for a renderer."""

    def __init__(self, label, binaries, directory, line, samples, runs, core, tone_runs=(), tone_lengths=(),
                 table_walk=(), commit_threads=1):
        binary, _, way = label.partition("@")
        if binary not in binaries or way not in WAYS:
            raise BenchError(f"no such run {label!r}: binaries {', '.join(binaries)}, ways @{', @'.join(WAYS[1:])}")
        directory.mkdir(parents=True)
        self.dir = directory
        self.exe = directory / binaries[binary].name
        shutil.copy2(binaries[binary], self.exe)
        self.renders = binary not in WRITERS + STARTERS
        if way in ("explain", "lsp") and not self.renders:
            raise BenchError(f"{label}: only a renderer explains or serves")
        if way == "reserve" and binary != "limit":
            raise BenchError(f"{label}: only the write limit reserves on request")
        if way in TONE_WAYS and (binary != "floor" or not tone_runs):
            raise BenchError(f"{label}: only the write floor writes from a score's tones, where it names them")
        if way in CHAIN_WAYS and binary != "chain":
            raise BenchError(f"{label}: only the chain floor steps through the distinct samples or writes its own")
        if binary == "rerender" and (way != "inplace" or not table_walk):
            raise BenchError(f"{label}: the re-rendering writer runs in place, on a score that walks the note table")
        # A pipe or an explanation leaves no file behind to check.
        self.writes = (binary not in STARTERS or way in ("file", "tune")) and way not in ("pipe", "explain", "lsp")
        self.samples = samples
        self.output = directory / "sound.wav"
        if self.renders or way == "tune":
            (directory / "notes.txt").write_text(line + "\n", encoding="ascii")
        wav_bytes = str(HEADER_BYTES + 2 * samples)
        if way == "pipe":
            # pipefail: a failed writer fails the run, not only a failed cat.
            stream = [str(self.exe), "-o", "-", "notes.txt"] if self.renders else [str(self.exe), wav_bytes, "-"]
            command = ["bash", "-c", 'set -o pipefail; "$@" | cat > /dev/null', "bash", *stream]
        elif way == "explain":
            command = ["bash", "-c", '"$@" > /dev/null', "bash", str(self.exe), "--explain", "notes.txt"]
        elif way == "lsp":
            command = [sys.executable, str(Path(__file__).resolve().parent / "lsp_session.py"), str(self.exe),
                       "notes.txt", "latencies.txt"]
        elif binary == "chain" and way == "tune":
            # Each distinct tone a chain of its own, the chains side by side.
            chains = ",".join(str(length) for length in tone_lengths)
            command = [str(self.exe), "--score", "notes.txt", "--keep", chains, str(self.output), wav_bytes]
        elif binary == "chain":
            # One chain as long as the score's samples: a score of one note;
            # @distinct as long as its distinct tones' samples together.
            command = [str(self.exe), str(sum(tone_lengths) if way == "distinct" else samples)]
            if way == "file":
                command.append(str(self.output))
        elif self.renders or not self.writes:
            command = [str(self.exe)]
        elif way == "reserve":
            command = [str(self.exe), "--reserve", wav_bytes, str(self.output)]
        elif binary == "rerender":
            # The fastest way of it measured (bench/NOTES.md): 6 helpers, each rendering a group of 16
            # takes whole into one of 2 slots, every take then written whole, in the file's order.
            takes, seconds = table_walk
            command = [str(self.exe), "--helpers", "6", "--stretch", str(samples_for(seconds)), "--ahead", "2",
                       str(takes), str(seconds), str(self.output)]
        elif way in TONE_WAYS:
            runs_list = ",".join(f"{2 * run_samples}x{count}" for run_samples, count in tone_runs)
            # @mapped: the runs in a file's pages that the page cache holds (the untimed first run
            # writes the file), none of them zeroed; @tones: in fresh memory, committed on as many
            # threads as the tone cache commits on.
            source = ["--source", str(directory / "tones.bin")] if way.startswith("mapped") else [
                "--commit-threads", str(commit_threads)]
            command = [str(self.exe), "--runs", runs_list, *source, wav_bytes, str(self.output)]
        else:
            command = [str(self.exe), wav_bytes, str(self.output)]
        pinned = {"core": str(core), "2cores": f"{core},{core + 1}"}
        self.argv = (["taskset", "-c", pinned[way]] if way in pinned else []) + command
        self.in_place = way in ("inplace", "tones", "mapped")
        self.prepared = directory / "tones.bin" if way.startswith("mapped") else None
        # The re-rendering writer writes the program's very bytes: its file is compared as a renderer's is.
        self.same_bytes = self.renders or binary == "rerender"
        self.serves = way == "lsp"
        self.runs = runs
        self.timings = []

    def run(self, sync):
        if not self.in_place:
            unlink(self.output)  # every other run creates its file afresh, as cp does
        if (self.in_place and not self.output.exists()) or (self.prepared and not self.prepared.exists()):
            timed_run(self.argv, self.dir, sync, self.dir.parent)  # the files the timed runs start from
            if not self.in_place:
                unlink(self.output)
        self.timings.append(timed_run(self.argv, self.dir, sync, self.dir.parent))
        if self.serves:
            latencies = self.dir / "latencies.txt"
            self.timings[-1].change = median([float(t) for t in latencies.read_text().split()])
            unlink(latencies)
        if self.renders and self.writes:
            check_wav(self.output, self.samples)
        elif self.writes:
            if not self.output.is_file() or self.output.stat().st_size != HEADER_BYTES + 2 * self.samples:
                raise BenchError(f"{self.exe.name} did not write {HEADER_BYTES + 2 * self.samples} bytes")


def median(values):
    return statistics.median(values) if values else float("nan")


@dataclass
class Result:
    name: str
    line_bytes: int
    wav_bytes: int
    rows: dict = field(default_factory=dict)  # label -> list of Timing, in the order run

    def wall(self, label):
        return median([t.wall for t in self.rows[label]])

    def cpu(self, label):
        return median([t.cpu for t in self.rows[label]])

    def rss(self, label):
        return median([t.maxrss for t in self.rows[label]])

    def change(self, label):
        return median([t.change for t in self.rows[label]])

    def peak_rss(self, label):
        return max(t.maxrss for t in self.rows[label])


ROUND_ORDERS = ("rotate", "listed")


def round_order(labels, groups, i, order):
    """The runs of round i (from 0) in the order they run. "listed": as the
    score lists them. "rotate": each group of the score's (Score.groups) runs
    back to back where its first member is listed, its members rotated by i,
    so that over the rounds each of them runs first, straight after what
    comes before the group, as often as the others."""
    if order != "rotate":
        return list(labels)
    ordered, placed = [], set()
    for label in labels:
        if label in placed:
            continue
        group = next((g for g in groups if label in g), (label,))
        members = [member for member in group if member in labels]
        turn = i % len(members)
        ordered += members[turn:] + members[:turn]
        placed.update(members)
    return ordered


def timed_rounds(renders, sync, groups=(), order="rotate"):
    """Rounds interleave the runs, in the order round_order gives; after each
    round every rendered output that exists is compared byte for byte with
    the reference's latest one."""
    rounds = max(r.runs for r in renders.values())
    for i in range(rounds):
        ran = [label for label in round_order(list(renders), groups, i, order) if i < renders[label].runs]
        for label in ran:
            renders[label].run(sync)
        for label, r in renders.items():
            if label != "reference" and r.same_bytes and r.output.exists():
                compare(renders["reference"].output, r.output)
        print(f"   round {i + 1}/{rounds}: "
              + ", ".join(f"{label} {renders[label].timings[-1].wall:.3f}s" for label in ran), flush=True)


def time_baseline(baseline, source, wav_bytes, runs, base, sync):
    """The baseline's command on the produced file, each run to a new file."""
    directory = base / baseline.name
    directory.mkdir()
    out = directory / "out.wav"
    timings = []
    for _ in range(runs):
        unlink(out)
        timings.append(timed_run(baseline.command(source, out), directory, sync, base, quiet=False))
        if not out.is_file() or out.stat().st_size != wav_bytes:
            raise BenchError(f"{baseline.name} did not write {wav_bytes} bytes")
        unlink(out)
    return timings


def time_formats(formats, fast, runs, base, sync, result):
    """Each format's rows in interleaved rounds: the fast binary rendering the
    score into it, then the baseline converting the fast binary's WAV file."""
    directory = base / "formats"
    directory.mkdir()
    for run in formats:
        ours, theirs = fast.dir / f"out.{run.extension}", directory / f"out.{run.extension}"
        own_label = f"fast@{run.extension}"
        commands = ((own_label, [str(fast.exe), "-o", str(ours), "notes.txt"], fast.dir, ours, True),
                    (run.baseline, run.command(fast.output, theirs), directory, theirs, False))
        for label, *_ in commands:
            result.rows[label] = []
        for i in range(runs):
            for label, argv, cwd, out, quiet in commands:
                unlink(out)
                result.rows[label].append(timed_run(argv, cwd, sync, base, quiet=quiet))
                if not out.is_file() or out.stat().st_size == 0:
                    raise BenchError(f"{label} wrote no {out.name}")
            print(f"   {run.extension} round {i + 1}/{runs}: "
                  + ", ".join(f"{label} {result.rows[label][-1].wall:.3f}s" for label, *_ in commands), flush=True)
        print(f"   {run.extension}: {ours.stat().st_size:,} bytes from fast, {theirs.stat().st_size:,} from "
              f"{run.baseline}", flush=True)
        unlink(ours)
        unlink(theirs)


def bench_score(score, args, binaries, workdir):
    tokens = score.tokens(args.seed)
    line = ",".join(tokens)
    samples, tones, distinct_samples, tone_lengths = model_score(tokens)
    del tokens
    result = Result(score.name, len(line.encode()), HEADER_BYTES + 2 * samples)
    runs = args.runs * score.runs_scale
    reference_runs = min(runs, args.ref_runs_big) if score.cap_reference_runs else runs
    # The threads of the @tones runs' commit: as many as the tone cache's (one a processor).
    commit_threads = len(os.sched_getaffinity(0)) if score.commit_on_every_core else 1

    print(f"== {score.name}: {score.description}", flush=True)
    print(f"   score line {result.line_bytes:,} bytes, output {result.wav_bytes:,} bytes "
          f"({samples:,} samples, {tones} distinct tones of {distinct_samples:,} samples)", flush=True)
    print(f"   runs: {runs} of each binary and baseline" +
          (f", {reference_runs} of the reference" if reference_runs != runs else ""), flush=True)

    base = workdir / score.name
    if base.exists():
        shutil.rmtree(base)
    base.mkdir(parents=True)
    try:
        if "reference" not in score.runs or "fast" not in score.runs:
            raise BenchError(f"{score.name}: every score runs both reference and fast")
        renders = {}
        for label in score.runs:
            n = reference_runs if label.startswith("reference") else runs
            renders[label] = Runner(label, binaries, base / label.replace("@", "-"), line, samples, n, args.core,
                                    score.tone_runs, tone_lengths, score.table_walk, commit_threads)
        del line
        for group in score.groups:
            if not set(group) <= set(renders):
                raise BenchError(f"{score.name}: a group names runs the score does not time: {', '.join(group)}")
        timed_rounds(renders, args.sync, score.groups, args.round_order)
        result.rows = {label: r.timings for label, r in renders.items()}
        print("   outputs identical (cmp) in every round", flush=True)

        for label, r in renders.items():
            if label != "fast":
                unlink(r.output)
        for baseline in BASELINES:
            result.rows[baseline.name] = time_baseline(baseline, renders["fast"].output, result.wav_bytes, runs,
                                                       base, args.sync)
        if score.formats:
            time_formats(score.formats, renders["fast"], runs, base, args.sync, result)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    return result


# ---------------------------------------------------------------- --watch

WATCH_EXAMPLE = "ode-to-joy"
WATCH_LINE_TIMEOUT = 30  # seconds: only a watch that fails to render waits this long
WATCH_MAX_MS = 20
WATCH_MAX_RATIO = 3


def read_line(stream, timeout):
    """The next line of the unbuffered pipe `stream`, or BenchError after `timeout` seconds."""
    data = b""
    give_up = time.perf_counter() + timeout
    while not data.endswith(b"\n"):
        left = give_up - time.perf_counter()
        if left <= 0 or not io_select.select([stream], [], [], left)[0]:
            raise BenchError(f"--watch printed no line within {timeout} s (so far {data!r})")
        byte = os.read(stream.fileno(), 1)
        if not byte:
            raise BenchError(f"--watch ended (so far {data!r})")
        data += byte
    return data.decode(errors="replace").rstrip("\n")


def bench_watch(binaries, workdir, runs):
    """From a save to the whole new WAV file under --watch, side by side with
    one plain render of the same score, in interleaved rounds.

    The bundled example is saved as editors do (a new file renamed over the
    score), by turns as it is and with an empty field at its end, so that
    every save changes the line and renders the same bytes as the plain
    render, which each round compares. A save is timed from the start of its
    write to the line --watch prints once the new file is renamed into place
    (the file is whole before the line is out: an upper bound). The plain
    render is timed as a process from its start to its end, straight from
    here (no launcher around it)."""
    exe = binaries["fast"]
    base = workdir / "watch"
    if base.exists():
        shutil.rmtree(base)
    base.mkdir(parents=True)
    line = (REPO / "examples" / WATCH_EXAMPLE / "notes.txt").read_text(encoding="ascii").strip()
    score, wav, plain_wav = base / "tune.txt", base / "tune.wav", base / "plain.wav"
    score.write_text(line + "\n", encoding="ascii")
    print(f"== watch: examples/{WATCH_EXAMPLE} saved under --watch, beside one plain render of it; {runs} rounds",
          flush=True)
    watch_ms, plain_ms = [], []
    proc = subprocess.Popen([str(exe), "--watch", "tune.txt"], cwd=base, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, bufsize=0)
    try:
        read_line(proc.stderr, WATCH_LINE_TIMEOUT)
        for i in range(runs):
            start = time.perf_counter()
            done = subprocess.run([str(exe), "-o", str(plain_wav), str(score)], cwd=base)
            plain_ms.append((time.perf_counter() - start) * 1000)
            if done.returncode != 0:
                raise BenchError(f"the plain render failed with status {done.returncode}")

            saved = line + ("," if i % 2 == 0 else "") + "\n"
            start = time.perf_counter()
            with open(base / ".tune.txt.new", "w", encoding="ascii") as f:
                f.write(saved)
            os.rename(base / ".tune.txt.new", score)
            told = read_line(proc.stderr, WATCH_LINE_TIMEOUT)
            watch_ms.append((time.perf_counter() - start) * 1000)
            if "note" not in told:
                raise BenchError(f"--watch printed {told!r}, not a render")
            compare(plain_wav, wav)
            print(f"   round {i + 1}/{runs}: plain {plain_ms[-1]:.2f} ms, save to file {watch_ms[-1]:.2f} ms",
                  flush=True)
        proc.send_signal(signal.SIGINT)
        if proc.wait(timeout=WATCH_LINE_TIMEOUT) != 0:
            raise BenchError(f"--watch ended with status {proc.returncode} on SIGINT")
        print("   outputs identical (cmp) in every round; SIGINT ended the watch with status 0", flush=True)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        shutil.rmtree(base, ignore_errors=True)
    return median(watch_ms), median(plain_ms)


def evaluate_watch(watch, plain):
    """The watch's rows, printed as the targets are; True when both pass."""
    ratio_value = watch / plain
    rows = [("watch: save to whole new file, median", f"{watch:.2f} ms", f"<= {WATCH_MAX_MS} ms",
             watch <= WATCH_MAX_MS),
            (f"watch: plain render of {WATCH_EXAMPLE}, median (info)", f"{plain:.2f} ms", "", None),
            ("watch: save to file / plain render", f"{ratio_value:.2f}x", f"<= {WATCH_MAX_RATIO:.2f}x",
             ratio_value <= WATCH_MAX_RATIO)]
    print()
    print("watch targets")
    width = max(len(r[0]) for r in rows)
    for what, shown, goal, met in rows:
        verdict = "" if met is None else ("PASS" if met else "FAIL")
        print(f"  {what:<{width}}  {shown:>12}  {goal:>14}  {verdict}")
    return all(met is not False for *_, met in rows)


# ---------------------------------------------------------------- report


def print_table(results, core):
    print()
    print(f"{'score':<10} {'binary':<15} {'runs':>4} {'wall s':>9} {'user+sys s':>11} {'max RSS':>12}")
    for res in results:
        for label, timings in res.rows.items():
            print(f"{res.name:<10} {label:<15} {len(timings):>4} {res.wall(label):>9.3f} "
                  f"{res.cpu(label):>11.3f} {res.rss(label) / MIB:>8.1f} MiB")
    print(f"(medians over the runs shown; @core rows ran under taskset -c {core}, @2cores rows under taskset -c "
          f"{core},{core + 1}, @inplace, @mapped and @tones rows over the file of the round before, @tones and "
          f"@mapped from one copy of each distinct tone, the others onto a fresh file)")


def evaluate(results, cores):
    by = {r.name: r for r in results}
    rows = []  # (target, program, floor, measured, goal, verdict)
    for score in SCORES:
        if score.name not in by:
            continue
        for target in score.targets + EVERY_SCORE_TARGETS:
            if not all(name in by for name in target.needs):
                continue
            given = [by[score.name]] + [by[name] for name in target.needs]
            value = target.measure(*given)
            shown = UNITS[target.unit].format(value)
            label = f"{score.name}: {target.what}"
            # A ratio of walls shows both: the program's and its floor's.
            walls = ("", "")
            if isinstance(target.measure, WallRatio):
                walls = tuple(f"{1000 * w:.2f} ms" for w in target.measure.walls(*given))
            if target.goal is None:
                rows.append((label, *walls, shown, "", ""))
                continue
            op, limit = target.goal
            limit = limit(*given) if callable(limit) else limit
            goal = f"{op} {UNITS[target.unit].format(limit)}"
            if cores < target.min_cores:
                rows.append((label, *walls, shown, goal, f"N/A (nproc {cores} < {target.min_cores})"))
                continue
            met = value <= limit if op == "<=" else value >= limit
            rows.append((label, *walls, shown, goal, "PASS" if met else "FAIL"))

    print()
    print(f"targets (nproc = {cores}; a ratio of walls: the median wall of each of its two runs, then the ratio)")
    width = max(len(t) for t, *_ in rows)
    print(f"  {'':<{width}}  {'program':>10}  {'floor':>10}  {'measured':>12}  {'target':>14}  verdict")
    for target, program, floor, measured, goal, verdict in rows:
        print(f"  {target:<{width}}  {program:>10}  {floor:>10}  {measured:>12}  {goal:>14}  {verdict}")
    failed = sum(v == "FAIL" for *_, v in rows)
    passed = sum(v == "PASS" for *_, v in rows)
    print(f"{passed} passed, {failed} failed")
    return failed == 0


# ---------------------------------------------------------------- setup


# The binaries a run can name, by the CMake targets (and file names) that build them.
BINARIES = {"fast": "tonerender", "reference": "tonerender-reference", "floor": "tonerender-write-floor",
            "limit": "tonerender-write-limit", "empty": "tonerender-empty", "empty-static": "tonerender-empty-static",
            "chain": "tonerender-chain-floor", "rerender": "tonerender-rerender-floor",
            "launch": "tonerender-timed-launch"}


def build(build_dir, jobs):
    targets = list(BINARIES.values())
    print(f"building {', '.join(targets)} (Release) in {build_dir}", flush=True)
    subprocess.run(["cmake", "-S", str(REPO), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, stdout=subprocess.DEVNULL)
    cache = (build_dir / "CMakeCache.txt").read_text()
    if "CMAKE_BUILD_TYPE:STRING=Release" not in cache:
        raise BenchError(f"{build_dir} is not a Release build")
    subprocess.run(["cmake", "--build", str(build_dir), "-j", str(jobs), "--target", *targets], check=True,
                   stdout=subprocess.DEVNULL)
    return {binary: build_dir / target for binary, target in BINARIES.items()}


def file_system(path):
    try:
        out = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", str(path)], capture_output=True, text=True)
        if out.returncode == 0 and out.stdout.strip():
            return out.stdout.strip()
    except FileNotFoundError:
        pass
    return "unknown"


def cpu_model():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def select(only):
    """The scores named (all without a name), with every score their targets
    need, in the order of SCORES."""
    if not only:
        return list(SCORES)
    chosen = set()
    for item in only.split(","):
        item = item.strip()
        for name in ALIASES.get(item, [item]):
            if name not in SCORE_NAMES:
                raise SystemExit(f"unknown score {item!r}; choose from {', '.join(SCORE_NAMES + list(ALIASES))}")
            chosen.add(name)
    for score in SCORES:
        if score.name in chosen:
            chosen.update(name for target in score.targets for name in target.needs)
    return [s for s in SCORES if s.name in chosen]


def main():
    global LAUNCHER
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--only", help="comma-separated scores: " + ", ".join(SCORE_NAMES) + " (tokens = both token scores)"
                    ", and watch: a save under --watch against a plain render")
    ap.add_argument("--watch-runs", type=int, default=41, help="rounds of the watch (default 41)")
    ap.add_argument("--runs", type=int, default=5, help="runs per binary and score (default 5)")
    ap.add_argument("--ref-runs-big", type=int, default=3,
                    help="reference runs for hour and song, at most --runs (default 3)")
    ap.add_argument("--build-dir", type=Path, default=REPO / "build", help="build directory (default build/)")
    ap.add_argument("--jobs", type=int, default=4, help="parallel build jobs (default 4)")
    for binary, target in BINARIES.items():
        ap.add_argument(f"--{binary}", type=Path, help=f"{target} binary to use instead of building")
    ap.add_argument("--workdir", type=Path, help="scratch directory (default BUILD_DIR/bench-work)")
    ap.add_argument("--seed", type=int, default=2024, help="seed of the song score (default 2024)")
    ap.add_argument("--sync", action="store_true", help="flush dirty pages before every timed command")
    ap.add_argument("--round-order", choices=ROUND_ORDERS, default="rotate",
                    help="rotate (default): each program and the floors it is held to run back to back, in an "
                    "order rotated every round; listed: as the score lists its runs")
    ap.add_argument("--core", type=int, default=0,
                    help="the processor of the one-core (@core) runs (default 0); on a shared machine, an idle one")
    args = ap.parse_args()
    if args.runs < 1 or args.ref_runs_big < 1:
        raise SystemExit("--runs and --ref-runs-big must be at least 1")
    only = [item.strip() for item in args.only.split(",")] if args.only else []
    with_watch = not only or "watch" in only
    rest = [item for item in only if item != "watch"]
    scores = select(",".join(rest)) if rest or not only else []

    try:
        given = {binary: getattr(args, binary.replace("-", "_")) for binary in BINARIES}
        if any(b is None for b in given.values()) and any(b is not None for b in given.values()):
            raise BenchError(f"give all of {', '.join('--' + b for b in BINARIES)}, or none")
        if args.fast is None:
            binaries = build(args.build_dir.resolve(), args.jobs)
            origin = "built here, Release"
        else:
            binaries = {binary: path.resolve() for binary, path in given.items()}
            origin = "as given"
        for b in binaries.values():
            if not os.access(b, os.X_OK):
                raise BenchError(f"{b} is not an executable")
        workdir = (args.workdir or args.build_dir / "bench-work").resolve()
        workdir.mkdir(parents=True, exist_ok=True)
        LAUNCHER = binaries.pop("launch")
        if shutil.which("taskset") is None and any(label.endswith("@core") for s in scores for label in s.runs):
            raise BenchError("taskset is needed for the one-core figures")

        cores = len(os.sched_getaffinity(0))
        fs = file_system(workdir)
        print(f"nproc: {cores}   cpu: {cpu_model()}   kernel: {platform.release()}")
        for binary, path in binaries.items():
            print(f"{binary + ':':<10} {path} ({origin})")
        print(f"{'timing:':<10} {LAUNCHER} ({origin})")
        print(f"workdir:   {workdir} ({fs})" + ("" if fs == "ext4" else "  WARNING: not ext4"))
        print(f"sync before runs: {'yes' if args.sync else 'no'}")
        print(flush=True)

        results = []
        watch = None
        try:
            for score in scores:
                results.append(bench_score(score, args, binaries, workdir))
            if with_watch:
                watch = bench_watch(binaries, workdir, args.watch_runs)
        finally:
            if args.workdir is None:
                shutil.rmtree(workdir, ignore_errors=True)
    except (BenchError, subprocess.CalledProcessError) as e:
        print(f"\nBENCHMARK FAILED: {e}", file=sys.stderr, flush=True)
        return 1

    met = True
    if results:
        print_table(results, args.core)
        met = evaluate(results, cores)
    if watch is not None:
        met = evaluate_watch(*watch) and met
    return 0 if met else 2


if __name__ == "__main__":
    sys.exit(main())
