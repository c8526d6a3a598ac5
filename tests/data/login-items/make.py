#!/usr/bin/env python3
"""Writes the login-items files of the tests and the seeds of their fuzz target.

The system keeps an account's login items in backgrounditems.btm: a binary property list written
by a keyed archiver (every object in one "$objects" array, references as UIDs), in which each
item has a name and a bookmark (its data kept as such or in an "NS.data" object), or in older
files a URL. A bookmark is "book", its length, a version and the header's size (48); then a data
section whose first word is the offset of a table of contents; each value is (length, type,
bytes) padded to four bytes; key 0x1004 of the table holds the path as an array of names.

    python3 tests/data/login-items/make.py
"""
import os
import plistlib
import struct

here = os.path.dirname(os.path.abspath(__file__))
seeds = os.path.join(here, "..", "fuzz", "login")


def bookmark(path):
    names = [name for name in path.split("/") if name]
    section = bytearray(4)  # the table's offset, set below

    def value(kind, payload):
        at = len(section)
        section.extend(struct.pack("<II", len(payload), kind) + payload)
        section.extend(b"\0" * (-len(section) % 4))
        return at

    offsets = [value(0x0101, name.encode()) for name in names]
    components = value(0x0601, b"".join(struct.pack("<I", o) for o in offsets))
    volume = value(0x0101, b"/")
    table = len(section)
    entries = [(0x1004, components), (0x2002, volume)]
    section.extend(struct.pack("<IIIII", 8 + 12 * len(entries), 0xFFFFFFFE, 1, 0, len(entries)))
    for key, at in entries:
        section.extend(struct.pack("<III", key, at, 0))
    section[0:4] = struct.pack("<I", table)
    header = b"book" + struct.pack("<III", 48 + len(section), 0x10040000, 48) + b"\0" * 32
    return header + bytes(section)


def archive(items):
    """items: (name, ("bookmark" | "data" | "url", path)) in order."""
    objects = ["$null"]

    def add(value):
        objects.append(value)
        return plistlib.UID(len(objects) - 1)

    def cls(name, parents):
        return add({"$classname": name, "$classes": [name] + parents})

    item_class = cls("BackgroundItem", ["NSObject"])
    data_class = cls("NSMutableData", ["NSData", "NSObject"])
    url_class = cls("NSURL", ["NSObject"])
    array_class = cls("NSMutableArray", ["NSArray", "NSObject"])
    references = []
    for name, (form, path) in items:
        entry = {"$class": item_class, "name": add(name), "uuid": add("00000000-0000-0000-0000-%012d" % len(objects)),
                 "flags": 0}
        if form == "bookmark":
            entry["bookmark"] = add({"$class": data_class, "NS.data": bookmark(path)})
        elif form == "data":
            entry["bookmark"] = add(bookmark(path))
        else:
            entry["url"] = add({"$class": url_class, "NS.base": plistlib.UID(0), "NS.relative": add("file://" + path + "/")})
        references.append(add(entry))
    internal = add({"$class": array_class, "NS.objects": references})
    container = add({"$class": cls("BackgroundItemContainer", ["NSObject"]), "internalItems": internal})
    containers = add({"$class": array_class, "NS.objects": [container]})
    root = add({"$class": cls("BackgroundItems", ["NSObject"]), "version": 2,
                "backgroundItems": add({"$class": cls("BackgroundItemContainer", ["NSObject"]),
                                        "allContainers": containers})})
    return plistlib.dumps({"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": root},
                           "$objects": objects}, fmt=plistlib.FMT_BINARY)


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


# The test's tree: an application signed by the test chain, an unsigned program in the home, a
# URL to an application, a path that climbs, and one whose bookmark is not one.
tree = archive([("Example Helper", ("bookmark", "/Applications/Example Helper.app")),
                ("sync", ("data", "/Users/ana/Library/Application Support/sync/sync")),
                ("Old Style", ("url", "/Applications/Old%20Style.app")),
                ("climber", ("bookmark", "/Applications/../../etc/passwd"))])
write(os.path.join(here, "backgrounditems.btm"), tree)

os.makedirs(seeds, exist_ok=True)
write(os.path.join(seeds, "items.btm"), tree)
write(os.path.join(seeds, "one-url.btm"), archive([("Only", ("url", "/Applications/Only.app"))]))
write(os.path.join(seeds, "url-with-host.btm"), archive([("Remote", ("url", "server/share/Remote.app"))]))
write(os.path.join(seeds, "bookmark.bin"), bookmark("/Applications/Example Helper.app"))
write(os.path.join(seeds, "deep-bookmark.bin"), bookmark("/" + "/".join("level%d" % i for i in range(40))))
