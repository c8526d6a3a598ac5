#!/usr/bin/env python3
"""Fails when a class or a function grows past what one reader can hold.

A class: at most CLASS_LIMIT declarations (member functions, fields and signals, each counted once)
in its header. A function: at most FUNCTION_LIMIT lines from its opening brace to its closing one.
Classes still waiting for their split are listed in CEILINGS with what they hold now: they may
shrink, never grow, and the check says when a ceiling can come down.

Usage: check-sizes.py [SOURCE_DIR]
"""
import pathlib
import re
import sys

CLASS_LIMIT = 80
FUNCTION_LIMIT = 80
# Class name -> the most declarations it may have until it is split further.
CEILINGS = {
    "ApplicationShell": 84,
    "ScanSession": 86,
}


def class_sizes(header):
    """(name, line, declarations) of each class or struct declared at the top level of `header`."""
    lines = header.read_text(encoding="utf-8").split("\n")
    i = 0
    while i < len(lines):
        match = re.match(r"^(?:class|struct) (\w+)[^;]*$", lines[i])
        if not match:
            i += 1
            continue
        count = 0
        k = i + 1
        while k < len(lines) and not lines[k].startswith("};"):
            line = lines[k]
            member = line.startswith("    ") and not line.startswith("     ")
            if member and not line.strip().startswith("//") and line.rstrip().endswith((";", "}")):
                count += 1
            k += 1
        yield match.group(1), i + 1, count
        i = k + 1


def long_functions(source):
    """(line, length, signature) of each function of `source` longer than the limit."""
    lines = source.read_text(encoding="utf-8").split("\n")
    i = 0
    while i < len(lines):
        if lines[i] == "{":
            start = i - 1
            while start > 0 and lines[start - 1].strip() and not lines[start - 1].startswith(("}", "//", "#")):
                start -= 1
            k = i + 1
            while k < len(lines) and lines[k] not in ("}", "};"):
                k += 1
            length = k - i + 1
            if length > FUNCTION_LIMIT:
                yield start + 1, length, lines[start].strip()
            i = k
        i += 1


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    src = root / "src"
    failures = []
    notes = []
    for header in sorted(src.rglob("*.h")):
        for name, line, count in class_sizes(header):
            limit = CEILINGS.get(name, CLASS_LIMIT)
            where = f"{header.relative_to(root)}:{line}"
            if count > limit:
                failures.append(f"{where}: {name} has {count} declarations (at most {limit}): split it")
            elif name in CEILINGS and count < limit:
                notes.append(f"{where}: {name} is down to {count} declarations: lower its ceiling in {pathlib.Path(__file__).name}")
    for source in sorted(src.rglob("*.cpp")):
        for line, length, signature in long_functions(source):
            failures.append(f"{source.relative_to(root)}:{line}: {length} lines (at most {FUNCTION_LIMIT}): {signature}")
    for text in notes + failures:
        print(text)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
