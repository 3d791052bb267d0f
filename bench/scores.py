"""The benchmark's records: the scores it renders, what each round times, and
the targets on the results. Data only; bench/run_bench.py runs them.

A score is one record (Score) with its tokens, the runs a round times and its
targets. A run is named BINARY or BINARY@WAY: the binaries are fast (tonerender),
reference (tonerender-reference), floor (tonerender-write-floor: the output's
bytes written from a 1 MiB buffer, the room of a fresh file reserved as
tonerender reserves it: the write floor), limit (tonerender-write-limit: the
same from an 8 MiB buffer it fills first, reserving only @reserve; kept for
information), empty (tonerender-empty: a program that does nothing, linked as
tonerender is, the floor of start-up), empty-static (the same linked fully
static), chain (tonerender-chain-floor: start-up
and one chain of as many steps as the score has samples, the floor of a score
of one note) and rerender (tonerender-rerender-floor, for a score that walks
the note table: every take rendered again by helpers just ahead of one writer,
no copy of the distinct tones kept; the program's bytes, compared as a
renderer's, and in place only).

The ways: @core runs pinned to one processor (taskset -c, run_bench.py
--core, default 0), @2cores to two (that one and the next), @inplace over the
file that the same run left the round before, @pipe writes the WAV to
standard output, a pipe that `cat > /dev/null` reads (`-o -`; the limit
binary with PATH -), @explain runs `--explain` of the score into /dev/null,
@lsp an editing session with `--lsp` (bench/lsp_session.py: the score
opened, then changes made one at a time, each timed to its diagnostics'
arrival), @reserve (the limit binary only) onto a fresh file whose room it
reserves first, as tonerender does for a file it creates, and a plain run
onto a fresh file, removed before each run. The write floor's own ways, for
a score that names its distinct tones (Score.tone_runs): @tones in place and
@tones-fresh onto a fresh file, its bytes from one copy of each distinct
tone in memory committed first as the tone cache commits its own (the
kernel zeroes it); @mapped and @mapped-fresh the same runs in the pages of a
file that the page cache holds, which nobody zeroes: the copy alone. The chain floor's: @distinct as many steps as the
score's distinct tones have samples; @file the score's samples stepped and
written as they come into a fresh file of the output's size; @tune the
score read, each distinct tone a chain of its own, the chains stepped side
by side into memory committed for their samples, and the output's bytes
written from that memory onto a fresh file.

A target (Target) is measured on its own score's result, handed to it, and on
the results of the scores it `needs`, handed after it in that order.
"""

import random
from dataclasses import dataclass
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


# ---------------------------------------------------------------- the model


def samples_for(duration):
    # N = duration * 44100 is exact for every duration the tables produce;
    # the last index is N rounded half to even, and a note has one more sample.
    return round(duration * SAMPLE_RATE) + 1


def model_score(tokens):
    """Walk the tokens as the program does; return (samples, distinct tones,
    the distinct tones' samples, each distinct tone's samples).

    Independent of the program's code: used to check the size of the output
    and to report how many distinct (note, duration) tones a score asks for,
    and how many samples they hold between them (the least a renderer
    computes).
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
    lengths = sorted((samples_for(duration) for _, duration in tones), reverse=True)
    return samples, len(tones), sum(lengths), lengths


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


def score_fields(count):
    def make(seed):
        # T3 and L16, then notes with a slip in about one field of ten (each
        # a warning) and a stray "L" in one of fifty, which makes the notes
        # after it silent (an information each) up to the next L16.
        rng = random.Random(seed)
        tokens = ["T3", "L16"]
        for _ in range(count - 2):
            r = rng.random()
            if r < 0.1:
                tokens.append(rng.choice(["e2", " C3", "C#2", "L3", "Db2"]))
            elif r < 0.12:
                tokens.append("L")
            elif r < 0.14:
                tokens.append("L16")
            else:
                tokens.append(rng.choice(NOTES))
        return tokens

    return make


def score_one(_seed):
    return ["A2"]


def score_example(name):
    def read(_seed):
        return (REPO / "examples" / name / "notes.txt").read_text(encoding="ascii").strip().split(",")

    return read


# ---------------------------------------------------------------- records


@dataclass(frozen=True)
class Target:
    """One goal on the results. `measure` takes the score's own result, then
    the result of each score in `needs`; `goal` is ("<=" or ">=", limit), the
    limit a number or a function of the same results; no goal: the figure is
    information only."""

    what: str
    measure: Callable
    unit: str  # a key of UNITS
    goal: Optional[tuple] = None
    needs: tuple = ()  # other scores the measure reads, run along whenever this score is
    min_cores: int = 1  # with fewer processors the target is N/A


UNITS = {"x": "{:.2f}x", "M/s": "{:.2f} M/s", "MiB": "{:.1f} MiB", "ms": "{:.1f} ms"}


@dataclass(frozen=True)
class Score:
    name: str
    description: str
    tokens: Callable  # seed -> list of tokens
    targets: tuple = ()
    runs: tuple = ("reference", "fast")  # what a round times, in order (see the top of the file)
    runs_scale: int = 1  # runs of every binary and baseline: --runs times this
    cap_reference_runs: bool = False  # reference runs at most --ref-runs-big: it is slow here
    formats: tuple = ()  # FormatRun records: the fast binary's encoded output beside a converter's
    # ((run samples, count), ...): for the @tones and @mapped runs of the write floor, the score's
    # distinct tones in the order of their first takes, each once in memory of its own as the tone
    # cache holds them, which the score takes in turn (again from the first after the last).
    tone_runs: tuple = ()
    # The threads that commit that memory: the calling one and as many more as the machine has
    # processors beside it (as the tone cache's helpers share its commit), or the calling one alone.
    commit_on_every_core: bool = False
    # Runs that a round times back to back, in an order rotated by one every round (see
    # run_bench.py's --round-order): a program and the floors it is held to, so that each of them
    # comes first, straight after the run before the group, in as many rounds as the others.
    groups: tuple = ()
    # (takes, seconds): the score is that many notes of that length walking the note table from its
    # first, which the rerender binary renders again, take by take, ahead of its writes.
    table_walk: tuple = ()


@dataclass(frozen=True)
class Walls:
    """A sum of median walls, each run's times its weight: `terms` are
    (label, weight) pairs, `name` what the report calls the sum."""

    name: str
    terms: tuple

    def __call__(self, result):
        return sum(weight * result.wall(label) for label, weight in self.terms)


def wall_of(run, result):
    """The median wall of a run named by its label, or a sum of walls (Walls)."""
    return run(result) if isinstance(run, Walls) else result.wall(run)


@dataclass(frozen=True)
class WallRatio:
    """The median wall of run `top` over that of run `bottom` (either may be
    a Walls sum); the report prints both walls beside the ratio."""

    top: object
    bottom: object

    def walls(self, result, *_needs):
        return wall_of(self.top, result), wall_of(self.bottom, result)

    def __call__(self, result, *_needs):
        top, bottom = self.walls(result)
        return top / bottom


# The floor of a short tune as a sum: the empty program's start, then the
# chain floor's steps for every distinct sample of the score (chain@distinct)
# and the write floor's writes onto a fresh file, each less its own start
# (the empty program's wall). No renderer starts sooner, computes its tones
# with a shorter step, or writes its bytes faster; the sum leaves out that a
# renderer may write while it computes, and what chain@tune counts beside it
# (reading the score, committing and filling the memory of the distinct
# samples, writing from that memory, and that memory's share of the exit).
SHORT_TUNE_FLOOR = Walls("start + steps + writes", (("chain@distinct", 1), ("floor", 1), ("empty", -1)))


def ratio(top, bottom, stat="wall"):
    """The median `stat` of run `top` over that of run `bottom`."""
    if stat == "wall":
        return WallRatio(top, bottom)
    return lambda result: getattr(result, stat)(top) / getattr(result, stat)(bottom)


def over_write_floor(top):
    """The median wall of run `top` over the write floor's onto a fresh file:
    no renderer writes the output faster."""
    return WallRatio(top, "floor")


def tokens_per_second(count, label="fast"):
    return lambda result: count / result.wall(label) / 1e6


# The speed targets hold on a machine of this many processors or more, unless
# a target says otherwise.
MANY_CORES = 8


def near_write_limit(in_place, fresh):
    return (
        Target("in place: fast wall / limit wall", ratio("fast@inplace", "limit@inplace"), "x", ("<=", in_place),
               min_cores=MANY_CORES),
        Target("fresh file: fast wall / limit wall", ratio("fast", "limit"), "x", ("<=", fresh),
               min_cores=MANY_CORES),
        Target("fast wall / cp wall (info)", ratio("fast", "cp"), "x"),
        Target("reference wall / cp wall (info)", ratio("reference", "cp"), "x"),
    )


AT_THE_WRITE_LIMIT = ("reference", "fast", "fast@inplace", "limit", "limit@inplace")


def distinct_tone_floors(name, way, tone_way):
    """For a score whose tones are all distinct, one way of writing (`way`
    of the fast and floor runs, `tone_way` of the @mapped and @tones ones):
    the write floor from its distinct tones in pages nobody zeroes (the copy
    alone), then from fresh memory committed as the tone cache commits its
    own, on every core (what a renderer that keeps each tone once pays in
    all), and the program against the latter."""
    floor = "floor" + way
    return (
        Target(f"{name}: write floor from the distinct tones / write floor (info)",
               ratio(f"floor@mapped{tone_way}", floor), "x"),
        Target(f"{name}: the same, their memory committed / write floor (info)",
               ratio(f"floor@tones{tone_way}", floor), "x"),
        Target(f"{name}: fast wall / write floor from the distinct tones, committed (info)",
               ratio("fast" + way, f"floor@tones{tone_way}"), "x"),
    )

# The stream against the same bytes written from memory into the same kind of
# pipe: the header's sizes from the plan cost nothing, and the render keeps up
# with a reader.
PIPE_TARGET = Target("-o - into a pipe: fast wall / limit wall", ratio("fast@pipe", "limit@pipe"), "x",
                     ("<=", 1.3), min_cores=MANY_CORES)

# A renderer starts as a program and writes the output's bytes onto a fresh
# file: neither the empty program nor the write floor can be beaten, so
# reference over either is the most that reference over fast can reach in the
# same run.
WRITE_FLOOR_RUNS = ("floor",)
AT_MOST_A_RENDERER = (
    Target("reference wall / write floor wall (info)", over_write_floor("reference"), "x"),
    Target("reference wall / empty program wall (info)", ratio("reference", "empty"), "x"),
)

@dataclass(frozen=True)
class FormatRun:
    """The fast binary rendering the score straight into `extension`, timed in
    rounds with `baseline`, a converter of the fast binary's WAV file of the
    same score into the same format: rows "fast@EXT" and the baseline's name."""

    extension: str
    baseline: str
    command: Callable  # (source wav, out path) -> argv
    goal: float  # fast@EXT wall / baseline wall at most this


# FLAC at the level both default to (5); the lossy formats at each tool's
# default settings. sox writes MP3 through libsox-fmt-mp3 but no Opus:
# opusenc (opus-tools), the reference encoder's converter, stands in for it.
FORMAT_RUNS = (
    FormatRun("flac", "flac -5", lambda src, out: ["flac", "-5", "-s", "-f", "-o", str(out), str(src)], 1.0),
    FormatRun("ogg", "sox ogg", lambda src, out: ["sox", str(src), str(out)], 1.2),
    FormatRun("opus", "opusenc", lambda src, out: ["opusenc", "--quiet", str(src), str(out)], 1.2),
    FormatRun("mp3", "sox mp3", lambda src, out: ["sox", str(src), str(out)], 1.2),
)


def format_targets(runs):
    return tuple(Target(f"-o x.{run.extension}: fast wall / {run.baseline} wall",
                        ratio(f"fast@{run.extension}", run.baseline), "x", ("<=", run.goal)) for run in runs)


SCORES = [
    Score("hour", "T1 + 900 whole notes walking the note table", score_hour,
          targets=near_write_limit(1.15, 1.05) + (
              PIPE_TARGET,
              Target("in place: fast wall / write floor wall", ratio("fast@inplace", "floor@inplace"), "x",
                     ("<=", 1.3), min_cores=MANY_CORES),
              # The floor of a copy from every distinct tone's own memory, against the 1 MiB floor: how
              # much of the ratio above the copy's source alone accounts for.
              Target("in place: write floor from the distinct tones / write floor (info)",
                     ratio("floor@tones", "floor@inplace"), "x"),
              Target("in place: fast wall / write floor from the distinct tones (info)",
                     ratio("fast@inplace", "floor@tones"), "x"),
              # Every take rendered again by helpers just ahead of the write, in place of the copy from the
              # distinct tones: the other way round that copy, measured slower (bench/NOTES.md).
              Target("in place: re-rendered takes / write floor (info)", ratio("rerender@inplace", "floor@inplace"),
                     "x"),
              Target("fresh file: fast wall / write floor wall (info)", ratio("fast", "floor"), "x")),
          runs=AT_THE_WRITE_LIMIT + ("fast@pipe", "limit@pipe", "floor", "floor@inplace", "floor@tones",
                                     "rerender@inplace"),
          cap_reference_runs=True, tone_runs=((samples_for(4.0), len(NOTES)),), table_walk=(900, 4)),
    Score("formats", "the hour's score, encoded", score_hour, targets=format_targets(FORMAT_RUNS),
          cap_reference_runs=True, formats=FORMAT_RUNS),
    Score("song", "T2 + 20,000 random notes, random length before ~1 in 5", score_song,
          targets=near_write_limit(1.15, 1.05), runs=AT_THE_WRITE_LIMIT, cap_reference_runs=True),
    Score("gamut", "62 notes x 8 durations (4 s .. 0.0625 s and 0), each once", score_gamut,
          # The floors from fresh memory (@tones) last: a run right after one of them met pages of memory
          # in another state than after any other run (bench/NOTES.md), and the next round's first run
          # is the reference's, at 50-70 times their length.
          runs=("reference", "fast", "floor", "floor@mapped-fresh", "fast@inplace", "floor@inplace", "floor@mapped",
                "reference@2cores", "fast@2cores", "floor@2cores", "reference@core", "fast@core", "limit",
                "limit@core", "floor@tones-fresh", "floor@tones"),
          # The two-core runs are not rotated: their target is the program against the reference, and
          # the program runs right after it in every round, as in every run before this order.
          groups=(("fast", "floor", "floor@mapped-fresh"), ("fast@inplace", "floor@inplace", "floor@mapped"),
                  ("floor@tones-fresh", "floor@tones")),
          # Every tone distinct, in the file's order: the 62 notes at each duration, the last one sample.
          tone_runs=tuple((samples_for(seconds), len(NOTES)) for seconds in (4, 2, 1, 0.5, 0.25, 0.125, 0.0625, 0)),
          commit_on_every_core=True,
          targets=(
              Target("fresh file: fast wall / write floor wall", ratio("fast", "floor"), "x", ("<=", 1.3),
                     min_cores=MANY_CORES),
              Target("in place: fast wall / write floor wall", ratio("fast@inplace", "floor@inplace"), "x",
                     ("<=", 1.3), min_cores=MANY_CORES),
              # Every byte of the file is a sample rendered once: a renderer that keeps its tones copies
              # 43 MB of them, out of cache, into the file (distinct_tone_floors).
              *distinct_tone_floors("fresh file", "", "-fresh"),
              *distinct_tone_floors("in place", "@inplace", ""),
              Target("reference wall / fast wall, two cores", ratio("reference@2cores", "fast@2cores"), "x",
                     (">=", 25), min_cores=2),
              Target("fast wall / write floor wall, two cores (info)", ratio("fast@2cores", "floor@2cores"), "x"),
              Target("reference wall / fast wall, one core", ratio("reference@core", "fast@core"), "x", (">=", 15)),
              Target("reference wall / fast wall, all cores", ratio("reference", "fast"), "x", (">=", 40),
                     min_cores=MANY_CORES),
              Target("fast wall / write limit wall (info)", ratio("fast", "limit"), "x"),
              Target("reference / fast CPU, one core (info)", ratio("reference@core", "fast@core", "cpu"), "x"),
              # No renderer writes faster than the write floor (on one core the
              # plain write limit): these are the most the ratios to the
              # reference above can reach in the same run.
              Target("reference wall / limit wall, one core (info)", ratio("reference@core", "limit@core"), "x"),
              Target("reference wall / write floor wall (info)", over_write_floor("reference"), "x"),
          )),
    Score("tokens10m", "\"4\" + 10,000,000 note tokens (1 sample each)", score_tokens(10_000_000),
          runs=("reference", "fast", "fast@explain", "limit", "empty"),
          targets=(
              # Every field: the "4" and the notes.
              Target("--explain fields per second", tokens_per_second(10_000_001, "fast@explain"), "M/s",
                     (">=", 5)),
              # The score is walked as it is read, its plan 2 bytes a note:
              # the time and the memory grow with the score and nothing more.
              Target("tokens per second", tokens_per_second(10_000_000), "M/s", (">=", 60)),
              Target("fast peak RSS, the render alone (40 MB)", lambda result: result.peak_rss("fast") / MIB, "MiB",
                     ("<=", 40e6 / MIB)),
              # A program's start-up is in both: read literally, 1M tokens can
              # reach a tenth of 10M's time only by 10M's growing faster than
              # its tokens ((F + c) / (F + 10c) > 0.1 for any start-up F > 0).
              Target("tokens1m wall / tokens10m wall", lambda own, tokens1m: tokens1m.wall("fast") / own.wall("fast"),
                     "x", ("<=", 0.1), needs=("tokens1m",)),
              # The same with the start-up taken out of both: each score's wall
              # less that of the empty program in the same score's rounds.
              Target("tokens1m / tokens10m wall, less the empty program's",
                     lambda own, tokens1m: (tokens1m.wall("fast") - tokens1m.wall("empty"))
                     / (own.wall("fast") - own.wall("empty")),
                     "x", ("<=", 0.1), needs=("tokens1m",)),
              Target("wall / tokens1m wall (info)", lambda own, tokens1m: own.wall("fast") / tokens1m.wall("fast"),
                     "x", needs=("tokens1m",)),
              # The floor of writing the output: its bytes written from memory.
              Target("fast wall / limit wall (info)", ratio("fast", "limit"), "x"),
          )),
    Score("tokens1m", "\"4\" + 1,000,000 note tokens (1 sample each)", score_tokens(1_000_000),
          runs=("reference", "fast", "empty"),
          targets=(Target("tokens per second", tokens_per_second(1_000_000), "M/s", (">=", 5)),
                   # Start-up, the part of its wall that does not shrink with the score.
                   Target("fast wall - empty program wall (info)",
                          lambda result: (result.wall("fast") - result.wall("empty")) * 1000, "ms"))),
    Score("fields10k", "T3, L16 + 9,998 fields, notes with slips and silences", score_fields(10_000),
          runs=("reference", "fast", "fast@explain", "fast@lsp"), cap_reference_runs=True,
          targets=(
              # An editor marks the slips as they are typed.
              Target("--lsp: diagnostics of a change, median", lambda result: result.change("fast@lsp") * 1000,
                     "ms", ("<=", 100)),
              Target("--lsp change / --explain wall (info)",
                     lambda result: result.change("fast@lsp") / result.wall("fast@explain"), "x"),
          )),
    Score("one", "the single token A2", score_one, runs_scale=3,  # a few ms each: more runs against the noise
          runs=("reference", "fast", *WRITE_FLOOR_RUNS, "empty", "chain", "chain@file"),
          targets=(Target("reference wall / fast wall", ratio("reference", "fast"), "x", (">=", 3),
                          min_cores=MANY_CORES),) + AT_MOST_A_RENDERER + (
              # The note's steps depend each on the one before: no renderer
              # gets through them faster than start-up and the shortest step.
              Target("fast wall / chain floor wall", ratio("fast", "chain"), "x", ("<=", 1.5)),
              Target("reference wall / chain floor wall (info)", ratio("reference", "chain"), "x"),
              # The chain floor writes no file; the program writes the note's to a fresh file. The
              # same chain with its samples written as they come into a fresh file of the program's
              # size: how much of the 1.5x the file alone takes.
              Target("chain floor writing the file / chain floor wall (info)", ratio("chain@file", "chain"), "x"),
              Target("fast wall / chain floor writing the file (info)", ratio("fast", "chain@file"), "x"),)),
    Score("ode-to-joy", "examples/ode-to-joy: a short tune", score_example("ode-to-joy"), runs_scale=3,
          runs=("reference", "fast", *WRITE_FLOOR_RUNS, "empty", "empty-static", "chain@distinct", "chain@tune"),
          targets=(
              Target("reference wall / fast wall", ratio("reference", "fast"), "x", (">=", 10),
                     min_cores=MANY_CORES),
              Target("fast wall / empty static program wall", ratio("fast", "empty-static"), "x", ("<=", 2.5),
                     min_cores=MANY_CORES),
              # What that target leaves beside the start, the steps and the
              # writes: at 2.5x the floor is above it.
              Target("start + distinct steps + writes / empty static program wall (info)",
                     WallRatio(SHORT_TUNE_FLOOR, "empty-static"), "x"),
              Target("fast wall / start + distinct steps + writes (info)", WallRatio("fast", SHORT_TUNE_FLOOR), "x"),
              # One process that does what the sum leaves out too: reads the score, commits memory for
              # the distinct samples and keeps them there, writes the file from it, and ends with it;
              # and steps the distinct tones side by side, as no chain of them waits for another.
              Target("chain floor through the tune, kept and written / empty static program wall (info)",
                     ratio("chain@tune", "empty-static"), "x"),
              Target("fast wall / chain floor through the tune, kept and written (info)",
                     ratio("fast", "chain@tune"), "x"),
              Target("fast wall / empty program wall (info)", ratio("fast", "empty"), "x"),
              Target("fast wall / write floor wall (info)", ratio("fast", "floor"), "x"),
          ) + AT_MOST_A_RENDERER),
]
SCORE_NAMES = [s.name for s in SCORES]
ALIASES = {"tokens": ["tokens10m", "tokens1m"], "all": SCORE_NAMES}


def fast_peak_rss(result):
    # An @lsp run's figure is its client's, a Python process.
    return max(result.peak_rss(label) for label in result.rows
               if label.startswith("fast") and not label.endswith("@lsp")) / MIB


# Targets that hold for every score.
EVERY_SCORE_TARGETS = (
    Target("fast peak RSS", fast_peak_rss, "MiB", ("<=", lambda result: 64 + 3 * result.line_bytes / MIB)),
)


@dataclass(frozen=True)
class Baseline:
    """A command timed on the fast binary's output after the rounds; it must
    write a file of the output's size at `out`."""

    name: str
    command: Callable  # (source wav, out path) -> argv


BASELINES = [
    Baseline("cp", lambda source, out: ["cp", "--reflink=never", str(source), str(out)]),
]
