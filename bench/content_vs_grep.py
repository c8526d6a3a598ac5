#!/usr/bin/env python3
"""The content test against grep: a quick scan whose one rule searches a signature in every file
below a folder of the synthetic home (~/Library/Caches, a rule of type 5), against
`grep -rlF` of the same signature in the same folder. Prints the median wall times of a few runs,
their ratio (goal: at most 1.0), and the scan's peak memory.

    bench/content_vs_grep.py [BUILD_DIR] [--files N]
"""
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
import synthetic_home  # noqa: E402

SIGNATURE = "QUORVEX-BENCH-SIGNATURE-7f3a"

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("build", nargs="?", default="build")
parser.add_argument("--files", type=int, default=100_000)
arguments = parser.parse_args()

root = synthetic_home.ensure(arguments.files)
folder = os.path.join(root, "Users", "ana", "Library", "Caches")
with tempfile.TemporaryDirectory() as work:
    rules = os.path.join(work, "rules.xml")
    with open(rules, "w") as f:
        f.write(f'<db><virus name="Bench"><item tipul="scaneazaTotInLocatiaRegex" undeSaCaut="home" '
                f'filename="^Caches$" ceSaCaut="{SIGNATURE}">Library/</item></virus></db>')
    home = os.path.join(work, "home")
    os.mkdir(home)
    cli = os.path.join(arguments.build, "src", "cli", "quorvex-cli")
    scan = [cli, "--root", root, "--home", "/Users/ana", "--allow-access", "scan", "quick", "--rules", rules,
            "--no-update"]
    files = sum(len(names) for _, _, names in os.walk(folder))
    scan_time, scan_memory, status = benchlib.median_of(scan, env=benchlib.scan_environment(home))
    if status not in (0, 1):
        sys.exit(f"the scan failed with status {status}")
    grep_time, grep_memory, _ = benchlib.median_of(["grep", "-rlF", SIGNATURE, folder])
    print(f"content test over {files} files in {folder}")
    print(f"quick scan {scan_time:.3f} s (peak {scan_memory:.0f} MiB), grep -rlF {grep_time:.3f} s "
          f"(peak {grep_memory:.0f} MiB)")
    print(f"ratio {scan_time / grep_time:.2f} (goal: at most 1.0)")
