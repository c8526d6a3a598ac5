#!/usr/bin/env python3
"""Builds a synthetic macOS system root with the home folder of the user ana.

    bench/synthetic_home.py [--files N] [--out DIR]

N files (default 100,000) in a realistic mix: caches and application data several levels deep,
browser extensions, sandbox containers, documents, downloads with a few large files, application
bundles, hidden folders and .DS_Store files, launch agents. Contents come from a random pool, so
no search can skip them cheaply. A tree already built for the same N is reused. Prints the root.
"""
import argparse
import os
import random
import sys

MARKER = ".quorvex-synthetic-home"


def build(root, count, seed=2026):
    rng = random.Random(seed)
    pool = rng.randbytes(8 << 20)
    home = os.path.join(root, "Users", "ana")
    made = 0

    def write(path, size):
        nonlocal made
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            left = size
            while left > 0:
                piece = min(left, len(pool) - 4096)
                start = rng.randrange(0, len(pool) - piece)
                f.write(pool[start:start + piece])
                left -= piece
        made += 1

    def small():
        return int(2 ** rng.uniform(8, 14))  # 256 B to 16 KB, most of them small

    def medium():
        return int(2 ** rng.uniform(12, 18))  # 4 KB to 256 KB

    def spread(base, share, levels, names, size):
        n = int(count * share)
        folders = [os.path.join(base, *(f"{rng.choice(names)}{rng.randrange(40)}" for _ in range(rng.randint(1, levels))))
                   for _ in range(max(1, n // 25))]
        for i in range(n):
            folder = rng.choice(folders)
            name = f"f{i:06d}" + rng.choice([".db", ".json", ".cache", ".plist", "", ".js", ".png"])
            write(os.path.join(folder, name), size())
            if i % 50 == 0 and not os.path.exists(os.path.join(folder, ".DS_Store")):
                write(os.path.join(folder, ".DS_Store"), 6148)

    lib = os.path.join(home, "Library")
    spread(os.path.join(lib, "Caches"), 0.28, 3, ["com.example.app", "Cache", "data", "blob"], small)
    spread(os.path.join(lib, "Application Support"), 0.17, 3, ["Vendor", "App", "Store", "sync"], small)
    # Browser extensions: 32-letter folders of a to p, versions, scripts.
    ext = os.path.join(lib, "Application Support", "Google", "Chrome", "Default", "Extensions")
    for e in range(60):
        ident = "".join(rng.choice("abcdefghijklmnop") for _ in range(32))
        for i in range(int(count * 0.05 / 60)):
            write(os.path.join(ext, ident, f"1.{e}.0_0", rng.choice(["js", "css", "_locales/en", "img"]), f"x{i}.js"), small())
    spread(os.path.join(lib, "Containers"), 0.15, 4, ["com.apple.app", "Data", "Library", "Caches"], small)
    spread(os.path.join(home, "Documents"), 0.08, 2, ["Project", "Notes", "Archive"], medium)
    spread(os.path.join(home, "Desktop"), 0.02, 1, ["Stuff"], medium)
    spread(os.path.join(home, "Downloads"), 0.04, 1, ["Installers"], medium)
    for i in range(3):
        write(os.path.join(home, "Downloads", f"large{i}.dmg"), 64 << 20)
    for a in range(40):
        app = os.path.join(home, "Applications", f"Tool{a}.app", "Contents")
        write(os.path.join(app, "MacOS", f"Tool{a}"), medium())
        write(os.path.join(app, "Info.plist"), 1500)
        for i in range(int(count * 0.13 / 40)):
            write(os.path.join(app, "Resources", f"r{i // 100}", f"res{i}.nib"), small())
    spread(os.path.join(home, ".cache"), 0.05, 3, ["pip", "npm", "tmp"], small)
    for i in range(12):
        write(os.path.join(lib, "LaunchAgents", f"com.vendor{i}.agent.plist"), 900)
        write(os.path.join(root, "Library", "LaunchAgents", f"com.system{i}.plist"), 900)
    for k in ["Extensions", "Application Support/Vendor"]:
        write(os.path.join(root, "Library", k, "Kx.kext" if k == "Extensions" else "data", "Contents", "MacOS", "Kx"), small())
    present = sum(len(files) for _, _, files in os.walk(root))
    for i in range(count - present):
        write(os.path.join(home, "Documents", "Rest", f"rest{i}.txt"), small())
    with open(os.path.join(root, MARKER), "w") as f:
        f.write(f"{count}\n")


def ensure(count, out=None):
    root = out or os.path.join(os.environ.get("TMPDIR", "/tmp"), f"quorvex-synthetic-home-{count}")
    marker = os.path.join(root, MARKER)
    if not (os.path.exists(marker) and open(marker).read().strip() == str(count)):
        print(f"building a synthetic home of {count} files in {root} ...", file=sys.stderr)
        os.makedirs(root, exist_ok=True)
        build(root, count)
    return root


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--files", type=int, default=100_000)
    parser.add_argument("--out")
    arguments = parser.parse_args()
    print(ensure(arguments.files, arguments.out))
