#!/usr/bin/env python3
"""Builds the evaluation set of the language-detection benchmark.

Material: the translated message catalogues (.mo files) that Debian packages install
under /usr/share/locale. For every language the set holds samples of exactly 12, 40 and
160 characters (code points), cut from that language's translated messages. Format
directives, keyboard accelerators, markup, program text (options, identifiers, paths)
and untranslated messages are left out; the messages, in a fixed shuffled order, are
joined by spaces and cut into pieces.

Output: one line per sample, "<expected code>\t<length>\t<catalogue locale>\t<text>".
Usage: make_eval_set.py [--per-length N] [--locale-dir DIR] OUTPUT
"""

import argparse
import glob
import os
import random
import re
import struct
import sys
import unicodedata

# Catalogue locale -> the short code the detector should answer for it. zh_CN and zh_TW
# both stand for Chinese (the table has one Chinese code), in both writing systems.
LOCALES = [
    ("zh_CN", "zh-CN"), ("zh_TW", "zh-CN"), ("en_GB", "en"), ("ja", "ja"), ("ko", "ko"),
    ("fr", "fr"), ("de", "de"), ("es", "es"), ("ru", "ru"), ("ar", "ar"), ("pt", "pt"),
    ("it", "it"), ("nl", "nl"), ("sv", "sv"), ("nb", "no"), ("da", "da"), ("fi", "fi"),
    ("pl", "pl"), ("cs", "cs"), ("hu", "hu"), ("ro", "ro"), ("uk", "uk"), ("el", "el"),
    ("he", "he"), ("hi", "hi"), ("th", "th"), ("vi", "vi"), ("id", "id"), ("ms", "ms"),
    ("tr", "tr"),
]
LENGTHS = (12, 40, 160)

DIRECTIVE = re.compile(r"%(\d+\$)?[-+ #0']*\d*(\.\d+)?(hh|h|ll|l|L|z|j|t|I64|I32)?[diouxXeEfgGcsSpn%]"
                       r"|%\{[^}]*\}|\{[^}]*\}|\$\{[^}]*\}|\$\w+|%\w+%")
MARKUP = re.compile(r"<[^>]*>|&[a-zA-Z]+;|&#\d+;")
URL = re.compile(r"\S+://\S+|\S+@\S+\.\S+|www\.\S+")
ACCEL = re.compile(r"(?<=\w)_(?=\w)|_(?=\w)|&(?=\w)|\(_?\w\)$|\(&\w\)")
# Command-line options, upper-case identifiers and acronyms, paths and dotted or
# underscored names are program text, not the language of the catalogue.
CODE = re.compile(r"(?<![\w-])--?[A-Za-z][\w-]*(=\S*)?|\b[A-Z][A-Z0-9_]{2,}\b|\S*/\S*|\b\w+[_.]\w+(?:[_.]\w+)*\b")
SPACE = re.compile(r"\s+")


def read_mo(path):
    """The (msgid, msgstr) pairs of one .mo file; plural forms each count once."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 28:
        return []
    magic = struct.unpack("<I", data[:4])[0]
    order = "<" if magic == 0x950412DE else ">" if magic == 0xDE120495 else None
    if order is None:
        return []
    _, count, originals, translations = struct.unpack(order + "4I", data[4:20])
    pairs = []
    for i in range(count):
        olen, ooff = struct.unpack(order + "2I", data[originals + 8 * i: originals + 8 * i + 8])
        tlen, toff = struct.unpack(order + "2I", data[translations + 8 * i: translations + 8 * i + 8])
        msgid = data[ooff: ooff + olen]
        msgstr = data[toff: toff + tlen]
        if not msgid:  # the header entry
            continue
        try:
            ids = [s.decode("utf-8") for s in msgid.split(b"\0")]
            strs = [s.decode("utf-8") for s in msgstr.split(b"\0")]
        except UnicodeDecodeError:
            continue
        if "\x04" in ids[0]:  # message context
            ids[0] = ids[0].split("\x04", 1)[1]
        for s in strs:
            pairs.append((ids[0], s))
    return pairs


PROGRAM_NAME = re.compile(r"\b(?:killall|pkill)\b")


def clean(text):
    text = MARKUP.sub(" ", text)
    text = URL.sub(" ", text)
    text = DIRECTIVE.sub(" ", text)
    text = ACCEL.sub("", text)
    text = CODE.sub(" ", text)
    text = text.replace("\\n", " ").replace("\\t", " ")
    return SPACE.sub(" ", text).strip()


def letters(text):
    return sum(1 for c in text if unicodedata.category(c).startswith("L"))


def messages(locale_dir, locale):
    seen = set()
    out = []
    for path in sorted(glob.glob(os.path.join(locale_dir, locale, "LC_MESSAGES", "*.mo"))):
        for msgid, msgstr in read_mo(path):
            text = clean(msgstr)
            # Untranslated or barely-words messages say nothing about the language
            # (except for English itself, where the catalogue only fixes spelling).
            if locale != "en_GB" and text.casefold() == clean(msgid).casefold():
                continue
            if letters(text) < 4 or letters(text) < len(text) // 2:
                continue
            if text in seen:
                continue
            # Command names (a process tool's usage lines) are no language's words.
            if PROGRAM_NAME.search(text):
                continue
            seen.add(text)
            out.append(text)
    return out


def cut(stream, length, count, rng):
    """`count` pieces of exactly `length` code points, each starting at a message's start."""
    pieces = []
    starts = list(range(len(stream)))
    rng.shuffle(starts)
    for start in starts:
        text = ""
        i = start
        while len(text) < length and i < len(stream):
            text = (text + " " + stream[i]) if text else stream[i]
            i += 1
        if len(text) < length:
            continue
        piece = text[:length]
        if piece[-1].isspace() or letters(piece) < length // 2:
            continue
        pieces.append(piece)
        if len(pieces) == count:
            break
    return pieces


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--per-length", type=int, default=200)
    parser.add_argument("--locale-dir", default="/usr/share/locale")
    args = parser.parse_args()
    lines = []
    for locale, code in LOCALES:
        stream = messages(args.locale_dir, locale)
        rng = random.Random("zarvi-detect-" + locale)
        rng.shuffle(stream)
        for length in LENGTHS:
            pieces = cut(stream, length, args.per_length, rng)
            if len(pieces) < args.per_length:
                print(f"{locale}: only {len(pieces)} samples of {length}", file=sys.stderr)
            for piece in pieces:
                lines.append(f"{code}\t{length}\t{locale}\t{piece}\n")
    with open(args.output, "w", encoding="utf-8") as f:
        f.writelines(lines)
    print(f"{len(lines)} samples, {len(LOCALES)} catalogue languages -> {args.output}", file=sys.stderr)


if __name__ == "__main__":
    main()
