#!/usr/bin/env python3
"""Fails when code reaches up a layer, or calls what only Linux has outside a Linux file.

Each folder under src/ (and the database tool) may include headers and link libraries only of the
folders it sits on, as docs/architecture.md draws them. Three checks: every `#include "folder/…"`
in the folder's sources, every quorvex_* library on its CMake link lines, and every call or flag
that exists only on Linux, which belongs in src/platform/*Linux.cpp (or the systemd scheduler)
unless the file guards it with #ifdef.

    scripts/check-layers.py [SOURCE_DIR]
"""
import pathlib
import re
import sys

# What each folder may use, besides itself. Keep in step with docs/architecture.md.
USES = {
    "base": set(),
    "platform": {"base"},
    "terminal": {"base"},
    "appdata": {"platform", "base"},
    "persistence": {"platform", "base"},
    "database": {"platform", "base"},
    "quarantine": {"appdata", "database", "platform", "base"},
    "scan": {"quarantine", "appdata", "database", "platform", "base"},
    "realtime": {"persistence", "appdata", "database", "platform", "base"},
    "cleaner": {"platform", "base"},
    "report": {"platform", "base"},
    "cli": {"scan", "realtime", "cleaner", "report", "quarantine", "persistence", "appdata", "database",
            "terminal", "platform", "base"},
    "app": {"scan", "realtime", "cleaner", "report", "quarantine", "persistence", "appdata", "database",
            "terminal", "platform", "base"},
    "tools/dbtool": {"terminal", "database", "platform", "base"},
}

# Calls, flags and files that exist only on Linux.
LINUX_ONLY = re.compile(r"\b(openat2|RESOLVE_[A-Z_]+|statx|STATX_[A-Z_]+|inotify_[a-z_]+|fanotify_[a-z_]+|renameat2|"
                        r"RENAME_NOREPLACE|epoll_[a-z_]+|signalfd|eventfd|memfd_create|prctl|pidfd_[a-z_]+|"
                        r"SOCK_CLOEXEC|accept4|pipe2|O_TMPFILE|AT_EMPTY_PATH|clock_getcpuclockid|O_PATH|"
                        r"MSG_NOSIGNAL)\b|\"/proc/")
LINUX_FILES = re.compile(r"(Linux\.cpp|ScanScheduleSystemd\.cpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/[^"]+"', re.M)
LINK = re.compile(r"target_link_libraries\s*\(([^)]*)\)", re.S)
LIBRARY = re.compile(r"\bquorvex_([a-z]+)\b")


def folder_of(source: pathlib.Path, relative: str) -> pathlib.Path:
    return source / ("src/" + relative if not relative.startswith("tools/") else relative)


def main() -> int:
    source = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    known = {name.split("/")[-1] for name in USES}
    folders = sorted(p.name for p in (source / "src").iterdir() if p.is_dir())
    faults = [f"src/{name}/: a folder the layer check does not know (add it to scripts/check-layers.py)"
              for name in folders if name not in USES]
    for name, allowed in USES.items():
        folder = folder_of(source, name)
        if not folder.is_dir():
            faults.append(f"{folder.relative_to(source)}/: missing")
            continue
        short = name.split("/")[-1]
        for path in sorted(folder.rglob("*")):
            if path.suffix in (".h", ".cpp"):
                text = path.read_text(encoding="utf-8")
                if not LINUX_FILES.search(path.name):
                    guarded = set(re.findall(r"^\s*#\s*ifn?def\s+(\w+)", text, re.M))
                    for number, line in enumerate(text.split("\n"), 1):
                        if line.strip().startswith("//"):
                            continue
                        for match in LINUX_ONLY.finditer(line):
                            if match.group(1) not in guarded:
                                faults.append(f"{path.relative_to(source)}:{number}: {match.group(0)} exists only on "
                                              "Linux: call it from src/platform/*Linux.cpp behind an interface")
                for match in INCLUDE.finditer(text):
                    used = match.group(1)
                    if used in known and used != short and used not in allowed:
                        line = text.count("\n", 0, match.start()) + 1
                        faults.append(f"{path.relative_to(source)}:{line}: {name} may not include {used}/ "
                                      f"(it may use: {', '.join(sorted(allowed)) or 'nothing'})")
            elif path.name == "CMakeLists.txt":
                text = path.read_text(encoding="utf-8")
                for call in LINK.finditer(text):
                    for library in LIBRARY.findall(call.group(1)):
                        if library in known and library != short and library not in allowed:
                            line = text.count("\n", 0, call.start()) + 1
                            faults.append(f"{path.relative_to(source)}:{line}: {name} may not link "
                                          f"quorvex_{library}")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} use(s) across the layers; see docs/architecture.md", file=sys.stderr)
        return 1
    print("Every include and link points down the layers; Linux-only calls stay in Linux files.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
