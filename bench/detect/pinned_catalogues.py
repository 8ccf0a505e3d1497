"""The message catalogues that the short-text model's training and the catalogue evaluation
set read: the packages catalogue_packages.txt names, at the versions it names, fetched with
`apt-get download` into the cache and unpacked there into one tree (nothing is installed).
So a retrain reads the same catalogues on any machine, whatever is installed on it.
"""

import glob
import os
import shutil
import subprocess

PINS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "catalogue_packages.txt")
DEFAULT_CACHE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cache")


def pins():
    with open(PINS, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def locale_dir(cache=DEFAULT_CACHE):
    """The unpacked catalogues' locale folder, fetched and unpacked on first use (and again
    when the pins change)."""
    root = os.path.join(cache, "catalogues")
    stamp = os.path.join(root, ".packages")
    wanted = "\n".join(pins()) + "\n"
    if not (os.path.exists(stamp) and open(stamp, encoding="utf-8").read() == wanted):
        debs = os.path.join(cache, "catalogue-debs")
        for folder in (root, debs):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        subprocess.run(["apt-get", "download", *pins()], cwd=debs, check=True, stdout=subprocess.DEVNULL)
        for deb in sorted(glob.glob(os.path.join(debs, "*.deb"))):
            subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        shutil.rmtree(debs)
        with open(stamp, "w", encoding="utf-8") as f:
            f.write(wanted)
    return os.path.join(root, "usr", "share", "locale")
