"""Lays out the short-text model as the program reads it: the read-only arrays of
src/engine/language/short_text_language_model.cpp, in one file that the program embeds, so
that the first detection after a start costs what any other does.

The keys, the hash and the table's layout here are those of the C++ look-up; change them
together. Every number is little-endian. The file:

  header (64 bytes): "ZSTM", version, languages, slot bits, slots, entries, dense rows,
      then the byte offset of each array below (languages, letter index, letter
      languages, slots, entries, dense rows), the rest zero
  languages: per language 8 bytes of its ISO 639-3 code (NUL-padded), its prior and the
      score of an n-gram it never showed (int32 each)
  letter index: 65536 bytes, a code point's index in the model's alphabet (255: outside)
  letter languages: per index, a 64-bit set of the languages that may write that letter
      (every language but for Cyrillic letters: see below)
  slots: an open-addressing table with linear probing, per slot the key's low and high
      32 bits and where its gains are (uint32 each)
  entries: uint16 each, the language's index in the high byte and its gain in the low one
  dense rows: 64 bytes each, one gain per language, at a 64-byte boundary
"""

import struct

VERSION = 1
MAX_LANGUAGES = 64
OUTSIDE = 0xFF
DENSE_FROM = 12
WORD_START = 0xCBF29CE484222325
MASK64 = (1 << 64) - 1


def extend_word(h, letter):
    return ((h ^ letter) * 0x100000001B3) & MASK64


def hash_slot(key, shift):
    return (((key ^ (key >> 32)) * 0x9E3779B97F4A7C15) & MASK64) >> shift


def is_cyrillic(c):
    return 0x0400 <= ord(c) <= 0x052F


def parse_listing(text):
    """The models of a listing written by train_short_text_model.py."""
    import re
    models = []
    for m in re.finditer(r'\{"(\w+)", (\d+), (\d+),\n((?:  ".*"\n)*)\}', text):
        body = "".join(re.findall(r'^  "(.*)"$', m.group(4), re.M))
        entries = [(g[:-1], ord(g[-1]) - 0x30) for g in body.split("|") if g]
        models.append((m.group(1), int(m.group(2)), int(m.group(3)), entries))
    return models


def write(models, path):
    """models: (iso, prior, unseen, [(gram, score)]) per language, in the listing's order."""
    assert len(models) <= MAX_LANGUAGES
    index = {" ": 1}

    def add_letter(c):
        if ord(c) > 0xFFFF:
            return OUTSIDE
        if c not in index:
            if len(index) + 1 >= OUTSIDE:
                return OUTSIDE
            index[c] = len(index) + 1
        return index[c]

    rows = {}  # key -> [entry], in the order the keys first come
    writes = [set() for _ in range(256)]  # letter index -> the languages whose n-grams hold it
    for l, (_, _, unseen, entries) in enumerate(models):
        for gram, score in entries:
            key = 0
            word = WORD_START
            letters = [add_letter(c) for c in gram]
            if OUTSIDE in letters:
                continue
            for c, letter in zip(gram, letters):
                key = ((key << 8) | letter) & 0xFFFFFFFF
                if c != " ":
                    word = extend_word(word, letter)
                    writes[letter].add(l)
            if len(gram) > 4:
                key = word | 1 << 63
            gain = unseen - score
            if gain > 0:
                rows.setdefault(key, []).append(l << 8 | min(gain, 255))

    # A Cyrillic letter is written only by the languages whose n-grams hold it: the
    # alphabets of the Cyrillic languages differ by whole letters (Serbian ј, Ukrainian ї,
    # Russian ы), and a name from another alphabet is rarer in Cyrillic text than in Latin.
    everyone = (1 << len(models)) - 1
    letter_languages = [everyone] * 256
    for c, i in index.items():
        if is_cyrillic(c):
            letter_languages[i] = sum(1 << l for l in writes[i])

    bits = 4
    while (1 << bits) * 3 < 5 * len(rows):
        bits += 1
    shift = 64 - bits
    slots = [(0, 0, 0)] * (1 << bits)
    entries_out = []
    dense = []
    for key, row in rows.items():
        slot = hash_slot(key, shift)
        while slots[slot][0] or slots[slot][1]:
            slot = (slot + 1) & ((1 << bits) - 1)
        if len(row) >= DENSE_FROM and not key >> 63:
            where = len(dense) << 8
            gains = bytearray(MAX_LANGUAGES)
            for e in row:
                gains[e >> 8] = e & 0xFF
            dense.append(bytes(gains))
        else:
            where = len(entries_out) << 8 | len(row)
            entries_out.extend(row)
        slots[slot] = (key & 0xFFFFFFFF, key >> 32, where)

    def aligned(n, to=64):
        return (n + to - 1) // to * to

    sections = [
        b"".join(struct.pack("<8sii", iso.encode(), prior, unseen) for iso, prior, unseen, _ in models),
        bytes(index.get(chr(c), OUTSIDE) for c in range(0x10000)),
        struct.pack(f"<{len(letter_languages)}Q", *letter_languages),
        b"".join(struct.pack("<3I", *s) for s in slots),
        struct.pack(f"<{len(entries_out)}H", *entries_out),
        b"".join(dense),
    ]
    offsets = []
    at = 64
    for section in sections:
        offsets.append(at)
        at = aligned(at + len(section))
    header = struct.pack("<4s6I6I", b"ZSTM", VERSION, len(models), bits, len(slots), len(entries_out), len(dense),
                         *offsets)
    out = bytearray(header.ljust(64, b"\0"))
    for offset, section in zip(offsets, sections):
        out.extend(b"\0" * (offset - len(out)))
        out.extend(section)
    out.extend(b"\0" * (aligned(len(out)) - len(out)))
    with open(path, "wb") as f:
        f.write(out)
