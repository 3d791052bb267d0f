#!/usr/bin/env python3
"""Decodes tonerender's encoded outputs with decoders that this project did not write.

--kind lossless: every example and a score of every note are rendered as WAV
and as each lossless format, into one output name per format and way, longest first
(so that each render must cut the longer file it overwrites), and through a
pipe (-o - --format=NAME) where the format can be streamed. The decoder must
give back exactly the WAV file's samples: flac -d for FLAC, sox for AIFF.

--kind lossy: a score of held notes is rendered as each lossy format, to a
file and through a pipe, and decoded by ffmpeg. The decoded sound must last
the WAV file's duration, give or take the codec's padding, and within each
note the strongest frequency must be the note's own, within a quarter of a
semitone (its neighbours lie a semitone away). A score of no notes, as Ogg
Vorbis and Ogg Opus, must decode to no sound, give or take the padding.

With --writer, the files come from the library instead, written by
tests/library/format_writer through its C++ and C interfaces each way: in
memory, through a callback (AIFF included) and to a file; the program still
renders the WAV files they are held to.

Exit status: 0 when every case passes, 1 when one fails, 77 (skipped) when a
decoder or numpy is missing, except under CI=true, where that fails.
"""

import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
import wave

SAMPLE_RATE = 44100
SKIP = 77

NOTE_NAMES = ["C", "Cs", "D", "Ds", "E", "F", "Fs", "G", "Gs", "A", "As", "B"]
EVERY_NOTE = [f"{name}{octave}" for octave in range(5) for name in NOTE_NAMES] + ["C5", "P"]


def note_frequency(token):
    """Equal temperament with A2 at 440 Hz; P is 10 Hz."""
    if token == "P":
        return 10.0
    steps = NOTE_NAMES.index(token[:-1]) + 12 * int(token[-1]) - (9 + 12 * 2)
    return 440.0 * 2.0 ** (steps / 12.0)


# The lossy check's score: one second a note (T3), from the lowest note to the
# highest, in no order a codec could guess.
HELD_NOTES = ["C0", "A0", "E1", "A1", "C2", "G2", "A2", "Cs3", "A3", "Fs4", "B4", "C5"]
HELD_SCORE = ("T3," + ",".join(HELD_NOTES)).encode()
HELD_SECONDS = 1.0

# (format, decoder command maker, whether a stream can carry it)
LOSSLESS = {
    "flac": (lambda src, dst: ["flac", "-d", "-s", "-f", "-o", dst, src], True),
    "aiff": (lambda src, dst: ["sox", src, "-b", "16", "-e", "signed-integer", dst], False),
}

# The decoded sound's allowed excess over the WAV file's duration, in seconds,
# in a file and through a pipe: the codec's padding. Ogg Vorbis and Ogg Opus
# mark their end in the stream (Opus within a sample of its resampling); an
# MP3 file says its encoder's delay and padding in a tag at its start, which a
# pipe cannot go back to fill in, so that a piped MP3 keeps the encoder's 576
# samples of delay, the decoder's 529, and up to two frames (1152 samples each)
# of padding.
EXACT = 0.001
LOSSY = {
    "ogg": (EXACT, EXACT),
    "opus": (EXACT, EXACT),
    "mp3": (EXACT, (576 + 529 + 2 * 1152) / SAMPLE_RATE),
}
SHORTFALL = EXACT  # none may end earlier than this before the WAV file's end

# A tempo and no note, so no sample. An MP3 file of no samples is one of no
# bytes, which no decoder opens: only the Ogg formats are decoded.
EMPTY_SCORE = b"T2"
EMPTY_DECODED = ("ogg", "opus")


def wav_frames(path):
    with wave.open(path, "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (1, 2, SAMPLE_RATE):
            raise ValueError(f"{path}: not 16-bit mono at {SAMPLE_RATE} Hz")
        return w.readframes(w.getnframes())


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, check=False, **kwargs)


def render(program, work_dir, score, output, extra=()):
    """Renders `score` into `output`; returns complaints, and the bytes on a pipe."""
    score_path = os.path.join(work_dir, "score.txt")
    with open(score_path, "wb") as f:
        f.write(score)
    result = run([os.path.abspath(program), *extra, "-o", output, score_path], cwd=work_dir)
    if result.returncode != 0 or result.stderr:
        return [f"tonerender: status {result.returncode}, stderr {result.stderr!r}"], b""
    return [], result.stdout


class Program:
    """The files of the built program: at a path named for the format, and
    through a pipe (-o - --format=NAME) where the format can be streamed."""

    def __init__(self, path):
        self.path = path

    def ways(self, streams):
        return ["file"] + (["pipe"] if streams else [])

    def write(self, work_dir, score, fmt, way, output):
        """Leaves the file at `output`; returns complaints."""
        if way == "file":
            problems, _ = render(self.path, work_dir, score, output)
            return problems
        problems, piped = render(self.path, work_dir, score, "-", ["--format", fmt])
        if not problems:
            with open(output, "wb") as f:
                f.write(piped)
        return problems


class LibraryWriter:
    """The files of the library, by tests/library/format_writer: each
    interface, each way, every format."""

    def __init__(self, path):
        self.path = path

    def ways(self, _streams):
        return [f"{interface} {way}" for interface in ("cpp", "c") for way in ("memory", "callback", "file")]

    def write(self, work_dir, score, fmt, way, output):
        score_path = os.path.join(work_dir, "score.txt")
        with open(score_path, "wb") as f:
            f.write(score)
        result = run([os.path.abspath(self.path), *way.split(), fmt, score_path, output], cwd=work_dir)
        if result.returncode != 0 or result.stderr:
            return [f"format_writer: status {result.returncode}, stderr {result.stderr!r}"]
        return []


def lossless_cases(examples_dir):
    for name in sorted(os.listdir(examples_dir)):
        score = os.path.join(examples_dir, name, "notes.txt")
        if os.path.isfile(score):
            with open(score, "rb") as f:
                yield f"example {name}", f.read()
    yield "every note", ("T3,L8," + ",".join(EVERY_NOTE)).encode()


def check_lossless(program, writer, examples_dir, root):
    work = os.path.join(root, "work")
    os.mkdir(work)
    rendered = []
    for name, score in lossless_cases(examples_dir):
        wav = os.path.join(work, "reference.wav")
        problems, _ = render(program, work, score, wav)
        if problems:
            raise RuntimeError(f"{name}: the WAV render failed: {problems}")
        rendered.append((len(wav_frames(wav)), name, score, wav_frames(wav)))
    if not any(name.startswith("example ") for _, name, _, _ in rendered):
        raise RuntimeError(f"no examples/*/notes.txt under {examples_dir}")
    rendered.sort(key=lambda case: -case[0])

    failures = 0
    for fmt, (decoder, streams) in LOSSLESS.items():
        decoded = os.path.join(work, "decoded.wav")
        for _, name, score, frames in rendered:
            for way in writer.ways(streams):
                # Each way its own name: a file way overwrites its own longer file.
                target = os.path.join(work, f"{way.replace(' ', '-')}.{fmt}")
                problems = writer.write(work, score, fmt, way, target)
                if not problems:
                    result = run(decoder(target, decoded))
                    if result.returncode != 0:
                        problems.append(f"{decoder(target, decoded)[0]}: status {result.returncode}, "
                                        f"{result.stderr.decode(errors='replace').strip()!r}")
                    elif wav_frames(decoded) != frames:
                        got = wav_frames(decoded)
                        problems.append(f"decoded {len(got) // 2} samples differ from the WAV file's "
                                        f"{len(frames) // 2}")
                failures += report(problems, f"{fmt} {way}: {name}: {len(frames) // 2} samples")
    return failures


def strongest_frequency(numpy, samples, rate):
    window = numpy.hanning(len(samples))
    size = 1 << 19  # zero-padded: bins of 0.08 Hz at 44100 Hz
    spectrum = numpy.abs(numpy.fft.rfft(samples * window, size))
    return numpy.argmax(spectrum) * rate / size


# The codec each lossy format's file must hold, as ffprobe names it: a file of
# WAV bytes under the name would decode too.
CODECS = {"ogg": "vorbis", "opus": "opus", "mp3": "mp3"}


def decode_lossy(path, fmt):
    probe = run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path])
    codec = probe.stdout.decode(errors="replace").strip()
    if probe.returncode != 0 or codec != CODECS[fmt]:
        return None, f"ffprobe: status {probe.returncode}, codec {codec!r}, expected {CODECS[fmt]!r}"
    result = run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", str(SAMPLE_RATE), "-"])
    if result.returncode != 0:
        return None, f"ffmpeg: status {result.returncode}, {result.stderr.decode(errors='replace').strip()!r}"
    return result.stdout, None


def check_lossy(program, writer, root):
    import numpy  # pylint: disable=import-outside-toplevel

    work = os.path.join(root, "work")
    os.mkdir(work)
    wav = os.path.join(work, "reference.wav")
    problems, _ = render(program, work, HELD_SCORE, wav)
    if problems:
        raise RuntimeError(f"the WAV render failed: {problems}")
    duration = len(wav_frames(wav)) / 2 / SAMPLE_RATE

    failures = 0
    for fmt, paddings in LOSSY.items():
        for way in writer.ways(True):
            # The library's callback is a stream as the program's pipe is.
            padding = paddings[0] if way.endswith("file") or way.endswith("memory") else paddings[1]
            target = os.path.join(work, f"out.{fmt}")
            problems = writer.write(work, HELD_SCORE, fmt, way, target)
            raw = None
            if not problems:
                raw, complaint = decode_lossy(target, fmt)
                if complaint:
                    problems.append(complaint)
            if raw is not None:
                samples = numpy.frombuffer(raw, dtype="<i2").astype(numpy.float64)
                got = len(samples) / SAMPLE_RATE
                if not duration - SHORTFALL <= got <= duration + padding:
                    problems.append(f"lasts {got:.6f} s, expected {duration:.6f} s (+{padding:.4f})")
                for index, token in enumerate(HELD_NOTES):
                    # The middle of the note: clear of a codec's delay at either end.
                    start = int((index + 0.15) * HELD_SECONDS * SAMPLE_RATE)
                    end = int((index + 0.75) * HELD_SECONDS * SAMPLE_RATE)
                    found = strongest_frequency(numpy, samples[start:end], SAMPLE_RATE)
                    wanted = note_frequency(token)
                    if found <= 0 or abs(12 * math.log2(found / wanted)) > 0.25:
                        problems.append(f"{token}: strongest at {found:.2f} Hz, expected {wanted:.2f} Hz")
            failures += report(problems, f"{fmt} {way}: {len(HELD_NOTES)} held notes, {duration:.3f} s")
    for fmt in EMPTY_DECODED:
        for way in writer.ways(True):
            target = os.path.join(work, f"empty.{fmt}")
            problems = writer.write(work, EMPTY_SCORE, fmt, way, target)
            if not problems:
                raw, complaint = decode_lossy(target, fmt)
                if complaint:
                    problems.append(complaint)
                elif len(raw) / 2 / SAMPLE_RATE > LOSSY[fmt][0]:
                    problems.append(f"lasts {len(raw) / 2 / SAMPLE_RATE:.6f} s, expected no sound")
            failures += report(problems, f"{fmt} {way}: no notes")
    return failures


def report(problems, title):
    print(f"{'FAIL' if problems else 'ok':4} {title}")
    for problem in problems:
        print(f"     {problem}")
    return int(bool(problems))


def missing_tools(kind):
    tools = ["flac", "sox"] if kind == "lossless" else ["ffmpeg"]
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if kind == "lossy":
        try:
            import numpy  # pylint: disable=import-outside-toplevel,unused-import
        except ImportError:
            missing.append("numpy (python3-numpy)")
    return missing


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kind", choices=["lossless", "lossy"], required=True)
    parser.add_argument("--program", required=True, help="the built tonerender")
    parser.add_argument("--examples", required=True, help="the examples directory")
    parser.add_argument("--writer", help="tests/library's format_writer: the library's files in place of the program's")
    args = parser.parse_args()
    writer = LibraryWriter(args.writer) if args.writer else Program(args.program)

    missing = missing_tools(args.kind)
    if missing:
        message = f"{', '.join(missing)} not found: install it to decode the {args.kind} formats"
        if os.environ.get("CI") == "true":
            print(f"FAIL: {message}", file=sys.stderr)
            return 1
        print(f"SKIP: {message}", file=sys.stderr)
        return SKIP

    with tempfile.TemporaryDirectory(prefix="tonerender-formats-") as root:
        if args.kind == "lossless":
            failures = check_lossless(args.program, writer, args.examples, root)
        else:
            failures = check_lossy(args.program, writer, root)
    print(f"{failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
