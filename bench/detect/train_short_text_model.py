#!/usr/bin/env python3
"""Trains the detector's model for short alphabetic text (Latin and Cyrillic script).

A naive Bayes model over character n-grams (two to four characters of words padded with
a space) and whole words (of four letters or more, padded alike) for the languages of
the program's table written in those scripts and for their neighbours outside it (so
that Catalan stays Catalan instead of turning into Spanish).

Training material: the translated message catalogues of the packages that
catalogue_packages.txt pins (pinned_catalogues.py fetches them), cleaned as
make_eval_set.py cleans them. For the table's languages only the catalogue domains that
make_eval_set.py keeps for training are read, and any message whose text the evaluation
domains of the same language hold as well is dropped: the evaluation set and the model
never share a program or a message. English is the original text of the catalogues'
training domains.

Output, beside each other:
- LISTING.txt, the model as text, for review: one entry per language with its ISO 639-3
  code, its prior, the score of an n-gram it never showed, and its n-grams, each followed
  by its score character and "|". The model's n-grams are the most frequent ones of each
  language; every language lists each of them that it showed at all, so that an n-gram
  common in one language scores what it really scores in the others (not the score of an
  unseen n-gram).
- LISTING.bin, the same model laid out as the program reads it (short_text_model_layout.py):
  the program embeds it and builds nothing at run time.
Usage: train_short_text_model.py [--grams N] LISTING.txt
       train_short_text_model.py --layout-only LISTING.txt   (the .bin from a listing)
"""

import argparse
import collections
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_eval_set as eval_set  # noqa: E402
import short_text_model_layout as layout  # noqa: E402
import pinned_catalogues  # noqa: E402

# ISO 639-3 code -> catalogue locales; table languages first.
TABLE = {
    "fra": ["fr"], "deu": ["de"], "spa": ["es"], "por": ["pt", "pt_BR"], "ita": ["it"],
    "nld": ["nl"], "swe": ["sv"], "nor": ["nb", "nn"], "dan": ["da"], "fin": ["fi"],
    "pol": ["pl"], "ces": ["cs"], "hun": ["hu"], "ron": ["ro"], "vie": ["vi"], "ind": ["id"],
    "msa": ["ms"], "tur": ["tr"], "rus": ["ru"], "ukr": ["uk"],
}
NEIGHBOURS = {
    "cat": ["ca"], "glg": ["gl"], "eus": ["eu"], "slk": ["sk"], "slv": ["sl"], "hrv": ["hr"],
    "srp": ["sr", "sr@latin"], "est": ["et"], "lav": ["lv"], "lit": ["lt"], "afr": ["af"],
    "epo": ["eo"], "gle": ["ga"], "isl": ["is"], "sqi": ["sq"], "bul": ["bg"], "mkd": ["mk"],
    "bel": ["be"], "kaz": ["kk"],
}
EVAL_LOCALE = {"nor": "nb", "por": "pt"}
# Single letters are left out: on held-out training domains they cost accuracy at 12
# characters (their counts say little and outweigh the rest in a text of a few words).
ORDERS = (2, 3, 4)
# Whole words tell close languages apart where their n-grams agree (Danish "fejl",
# Norwegian "feil"; Malay "ralat", Indonesian "galat"): each language's most frequent
# words of at least WORD_LETTERS letters join the model beside its n-grams (--words).
# Chosen on held-out training domains: at 12 characters the
# words gained from nothing to a point there, depending on the domains held out.
WORD_LETTERS = 4
# Scores are negated natural log-probabilities times SCALE, at most TOP, each written as
# the character "0" + score (so the fragment holds only letters, spaces and "0".."[").
SCALE = 3.0
TOP = 43
# A language outside the table starts this much behind, so that it is taken where its
# letters speak for it. Chosen with the detector's other settings on the benchmark's tuning
# set (`detect_bench --tune`, README.md), not on the evaluation sets.
NEIGHBOUR_PRIOR = 5


def grams(text):
    """The n-grams of a text's words: lower-case letters, each word padded by spaces."""
    out = []
    for word in "".join(c if c.isalpha() else " " for c in text.lower()).split():
        padded = f" {word} "
        for n in ORDERS:
            out.extend(padded[i:i + n] for i in range(len(padded) - n + 1) if padded[i:i + n] != " ")
        if len(word) >= WORD_LETTERS:
            out.append(padded)
    return out


def is_word(gram):
    return len(gram) > max(ORDERS)


def texts_for(iso, locales, locale_dir):
    if iso not in TABLE:
        return [t for loc in locales for t, _ in eval_set.messages(locale_dir, loc, training=True)
                + eval_set.messages(locale_dir, loc, training=False)]
    held_out = {t for t, _ in eval_set.messages(locale_dir, EVAL_LOCALE.get(iso, locales[0]), training=False)}
    return [t for loc in locales for t, _ in eval_set.messages(locale_dir, loc, training=True) if t not in held_out]


def english_texts(locale_dir):
    held_out = {t for t, _ in eval_set.messages(locale_dir, "en_GB", training=False)}
    seen = set()
    for path in sorted(eval_set.glob.glob(os.path.join(locale_dir, "de", "LC_MESSAGES", "*.mo"))):
        if not eval_set.is_training_domain(path):
            continue
        for msgid, _ in eval_set.read_mo(path):
            text = eval_set.clean(msgid)
            # As for the other languages: a process tool's command names are no words.
            if eval_set.PROGRAM_NAME.search(text):
                continue
            if text not in seen and text not in held_out and eval_set.letters(text) >= 4:
                seen.add(text)
    return sorted(seen)


def counts_of(texts):
    return collections.Counter(g for t in texts for g in grams(t))


def model_of(counts, model_grams):
    """The unseen score and the scored n-grams of one language, in the order of model_grams."""
    total = sum(counts.values())
    def score(count):
        return min(TOP, round(-SCALE * math.log(count / total)))
    unseen = score(0.5)
    scored = [(g, score(counts[g])) for g in model_grams if counts[g] > 0]
    return unseen, [(g, s) for g, s in scored if s < unseen]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--grams", type=int, default=5000)
    parser.add_argument("--words", type=int, default=2000)
    # By default the pinned packages' catalogues (pinned_catalogues.py), not the installed ones.
    parser.add_argument("--locale-dir")
    parser.add_argument("--layout-only", action="store_true")
    args = parser.parse_args()
    binary = os.path.splitext(args.output)[0] + ".bin"
    if args.layout_only:
        with open(args.output, encoding="utf-8") as f:
            layout.write(layout.parse_listing(f.read()), binary)
        return
    if args.locale_dir is None:
        args.locale_dir = pinned_catalogues.locale_dir()
    languages = {"eng": None, **TABLE, **NEIGHBOURS}
    lines = ["// Generated by bench/detect/train_short_text_model.py; do not edit.\n",
             "// {language, prior, unseen n-gram score, n-grams each followed by its score}\n"]
    counts = {}
    for iso, locales in languages.items():
        texts = english_texts(args.locale_dir) if iso == "eng" else texts_for(iso, locales, args.locale_dir)
        counts[iso] = counts_of(texts)
        print(f"{iso}: {len(texts)} messages", file=sys.stderr)
    model_grams = {}  # ordered: each language's most frequent n-grams, in turn
    for iso in languages:
        model_grams.update((g, None) for g, _ in counts[iso].most_common(args.grams))
        words = collections.Counter({g: n for g, n in counts[iso].items() if is_word(g)})
        model_grams.update((g, None) for g, _ in words.most_common(args.words))
    models = []
    for iso in languages:
        unseen, entries = model_of(counts[iso], model_grams)
        prior = NEIGHBOUR_PRIOR if iso in NEIGHBOURS else 0
        models.append((iso, prior, unseen, entries))
        lines.append(f'{{"{iso}", {prior}, {unseen},\n')
        chunks = [g + chr(0x30 + s) + "|" for g, s in entries]
        for i in range(0, len(chunks), 24):
            lines.append('  "' + "".join(chunks[i:i + 24]) + '"\n')
        lines.append("},\n")
    with open(args.output, "w", encoding="utf-8") as f:
        f.writelines(lines)
    layout.write(models, binary)


if __name__ == "__main__":
    main()
