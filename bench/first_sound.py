#!/usr/bin/env python3
"""Time to first sound of --play, side by side with a plain render.

Run by hand; it is not a test and CI never runs it.  For the gamut (every note
at every duration, bench/scores.py) and the one-note score, in interleaved
rounds:

  play    tonerender --play on a recording device: ALSA's file plugin over the
          null device, whose file is a FIFO this script reads; the time from
          starting the program to the first bytes on the FIFO (the first
          sound), and to its end (the whole run)
  render  tonerender -o FILE of the same score: the time of the whole run

and prints the medians, and the first sound as a share of the plain render.
The null device takes samples as fast as they come (no real-time pacing), so
the play's whole run is the render's work plus the device's.  The file
plugin writes its file when its own buffer fills, so the first bytes come a
little after the first write to the device: the figure is an upper bound.

    bench/first_sound.py [--program build/tonerender] [--runs 21]
"""

import argparse
import os
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

from scores import REPO, score_gamut, score_one

SCORES = {"gamut": score_gamut, "one": score_one}


def play_once(program, score, env, fifo):
    start = time.perf_counter()
    proc = subprocess.Popen([program, "--play", "--device=rec", str(score)], env=env, stderr=subprocess.PIPE)
    fd = os.open(fifo, os.O_RDONLY)
    try:
        first = None
        while chunk := os.read(fd, 1 << 16):
            if first is None:
                first = time.perf_counter() - start
    finally:
        os.close(fd)
    _, err = proc.communicate()
    whole = time.perf_counter() - start
    if proc.returncode != 0 or err:
        raise SystemExit(f"--play failed ({proc.returncode}): {err.decode(errors='replace')}")
    return first, whole


def render_once(program, score, out):
    start = time.perf_counter()
    subprocess.run([program, "-o", str(out), str(score)], check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=str(REPO / "build" / "tonerender"))
    parser.add_argument("--runs", type=int, default=21)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tonerender-first-sound-") as work:
        work = Path(work)
        fifo = work / "rec.fifo"
        os.mkfifo(fifo)
        config = work / "alsa.conf"
        config.write_text(f'pcm.rec {{ type file slave.pcm {{ type null }} file "{fifo}" format raw }}\n')
        env = dict(os.environ, ALSA_CONFIG_PATH=str(config))
        print(f"{'score':8} {'first sound ms':>15} {'play run ms':>12} {'plain render ms':>16} {'first / render':>15}")
        for name, make in SCORES.items():
            score = work / f"{name}.txt"
            score.write_text(",".join(make(0)) + "\n")
            firsts, plays, renders = [], [], []
            for _ in range(args.runs):
                first, whole = play_once(args.program, score, env, fifo)
                firsts.append(first)
                plays.append(whole)
                renders.append(render_once(args.program, score, work / "out.wav"))
            first, play, render = (statistics.median(v) * 1e3 for v in (firsts, plays, renders))
            print(f"{name:8} {first:15.2f} {play:12.2f} {render:16.2f} {first / render:15.2f}")


if __name__ == "__main__":
    main()
