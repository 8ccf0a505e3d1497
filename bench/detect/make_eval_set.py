#!/usr/bin/env python3
"""Builds the evaluation set of the language-detection benchmark.

Material: the translated message catalogues (.mo files) that Debian packages install
under /usr/share/locale. For every language the set holds samples of exactly 12, 40 and
160 characters (code points), cut from that language's translated messages. Format
directives, keyboard accelerators, markup, program text (options, identifiers, paths)
are taken out of every message, and messages left more than a third in the English of
their original are left out. In a fixed shuffled order, every message goes into at most
one sample: a short sample is the start of one message, a long one a long message or
several messages joined by spaces, so no two samples share text.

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
import zlib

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

DIRECTIVE = re.compile(r"%(\d+\$)?[-+ #0']*\d*(\.\d+)?(hh|h|ll|l|L|z|j|t|I64|I32)?[diouxXeEfgGcsSpn%aAbBHjmMyYZ]"
                       r"|%\{[^}]*\}|\{[^}]*\}|\$\{[^}]*\}|\$\w+|%\w+%")
MARKUP = re.compile(r"<[^>]*>|&[a-zA-Z]+;|&#\d+;")
URL = re.compile(r"\S+://\S+|\S+@\S+\.\S+|www\.\S+")
ACCEL = re.compile(r"(?<=\w)_(?=\w)|_(?=\w)|&(?=\w)|\(_?\w\)$|\(&\w\)")
# Command-line options, upper-case identifiers and acronyms, paths and dotted or
# underscored names are program text, not the language of the catalogue.
CODE = re.compile(r"(?<![\w-])--?[A-Za-z][\w-]*(=\S*)?|(?<![A-Za-z0-9_])[A-Z][A-Z0-9_]{2,}(?![A-Za-z0-9_])|(?<![A-Za-z])[A-Z][a-z]+[A-Z][A-Za-z0-9]*|\S*/\S*|\b\w+[_.]\w+(?:[_.]\w+)*\b")
SPACE = re.compile(r"\s+")
WORD = re.compile(r"[^\W\d_]{2,}")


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


# Catalogues are split by domain (the program they translate): a quarter of the domains
# is training material for the detector's own model, the rest the evaluation material, so
# that no program's messages are on both sides.
def is_training_domain(path):
    return zlib.crc32(os.path.basename(path).encode()) % 4 == 0


def messages(locale_dir, locale, training=False):
    """The usable (text, words of the original) messages of one locale's catalogues, from
    the training or the evaluation domains."""
    seen = set()
    out = []
    for path in sorted(glob.glob(os.path.join(locale_dir, locale, "LC_MESSAGES", "*.mo"))):
        if is_training_domain(path) != training:
            continue
        for msgid, msgstr in read_mo(path):
            text = clean(msgstr)
            original = clean(msgid)
            # Untranslated or barely-words messages say nothing about the language
            # (except for English itself, where the catalogue only fixes spelling).
            if locale != "en_GB" and untranslated_share(original, text) > 1 / 3:
                continue
            if letters(text) < 4 or letters(text) < len(text) // 2:
                continue
            if text in seen:
                continue
            # Command names (a process tool's usage lines) are no language's words.
            if PROGRAM_NAME.search(text):
                continue
            seen.add(text)
            out.append((text, original))
    return out


def untranslated_share(msgid, text):
    """The share of the text's words that the English original holds as well: words left
    in English inside a translation."""
    words = [w.casefold() for w in WORD.findall(text)]
    if not words:
        return 0.0
    original = {w.casefold() for w in WORD.findall(msgid)}
    return sum(1 for w in words if w in original) / len(words)


# Locales written in a script of their own (not Latin): their samples must be mostly in it.
OWN_SCRIPT = {"zh_CN", "zh_TW", "ja", "ko", "ru", "ar", "uk", "el", "he", "hi", "th"}


def latin_letters(text):
    return sum(1 for c in text if unicodedata.category(c).startswith("L") and "LATIN" in unicodedata.name(c, ""))


def fair(locale, piece, original):
    """Whether a cut is still in the locale's language: enough letters, ending on no space,
    and not mostly the English names and words that the translation kept."""
    if piece[-1].isspace() or letters(piece) < len(piece) // 2:
        return False
    if locale in OWN_SCRIPT:
        return 2 * latin_letters(piece) < letters(piece)
    if locale == "en_GB":
        return True
    # A cut holds few words: one cognate ("Options", "Image") is no sign of English.
    return untranslated_share(original, piece) <= 1 / 2


def samples(locale, pool, count):
    """`count` samples of each length, every message in at most one sample. A 12- or
    40-character sample is the start of one message; a 160-character one is one long
    message, or, where those run out, the next unused messages joined by spaces."""
    used = [False] * len(pool)
    out = {}
    for length in sorted(LENGTHS, reverse=True):
        pieces = []
        for i, (text, original) in enumerate(pool):
            if len(pieces) == count:
                break
            if used[i] or len(text) < length or not fair(locale, text[:length], original):
                continue
            used[i] = True
            pieces.append(text[:length])
        # Joined samples: consecutive unused messages of the shuffled pool.
        i = 0
        while len(pieces) < count and i < len(pool):
            taken, text, original = [], "", ""
            while len(text) < length and i < len(pool):
                if not used[i]:
                    taken.append(i)
                    text = (text + " " + pool[i][0]) if text else pool[i][0]
                    original += " " + pool[i][1]
                i += 1
            if len(text) < length or not fair(locale, text[:length], original):
                continue
            for j in taken:
                used[j] = True
            pieces.append(text[:length])
        out[length] = pieces
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--per-length", type=int, default=200)
    # By default the pinned packages' catalogues (pinned_catalogues.py), not the installed ones.
    parser.add_argument("--locale-dir")
    args = parser.parse_args()
    if args.locale_dir is None:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import pinned_catalogues
        args.locale_dir = pinned_catalogues.locale_dir()
    lines = []
    for locale, code in LOCALES:
        stream = messages(args.locale_dir, locale)
        rng = random.Random("zarvi-detect-" + locale)
        rng.shuffle(stream)
        cuts = samples(locale, stream, args.per_length)
        for length in LENGTHS:
            pieces = cuts[length]
            if len(pieces) < args.per_length:
                print(f"{locale}: only {len(pieces)} samples of {length}", file=sys.stderr)
            for piece in pieces:
                lines.append(f"{code}\t{length}\t{locale}\t{piece}\n")
    with open(args.output, "w", encoding="utf-8") as f:
        f.writelines(lines)
    print(f"{len(lines)} samples, {len(LOCALES)} catalogue languages -> {args.output}", file=sys.stderr)


if __name__ == "__main__":
    main()
