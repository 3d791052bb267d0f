#!/usr/bin/env python3
"""Benchmark tonerender against tonerender-reference, side by side in one run.

Run by hand; it is not a test and CI never runs it.  For every selected score
it renders the score with both binaries in interleaved rounds, checks that the
two sound.wav files are byte-identical (and have the size and header fields
the score calls for), times the write limit in the same rounds where the
score asks for it (tonerender-write-limit: the output's number of bytes
written from memory, the floor for any renderer), then times each baseline (a
plain `cp --reflink=never` of the produced file) and prints medians of wall
time, user+sys CPU time and peak resident memory, followed by the speed and
memory targets with PASS/FAIL.

    bench/run_bench.py                       # build the binaries, run everything
    bench/run_bench.py --only hour,one --runs 3
    bench/run_bench.py --fast PATH --reference PATH --limit PATH --workdir DIR

Scores, baselines and targets are the data in SCORES, BASELINES and
every_score_targets below: a score is one record with its settings, the runs
it times and its targets.

A run is named BINARY or BINARY@WAY: the binaries are fast, reference and
limit; @cpu0 runs pinned to processor 0 (taskset -c 0), @inplace over the
file that the same run left the round before (the first round has one untimed
run ahead of it), and a plain run onto a fresh file, removed before each run.

Exit status: 0 when every output matched and every target passed, 1 when an
output was wrong or a run failed, 2 when outputs matched but a target failed.
"""

import argparse
import os
import platform
import random
import shutil
import statistics
import struct
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Optional

REPO = Path(__file__).resolve().parent.parent

SAMPLE_RATE = 44100
HEADER_BYTES = 44
MIB = 2**20

NOTE_NAMES = ["C", "Cs", "D", "Ds", "E", "F", "Fs", "G", "Gs", "A", "As", "B"]
NOTES = [name + str(octave) for octave in range(5) for name in NOTE_NAMES] + ["C5", "P"]
assert len(NOTES) == 62

TEMPOS = {"T1": 4.0, "T2": 2.0, "T3": 1.0}
LENGTHS = {"L1": 1, "L2": 2, "L4": 4, "L8": 8, "L16": 16}
TEMPO_LIST = "T1,T2,T3"
LENGTH_LIST = "L1,L2,L4,L8,L16"


class BenchError(Exception):
    """A run failed or an output is wrong: the benchmark stops."""


# ---------------------------------------------------------------- the model


def samples_for(duration):
    # N = duration * 44100 is exact for every duration the tables produce;
    # the last index is N rounded half to even, and a note has one more sample.
    return round(duration * SAMPLE_RATE) + 1


def model_score(tokens):
    """Walk the tokens as the program does; return (samples, distinct tones).

    Independent of the program's code: used to check the size of the output
    and to report how many distinct (note, duration) tones a score asks for.
    """
    note_set = set(NOTES)
    whole = current = 4.0
    samples = 0
    tones = set()
    for token in tokens:
        if token and token in TEMPO_LIST:
            whole = current = TEMPOS.get(token, 0.0)
        if token and token in LENGTH_LIST:
            current = whole / LENGTHS[token] if token in LENGTHS else 0.0
        if token in note_set:
            samples += samples_for(current)
            tones.add((token, current))
    return samples, len(tones)


# ---------------------------------------------------------------- scores


def score_hour(_seed):
    # T1, then 900 whole notes walking the note table.
    return ["T1"] + [NOTES[i % len(NOTES)] for i in range(900)]


def score_song(seed):
    # T2, then 20,000 random notes; before about one note in five a random
    # length token.
    rng = random.Random(seed)
    tokens = ["T2"]
    for _ in range(20000):
        if rng.random() < 0.2:
            tokens.append(rng.choice(list(LENGTHS)))
        tokens.append(rng.choice(NOTES))
    return tokens


def score_gamut(_seed):
    # Every note once at every duration the tables produce:
    # 4, 2, 1, 0.5, 0.25, 0.125, 0.0625 and 0 seconds.
    tokens = []
    for prefix in ("T1", "T2", "T3", "L2", "L4", "L8", "L16", "4"):
        tokens += [prefix] + NOTES
    return tokens


def score_tokens(count):
    def make(_seed):
        # "4" sets the length to zero: every note token then renders one sample.
        full, rest = divmod(count, len(NOTES))
        return ["4"] + NOTES * full + NOTES[:rest]

    return make


def score_one(_seed):
    return ["A2"]


def score_example(name):
    def read(_seed):
        return (REPO / "examples" / name / "notes.txt").read_text(encoding="ascii").strip().split(",")

    return read


@dataclass(frozen=True)
class Target:
    """One goal on the results: `measure` reads them (a dict from score name
    to Result) and `goal` is ("<=" or ">=", limit), limit a number or a
    function of the results; no goal: the figure is information only."""

    what: str
    measure: Callable
    unit: str  # a key of UNITS
    goal: Optional[tuple] = None
    needs: tuple = ()  # other scores the measure reads; without them the target is left out
    min_cores: int = 1  # with fewer processors the target is N/A


UNITS = {"x": "{:.2f}x", "M/s": "{:.2f} M/s", "MiB": "{:.1f} MiB"}


@dataclass(frozen=True)
class Score:
    name: str
    description: str
    tokens: Callable  # seed -> list of tokens
    targets: tuple = ()
    runs: tuple = ("reference", "fast")  # what a round times, in order (see the top of the file)
    runs_scale: int = 1  # runs of every binary and baseline: --runs times this
    cap_reference_runs: bool = False  # reference runs at most --ref-runs-big: it is slow here


def ratio(name, top, bottom, stat="wall"):
    """The median `stat` of binary `top` over that of `bottom` in score `name`."""
    return lambda by: getattr(by[name], stat)(top) / getattr(by[name], stat)(bottom)


def tokens_per_second(name, count):
    return lambda by: count / by[name].wall("fast") / 1e6


def near_write_limit(name):
    return (
        Target("fast wall / cp wall", ratio(name, "fast", "cp"), "x", ("<=", 1.5)),
        Target("in place: fast wall / limit wall", ratio(name, "fast@inplace", "limit@inplace"), "x",
               ("<=", 1.3)),
        Target("fresh file: fast wall / limit wall", ratio(name, "fast", "limit"), "x", ("<=", 1.3)),
        Target("reference wall / cp wall (info)", ratio(name, "reference", "cp"), "x"),
    )


AT_THE_WRITE_LIMIT = ("reference", "fast", "fast@inplace", "limit", "limit@inplace")

SCORES = [
    Score("hour", "T1 + 900 whole notes walking the note table", score_hour,
          targets=near_write_limit("hour"), runs=AT_THE_WRITE_LIMIT, cap_reference_runs=True),
    Score("song", "T2 + 20,000 random notes, random length before ~1 in 5", score_song,
          targets=near_write_limit("song"), runs=AT_THE_WRITE_LIMIT, cap_reference_runs=True),
    Score("gamut", "62 notes x 8 durations (4 s .. 0.0625 s and 0), each once", score_gamut,
          runs=("reference", "fast", "reference@cpu0", "fast@cpu0"),
          targets=(
              Target("reference wall / fast wall", ratio("gamut", "reference", "fast"), "x", (">=", 10),
                     min_cores=4),
              Target("reference wall / fast wall, 8+ cores", ratio("gamut", "reference", "fast"), "x",
                     (">=", 35), min_cores=8),
              Target("reference / fast CPU, one core", ratio("gamut", "reference@cpu0", "fast@cpu0", "cpu"), "x",
                     (">=", 4)),
              Target("reference / fast wall, one core", ratio("gamut", "reference@cpu0", "fast@cpu0"), "x",
                     (">=", 10)),
          )),
    Score("tokens10m", "\"4\" + 10,000,000 note tokens (1 sample each)", score_tokens(10_000_000),
          targets=(
              Target("wall / tokens1m wall", lambda by: by["tokens10m"].wall("fast") / by["tokens1m"].wall("fast"),
                     "x", ("<=", 11), needs=("tokens1m",)),
              Target("tokens per second", tokens_per_second("tokens10m", 10_000_000), "M/s", (">=", 5)),
          )),
    Score("tokens1m", "\"4\" + 1,000,000 note tokens (1 sample each)", score_tokens(1_000_000),
          targets=(Target("tokens per second", tokens_per_second("tokens1m", 1_000_000), "M/s", (">=", 5)),)),
    Score("one", "the single token A2", score_one, runs_scale=3,  # a few ms each: more runs against the noise
          targets=(Target("fast wall / reference wall", ratio("one", "fast", "reference"), "x", ("<=", 1.0)),)),
    Score("ode-to-joy", "examples/ode-to-joy: a short tune", score_example("ode-to-joy"), runs_scale=3,
          targets=(Target("reference wall / fast wall", ratio("ode-to-joy", "reference", "fast"), "x",
                          (">=", 8)),)),
]
SCORE_NAMES = [s.name for s in SCORES]
ALIASES = {"tokens": ["tokens10m", "tokens1m"], "all": SCORE_NAMES}


def every_score_targets(name):
    """Targets that hold for every score."""
    def peak(by):
        return max(by[name].peak_rss(label) for label in by[name].rows if label.startswith("fast")) / MIB

    return (Target("fast peak RSS", peak, "MiB", ("<=", lambda by: 64 + 3 * by[name].line_bytes / MIB)),)


@dataclass(frozen=True)
class Baseline:
    """A command timed on the fast binary's output after the rounds; it must
    write a file of the output's size at `out`."""

    name: str
    command: Callable  # (source wav, out path) -> argv


BASELINES = [
    Baseline("cp", lambda source, out: ["cp", "--reflink=never", str(source), str(out)]),
]


# ---------------------------------------------------------------- running


@dataclass
class Timing:
    wall: float
    cpu: float
    maxrss: int  # bytes


GNU_TIME = "/usr/bin/time"


def timed_run(argv, cwd, sync, log_dir, quiet=True):
    """Run argv in cwd under GNU time; return its wall time, CPU time and peak RSS.

    Wall time is taken around the child here, user+sys CPU time from os.wait4's
    rusage (which takes in the command that GNU time waits for). The peak RSS
    comes from GNU time: a child started from this process reports this
    process's own high-water mark as its ru_maxrss, while a child of the small
    time process starts afresh. With `quiet`, printing anything is a failure.
    """
    out_path, err_path, rss_path = (log_dir / n for n in ("stdout.txt", "stderr.txt", "maxrss.txt"))
    if sync:
        os.sync()
    command = [GNU_TIME, "-f", "%M", "-o", str(rss_path), *argv]
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        start = time.perf_counter()
        proc = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    returncode = os.waitstatus_to_exitcode(status)
    printed = out_path.read_bytes() + err_path.read_bytes()
    rss_text = rss_path.read_text().strip() if rss_path.exists() else ""
    for path in (out_path, err_path, rss_path):
        unlink(path)
    if returncode != 0:
        raise BenchError(f"{' '.join(map(str, argv))} (in {cwd}) exited with {returncode}: "
                         f"{printed.decode(errors='replace').strip()}")
    if quiet and printed:
        raise BenchError(f"{argv[-1]} printed something on a successful run: {printed[:200]!r}")
    try:
        maxrss_kib = int(rss_text.splitlines()[-1])
    except (IndexError, ValueError):
        raise BenchError(f"no peak RSS from {GNU_TIME}: {rss_text!r}")
    return Timing(wall, usage.ru_utime + usage.ru_stime, maxrss_kib * 1024)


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


WAYS = ("", "cpu0", "inplace")


class Runner:
    """One timed run of a round (see the top of the file): its binary copied
    into a directory of its own, with notes.txt beside it for a renderer."""

    def __init__(self, label, binaries, directory, line, samples, runs):
        binary, _, way = label.partition("@")
        if binary not in binaries or way not in WAYS:
            raise BenchError(f"no such run {label!r}: binaries {', '.join(binaries)}, ways @{', @'.join(WAYS[1:])}")
        directory.mkdir(parents=True)
        self.dir = directory
        self.exe = directory / binaries[binary].name
        shutil.copy2(binaries[binary], self.exe)
        self.renders = binary != "limit"
        self.samples = samples
        self.output = directory / "sound.wav"
        if self.renders:
            (directory / "notes.txt").write_text(line + "\n", encoding="ascii")
            command = [str(self.exe)]
        else:
            command = [str(self.exe), str(HEADER_BYTES + 2 * samples), str(self.output)]
        self.argv = (["taskset", "-c", "0"] if way == "cpu0" else []) + command
        self.in_place = way == "inplace"
        self.runs = runs
        self.timings = []

    def run(self, sync):
        if not self.in_place:
            unlink(self.output)  # every other run creates its file afresh, as cp does
        elif not self.output.exists():
            timed_run(self.argv, self.dir, sync, self.dir.parent)  # the file the timed runs start from
        self.timings.append(timed_run(self.argv, self.dir, sync, self.dir.parent))
        if self.renders:
            check_wav(self.output, self.samples)
        elif not self.output.is_file() or self.output.stat().st_size != HEADER_BYTES + 2 * self.samples:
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

    def peak_rss(self, label):
        return max(t.maxrss for t in self.rows[label])


def timed_rounds(renders, sync):
    """Rounds interleave the runs; after each round every rendered output
    that exists is compared byte for byte with the reference's latest one."""
    rounds = max(r.runs for r in renders.values())
    for i in range(rounds):
        ran = [label for label, r in renders.items() if i < r.runs]
        for label in ran:
            renders[label].run(sync)
        for label, r in renders.items():
            if label != "reference" and r.renders and r.output.exists():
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


def bench_score(score, args, binaries, workdir):
    tokens = score.tokens(args.seed)
    line = ",".join(tokens)
    samples, tones = model_score(tokens)
    del tokens
    result = Result(score.name, len(line.encode()), HEADER_BYTES + 2 * samples)
    runs = args.runs * score.runs_scale
    reference_runs = min(runs, args.ref_runs_big) if score.cap_reference_runs else runs

    print(f"== {score.name}: {score.description}", flush=True)
    print(f"   score line {result.line_bytes:,} bytes, output {result.wav_bytes:,} bytes "
          f"({samples:,} samples, {tones} distinct tones)", flush=True)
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
            renders[label] = Runner(label, binaries, base / label.replace("@", "-"), line, samples, n)
        del line
        timed_rounds(renders, args.sync)
        result.rows = {label: r.timings for label, r in renders.items()}
        print("   outputs identical (cmp) in every round", flush=True)

        for label, r in renders.items():
            if label != "fast":
                unlink(r.output)
        for baseline in BASELINES:
            result.rows[baseline.name] = time_baseline(baseline, renders["fast"].output, result.wav_bytes, runs,
                                                       base, args.sync)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    return result


# ---------------------------------------------------------------- report


def print_table(results):
    print()
    print(f"{'score':<10} {'binary':<15} {'runs':>4} {'wall s':>9} {'user+sys s':>11} {'max RSS':>12}")
    for res in results:
        for label, timings in res.rows.items():
            print(f"{res.name:<10} {label:<15} {len(timings):>4} {res.wall(label):>9.3f} "
                  f"{res.cpu(label):>11.3f} {res.rss(label) / MIB:>8.1f} MiB")
    print("(medians over the runs shown; @cpu0 rows ran under taskset -c 0, @inplace rows over the file of "
          "the round before, the others onto a fresh file)")


def evaluate(results, cores):
    by = {r.name: r for r in results}
    rows = []  # (target, measured, goal, verdict)
    for score in SCORES:
        if score.name not in by:
            continue
        for target in score.targets + every_score_targets(score.name):
            if not all(name in by for name in target.needs):
                continue
            value = target.measure(by)
            shown = UNITS[target.unit].format(value)
            label = f"{score.name}: {target.what}"
            if target.goal is None:
                rows.append((label, shown, "", ""))
                continue
            op, limit = target.goal
            limit = limit(by) if callable(limit) else limit
            goal = f"{op} {UNITS[target.unit].format(limit)}"
            if cores < target.min_cores:
                rows.append((label, shown, goal, f"N/A (nproc {cores} < {target.min_cores})"))
                continue
            met = value <= limit if op == "<=" else value >= limit
            rows.append((label, shown, goal, "PASS" if met else "FAIL"))

    print()
    print(f"targets (nproc = {cores})")
    width = max(len(t) for t, *_ in rows)
    for target, measured, goal, verdict in rows:
        print(f"  {target:<{width}}  {measured:>12}  {goal:>14}  {verdict}")
    failed = sum(v == "FAIL" for *_, v in rows)
    passed = sum(v == "PASS" for *_, v in rows)
    print(f"{passed} passed, {failed} failed")
    return failed == 0


# ---------------------------------------------------------------- setup


def build(build_dir, jobs):
    print(f"building tonerender, tonerender-reference and tonerender-write-limit (Release) in {build_dir}",
          flush=True)
    subprocess.run(["cmake", "-S", str(REPO), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, stdout=subprocess.DEVNULL)
    cache = (build_dir / "CMakeCache.txt").read_text()
    if "CMAKE_BUILD_TYPE:STRING=Release" not in cache:
        raise BenchError(f"{build_dir} is not a Release build")
    subprocess.run(["cmake", "--build", str(build_dir), "-j", str(jobs), "--target", "tonerender",
                    "tonerender-reference", "tonerender-write-limit"], check=True, stdout=subprocess.DEVNULL)
    return build_dir / "tonerender", build_dir / "tonerender-reference", build_dir / "tonerender-write-limit"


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
    if not only:
        return list(SCORES)
    chosen = set()
    for item in only.split(","):
        item = item.strip()
        for name in ALIASES.get(item, [item]):
            if name not in SCORE_NAMES:
                raise SystemExit(f"unknown score {item!r}; choose from {', '.join(SCORE_NAMES + list(ALIASES))}")
            chosen.add(name)
    return [s for s in SCORES if s.name in chosen]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--only", help="comma-separated scores: " + ", ".join(SCORE_NAMES) + " (tokens = both token scores)")
    ap.add_argument("--runs", type=int, default=5, help="runs per binary and score (default 5)")
    ap.add_argument("--ref-runs-big", type=int, default=3,
                    help="reference runs for hour and song, at most --runs (default 3)")
    ap.add_argument("--build-dir", type=Path, default=REPO / "build", help="build directory (default build/)")
    ap.add_argument("--jobs", type=int, default=4, help="parallel build jobs (default 4)")
    ap.add_argument("--fast", type=Path, help="tonerender binary to use instead of building")
    ap.add_argument("--reference", type=Path, help="tonerender-reference binary to use instead of building")
    ap.add_argument("--limit", type=Path, help="tonerender-write-limit binary to use instead of building")
    ap.add_argument("--workdir", type=Path, help="scratch directory (default BUILD_DIR/bench-work)")
    ap.add_argument("--seed", type=int, default=2024, help="seed of the song score (default 2024)")
    ap.add_argument("--sync", action="store_true", help="flush dirty pages before every timed command")
    args = ap.parse_args()
    if args.runs < 1 or args.ref_runs_big < 1:
        raise SystemExit("--runs and --ref-runs-big must be at least 1")
    scores = select(args.only)

    try:
        given = [args.fast, args.reference, args.limit]
        if any(b is None for b in given) and any(b is not None for b in given):
            raise BenchError("give all of --fast, --reference and --limit, or none")
        if args.fast is None:
            fast, reference, limit = build(args.build_dir.resolve(), args.jobs)
            origin = "built here, Release"
        else:
            fast, reference, limit = (b.resolve() for b in given)
            origin = "as given"
        for b in (fast, reference, limit):
            if not os.access(b, os.X_OK):
                raise BenchError(f"{b} is not an executable")
        workdir = (args.workdir or args.build_dir / "bench-work").resolve()
        workdir.mkdir(parents=True, exist_ok=True)
        if not os.access(GNU_TIME, os.X_OK):
            raise BenchError(f"{GNU_TIME} (GNU time) is needed for the peak RSS")
        if shutil.which("taskset") is None and any(label.endswith("@cpu0") for s in scores for label in s.runs):
            raise BenchError("taskset is needed for the one-core figures")

        cores = len(os.sched_getaffinity(0))
        fs = file_system(workdir)
        print(f"nproc: {cores}   cpu: {cpu_model()}   kernel: {platform.release()}")
        print(f"fast:      {fast} ({origin})")
        print(f"reference: {reference} ({origin})")
        print(f"limit:     {limit} ({origin})")
        print(f"workdir:   {workdir} ({fs})" + ("" if fs == "ext4" else "  WARNING: not ext4"))
        print(f"sync before runs: {'yes' if args.sync else 'no'}")
        print(flush=True)

        results = []
        try:
            for score in scores:
                results.append(bench_score(score, args, {"fast": fast, "reference": reference, "limit": limit},
                                           workdir))
        finally:
            if args.workdir is None:
                shutil.rmtree(workdir, ignore_errors=True)
    except (BenchError, subprocess.CalledProcessError) as e:
        print(f"\nBENCHMARK FAILED: {e}", file=sys.stderr, flush=True)
        return 1

    print_table(results)
    return 0 if evaluate(results, cores) else 2


if __name__ == "__main__":
    sys.exit(main())
