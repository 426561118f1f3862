#!/usr/bin/env python3
"""Turns one carol's lead sheet (an ABC melody with chord symbols) into a full arrangement in
ABC: the melody voice, an alto harmony voice derived from the melody and the chords, and the
bass and chord accompaniment that abc2midi plays from the chord symbols. Each verse of the
arrangement restates the tune with its own instruments, so a track runs a minute or more.

The lead sheet understands the ABC that the tunes here use: notes with accidentals, octave
marks and lengths, rests, ties, bar lines and "chord" symbols. The header fields (M:, L:, Q:, K:)
are taken over as they are.

    arrange.py LEADSHEET.abc ARRANGEMENT.json > FULL.abc
"""
import json
import re
import sys
from fractions import Fraction

LETTERS = "CDEFGAB"
NATURAL = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
SHARP_ORDER = "FCGDAEB"
KEY_SHARPS = {"C": 0, "G": 1, "D": 2, "A": 3, "E": 4, "F": -1, "Bb": -2, "Eb": -3,
              "Am": 0, "Em": 1, "Bm": 2, "Dm": -1, "Gm": -2, "Cm": -3}
CHORD_SHAPES = {"": (0, 4, 7), "m": (0, 3, 7), "7": (0, 4, 7, 10), "m7": (0, 3, 7, 10),
                "maj7": (0, 4, 7, 11), "dim": (0, 3, 6), "sus4": (0, 5, 7), "6": (0, 4, 7, 9)}


def key_accidentals(key):
    n = KEY_SHARPS[key]
    acc = {l: 0 for l in LETTERS}
    if n > 0:
        for l in SHARP_ORDER[:n]:
            acc[l] = 1
    elif n < 0:
        for l in reversed(SHARP_ORDER[n:]):
            acc[l] = -1
    return acc


def chord_pitch_classes(symbol):
    m = re.fullmatch(r"([A-G])([#b]?)(m7|maj7|m|7|dim|sus4|6)?(/[A-G][#b]?)?", symbol)
    if not m:
        raise ValueError(f"chord {symbol!r}")
    root = NATURAL[m.group(1)] + {"#": 1, "b": -1, "": 0}[m.group(2)]
    return {(root + i) % 12 for i in CHORD_SHAPES[m.group(3) or ""]}


TOKEN = re.compile(r'"[^"]*"|\[[A-Za-z]:[^\]]*\]|\|\]|\|\||:\||\|:|\||-|'
                   r'(?:\^\^|\^|__|_|=)?[A-Ga-g][\',]*[0-9]*/*[0-9]*|z[0-9]*/*[0-9]*|\s+')


def length_of(text):
    m = re.fullmatch(r"([0-9]*)(/*)([0-9]*)", text)
    num = int(m.group(1)) if m.group(1) else 1
    if not m.group(2):
        return Fraction(num)
    den = int(m.group(3)) if m.group(3) else 2 ** len(m.group(2))
    return Fraction(num, den)


def parse(body, key):
    """Events in order: ('note', midi, length, tied, chord), ('rest', length, chord), ('bar', text),
    ('field', text)."""
    base = key_accidentals(key)
    events, chord, bar_acc, pos = [], None, {}, 0
    for m in TOKEN.finditer(body):
        if m.start() != pos:
            raise ValueError(f"cannot read {body[pos:m.start()]!r}")
        pos = m.end()
        t = m.group(0)
        if t.isspace():
            continue
        if t.startswith('"'):
            chord = t[1:-1]
            continue
        if t.startswith("["):
            events.append(("field", t))
            continue
        if t in ("|", "||", "|]", ":|", "|:"):
            events.append(("bar", t))
            bar_acc = {}
            continue
        if t == "-":
            kind, midi, length, _, c = events[-1]
            events[-1] = (kind, midi, length, True, c)
            continue
        if t[0] == "z":
            events.append(("rest", length_of(t[1:]), chord))
            chord = None
            continue
        nm = re.fullmatch(r"(\^\^|\^|__|_|=)?([A-Ga-g])([',]*)(.*)", t)
        acc_text, letter, octave, length = nm.groups()
        upper = letter.upper()
        if acc_text:
            bar_acc[(upper, octave, letter.islower())] = {"^^": 2, "^": 1, "__": -2, "_": -1,
                                                         "=": 0}[acc_text]
        acc = bar_acc.get((upper, octave, letter.islower()), base[upper])
        midi = 60 + NATURAL[upper] + acc + (12 if letter.islower() else 0)
        midi += 12 * octave.count("'") - 12 * octave.count(",")
        events.append(("note", midi, length_of(length), False, chord))
        chord = None
    if pos != len(body):
        raise ValueError(f"cannot read {body[pos:]!r}")
    return events


def spell(midi, key):
    """ABC text of a pitch with an explicit accidental, spelled from the key where it can be."""
    base = key_accidentals(key)
    pc = midi % 12
    flats = KEY_SHARPS[key] < 0
    choice = None
    for l in LETTERS:
        if (NATURAL[l] + base[l]) % 12 == pc:
            choice = (l, base[l])
    if choice is None:
        for l in LETTERS:
            if (NATURAL[l] + (-1 if flats else 1)) % 12 == pc:
                choice = (l, -1 if flats else 1)
    letter, acc = choice
    octave = (midi - NATURAL[letter] - acc) // 12 - 5  # 0: the octave starting at middle C
    text = {-1: "_", 0: "=", 1: "^"}[acc]
    if octave >= 1:
        text += letter.lower() + "'" * (octave - 1)
    else:
        text += letter + "," * (-octave)
    return text


def length_text(length):
    if length == 1:
        return ""
    if length.denominator == 1:
        return str(length.numerator)
    if length.numerator == 1:
        return "/" + str(length.denominator)
    return f"{length.numerator}/{length.denominator}"


def harmony_line(events, key, low):
    """An alto under the melody: the chord tone a third below where there is one, else the
    nearest chord tone at least a minor third down; held through notes that need no change."""
    out, chord_pcs, prev = [], None, None
    for e in events:
        if e[0] == "note":
            _, midi, length, tied, chord = e
            if chord:
                chord_pcs = chord_pitch_classes(chord)
            pcs = chord_pcs or {midi % 12}
            below = [q for q in range(midi - 9, midi - 2) if q % 12 in pcs and q >= low]
            if not below:
                below = [q for q in range(midi - 12, midi - 2) if q % 12 in pcs] or [midi - 12]
            thirds = [q for q in below if midi - q in (3, 4)]
            if prev in below and (prev == thirds[0] if thirds else True) or \
                    (prev in below and length < Fraction(1, 1) and midi - prev <= 9):
                pick = prev
            else:
                pick = thirds[0] if thirds else max(below)
            out.append(spell(pick, key) + length_text(length) + ("-" if tied else ""))
            prev = pick
        elif e[0] == "rest":
            out.append("z" + length_text(e[1]))
        elif e[0] == "bar":
            out.append(e[1] + "\n" if e[1] in ("||", "|]") else e[1])
        else:
            out.append(e[1])
    return " ".join(out)


def melody_line(body, transpose):
    if transpose == 0:
        return body
    # Octave shifts only: every note letter goes up or down by whole octaves.
    def shift(m):
        acc, letter, octave, rest = m.groups()
        midi_oct = (1 if letter.islower() else 0) + octave.count("'") - octave.count(",")
        midi_oct += transpose // 12
        if midi_oct >= 1:
            text = letter.lower() + "'" * (midi_oct - 1)
        else:
            text = letter.upper() + "," * (-midi_oct)
        return (acc or "") + text + rest
    parts = re.split(r'("[^"]*")', body)
    return "".join(p if p.startswith('"') else
                   re.sub(r"(\^\^|\^|__|_|=)?([A-Ga-g])([',]*)([0-9]*/*[0-9]*)", shift, p)
                   for p in parts)


def strip_chords(body):
    return re.sub(r'"[^"]*"', "", body)


def main():
    lead_path, arrangement_path = sys.argv[1], sys.argv[2]
    header, body = {}, []
    for line in open(lead_path, encoding="utf-8"):
        line = line.rstrip("\n")
        if re.match(r"^[A-Za-z]:", line) and not body:
            header[line[0]] = line[2:].strip()
        elif line.startswith("%"):
            continue
        elif line.strip():
            body.append(line)
    tune = "\n".join(body)
    key = header["K"]
    arrangement = json.load(open(arrangement_path, encoding="utf-8"))
    events = parse(tune, key)
    harmony = harmony_line(events, key, arrangement.get("harmonyLow", 55))
    intro = arrangement.get("intro", "")
    ending = arrangement.get("ending", "")

    print("X:1")
    print(f"T:{header.get('T', '')}")
    print(f"M:{header['M']}")
    print(f"L:{header['L']}")
    print(f"Q:{header['Q']}")
    print("%%MIDI chordname 6 0 4 7 9")
    print(f"K:{key}")
    voices = {"1": [], "2": []}
    for n, verse in enumerate(arrangement["verses"]):
        m, h = verse["melody"], verse["harmony"]
        v1 = voices["1"]
        v1.append(f"%%MIDI program {m['program']}")
        v1.append(f"%%MIDI beat {m['velocity']} {m['velocity'] - 12} {m['velocity'] - 25} 1")
        acc = verse.get("accompaniment")
        if acc:
            v1.append(f"%%MIDI bassprog {acc['bass']}")
            v1.append(f"%%MIDI chordprog {acc['chords']}")
            v1.append(f"%%MIDI bassvol {acc['bassVelocity']}")
            v1.append(f"%%MIDI chordvol {acc['chordVelocity']}")
            v1.append(f"%%MIDI gchord {acc['pattern']}")
            v1.append("%%MIDI gchordon")
        else:
            v1.append("%%MIDI gchordoff")
        drum = verse.get("drum")
        if drum:
            v1.append(f"%%MIDI drum {drum}")
            v1.append("%%MIDI drumon")
        else:
            v1.append("%%MIDI drumoff")
        if n == 0 and intro:
            v1.append(intro)
        if "tempo" in verse:
            v1.append(f"[Q:{verse['tempo']}]")
        v1.append(melody_line(tune, m.get("transpose", 0)))
        v2 = voices["2"]
        v2.append(f"%%MIDI program {h['program']}")
        v2.append(f"%%MIDI beat {h['velocity']} {h['velocity'] - 10} {h['velocity'] - 20} 1")
        if n == 0 and intro:
            v2.append(re.sub(r"[A-Ga-g][',]*", "z", strip_chords(intro))
                      if "introHarmony" not in arrangement else arrangement["introHarmony"])
        v2.append(melody_line(harmony, h.get("transpose", 0)) if h.get("on", True) else
                  " ".join("z" + length_text(e[1] if e[0] == "rest" else e[2])
                           if e[0] in ("note", "rest") else (e[1] if e[0] != "field" else "")
                           for e in events))
    if ending:
        voices["1"].append(ending)
        voices["2"].append(arrangement.get("endingHarmony", strip_chords(ending)))
    for name, lines in voices.items():
        print(f"V:{name}")
        if name == "2":
            print("%%MIDI channel 2")
        print("\n".join(lines))


if __name__ == "__main__":
    main()
