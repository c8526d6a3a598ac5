#!/usr/bin/env python3
"""`quorvex-cli scan folder` over a generated tree of 20,000 files against bare `clamscan` with the
same eleven arguments on the same tree, with the shipped engine signatures. Counting the files,
reading and classifying the engine's output should add almost nothing: prints the median wall
times and their ratio (goal: at most 1.05).

    bench/engine_vs_clamscan.py [BUILD_DIR] [--files N]
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("build", nargs="?", default="build")
parser.add_argument("--files", type=int, default=20_000)
parser.add_argument("--runs", type=int, default=3)
arguments = parser.parse_args()

EXCLUDE = (r"--exclude=\.(jpg|jpeg|png|gif|mp3|ogg|ogm|mp4|avi|mkv|m4a|flac|plist|ttf|txt|icns|xpc|xml|psd|mov|"
           r".DS_Store|xib|nib|json|strings|xml|itxib|otf|raw|dng|crw|cr2|arw|raf|gpr|3fr|mrw|rwl|nef|nrw|orf|rw2|"
           r"pef|srw|x3f|qt|mpg|wav|aiff|aac|wma|flac|ogg|ogm|caf|svg|emlx|mbox|eml)$")

with tempfile.TemporaryDirectory() as work:
    tree = os.path.join(work, "tree")
    extensions = [".bin", ".dylib", ".sh", ".txt", ".plist", ".py", ""]
    for i in range(arguments.files):
        folder = os.path.join(tree, f"d{i % 200:03d}", f"e{i % 7}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"f{i}{extensions[i % len(extensions)]}"), "wb") as f:
            f.write(os.urandom(64) + b"content %d\n" % i * (i % 13 + 1))
    home = os.path.join(work, "home")
    os.mkdir(home)
    signatures = os.path.join(work, "signatures")
    os.mkdir(signatures)
    data = os.path.join(arguments.build, "share", "quorvex")
    for name in ("main.cud", "daily.cud"):
        shutil.copy(os.path.join(data, name), signatures)
    temporary = os.path.join(work, "tmp")
    os.mkdir(temporary)

    clamscan = ["clamscan", "--max-filesize=1M", "--scan-archive=yes", "--max-dir-recursion=20", "--no-summary", "-r",
                "--tempdir", temporary + "/", EXCLUDE, "-d", signatures + "/", tree]
    cli = [os.path.join(arguments.build, "src", "cli", "quorvex-cli"), "scan", "folder", tree,
           "--no-system-signatures"]
    environment = benchlib.scan_environment(home)
    benchlib.run(cli, env=environment)  # installs the store once
    engine_time, engine_memory, status = benchlib.median_of(clamscan, runs=arguments.runs)
    if status not in (0, 1):
        sys.exit(f"clamscan failed with status {status}")
    scan_time, scan_memory, status = benchlib.median_of(cli, runs=arguments.runs, env=environment)
    if status not in (0, 1):
        sys.exit(f"the scan failed with status {status}")
    print(f"clamscan alone over {arguments.files} files: {engine_time:.3f} s (peak {engine_memory:.0f} MiB)")
    print(f"quorvex-cli scan folder: {scan_time:.3f} s (peak {scan_memory:.0f} MiB of its own)")
    print(f"ratio {scan_time / engine_time:.3f} (goal: at most 1.05)")
