#!/usr/bin/python3
"""Checks our Standard MIDI File reading and writing against an independent reader.

1. The chunk writer makes a file (smfcheck write); mido reads it and must find the
   same chunks, events, times and meta events that the writer reports it wrote.
2. mido (and, for byte forms mido cannot write, this script) writes files; the flat
   read (smfcheck flat) must give the events and attributes worked out here from
   what was written.

Usage: smf_mido_check.py PATH_TO_SMFCHECK
"""

import os
import struct
import subprocess
import sys
import tempfile

import mido

SMFCHECK = sys.argv[1]
failures = []


def check(label, got, expected):
    if got != expected:
        failures.append(label)
        print("FAIL: %s" % label)
        for line in sorted(set(got) ^ set(expected)) or ["(order differs)"]:
            print("   %s %s" % ("got     " if line in got else "expected", line))
        if set(got) == set(expected):
            print("   got:      %r\n   expected: %r" % (got, expected))
    else:
        print("ok: %s" % label)


def run(*args):
    result = subprocess.run([SMFCHECK] + list(args), capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit("smfcheck %s failed (%d): %s" % (args, result.returncode, result.stderr))
    return result.stdout.splitlines()


def hexbytes(values):
    return " ".join("%02X" % v for v in values)


def mido_event_line(tick, msg):
    if msg.is_meta:
        raw = msg.bytes()
        # FF, type, variable-length count, data
        pos = 2
        while raw[pos] & 0x80:
            pos += 1
        return "%d %s" % (tick, hexbytes(raw[:2] + raw[pos + 1:]))
    return "%d %s" % (tick, hexbytes(msg.bytes()))


def check_our_writer(folder):
    path = os.path.join(folder, "ours.mid")
    written = run("write", path)
    midi = mido.MidiFile(path)
    check("writer: mido sees format 1 and 480 ticks",
          [midi.type, midi.ticks_per_beat], [1, 480])
    seen = []
    for track in midi.tracks:
        seen.append("track")
        tick = 0
        for msg in track:
            tick += msg.time
            seen.append(mido_event_line(tick, msg))
    check("writer: mido finds the same events, times and metas", seen, written)
    # The bytes use running status where the writer shares status bytes.
    data = open(path, "rb").read()
    check("writer: two note-ons share one status byte",
          data.count(bytes([0x90, 60, 100, 0, 64, 90])), 1)


# --- files written by mido or by hand, flat-read here ---

def scale_of(division):
    return 480.0 / division


def expected_flat(fmt, division, chunks, smpte=None):
    """chunks: per chunk a list of (tick, kind, payload) in file order, where kind is
    'ch' (status, d1, d2), 'sysex' (block as the reader delivers it), 'tempo' (us),
    'sig' (numerator, denominator), 'text' (type, text)."""
    lines = ["header %d %d %d %d %d" % ((fmt, len(chunks)) + (smpte or (0, division, 0)))]
    if smpte:
        return lines + ["refused"]
    scale = scale_of(division)
    merged = []
    last_note = 0.0
    tempo0 = 120.0
    signature0 = (4, 4)
    song = None
    for index, events in enumerate(chunks):
        for order, (tick, kind, payload) in enumerate(events):
            at = tick * scale
            if kind == "ch":
                status = payload[0] & 0xF0
                if status in (0x80, 0x90) and at > last_note:
                    last_note = at
                merged.append((at, index, order, payload))
            elif kind == "sysex":
                merged.append((at, index, order, ("sysex", payload)))
            elif kind == "tempo" and tick == 0 and payload > 0:
                tempo0 = 60000000.0 / payload
            elif kind == "sig" and tick == 0 and payload[0] > 0:
                signature0 = payload
            elif kind == "text" and payload[0] in (1, 3) and payload[1] and song is None \
                    and (index == 0 or fmt == 0):
                song = payload[1]
    merged.sort(key=lambda item: (item[0], item[1], item[2]))
    out = []
    open_notes = []
    names = {0xA0: "MMidiPolyPressure", 0xB0: "MMidiController", 0xC0: "MMidiProgramChange",
             0xD0: "MMidiAfterTouch", 0xE0: "MMidiPitchBend"}
    for at, _, _, payload in merged:
        if payload[0] == "sysex":
            out.append(["%.3f sysex %s" % (at, hexbytes(payload[1]))])
            continue
        status, d1, d2 = payload
        kind, channel = status & 0xF0, status & 0x0F
        if kind in (0x80, 0x90):
            velocity = d2 if kind == 0x90 else 0
            if velocity > 0:
                entry = [at, channel, d1, velocity, 0.0]
                open_notes.append(entry)
                out.append(entry)
            else:
                for entry in [e for e in open_notes if e[1] == channel and e[2] == d1]:
                    entry[4] = at - entry[0]
                    open_notes.remove(entry)
            continue
        if kind in (0xC0, 0xD0):
            d2 = 0
        out.append(["%.3f %s %d %d %d" % (at, names[kind], channel, d1, d2)])
    for entry in out:
        if len(entry) == 5:
            lines.append("%.3f note %d %d %d %.3f" % tuple(entry))
        else:
            lines.append(entry[0])
    bar_length = signature0[0] * (1920 // signature0[1])
    lines += ["SmfTrackCount %d" % len(chunks), "SmfFileType %d" % (1 if fmt == 1 else 0),
              "SmfBarCount %d" % (int(last_note // bar_length) + 1),
              "MusicalSignature %d/%d" % signature0, "MusicalTempo %.3f" % tempo0]
    if song is not None:
        lines.append("SmfSongName %s" % song)
    return lines


def mido_chunks(midi):
    """The events of a mido file in the form expected_flat takes."""
    chunks = []
    for track in midi.tracks:
        tick = 0
        events = []
        for msg in track:
            tick += msg.time
            if msg.type == "sysex":
                events.append((tick, "sysex", [0xF0] + list(msg.data) + [0xF7]))
            elif msg.type == "set_tempo":
                events.append((tick, "tempo", msg.tempo))
            elif msg.type == "time_signature":
                events.append((tick, "sig", (msg.numerator, msg.denominator)))
            elif msg.type in ("text", "track_name"):
                if msg.type == "text":
                    events.append((tick, "text", (1, msg.text)))
                else:
                    events.append((tick, "text", (3, msg.name)))
            elif not msg.is_meta:
                raw = msg.bytes()
                events.append((tick, "ch", (raw[0], raw[1], raw[2] if len(raw) > 2 else 0)))
        chunks.append(events)
    return chunks


def flat_check(label, folder, name, fmt, division, chunks, smpte=None):
    path = os.path.join(folder, name)
    got = run("flat", path)
    check("flat: " + label, got, expected_flat(fmt, division, chunks, smpte))


def mido_files(folder):
    M = mido.Message
    Meta = mido.MetaMessage

    # Format 0, 96 ticks: running status (mido writes it), notes closed by both note-off
    # forms, every channel kind, a sysex, text and marker metas.
    zero = mido.MidiFile(type=0, ticks_per_beat=96)
    track = mido.MidiTrack()
    track += [Meta("text", text="Zero title", time=0),
              Meta("set_tempo", tempo=600000, time=0),
              Meta("time_signature", numerator=3, denominator=4, time=0),
              M("program_change", channel=2, program=17, time=0),
              M("note_on", channel=2, note=60, velocity=90, time=0),
              M("note_on", channel=2, note=64, velocity=80, time=0),
              M("note_on", channel=2, note=60, velocity=70, time=48),
              Meta("marker", text="Chorus", time=0),
              M("note_on", channel=2, note=60, velocity=0, time=48),
              M("note_off", channel=2, note=64, velocity=40, time=10),
              M("control_change", channel=9, control=64, value=127, time=5),
              M("pitchwheel", channel=9, pitch=-8192, time=5),
              M("aftertouch", channel=9, value=33, time=5),
              M("polytouch", channel=9, note=61, value=12, time=5),
              M("sysex", data=[0x7E, 0x7F, 0x09, 0x01], time=5),
              Meta("text", text="Second text", time=0),
              M("note_on", channel=0, note=100, velocity=1, time=96 * 3 * 16)]
    zero.tracks.append(track)
    path = os.path.join(folder, "zero.mid")
    zero.save(path)
    raw = open(path, "rb").read()
    check("mido wrote running status", raw.count(bytes([0x92])) < 3, True)
    flat_check("format 0 with running status", folder, "zero.mid", 0, 96,
               mido_chunks(mido.MidiFile(path)))

    # Format 1, 120 ticks: conductor chunk with name, later tempi; chunk 1 text is no
    # song name; equal starts across chunks keep chunk order.
    one = mido.MidiFile(type=1, ticks_per_beat=120)
    conductor = mido.MidiTrack()
    conductor += [Meta("track_name", name="Song Title", time=0),
                  Meta("set_tempo", tempo=500000, time=0),
                  Meta("time_signature", numerator=6, denominator=8, time=0),
                  Meta("set_tempo", tempo=300000, time=240),
                  M("control_change", channel=0, control=7, value=1, time=0)]
    melody = mido.MidiTrack()
    melody += [Meta("track_name", name="Melody", time=0),
               Meta("text", text="not the song", time=0),
               M("control_change", channel=0, control=7, value=2, time=0),
               M("note_on", channel=3, note=72, velocity=100, time=0),
               M("note_on", channel=3, note=72, velocity=110, time=120),
               M("note_off", channel=3, note=72, velocity=0, time=120),
               M("control_change", channel=0, control=7, value=3, time=0),
               M("note_on", channel=3, note=74, velocity=50, time=1000)]
    bass = mido.MidiTrack()
    bass += [M("note_on", channel=1, note=36, velocity=64, time=240),
             M("sysex", data=[0x41, 0x10, 0x42], time=0),
             M("note_off", channel=1, note=36, velocity=64, time=960 * 3)]
    one.tracks += [conductor, melody, bass]
    path = os.path.join(folder, "one.mid")
    one.save(path)
    flat_check("format 1 with three chunks", folder, "one.mid", 1, 120,
               mido_chunks(mido.MidiFile(path)))

    # SMPTE division: mido keeps the 16-bit division as a signed number; the chunk
    # reader decodes -25 frames and 40 ticks, and the flat read refuses the file.
    smpte = mido.MidiFile(type=1, ticks_per_beat=0xE728 - 0x10000)
    t = mido.MidiTrack()
    t += [M("note_on", note=60, velocity=64, time=0), M("note_off", note=60, time=40)]
    smpte.tracks.append(t)
    smpte.save(os.path.join(folder, "smpte.mid"))
    check("mido reads back the SMPTE division",
          mido.MidiFile(os.path.join(folder, "smpte.mid")).ticks_per_beat & 0xFFFF, 0xE728)
    flat_check("SMPTE division", folder, "smpte.mid", 1, 0, [[]], smpte=(1, 40, -25))

    # F0/F7 packets: a message split over an F0 packet without its end byte and an F7
    # continuation. mido cannot write these; the bytes are made here and mido must read
    # them as the same two packets.
    events = bytes([0x00, 0xF0, 0x03, 0x43, 0x12, 0x00,
                    0x10, 0xF7, 0x02, 0x34, 0xF7,
                    0x00, 0x90, 0x3C, 0x40,
                    0x60, 0x3C, 0x00,
                    0x00, 0xFF, 0x06, 0x01, 0x4D,
                    0x00, 0xFF, 0x2F, 0x00])
    data = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + \
        struct.pack(">I", len(events)) + events
    path = os.path.join(folder, "packets.mid")
    open(path, "wb").write(data)
    packets = [m for m in mido.MidiFile(path).tracks[0] if m.type == "sysex"]
    check("mido reads the F0 and F7 packets",
          [(m.time, list(m.data)) for m in packets], [(0, [0x43, 0x12, 0x00]), (16, [0x34])])
    # The reader frames each packet F0 ... F7, the last byte read becoming the F7.
    flat_check("F0/F7 packets", folder, "packets.mid", 0, 96,
               [[(0, "sysex", [0xF0, 0x43, 0x12, 0xF7]), (16, "sysex", [0xF0, 0x34, 0xF7]),
                 (16, "ch", (0x90, 0x3C, 0x40)), (16 + 96, "ch", (0x90, 0x3C, 0x00))]])


with tempfile.TemporaryDirectory() as folder:
    check_our_writer(folder)
    mido_files(folder)

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all checks passed")
