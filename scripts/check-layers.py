#!/usr/bin/env python3
"""Checks every #include under src/, quoted or in angle brackets, against the directions the
layers allow.

The layers, lowest first:

    base  <-  platform  <-  storage  <-  engine  <-  commands  <-  app  <-  main.cpp

A file may include its own layer and the layers below it. The platform layer holds the
interfaces (platform/*.hpp) and the portable parts every desktop shell shares
(platform/shell, platform/update); its implementations (platform/linux, posix, windows,
fake) are seen only by themselves: the rest of the program, the composition root (app/,
main.cpp) too, reaches them through the interfaces, and the build chooses which system's
files implement them (platform/platform.hpp). Linux may build on posix; no implementation
sees another one.

Inside the engine the folders have an order of their own, lowest first:

    secrets, language, gestures, provider_rules, requests  <-  ai  <-  settings  <-  translation, speech

A folder may include itself and the folders on lower rungs, never one on its own rung or above;
the files directly in engine/ (services.hpp) stand above every folder. A new folder must be
given its rung here before anything includes it.

One include root lets a header-only back edge compile, so the build alone cannot tell.
Prints each offending include as file:line: the edge, and exits 1 when there is one.
"""
import pathlib
import re
import sys

ORDER = ['base', 'platform', 'storage', 'engine', 'commands', 'app', 'main']
IMPLEMENTATIONS = {'linux', 'posix', 'windows', 'fake'}
# Which implementations each implementation may build on, besides itself.
IMPLEMENTATION_BASES = {'linux': {'posix'}}
# The engine's folders, lowest rung first; folders on one rung do not see each other.
ENGINE_RUNGS = [
    {'secrets', 'language', 'gestures', 'provider_rules', 'requests'},
    {'ai'},
    {'settings'},
    {'translation', 'speech'},
]
# Both forms: "engine/..." and <engine/...> name the same file, one include root serving both.
INCLUDE = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)')


def place(path):
    """(layer, implementation or None) of a src/-relative path, or None outside the layers."""
    parts = path.split('/')
    if parts == ['main.cpp']:
        return ('main', None)
    if parts[0] not in ORDER or len(parts) < 2:
        return None
    if parts[0] == 'platform' and len(parts) > 2 and parts[1] in IMPLEMENTATIONS:
        return ('platform', parts[1])
    return (parts[0], None)


def engine_rung(path):
    """The rung of an engine/ path's folder: len(ENGINE_RUNGS) for engine/'s own files, None
    for a folder outside the order."""
    parts = path.split('/')
    if len(parts) == 2:
        return len(ENGINE_RUNGS)
    return next((rung for rung, folders in enumerate(ENGINE_RUNGS) if parts[1] in folders), None)


def engine_problem(source, target):
    """Why engine file `source` may not include engine file `target`, or None when it may."""
    rung, target_rung = engine_rung(source), engine_rung(target)
    folder, target_folder = source.split('/')[1], target.split('/')[1]
    if folder == target_folder or rung == target_rung == len(ENGINE_RUNGS):
        return None
    for path, found in ((source, rung), (target, target_rung)):
        if found is None:
            return f'engine/{path.split("/")[1]} is in no rung of the engine\'s order'
    if target_rung < rung:
        return None
    seen_from = 'engine' if rung == len(ENGINE_RUNGS) else f'engine/{folder}'
    seen = 'engine' if target_rung == len(ENGINE_RUNGS) else f'engine/{target_folder}'
    how = 'a folder on the same rung' if target_rung == rung else 'upward'
    return f'{seen_from} -> {seen} ({how} in the engine\'s order)'


def problem(source, target):
    """Why `source` may not include `target` (both src/-relative), or None when it may."""
    here, there = place(source), place(target)
    if there is None:
        return None
    if here is None:
        return f'{source} is in no layer'
    (layer, impl), (target_layer, target_impl) = here, there
    if ORDER.index(target_layer) > ORDER.index(layer):
        return f'{layer} -> {target_layer} (upward)'
    if target_impl and target_impl != impl:
        if impl is None or target_impl not in IMPLEMENTATION_BASES.get(impl, set()):
            seen_from = f'platform/{impl}' if impl else layer
            return f'{seen_from} -> platform/{target_impl} (an implementation, seen only through platform/*.hpp)'
    if layer == target_layer == 'engine':
        return engine_problem(source, target)
    return None


def main(argv):
    root = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    src = root / 'src'
    failures = []
    for file in sorted(src.rglob('*')):
        if file.suffix not in ('.hpp', '.cpp', '.h') or not file.is_file():
            continue
        source = file.relative_to(src).as_posix()
        for number, line in enumerate(file.read_text(encoding='utf-8').splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1) or match.group(2)
            if not (src / target).is_file():
                continue  # a generated header or one of a library's own
            why = problem(source, target)
            if why:
                failures.append(f'src/{source}:{number}: includes "{target}": {why}')
    for failure in failures:
        print(failure)
    if failures:
        print(f'layer check: {len(failures)} include(s) against the allowed directions', file=sys.stderr)
        return 1
    print('layer check: every include follows the allowed directions')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
