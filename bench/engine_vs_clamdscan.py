#!/usr/bin/env python3
"""Engine scans against ClamAV's own client: `quorvex-cli scan folder` through the engine kept
loaded against `clamdscan --fdpass --multiscan` on a second clamd with the same signatures (the
shipped set and SIGNATURES generated body signatures with a wildcard, as the official set has
about as many), the same limits and as many threads.

Two trees: SMALL small files, and a mixed tree of about MIXED_MB megabytes (most files small, some
of several megabytes). Each is measured unseen (a new tree of new content for every run, so that
neither Quorvex's kept verdicts nor clamd's own cache of clean files know it) and again (the same
tree a second time: Quorvex's kept verdicts against clamd's cache). Prints the median wall times
of whole processes and the ratios; goals: unseen at most 1.0 times clamdscan's time, again at
least 20 times faster than clamdscan's rescan.

    bench/engine_vs_clamdscan.py [BUILD_DIR] [--signatures N] [--small N] [--mixed-mb M] [--runs R]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("build", nargs="?", default="build")
parser.add_argument("--signatures", type=int, default=1_500_000)
parser.add_argument("--small", type=int, default=2_000)
parser.add_argument("--mixed-mb", type=int, default=300)
parser.add_argument("--runs", type=int, default=3)
arguments = parser.parse_args()
for program in ("clamd", "clamdscan"):
    if not shutil.which(program) and not os.path.exists("/usr/sbin/" + program):
        sys.exit(f"{program} is not installed (Debian: apt-get install clamav-daemon clamdscan)")
CLAMD = shutil.which("clamd") or "/usr/sbin/clamd"
CLI = os.path.abspath(os.path.join(arguments.build, "src", "cli", "quorvex-cli"))


def write_signatures(path, count):
    generator = random.Random(7)
    with open(path, "w") as f:
        for i in range(count):
            f.write(f"Bench.Generated.{i}:0:*:{generator.getrandbits(64):016x}??{generator.getrandbits(32):08x}\n")


def make_tree(path, sizes, seed):
    """Files of the given sizes, of new random content, twenty to a folder; none of a type either
    engine leaves out."""
    generator = random.Random(seed)
    for i, size in enumerate(sizes):
        folder = os.path.join(path, f"d{i // 20:04d}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"f{i}.bin"), "wb") as f:
            f.write(generator.randbytes(size))


def small_sizes():
    generator = random.Random(1)
    return [generator.randint(1024, 8192) for _ in range(arguments.small)]


def mixed_sizes():
    generator = random.Random(2)
    sizes, total = [], 0
    while total < arguments.mixed_mb << 20:
        size = generator.randint(5 << 20, 20 << 20) if generator.random() < 0.05 else generator.randint(1024, 256 << 10)
        sizes.append(size)
        total += size
    return sizes


def wait_for(condition, what, seconds=600):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            sys.exit(f"{what} did not happen within {seconds} s")
        time.sleep(0.2)


with tempfile.TemporaryDirectory() as work:
    home = os.path.join(work, "home")
    os.mkdir(home)
    env = benchlib.scan_environment(home)
    env["XDG_CACHE_HOME"] = os.path.join(home, ".cache")
    empty = os.path.join(work, "empty")
    os.mkdir(empty)
    # The store installed, the generated signatures put in it, the engine kept loaded started.
    subprocess.run([CLI, "scan", "folder", empty, "--no-system-signatures"], env=env, capture_output=True)
    store = os.path.join(home, "Documents", "Varo", "malwareCVD")
    write_signatures(os.path.join(store, "generated.ndb"), arguments.signatures)
    started = subprocess.run([CLI, "engine", "start", "--no-system-signatures"], env=env, capture_output=True, text=True)
    if started.returncode != 0:
        sys.exit("the engine kept loaded did not start: " + started.stderr)

    # The peer: a clamd of its own with the same files, limits and (default) threads.
    peer = os.path.join(work, "peer")
    os.makedirs(os.path.join(peer, "signatures"))
    os.mkdir(os.path.join(peer, "work"))
    for name in os.listdir(store):
        os.symlink(os.path.join(store, name), os.path.join(peer, "signatures", name))
    configuration = os.path.join(peer, "clamd.conf")
    with open(configuration, "w") as f:
        f.write(f"Foreground yes\nLocalSocket {peer}/clamd.sock\nLocalSocketMode 600\nTemporaryDirectory {peer}/work\n"
                f"DatabaseDirectory {peer}/signatures\nLogFile {peer}/clamd.log\nMaxFileSize 100M\nMaxScanSize 400M\n"
                "AlertExceedsMax yes\nScanArchive yes\nSelfCheck 0\n")
    daemon = subprocess.Popen([CLAMD, "-c", configuration], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: subprocess.run(["clamdscan", "--config-file", configuration, "--ping", "1"],
                                        capture_output=True).returncode == 0, "the second clamd answering")

        def quorvex(tree):
            return [CLI, "scan", "folder", tree, "--no-system-signatures", "--max-filesize", "100M"]

        def clamdscan(tree):
            return ["clamdscan", "--config-file", configuration, "--fdpass", "--multiscan", "--no-summary", tree]

        def measure(name, sizes):
            unseen = {"quorvex": [], "clamdscan": []}
            again = {"quorvex": [], "clamdscan": []}
            for run in range(arguments.runs):
                for tool, command in (("quorvex", quorvex), ("clamdscan", clamdscan)):
                    tree = os.path.join(work, f"{name}-{tool}-{run}")
                    make_tree(tree, sizes, seed=hash((name, tool, run)) & 0xffffffff)
                    seconds, _, status = benchlib.run(command(tree), env=env)
                    if status not in (0, 1):
                        sys.exit(f"{tool} failed over {tree} with status {status}")
                    unseen[tool].append(seconds)
                    seconds, _, status = benchlib.run(command(tree), env=env)
                    again[tool].append(seconds)
                    shutil.rmtree(tree)
            median = lambda values: sorted(values)[len(values) // 2]  # noqa: E731
            megabytes = sum(sizes) / (1 << 20)
            print(f"{name}: {len(sizes)} files, {megabytes:.0f} MB, {arguments.signatures} generated signatures")
            q, c = median(unseen["quorvex"]), median(unseen["clamdscan"])
            print(f"  unseen: quorvex-cli {q:.2f} s, clamdscan {c:.2f} s, ratio {q / c:.2f} (goal at most 1.0)")
            q, c = median(again["quorvex"]), median(again["clamdscan"])
            print(f"  again:  quorvex-cli {q:.2f} s, clamdscan {c:.2f} s, {c / q:.1f} times faster (goal at least 20)")

        if arguments.small > 0:
            measure("small files", small_sizes())
        if arguments.mixed_mb > 0:
            measure("mixed tree", mixed_sizes())
    finally:
        daemon.terminate()
        daemon.wait()
        subprocess.run([CLI, "engine", "stop"], env=env, capture_output=True)
