#!/usr/bin/env python3
"""Many signature rules on one folder: a quick scan whose rules each search one signature in every
file of ~/Downloads (rules of type 1), with 1, 20 and 200 rules, against grep -rlF with the same
signatures (-f for more than one). Every file is read once however many rules test it, and the
signatures are one multi-pattern search: the goals are 20 rules at most 1.3 times one (signatures
sharing a prefix, and distinct random ones), 200 at most 1.5 times one, one rule at most 1.0 times
grep, and 20 rules at least four times faster than grep with the same 20. Prints median wall
times, ratios and peak memory.

    bench/signatures_vs_grep.py [BUILD_DIR] [--files N] [--size BYTES]
"""
import argparse
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("build", nargs="?", default="build")
parser.add_argument("--files", type=int, default=20_000)
parser.add_argument("--size", type=int, default=40_000)
arguments = parser.parse_args()

# One folder of random files (about 800 MB by default), made once and reused.
root = f"/tmp/quorvex-signature-folder-{arguments.files}-{arguments.size}"
folder = os.path.join(root, "Users", "ana", "Downloads")
if not os.path.isdir(folder):
    os.makedirs(folder + ".partial")
    for i in range(arguments.files):
        with open(os.path.join(folder + ".partial", f"file-{i:05}.bin"), "wb") as f:
            f.write(os.urandom(arguments.size))
    os.rename(folder + ".partial", folder)

generator = random.Random(1213)


def distinct(count):
    return ["".join(generator.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") for _ in range(16)) for _ in range(count)]


def shared_prefix(count):
    return [f"QUORVEX-BENCH-{i:02}" for i in range(count)]


with tempfile.TemporaryDirectory() as work:
    home = os.path.join(work, "home")
    os.mkdir(home)
    cli = os.path.join(arguments.build, "src", "cli", "quorvex-cli")

    def scan(signatures):
        rules = os.path.join(work, "rules.xml")
        with open(rules, "w") as f:
            f.write("<db>")
            for i, signature in enumerate(signatures):
                f.write(f'<virus name="Bench{i}"><item tipul="signatureInLocatia" undeSaCaut="home" '
                        f'ceSaCaut="{signature}">Downloads</item></virus>')
            f.write("</db>")
        command = [cli, "--root", root, "--home", "/Users/ana", "--allow-access", "scan", "quick", "--rules", rules,
                   "--no-update"]
        seconds, memory, status = benchlib.median_of(command, env=benchlib.scan_environment(home))
        if status != 0:
            sys.exit(f"the scan ended with status {status}")
        return seconds, memory

    def grep(signatures):
        patterns = os.path.join(work, "patterns")
        with open(patterns, "w") as f:
            f.write("\n".join(signatures) + "\n")
        command = ["grep", "-rlF", signatures[0], folder] if len(signatures) == 1 else \
            ["grep", "-rlF", "-f", patterns, folder]
        return benchlib.median_of(command)[0]

    print(f"{arguments.files} files of {arguments.size} bytes in {folder}")
    one, one_memory = scan(distinct(1))
    one_grep = grep(distinct(1))
    print(f"1 rule: {one:.3f} s (peak {one_memory:.0f} MiB); grep -rlF {one_grep:.3f} s; "
          f"ratio {one / one_grep:.2f} (goal: at most 1.0)")
    for name, signatures in (("sharing a prefix", shared_prefix(20)), ("distinct", distinct(20))):
        seconds, memory = scan(signatures)
        print(f"20 rules, {name}: {seconds:.3f} s (peak {memory:.0f} MiB); {seconds / one:.2f} times one rule "
              f"(goal: at most 1.3)")
    twenty = distinct(20)
    seconds, _ = scan(twenty)
    twenty_grep = grep(twenty)
    print(f"20 distinct against grep -rlF -f: {seconds:.3f} s against {twenty_grep:.3f} s; "
          f"{twenty_grep / seconds:.1f} times faster (goal: at least 4)")
    seconds, memory = scan(distinct(200))
    print(f"200 rules: {seconds:.3f} s (peak {memory:.0f} MiB); {seconds / one:.2f} times one rule (goal: at most 1.5)")
