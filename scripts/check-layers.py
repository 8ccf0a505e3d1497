#!/usr/bin/env python3
"""Checks every quoted #include under src/ against the directions the layers allow.

The layers, lowest first:

    base  <-  platform  <-  storage  <-  engine  <-  commands  <-  app  <-  main.cpp

A file may include its own layer and the layers below it. The platform layer holds the
interfaces (platform/*.hpp) and the portable parts every desktop shell shares
(platform/shell, platform/update); its implementations (platform/linux, posix, windows,
fake) are seen only by themselves and by the composition root (app/, main.cpp). Linux may
build on posix; no implementation sees another one otherwise.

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
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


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
    if target_impl and target_impl != impl and layer not in ('app', 'main'):
        if impl is None or target_impl not in IMPLEMENTATION_BASES.get(impl, set()):
            seen_from = f'platform/{impl}' if impl else layer
            return f'{seen_from} -> platform/{target_impl} (an implementation, for the composition root only)'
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
            target = match.group(1)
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
