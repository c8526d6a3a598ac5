#!/usr/bin/env python3
"""The quick scan of the shipped rule database over the synthetic home, against one
`grep -rlF -f` pass over the same system root with every signature of the database. Then the
same scan with ten times as many rules (each threat ten times, with signatures of its own): the
cost should stay flat, since every file is read once for all rules. Prints median wall times,
ratios (goal: at most 1.5) and the scans' peak memory.

    bench/quickscan_vs_grep.py [BUILD_DIR] [--files N]
"""
import argparse
import copy
import os
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
import synthetic_home  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("build", nargs="?", default="build")
parser.add_argument("--files", type=int, default=100_000)
arguments = parser.parse_args()

root = synthetic_home.ensure(arguments.files)
shipped = ElementTree.parse(os.path.join(HERE, "..", "resources", "databases", "malware.xml")).getroot()


def signatures_of(document):
    found = []
    for item in document.iter("item"):
        if item.get("tipul") == "semnaturaExtensiei":
            found.append(item.text or "")
        elif item.get("ceSaCaut") and item.get("tipul") != "yara":
            found.append(item.get("ceSaCaut"))
    return sorted({s for s in found if s})


def multiplied(document, times):
    bigger = ElementTree.Element(document.tag)
    for threat in document:
        for k in range(times):
            twin = copy.deepcopy(threat)
            if k:
                twin.set("name", f"{threat.get('name', '')} #{k}")
                for item in twin.iter("item"):
                    if item.get("tipul") == "semnaturaExtensiei" and item.text:
                        item.text += f"-{k}"
                    elif item.get("ceSaCaut") and item.get("tipul") != "yara":
                        item.set("ceSaCaut", item.get("ceSaCaut") + f"-{k}")
            bigger.append(twin)
    return bigger


with tempfile.TemporaryDirectory() as work:
    home = os.path.join(work, "home")
    os.mkdir(home)
    cli = os.path.join(arguments.build, "src", "cli", "quorvex-cli")
    patterns = os.path.join(work, "signatures.txt")
    with open(patterns, "w") as f:
        f.write("\n".join(signatures_of(shipped)) + "\n")
    grep_time, grep_memory, _ = benchlib.median_of(["grep", "-rlF", "-f", patterns, root], runs=3)
    print(f"grep -rlF -f ({len(signatures_of(shipped))} signatures) over the whole root: {grep_time:.3f} s "
          f"(peak {grep_memory:.0f} MiB)")
    times = {}
    for factor in (1, 10):
        rules = os.path.join(work, f"rules-{factor}.xml")
        ElementTree.ElementTree(multiplied(shipped, factor)).write(rules, encoding="UTF-8", xml_declaration=True)
        items = sum(1 for _ in multiplied(shipped, factor).iter("item"))
        scan = [cli, "--root", root, "--home", "/Users/ana", "--allow-access", "scan", "quick", "--rules", rules,
                "--no-update"]
        seconds, memory, status = benchlib.median_of(scan, runs=3, env=benchlib.scan_environment(home))
        if status not in (0, 1):
            sys.exit(f"the scan failed with status {status}")
        times[factor] = seconds
        print(f"quick scan, {items} rule items: {seconds:.3f} s (peak {memory:.0f} MiB), "
              f"ratio to grep {seconds / grep_time:.2f} (goal: at most 1.5)")
    print(f"ten times the rules cost {times[10] / times[1]:.2f} times as much")
