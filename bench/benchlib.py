"""What the benchmarks share: running a command as a whole process and measuring it."""
import os
import statistics
import subprocess
import time


def run(command, env=None):
    """Runs `command` once; returns (seconds, peak resident memory in MiB, exit status)."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    return seconds, usage.ru_maxrss / 1024, process.returncode


def median_of(command, runs=5, env=None):
    """The median wall time and the largest peak memory of `runs` runs, after one to warm up."""
    run(command, env)
    results = [run(command, env) for _ in range(runs)]
    return statistics.median(r[0] for r in results), max(r[1] for r in results), results[-1][2]


def scan_environment(home):
    env = dict(os.environ)
    env["HOME"] = home
    return env
