#!/usr/bin/env python3
"""Benchmark tonerender against tonerender-reference, side by side in one run.

Run by hand; it is not a test and CI never runs it.  For every selected score
it renders the score with both binaries, checks that the two sound.wav files
are byte-identical (and have the size and header fields the score calls for),
times a plain `cp --reflink=never` of the produced file as the floor for any
renderer, and prints medians of wall time, user+sys CPU time and peak resident
memory, followed by the speed and memory targets with PASS/FAIL.

    bench/run_bench.py                       # build both binaries, run everything
    bench/run_bench.py --only hour,one --runs 3
    bench/run_bench.py --fast PATH --reference PATH --workdir DIR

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
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent

SAMPLE_RATE = 44100
HEADER_BYTES = 44

NOTE_NAMES = ["C", "Cs", "D", "Ds", "E", "F", "Fs", "G", "Gs", "A", "As", "B"]
NOTES = [name + str(octave) for octave in range(5) for name in NOTE_NAMES] + ["C5", "P"]
assert len(NOTES) == 62

TEMPOS = {"T1": 4.0, "T2": 2.0, "T3": 1.0}
LENGTH_KEYS = ["L1", "L2", "L4", "L8", "L16"]
TEMPO_LIST = "T1,T2,T3"
LENGTH_LIST = "L1,L2,L4,L8,L16"

ALL_SCORES = ["hour", "song", "gamut", "tokens10m", "tokens1m", "one"]
ALIASES = {"tokens": ["tokens10m", "tokens1m"], "all": ALL_SCORES}
BIG_SCORES = {"hour", "song"}


class BenchError(Exception):
    """A run failed or an output is wrong: the benchmark stops."""


# ---------------------------------------------------------------- scores


def lengths_for(whole):
    return {key: whole / div for key, div in zip(LENGTH_KEYS, (1, 2, 4, 8, 16))}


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
    current = 4.0
    lengths = lengths_for(current)
    samples = 0
    tones = set()
    per_duration = {}
    for token in tokens:
        if token and token in TEMPO_LIST:
            current = TEMPOS.get(token, 0.0)
            lengths = lengths_for(current)
        if token and token in LENGTH_LIST:
            current = lengths.get(token, 0.0)
        if token in note_set:
            n = per_duration.get(current)
            if n is None:
                n = per_duration[current] = samples_for(current)
            samples += n
            tones.add((token, current))
    return samples, len(tones)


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
            tokens.append(rng.choice(LENGTH_KEYS))
        tokens.append(rng.choice(NOTES))
    return tokens


def score_gamut(_seed):
    # Every note once at every duration the tables produce:
    # 4, 2, 1, 0.5, 0.25, 0.125, 0.0625 and 0 seconds.
    tokens = []
    for prefix in (["T1"], ["T2"], ["T3"], ["L2"], ["L4"], ["L8"], ["L16"], ["4"]):
        tokens += prefix
        tokens += NOTES
    return tokens


def score_tokens(count):
    def make(_seed):
        # "4" sets the length to zero: every note token then renders one sample.
        full, rest = divmod(count, len(NOTES))
        return ["4"] + NOTES * full + NOTES[:rest]

    return make


def score_one(_seed):
    return ["A2"]


SCORES = {
    "hour": (score_hour, "T1 + 900 whole notes walking the note table"),
    "song": (score_song, "T2 + 20,000 random notes, random length before ~1 in 5"),
    "gamut": (score_gamut, "62 notes x 8 durations (4 s .. 0.0625 s and 0), each once"),
    "tokens10m": (score_tokens(10_000_000), "\"4\" + 10,000,000 note tokens (1 sample each)"),
    "tokens1m": (score_tokens(1_000_000), "\"4\" + 1,000,000 note tokens (1 sample each)"),
    "one": (score_one, "the single token A2"),
}


# ---------------------------------------------------------------- running


class Timing:
    def __init__(self, wall, cpu, maxrss):
        self.wall = wall
        self.cpu = cpu
        self.maxrss = maxrss  # bytes


GNU_TIME = "/usr/bin/time"


def timed_run(argv, cwd, sync, log_dir):
    """Run argv in cwd under GNU time; return its wall time, CPU time and peak RSS.

    Wall time is taken around the child here, user+sys CPU time from os.wait4's
    rusage (which takes in the command that GNU time waits for). The peak RSS
    comes from GNU time: a child started from this process reports this
    process's own high-water mark as its ru_maxrss, while a child of the small
    time process starts afresh.
    """
    out_path = log_dir / "stdout.txt"
    err_path = log_dir / "stderr.txt"
    rss_path = log_dir / "maxrss.txt"
    if sync:
        os.sync()
    command = [GNU_TIME, "-f", "%M", "-o", str(rss_path), *argv]
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        start = time.perf_counter()
        proc = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    stdout = out_path.read_bytes()
    stderr = err_path.read_bytes()
    rss_text = rss_path.read_text().strip() if rss_path.exists() else ""
    for path in (out_path, err_path, rss_path):
        unlink(path)
    if proc.returncode != 0:
        raise BenchError(
            f"{' '.join(map(str, argv))} (in {cwd}) exited with {proc.returncode}: "
            f"{stderr.decode(errors='replace').strip()}"
        )
    if argv[0] != "cp" and (stdout or stderr):
        raise BenchError(f"{argv[-1]} printed something on a successful run: {(stdout + stderr)[:200]!r}")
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
        head = f.read(HEADER_BYTES)
    riff, riff_size, wave, fmt, fmt_size, tag, channels, rate, byte_rate, align, bits, data, data_size = (
        struct.unpack("<4sI4s4sIHHIIHH4sI", head)
    )
    expected = (b"RIFF", size - 8, b"WAVE", b"fmt ", 16, 1, 1, SAMPLE_RATE, 2 * SAMPLE_RATE, 2, 16, b"data",
                size - HEADER_BYTES)
    got = (riff, riff_size, wave, fmt, fmt_size, tag, channels, rate, byte_rate, align, bits, data, data_size)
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


class Render:
    """One binary copied into its own directory, with notes.txt beside it."""

    def __init__(self, label, binary, directory, pin):
        self.label = label
        self.dir = directory
        self.dir.mkdir(parents=True)
        self.exe = directory / binary.name
        shutil.copy2(binary, self.exe)
        self.output = directory / "sound.wav"
        self.pin = pin
        self.timings = []

    def argv(self):
        if not self.pin:
            return [str(self.exe)]
        return ["taskset", "-c", "0", str(self.exe)]

    def run(self, samples, sync):
        unlink(self.output)  # every run creates its file afresh, as cp does
        self.timings.append(timed_run(self.argv(), self.dir, sync, self.dir.parent))
        check_wav(self.output, samples)


def median(values):
    return statistics.median(values) if values else float("nan")


class Result:
    def __init__(self, name):
        self.name = name
        self.rows = {}  # label -> list of Timing
        self.runs = {}
        self.line_bytes = 0
        self.wav_bytes = 0
        self.tones = 0

    def wall(self, label):
        return median([t.wall for t in self.rows[label]])

    def cpu(self, label):
        return median([t.cpu for t in self.rows[label]])

    def rss(self, label):
        return median([t.maxrss for t in self.rows[label]])

    def peak_rss(self, label):
        return max(t.maxrss for t in self.rows[label])


def bench_score(name, args, fast, reference, workdir):
    make, description = SCORES[name]
    tokens = make(args.seed)
    line = ",".join(tokens)
    samples, tones = model_score(tokens)
    del tokens
    result = Result(name)
    result.line_bytes = len(line.encode())
    result.wav_bytes = HEADER_BYTES + 2 * samples
    result.tones = tones

    fast_runs = args.runs
    ref_runs = args.runs
    if name in BIG_SCORES:
        ref_runs = min(args.runs, args.ref_runs_big)
    if name == "one":
        fast_runs = ref_runs = args.runs * 3  # a few ms each: more runs against the noise

    print(f"== {name}: {description}", flush=True)
    print(f"   score line {result.line_bytes:,} bytes, output {result.wav_bytes:,} bytes "
          f"({samples:,} samples, {tones} distinct tones)", flush=True)

    base = workdir / name
    if base.exists():
        shutil.rmtree(base)
    base.mkdir(parents=True)
    try:
        renders = {
            "fast": Render("fast", fast, base / "fast", pin=False),
            "reference": Render("reference", reference, base / "reference", pin=False),
        }
        for r in renders.values():
            (r.dir / "notes.txt").write_text(line + "\n", encoding="ascii")
        del line
        plan = [("reference", ref_runs), ("fast", fast_runs)]
        if name == "gamut":
            for label, src in (("fast@cpu0", fast), ("reference@cpu0", reference)):
                renders[label] = Render(label, src, base / label.replace("@", "-"), pin=True)
                shutil.copy2(renders["fast"].dir / "notes.txt", renders[label].dir / "notes.txt")
            plan += [("reference@cpu0", args.runs), ("fast@cpu0", args.runs)]

        # Rounds interleave the binaries; after each round every output that
        # exists is compared byte for byte with the reference's latest one.
        rounds = max(n for _, n in plan)
        for i in range(rounds):
            for label, n in plan:
                if i < n:
                    renders[label].run(samples, args.sync)
            ref_out = renders["reference"].output
            for label, r in renders.items():
                if label != "reference" and r.output.exists():
                    compare(ref_out, r.output)
            print(f"   round {i + 1}/{rounds}: " + ", ".join(
                f"{label} {renders[label].timings[-1].wall:.3f}s" for label, n in plan if i < n), flush=True)
        for label, n in plan:
            result.rows[label] = renders[label].timings
            result.runs[label] = n

        # The floor: copying the produced file to a new file on the same file system.
        source = renders["fast"].output
        for label, r in renders.items():
            if label != "fast":
                unlink(r.output)
        copy_dir = base / "cp"
        copy_dir.mkdir()
        target = copy_dir / "copy.wav"
        copies = []
        for _ in range(args.runs if name != "one" else args.runs * 3):
            unlink(target)
            copies.append(timed_run(["cp", "--reflink=never", str(source), str(target)], copy_dir, args.sync, base))
            if target.stat().st_size != result.wav_bytes:
                raise BenchError(f"cp produced {target.stat().st_size} bytes")
            unlink(target)
        result.rows["cp"] = copies
        result.runs["cp"] = len(copies)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print(f"   outputs identical (cmp) in every round", flush=True)
    return result


# ---------------------------------------------------------------- report


def fmt_bytes(n):
    return f"{n / 2**20:.1f} MiB"


def print_table(results):
    print()
    print(f"{'score':<10} {'binary':<15} {'runs':>4} {'wall s':>9} {'user+sys s':>11} {'max RSS':>12}")
    for res in results:
        for label in res.rows:
            print(f"{res.name:<10} {label:<15} {res.runs[label]:>4} {res.wall(label):>9.3f} "
                  f"{res.cpu(label):>11.3f} {fmt_bytes(res.rss(label)):>12}")
    print("(medians over the runs shown; @cpu0 rows ran under taskset -c 0)")


def evaluate(results, cores):
    by = {r.name: r for r in results}
    rows = []  # (target, measured, goal, verdict)

    def add(target, measured, goal, ok):
        rows.append((target, measured, goal, "PASS" if ok else "FAIL"))

    for name in ("hour", "song"):
        if name in by:
            r = by[name]
            ratio = r.wall("fast") / r.wall("cp")
            add(f"{name}: fast wall / cp wall", f"{ratio:.2f}x", "<= 1.5x", ratio <= 1.5)
            rows.append((f"{name}: reference wall / cp wall (info)", f"{r.wall('reference') / r.wall('cp'):.2f}x",
                         "", ""))
    if "gamut" in by:
        r = by["gamut"]
        ratio = r.wall("reference") / r.wall("fast")
        if cores >= 4:
            add("gamut: reference wall / fast wall", f"{ratio:.2f}x", ">= 10x", ratio >= 10)
        else:
            rows.append(("gamut: reference wall / fast wall", f"{ratio:.2f}x", ">= 10x", f"N/A (nproc {cores} < 4)"))
        ratio = r.cpu("reference@cpu0") / r.cpu("fast@cpu0")
        add("gamut: reference / fast CPU, one core", f"{ratio:.2f}x", ">= 4x", ratio >= 4)
    if "tokens10m" in by and "tokens1m" in by:
        ratio = by["tokens10m"].wall("fast") / by["tokens1m"].wall("fast")
        add("tokens: 10M wall / 1M wall", f"{ratio:.2f}x", "<= 11x", ratio <= 11)
    for name, count in (("tokens10m", 10_000_000), ("tokens1m", 1_000_000)):
        if name in by:
            rate = count / by[name].wall("fast")
            add(f"{name}: tokens per second", f"{rate / 1e6:.2f} M/s", ">= 5 M/s", rate >= 5e6)
    if "one" in by:
        r = by["one"]
        fast, ref = r.wall("fast"), r.wall("reference")
        add("one: fast wall vs reference wall", f"{fast * 1e3:.2f} vs {ref * 1e3:.2f} ms", "fast <= ref",
            fast <= ref)
    for r in results:
        limit = 64 * 2**20 + 3 * r.line_bytes
        peak = max(r.peak_rss(label) for label in r.rows if label.startswith("fast"))
        add(f"{r.name}: fast peak RSS", fmt_bytes(peak), f"<= {fmt_bytes(limit)}", peak <= limit)

    print()
    print(f"targets (nproc = {cores})")
    width = max(len(t) for t, *_ in rows)
    for target, measured, goal, verdict in rows:
        print(f"  {target:<{width}}  {measured:>22}  {goal:>14}  {verdict}")
    failed = [t for t, _, _, v in rows if v == "FAIL"]
    passed = [t for t, _, _, v in rows if v == "PASS"]
    print(f"{len(passed)} passed, {len(failed)} failed")
    return not failed


# ---------------------------------------------------------------- setup


def build(build_dir, jobs):
    print(f"building tonerender and tonerender-reference (Release) in {build_dir}", flush=True)
    subprocess.run(["cmake", "-S", str(REPO), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, stdout=subprocess.DEVNULL)
    cache = (build_dir / "CMakeCache.txt").read_text()
    if "CMAKE_BUILD_TYPE:STRING=Release" not in cache:
        raise BenchError(f"{build_dir} is not a Release build")
    subprocess.run(["cmake", "--build", str(build_dir), "-j", str(jobs), "--target", "tonerender",
                    "tonerender-reference"], check=True, stdout=subprocess.DEVNULL)
    return build_dir / "tonerender", build_dir / "tonerender-reference"


def file_system(path):
    try:
        out = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", str(path)], capture_output=True, text=True)
        if out.returncode == 0 and out.stdout.strip():
            return out.stdout.strip()
    except FileNotFoundError:
        pass
    return "unknown"


def select(only):
    if not only:
        return list(ALL_SCORES)
    chosen = []
    for item in only.split(","):
        item = item.strip()
        names = ALIASES.get(item, [item])
        for n in names:
            if n not in SCORES:
                raise SystemExit(f"unknown score {item!r}; choose from {', '.join(ALL_SCORES + list(ALIASES))}")
            if n not in chosen:
                chosen.append(n)
    return [n for n in ALL_SCORES if n in chosen]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--only", help="comma-separated scores: " + ", ".join(ALL_SCORES) + " (tokens = both token scores)")
    ap.add_argument("--runs", type=int, default=5, help="runs per binary and score (default 5)")
    ap.add_argument("--ref-runs-big", type=int, default=3,
                    help="reference runs for hour and song, at most --runs (default 3)")
    ap.add_argument("--build-dir", type=Path, default=REPO / "build", help="build directory (default build/)")
    ap.add_argument("--jobs", type=int, default=4, help="parallel build jobs (default 4)")
    ap.add_argument("--fast", type=Path, help="tonerender binary to use instead of building")
    ap.add_argument("--reference", type=Path, help="tonerender-reference binary to use instead of building")
    ap.add_argument("--workdir", type=Path, help="scratch directory (default BUILD_DIR/bench-work)")
    ap.add_argument("--seed", type=int, default=2024, help="seed of the song score (default 2024)")
    ap.add_argument("--sync", action="store_true", help="flush dirty pages before every timed command")
    args = ap.parse_args()
    if args.runs < 1 or args.ref_runs_big < 1:
        raise SystemExit("--runs and --ref-runs-big must be at least 1")
    names = select(args.only)

    try:
        if (args.fast is None) != (args.reference is None):
            raise BenchError("give both --fast and --reference, or neither")
        if args.fast is None:
            fast, reference = build(args.build_dir.resolve(), args.jobs)
            origin = "built here, Release"
        else:
            fast, reference = args.fast.resolve(), args.reference.resolve()
            origin = "as given"
        for b in (fast, reference):
            if not os.access(b, os.X_OK):
                raise BenchError(f"{b} is not an executable")
        workdir = (args.workdir or args.build_dir / "bench-work").resolve()
        workdir.mkdir(parents=True, exist_ok=True)
        if not os.access(GNU_TIME, os.X_OK):
            raise BenchError(f"{GNU_TIME} (GNU time) is needed for the peak RSS")
        if shutil.which("taskset") is None and "gamut" in names:
            raise BenchError("taskset is needed for the one-core figure of gamut")

        cores = len(os.sched_getaffinity(0))
        fs = file_system(workdir)
        print(f"nproc: {cores}   cpu: {cpu_model()}   kernel: {platform.release()}")
        print(f"fast:      {fast} ({origin})")
        print(f"reference: {reference} ({origin})")
        print(f"workdir:   {workdir} ({fs})" + ("" if fs == "ext4" else "  WARNING: not ext4"))
        print(f"runs: {args.runs} per binary; reference on hour/song: {min(args.runs, args.ref_runs_big)}; "
              f"one and its cp: {args.runs * 3}; sync before runs: {'yes' if args.sync else 'no'}")
        print(flush=True)

        results = []
        try:
            for name in names:
                results.append(bench_score(name, args, fast, reference, workdir))
        finally:
            if args.workdir is None:
                shutil.rmtree(workdir, ignore_errors=True)
    except BenchError as e:
        print(f"\nBENCHMARK FAILED: {e}", file=sys.stderr, flush=True)
        return 1
    except subprocess.CalledProcessError as e:
        print(f"\nBENCHMARK FAILED: {e}", file=sys.stderr, flush=True)
        return 1

    print_table(results)
    return 0 if evaluate(results, cores) else 2


def cpu_model():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


if __name__ == "__main__":
    sys.exit(main())
