#!/usr/bin/env python3
"""YARA rules against the `yara` command: a quick scan whose one rule reads every file below a
folder, with the user's own YARA rules (which run over every file the pass reads, in worker
processes ended at their budget), against `yara -r` of the same rules over the same folder.

Two measures, each the median wall time of a few whole-process runs after one to warm up:
the fixed start-up (the same rules over an empty folder: reading the rules, and compiling them
or loading the set kept from an earlier scan) and the scan of the folder. The first scan, which
compiles the set, is timed on its own. The (file, rule) pairs both report are compared.

    bench/yara_vs_yara.py [BUILD_DIR] [--files N] [--rules DIR] [--folder DIR]

Without --rules, three rules of our own; with it, every .yar and .yara file below DIR that the
yara command compiles alone (a public collection, e.g. a checkout of
https://github.com/Yara-Rules/rules; index files, which include others, are left out). Without
--folder, the files of a synthetic home's ~/Library/Caches (N files in the whole home).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
import synthetic_home  # noqa: E402

RULES = r"""
rule bench_text { strings: $a = "QUORVEX-BENCH-YARA-MARK" $b = /quorvex-[0-9a-f]{8}/ condition: any of them }
rule bench_header { condition: uint32(0) == 0xfeedfacf and filesize < 100KB }
rule bench_hex { strings: $h = { 4D 5A 90 00 ?? ?? ?? ?? 04 00 } condition: $h at 0 }
"""

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("build", nargs="?", default="build")
parser.add_argument("--files", type=int, default=100_000)
parser.add_argument("--rules", help="a folder of YARA rule files (searched below)")
parser.add_argument("--folder", help="the folder to scan (copied into the scanned system)")
arguments = parser.parse_args()
if not shutil.which("yara"):
    sys.exit("yara is not installed (Debian: apt-get install yara)")


def compiles(path):
    return subprocess.run(["yara", "-w", path, os.devnull], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=120).returncode == 0


def pairs(lines, folder):
    """(file below the folder, rule) of every line `RULE PATH`."""
    found = set()
    for line in lines:
        rule, _, path = line.partition(" ")
        if path:
            found.add((os.path.relpath(path, folder), rule))
    return found


with tempfile.TemporaryDirectory() as work:
    home = os.path.join(work, "home")
    yara_folder = os.path.join(home, "Documents", "Varo", "yara")
    os.makedirs(yara_folder)
    rule_files = []
    if arguments.rules:
        for parent, _, names in sorted(os.walk(arguments.rules)):
            for name in sorted(names):
                path = os.path.join(parent, name)
                if name.endswith((".yar", ".yara")) and "index" not in name and compiles(path):
                    copy = os.path.join(yara_folder, os.path.relpath(path, arguments.rules).replace("/", "_"))
                    shutil.copyfile(path, copy)
                    rule_files.append(copy)
    else:
        rule_files.append(os.path.join(yara_folder, "bench.yar"))
        with open(rule_files[0], "w") as f:
            f.write(RULES)
    rule_count = sum(1 for path in rule_files for line in open(path, errors="replace")
                     if line.lstrip().startswith(("rule ", "private rule ", "global rule ")))
    if arguments.folder:
        root = os.path.join(work, "root")
        folder = os.path.join(root, "Users", "ana", "Library", "Caches")
        shutil.copytree(arguments.folder, folder)
    else:
        root = synthetic_home.ensure(arguments.files)
        folder = os.path.join(root, "Users", "ana", "Library", "Caches")
    empty_root = os.path.join(work, "empty")
    empty = os.path.join(empty_root, "Users", "ana", "Library", "Caches")
    os.makedirs(empty)
    rules = os.path.join(work, "rules.xml")
    with open(rules, "w") as f:
        f.write('<db><virus name="Bench"><item tipul="scaneazaTotInLocatiaRegex" undeSaCaut="home" '
                'filename="^Caches$" ceSaCaut="QUORVEX-NEVER-THERE">Library/</item></virus></db>')
    cli = os.path.join(arguments.build, "src", "cli", "quorvex-cli")
    env = benchlib.scan_environment(home)

    def scan(of_root, json=False):
        return [cli, "--root", of_root, "--home", "/Users/ana", "--allow-access", "scan", "quick", "--rules", rules,
                "--no-update"] + (["--json"] if json else [])

    # yara takes each file in a namespace of its own, as the scan does: the same rule name in
    # two files is no error.
    yara = ["yara", "-w", "-r"] + [f"n{i}:{path}" for i, path in enumerate(rule_files)]
    files = sum(len(names) for _, _, names in os.walk(folder))

    first_time, _, status = benchlib.run(scan(empty_root), env)
    if status not in (0, 5):
        sys.exit(f"the first scan failed with status {status}")
    start_time, start_memory, _ = benchlib.median_of(scan(empty_root), env=env)
    yara_start, yara_start_memory, _ = benchlib.median_of(yara + [empty])
    scan_time, scan_memory, status = benchlib.median_of(scan(root), env=env)
    if status not in (0, 1, 5):
        sys.exit(f"the scan failed with status {status}")
    yara_time, yara_memory, _ = benchlib.median_of(yara + [folder])

    import json
    ours = json.loads(subprocess.run(scan(root, json=True), env=env, capture_output=True, text=True).stdout)
    found = {(os.path.relpath(path, folder), rule) for path, _, rule in
             (record.rpartition(":") for record in ours["records"]) if path.startswith(folder + "/")}
    theirs = pairs(subprocess.run(yara + [folder], capture_output=True, text=True).stdout.splitlines(), folder)

    print(f"{rule_count} YARA rules in {len(rule_files)} files, over {files} files in {folder}")
    print(f"start-up (empty folder): quick scan {start_time:.3f} s (peak {start_memory:.0f} MiB; the first, "
          f"compiling, {first_time:.3f} s), yara -r {yara_start:.3f} s (peak {yara_start_memory:.0f} MiB); "
          f"difference {start_time - yara_start:+.3f} s")
    print(f"scan: quick scan {scan_time:.3f} s (peak {scan_memory:.0f} MiB), yara -r {yara_time:.3f} s "
          f"(peak {yara_memory:.0f} MiB); ratio {scan_time / yara_time:.2f}")
    print(f"(file, rule) pairs: quick scan {len(found)}, yara {len(theirs)}, "
          f"{'the same' if found == theirs else 'different'}")
    for pair in sorted(found ^ theirs)[:20]:
        print(("  only the scan: " if pair in found else "  only yara: ") + f"{pair[0]} {pair[1]}")
