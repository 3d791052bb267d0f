#!/usr/bin/env python3
"""Reads tonerender's MIDI files with programs that this project did not write.

--reader mido: Python's mido reads every example's file and a score of every
note at every tempo and length; each note's key, start and length in seconds
(through mido's own reading of the tempo events) must be what the score says,
worked out here from the score alone.

--reader timidity: the synthesizer renders each example's file to a WAV file,
and a note onset must show in its sound within 30 ms of where each of the
score's notes starts (a note that follows one of the same pitch included),
and none where no note starts.

Exit status: 0 when every case passes, 1 when one fails, 77 (skipped) when the
reader is not installed, except under CI=true, where a missing reader fails.
"""

import argparse
import array
import math
import os
import shutil
import subprocess
import sys
import tempfile
import wave

SKIP = 77

NOTE_NAMES = ["C", "Cs", "D", "Ds", "E", "F", "Fs", "G", "Gs", "A", "As", "B"]
# The note table: C0 is MIDI key 36, A2 (440 Hz) key 69, up to C5, key 96.
KEYS = {f"{name}{octave}": 36 + 12 * octave + index for octave in range(5) for index, name in enumerate(NOTE_NAMES)}
KEYS["C5"] = 96
TEMPOS = {"T1": 4.0, "T2": 2.0, "T3": 1.0}
LENGTHS = {"L1": 1, "L2": 2, "L4": 4, "L8": 8, "L16": 16}


def expected_notes(score):
    """(key, start s, length s) of every note of a score of exact tokens; P is a rest."""
    whole = duration = 4.0
    at = 0.0
    notes = []
    for token in score.split(","):
        if token in TEMPOS:
            whole = duration = TEMPOS[token]
        elif token in LENGTHS:
            duration = whole / LENGTHS[token]
        elif token in KEYS:
            notes.append((KEYS[token], at, duration))
            at += duration
        elif token == "P":
            at += duration
        else:
            raise ValueError(f"not an exact token: {token!r}")
    return notes, at


def every_note_score():
    names = list(KEYS) + ["P"]
    return ",".join(f"{tempo},{length},{','.join(names)}" for tempo in TEMPOS for length in LENGTHS)


def scores(examples):
    found = []
    for name in sorted(os.listdir(examples)):
        path = os.path.join(examples, name, "notes.txt")
        if os.path.isfile(path):
            with open(path, encoding="ascii") as notes:
                found.append((name, notes.readline().rstrip("\r\n")))
    return found


def write_midi(program, score, directory, name):
    score_path = os.path.join(directory, name + ".txt")
    midi_path = os.path.join(directory, name + ".mid")
    with open(score_path, "w", encoding="ascii") as out:
        out.write(score + "\n")
    subprocess.run([program, "-o", midi_path, score_path], check=True)
    return midi_path


def check_mido(program, examples, directory):
    import mido  # pylint: disable=import-outside-toplevel

    failures = 0
    cases = scores(examples) + [("every note at every tempo and length", every_note_score())]
    for name, score in cases:
        midi = mido.MidiFile(write_midi(program, score, directory, "case"))
        want, end = expected_notes(score)
        got = []
        sounding = {}
        at = 0.0
        for message in midi:  # times in seconds, through the file's tempo events
            at += message.time
            if message.type == "note_on" and message.velocity > 0:
                sounding[message.note] = at
            elif message.type in ("note_on", "note_off"):
                start = sounding.pop(message.note)
                got.append((message.note, start, at - start))
        problems = []
        if midi.type != 0 or len(midi.tracks) != 1:
            problems.append(f"type {midi.type} with {len(midi.tracks)} tracks")
        if len(got) != len(want):
            problems.append(f"{len(got)} notes for {len(want)}")
        for index, (heard, meant) in enumerate(zip(got, want)):
            if heard[0] != meant[0] or any(abs(a - b) > 1e-9 for a, b in zip(heard[1:], meant[1:])):
                problems.append(f"note {index + 1}: {heard} for {meant}")
                break
        if abs(midi.length - end) > 1e-9:
            problems.append(f"lasts {midi.length} s for {end} s")
        print(f"mido: {name}: {len(got)} notes: {'; '.join(problems) or 'ok'}")
        failures += bool(problems)
    return failures


def onsets(wav_path):
    """Times (s) where the sound's level jumps: the synthesizer's note attacks."""
    with wave.open(wav_path, "rb") as sound:
        channels, width, rate = sound.getnchannels(), sound.getsampwidth(), sound.getframerate()
        if width != 2:
            raise ValueError(f"{width}-byte samples")
        samples = array.array("h", sound.readframes(sound.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    frame = rate // 200  # 5 ms
    lead = 6  # frames of silence before the start, so that an attack at 0 s shows too
    levels = [1.0] * lead
    for start in range(0, len(samples) // channels - frame, frame):
        chunk = samples[start * channels : (start + frame) * channels]
        levels.append(math.sqrt(sum(s * s for s in chunk) / len(chunk)) + 1.0)
    # A rise of the level in decibels over 15 ms, against the quietest of the
    # 30 ms before: a new attack, also over a note still sounding.
    rises = []
    for i in range(6, len(levels) - 3):
        before = min(levels[i - 6 : i])
        rise = 20 * math.log10(max(levels[i : i + 3]) / before)
        rises.append((i, rise))
    found = []
    last = -100
    for i, rise in rises:
        if rise >= 6.0 and i - last > 10:  # at least 50 ms apart
            found.append((i - lead) * frame / rate)
            last = i
    return found


def check_timidity(program, examples, directory):
    failures = 0
    for name, score in scores(examples):
        midi_path = write_midi(program, score, directory, name)
        wav_path = os.path.join(directory, name + ".wav")
        # A nylon-string guitar (program 25, counted from 1) in place of the
        # default piano: its plucks stand out of the note before, while the
        # piano's attacks over a sounding note barely rise above it.
        subprocess.run(["timidity", "-idq", "--default-program=24", "-Ow1sl", "-s", "44100", "-o", wav_path, midi_path],
                       check=True, stdout=subprocess.DEVNULL)
        want = [start for _, start, _ in expected_notes(score)[0]]
        heard = onsets(wav_path)
        missing = [t for t in want if not any(abs(t - h) <= 0.03 for h in heard)]
        extra = [h for h in heard if not any(abs(t - h) <= 0.03 for t in want)]
        problems = []
        if missing:
            problems.append(f"no onset near {', '.join(f'{t:.3f}' for t in missing[:5])} s")
        if extra:
            problems.append(f"onsets where no note starts: {', '.join(f'{h:.3f}' for h in extra[:5])} s")
        print(f"timidity: {name}: {len(want)} notes, {len(heard)} onsets: {'; '.join(problems) or 'ok'}")
        failures += bool(problems)
    return failures


def reader_missing(reader):
    if reader == "mido":
        try:
            import mido  # pylint: disable=import-outside-toplevel,unused-import
        except ImportError:
            return "python3-mido"
        return None
    if shutil.which("timidity") is None:
        return "timidity"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--reader", choices=["mido", "timidity"], required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--examples", required=True)
    args = parser.parse_args()
    missing = reader_missing(args.reader)
    if missing:
        message = f"{args.reader} not found (apt-get install {missing})"
        if os.environ.get("CI") == "true":
            print(f"{message}; CI=true, so this fails", file=sys.stderr)
            return 1
        print(f"{message}; skipped", file=sys.stderr)
        return SKIP
    with tempfile.TemporaryDirectory(prefix="tonerender-midi-") as directory:
        check = check_mido if args.reader == "mido" else check_timidity
        failures = check(args.program, args.examples, directory)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
