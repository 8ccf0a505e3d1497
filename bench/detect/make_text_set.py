#!/usr/bin/env python3
"""Builds the detection benchmark's second evaluation set and the detector's tuning set, from
sources that the short-text model's training does not read (it reads only message
catalogues). Evaluation and tuning share no document:

- "manual": the translated manual pages of Debian's manpages-* packages (and the English
  originals of `manpages`), running documentation prose;
- "fortune": the fortune-cookie collections of Debian's fortunes-* packages: sayings,
  quotations, jokes and poems written by people.

The packages are fetched with `apt-get download` into a cache (CACHE, default
bench/detect/cache, which git ignores) and unpacked there; nothing is installed. Each
sample's row names its source and its package's version, so that a run says what it read.

Per source and language, in a fixed shuffled order, every paragraph gives at most one
sample: one word, two words, three to five words (for Chinese and Japanese, written without
spaces, 2, 4 and 8 characters), and 12, 40 and 160 characters from its start. Words are
runs of letters between spaces; program text is taken out as make_eval_set.py does, and
paragraphs of a translation left mostly in English are skipped, as are samples of a word or
a few whose every word the English manual writes three times or more (command names,
"path", "Linux").

- "help": the translated pages of Debian's gnome-user-docs (GNOME's desktop help), split by
  page: the pages whose name hashes even are the tuning set's, the others the evaluation's.
  The evaluation takes only the languages outside the table that the above lack as
  running text (Catalan, Galician, Persian); the tuning set takes every language of the
  package that is in the table or is one of the model's neighbours.
- "wordlist": single words of the hunspell dictionaries of languages outside the table:
  for the evaluation Catalan, Galician, Slovak, Afrikaans and Persian; for tuning other
  ones (Croatian, Slovenian, Lithuanian, Latvian, Basque, Icelandic, Bulgarian,
  Belarusian), so that no dictionary serves both.

Languages outside the program's table (Serbian, Macedonian, Bulgarian, Irish, Esperanto,
and the word lists') expect the table's answer for any other language: "en".

Output: "<expected code>\\t<length>\\t<source>:<locale>\\t<text>" per line, <length> one of
1w, 2w, 3-5w, 12, 40, 160: the evaluation set in EVAL, the tuning set in TUNE.
Usage: make_text_set.py [--per-length N] [--cache DIR] EVAL TUNE
"""

import argparse
import collections
import concurrent.futures
import glob
import gzip
import os
import random
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_eval_set as eval_set  # noqa: E402

# (package, its folder of pages or cookies, locale, expected short code)
MANUALS = [
    ("manpages", "usr/share/man", "en", "en"), ("manpages-fr", "usr/share/man/fr", "fr", "fr"),
    ("manpages-de", "usr/share/man/de", "de", "de"), ("manpages-es", "usr/share/man/es", "es", "es"),
    ("manpages-it", "usr/share/man/it", "it", "it"), ("manpages-nl", "usr/share/man/nl", "nl", "nl"),
    ("manpages-pt-br", "usr/share/man/pt_BR", "pt_BR", "pt"), ("manpages-sv", "usr/share/man/sv", "sv", "sv"),
    ("manpages-nb", "usr/share/man/nb", "nb", "no"), ("manpages-da", "usr/share/man/da", "da", "da"),
    ("manpages-fi", "usr/share/man/fi", "fi", "fi"), ("manpages-pl", "usr/share/man/pl", "pl", "pl"),
    ("manpages-cs", "usr/share/man/cs", "cs", "cs"), ("manpages-hu", "usr/share/man/hu", "hu", "hu"),
    ("manpages-ro", "usr/share/man/ro", "ro", "ro"), ("manpages-ru", "usr/share/man/ru", "ru", "ru"),
    ("manpages-uk", "usr/share/man/uk", "uk", "uk"), ("manpages-el", "usr/share/man/el", "el", "el"),
    ("manpages-vi", "usr/share/man/vi", "vi", "vi"), ("manpages-id", "usr/share/man/id", "id", "id"),
    ("manpages-tr", "usr/share/man/tr", "tr", "tr"), ("manpages-ja", "usr/share/man/ja", "ja", "ja"),
    ("manpages-zh", "usr/share/man/zh_CN", "zh_CN", "zh-CN"),
    # Outside the table.
    ("manpages-sr", "usr/share/man/sr", "sr", "en"), ("manpages-mk", "usr/share/man/mk", "mk", "en"),
]
FORTUNES = [
    ("fortunes-min", "usr/share/games/fortunes", "en", "en"), ("fortunes-de", "usr/share/games/fortunes/de", "de", "de"),
    ("fortunes-es", "usr/share/games/fortunes/es", "es", "es"), ("fortunes-it", "usr/share/games/fortunes/it", "it", "it"),
    ("fortunes-pl", "usr/share/games/fortunes/pl", "pl", "pl"), ("fortunes-ru", "usr/share/games/fortunes/ru", "ru", "ru"),
    ("fortunes-br", "usr/share/games/fortunes", "pt_BR", "pt"), ("fortunes-zh", "usr/share/games/fortunes", "zh", "zh-CN"),
    # Czech, but for its one collection of Slovak sayings.
    ("fortunes-cs", "usr/share/games/fortunes/cs", "cs", "cs"),
    # Outside the table.
    ("fortunes-bg", "usr/share/games/fortunes/bg", "bg", "en"), ("fortunes-ga", "usr/share/games/fortunes/ga", "ga", "en"),
    ("fortunes-eo", "usr/share/games/fortunes/eo", "eo", "en"), ("fortunes-cs", "usr/share/games/fortunes/cs", "sk", "en"),
]
# The collections of a fortunes package that hold another language than the package's.
FORTUNE_FILES = {("fortunes-cs", "cs"): lambda name: name != "klasik-sk", ("fortunes-cs", "sk"): lambda name: name == "klasik-sk"}
# GNOME's help: (locale, expected short code). Languages of the table and the model's
# neighbours outside it; the evaluation takes only those in HELP_EVALUATED.
HELP = [
    ("C", "en"), ("cs", "cs"), ("da", "da"), ("de", "de"), ("es", "es"), ("fi", "fi"), ("fr", "fr"), ("hu", "hu"),
    ("id", "id"), ("it", "it"), ("nl", "nl"), ("pl", "pl"), ("pt", "pt"), ("pt_BR", "pt"), ("ro", "ro"), ("ru", "ru"),
    ("sv", "sv"), ("tr", "tr"), ("uk", "uk"), ("vi", "vi"), ("ja", "ja"), ("zh_CN", "zh-CN"), ("el", "el"),
    # Outside the table.
    ("ca", "en"), ("gl", "en"), ("fa", "en"), ("hr", "en"), ("sl", "en"), ("sr", "en"), ("lv", "en"), ("lt", "en"),
]
HELP_EVALUATED = {"ca", "gl", "fa"}
# Word lists of languages outside the table that no manual or fortune package has: one word
# a sample. (package, dictionary, locale)
WORD_LISTS = [
    ("hunspell-ca", "usr/share/hunspell/ca_ES.dic", "ca"), ("hunspell-gl", "usr/share/hunspell/gl_ES.dic", "gl"),
    ("hunspell-sk", "usr/share/hunspell/sk_SK.dic", "sk"), ("hunspell-af", "usr/share/hunspell/af_ZA.dic", "af"),
    ("myspell-fa", "usr/share/hunspell/fa_IR.dic", "fa"),
]
TUNING_WORD_LISTS = [
    ("hunspell-hr", "usr/share/hunspell/hr_HR.dic", "hr"), ("hunspell-sl", "usr/share/hunspell/sl_SI.dic", "sl"),
    ("hunspell-lt", "usr/share/hunspell/lt_LT.dic", "lt"), ("hunspell-lv", "usr/share/hunspell/lv_LV.dic", "lv"),
    ("hunspell-eu", "usr/share/hunspell/eu_ES.dic", "eu"), ("hunspell-is", "usr/share/hunspell/is_IS.dic", "is"),
    ("hunspell-bg", "usr/share/hunspell/bg_BG.dic", "bg"), ("hunspell-be", "usr/share/hunspell/be_BY.dic", "be"),
]
WORD_LENGTHS = ("1w", "2w", "3-5w")
CHAR_LENGTHS = (12, 40, 160)
SPACELESS = {"ja", "zh_CN", "zh"}
# How many pages of a language's manual are read: enough paragraphs for every row.
PAGES = 80
# Words that mark a paragraph left in English inside a translation.
ENGLISH = set("the and of to is in for that this with be are or not by on as an if it from which".split())


def fetch(package, cache):
    """The folder the package is unpacked in, and its version."""
    root = os.path.join(cache, package)
    stamp = os.path.join(root, ".version")
    if not os.path.exists(stamp):
        os.makedirs(root, exist_ok=True)
        subprocess.run(["apt-get", "download", package], cwd=cache, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        deb = sorted(glob.glob(os.path.join(cache, f"{package}_*.deb")))[-1]
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        with open(stamp, "w") as f:
            f.write(os.path.basename(deb).split("_")[1])
        os.remove(deb)
    with open(stamp) as f:
        return root, f.read().strip()


def render(page):
    """A manual page as plain text: groff without hyphenation, one paragraph a line."""
    with gzip.open(page, "rb") if page.endswith(".gz") else open(page, "rb") as f:
        source = f.read()
    if source.startswith(b".so "):
        return ""
    out = subprocess.run(["groff", "-k", "-man", "-Tutf8", "-rHY=0", "-rLL=5000n", "-P-cbou"], input=source,
                         capture_output=True, timeout=60)
    return out.stdout.decode("utf-8", "replace")


def manual_paragraphs(folder, seed):
    pages = sorted(p for p in glob.glob(os.path.join(folder, "man[1-8]", "*")) if os.path.isfile(p))
    # Seeded by the package and folder, not by where the cache is: the same set everywhere.
    random.Random("zarvi-manual-" + seed).shuffle(pages)
    paragraphs = []
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        texts = list(pool.map(render, pages[:PAGES]))
    for text in texts:
        for line in text.splitlines():
            line = line.strip()
            if len(line) > 20:
                paragraphs.append(line)
    return paragraphs


def fortune_paragraphs(folder, keep=lambda name: True):
    paragraphs = []
    for path in sorted(glob.glob(os.path.join(folder, "*"))):
        if not os.path.isfile(path) or path.endswith(".dat") or os.path.islink(path) or not keep(os.path.basename(path)):
            continue
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        # Some collections colour their attributions with terminal escapes.
        text = re.sub(r"\x1b\[[0-9;]*m", "", text)
        for cookie in re.split(r"\n%\n", text):
            # A cookie's attribution ("-- Author") is a name, not the language.
            body = "\n".join(l for l in cookie.splitlines() if not l.strip().startswith(("--", "—")))
            paragraphs.append(" ".join(body.split()))
    return paragraphs


def tuning_page(name):
    """Whether a help page belongs to the tuning set (by its name, the same in every language)."""
    return zlib.crc32(name.encode()) % 2 == 0


def help_paragraphs(folder, tuning, untranslated=frozenset()):
    """The paragraphs and titles of the Mallard pages of one half of a help folder, but for
    those `untranslated` holds (the originals' text, left in English by a translation)."""
    paragraphs = []
    for path in sorted(glob.glob(os.path.join(folder, "*.page"))):
        if tuning_page(os.path.basename(path)) != tuning:
            continue
        root = ElementTree.parse(path).getroot()
        for element in root.iter():
            tag = element.tag.rsplit("}", 1)[-1]
            # A paragraph holding paragraphs (a list item's) is read through them.
            if tag in ("p", "title") and not any(e.tag.endswith("}p") for e in element.iter() if e is not element):
                text = " ".join("".join(element.itertext()).split())
                if len(text) > 20 and text not in untranslated:
                    paragraphs.append(text)
    return paragraphs


def usable(locale, text):
    if "\ufffd" in text or eval_set.letters(text) < len(text) // 2:
        return False
    if locale != "en":
        words = [w.casefold() for w in eval_set.WORD.findall(text)]
        if words and sum(w in ENGLISH for w in words) > len(words) / 4:
            return False
    return True


PUNCTUATION = ".,;:!?\"'()[]«»„“”‘’—–-…"


def word_runs(text):
    """The runs of consecutive words (letters only) of a text; punctuation ends a run."""
    runs, run = [], []
    for token in text.split():
        word = token.strip(PUNCTUATION)
        if not word or not all(c.isalpha() for c in word):
            if run:
                runs.append(run)
            run = []
            continue
        if token[0] != word[0] and run:
            runs.append(run)
            run = []
        run.append(word)
        if token[-1] != word[-1]:
            runs.append(run)
            run = []
    if run:
        runs.append(run)
    return runs


# Words of the English manual (command names, "path", "Linux"): no sign of a translation's
# language in a sample of a word or a few.
english_words = set()


def samples(locale, paragraphs, per_length, rng):
    out = {length: [] for length in WORD_LENGTHS + tuple(str(n) for n in CHAR_LENGTHS)}
    for text in paragraphs:
        text = eval_set.clean(text)
        if len(text) < 12 or not usable(locale, text):
            continue

        # Each paragraph serves the row that has fewest samples yet and that it can fill.
        for length in sorted(out, key=lambda k: len(out[k])):
            if len(out[length]) >= per_length:
                continue
            piece = cut(locale, text, length, rng)
            if piece:
                out[length].append(piece)
                break
    return out


def cut(locale, text, length, rng):
    if length.isdigit():
        n = int(length)
        piece = text[:n]
        if len(piece) < n or piece[-1].isspace() or eval_set.letters(piece) < n // 2:
            return None
        return piece
    if locale in SPACELESS:
        n = {"1w": 2, "2w": 4, "3-5w": 8}[length]
        letters = re.findall(r"[^\W\d_A-Za-z]{%d,}" % n, text)
        if not letters:
            return None
        run = rng.choice(letters)
        start = rng.randrange(len(run) - n + 1)
        return run[start:start + n]
    words = {"1w": 1, "2w": 2, "3-5w": rng.randint(3, 5)}[length]
    runs = [r for r in word_runs(text) if len(r) >= words]
    if not runs:
        return None
    run = rng.choice(runs)
    start = rng.randrange(len(run) - words + 1)
    picked = run[start:start + words]
    if any(len(w) < 2 for w in picked) or (locale != "en" and all(w.casefold() in english_words for w in picked)):
        return None
    return " ".join(picked)


def dictionary_words(path, count, rng):
    """`count` words of a hunspell dictionary, in its .aff's encoding: letters only, three or
    more, no proper names (capitalised)."""
    path = os.path.realpath(path)
    encoding = "utf-8"
    with open(os.path.splitext(path)[0] + ".aff", "rb") as f:
        for line in f:
            if line.startswith(b"SET "):
                encoding = line.split()[1].decode()
                break
    with open(path, encoding=encoding, errors="replace") as f:
        words = [line.split("/")[0].strip() for line in f.readlines()[1:]]
    words = [w for w in words if len(w) >= 3 and w.isalpha() and not w[0].isupper()]
    return rng.sample(words, min(count, len(words)))


def cut_rows(source, locale, code, paragraphs, per_length):
    rng = random.Random(f"zarvi-{source}-{locale}")
    rng.shuffle(paragraphs)
    lines = []
    for length, pieces in samples(locale, paragraphs, per_length, rng).items():
        if len(pieces) < per_length:
            print(f"{source} {locale}: only {len(pieces)} samples of {length}", file=sys.stderr)
        lines.extend(f"{code}\t{length}\t{source}:{locale}\t{piece}\n" for piece in pieces)
    return lines


def word_rows(lists, per_length, cache):
    lines = []
    for package, dictionary, locale in lists:
        root, version = fetch(package, cache)
        pieces = dictionary_words(os.path.join(root, dictionary), per_length, random.Random(f"zarvi-words-{locale}"))
        lines.extend(f"en\t1w\twordlist:{locale}\t{word}\n" for word in pieces)
        print(f"wordlist {locale}: {package} {version}, {len(pieces)} words", file=sys.stderr)
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("evaluation")
    parser.add_argument("tuning")
    parser.add_argument("--per-length", type=int, default=100)
    parser.add_argument("--cache", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "cache"))
    args = parser.parse_args()
    os.makedirs(args.cache, exist_ok=True)
    lines = []
    for source, table, read in (("manual", MANUALS, manual_paragraphs), ("fortune", FORTUNES, fortune_paragraphs)):
        for package, folder, locale, code in table:
            root, version = fetch(package, args.cache)
            path = os.path.join(root, folder)
            if source == "manual":
                paragraphs = read(path, f"{package}/{folder}")
            else:
                paragraphs = read(path, FORTUNE_FILES.get((package, locale), lambda name: True))
            if package == "manpages":
                counts = collections.Counter(w.casefold() for p in paragraphs for w in eval_set.WORD.findall(p))
                english_words.update(w for w, n in counts.items() if n >= 3)
            lines.extend(cut_rows(source, locale, code, paragraphs, args.per_length))
            print(f"{source} {locale}: {package} {version}", file=sys.stderr)
    tuning = []
    root, version = fetch("gnome-user-docs", args.cache)
    originals = os.path.join(root, "usr/share/help/C/gnome-help")
    untranslated = frozenset(help_paragraphs(originals, True) + help_paragraphs(originals, False))
    for locale, code in HELP:
        folder = os.path.join(root, "usr/share/help", locale, "gnome-help")
        name = "en" if locale == "C" else locale  # the originals
        left_out = frozenset() if locale == "C" else untranslated
        tuning.extend(cut_rows("help", name, code, help_paragraphs(folder, True, left_out), args.per_length))
        if locale in HELP_EVALUATED:
            lines.extend(cut_rows("help", name, code, help_paragraphs(folder, False, left_out), args.per_length))
    print(f"help: gnome-user-docs {version}", file=sys.stderr)
    lines.extend(word_rows(WORD_LISTS, args.per_length, args.cache))
    tuning.extend(word_rows(TUNING_WORD_LISTS, args.per_length, args.cache))
    for path, rows in ((args.evaluation, lines), (args.tuning, tuning)):
        with open(path, "w", encoding="utf-8") as f:
            f.writelines(rows)
        print(f"{len(rows)} samples -> {path}", file=sys.stderr)


if __name__ == "__main__":
    main()
