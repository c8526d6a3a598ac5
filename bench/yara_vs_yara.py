#!/usr/bin/env python3
"""YARA rules against the `yara` command: a quick scan whose one rule reads every file below a
folder of the synthetic home (~/Library/Caches), with the user's own YARA rules (which run over
every file the pass reads, in worker processes ended at their budget), against
`yara -r` of the same rules over the same folder. Prints the median wall times of a few runs,
their ratio, and the scan's peak memory.

    bench/yara_vs_yara.py [BUILD_DIR] [--files N]
"""
import argparse
import os
import shutil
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
arguments = parser.parse_args()
if not shutil.which("yara"):
    sys.exit("yara is not installed (Debian: apt-get install yara)")

root = synthetic_home.ensure(arguments.files)
folder = os.path.join(root, "Users", "ana", "Library", "Caches")
with tempfile.TemporaryDirectory() as work:
    home = os.path.join(work, "home")
    yara_folder = os.path.join(home, "Documents", "Varo", "yara")
    os.makedirs(yara_folder)
    rule_file = os.path.join(yara_folder, "bench.yar")
    with open(rule_file, "w") as f:
        f.write(RULES)
    rules = os.path.join(work, "rules.xml")
    with open(rules, "w") as f:
        f.write('<db><virus name="Bench"><item tipul="scaneazaTotInLocatiaRegex" undeSaCaut="home" '
                'filename="^Caches$" ceSaCaut="QUORVEX-NEVER-THERE">Library/</item></virus></db>')
    cli = os.path.join(arguments.build, "src", "cli", "quorvex-cli")
    scan = [cli, "--root", root, "--home", "/Users/ana", "--allow-access", "scan", "quick", "--rules", rules,
            "--no-update"]
    files = sum(len(names) for _, _, names in os.walk(folder))
    scan_time, scan_memory, status = benchlib.median_of(scan, env=benchlib.scan_environment(home))
    if status not in (0, 1, 5):
        sys.exit(f"the scan failed with status {status}")
    yara_time, yara_memory, _ = benchlib.median_of(["yara", "-r", "-a", "2", rule_file, folder])
    print(f"YARA rules over {files} files in {folder}")
    print(f"quick scan {scan_time:.3f} s (peak {scan_memory:.0f} MiB), yara -r {yara_time:.3f} s "
          f"(peak {yara_memory:.0f} MiB)")
    print(f"ratio {scan_time / yara_time:.2f}")
