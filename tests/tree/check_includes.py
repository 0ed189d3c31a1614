#!/usr/bin/env python3
"""Holds every `#include "..."` of the tree to the include rules, the table
in README.md between `<!-- include rules -->` and `<!-- end include rules -->`:
a row names a folder and the folders its files may include from. A file
belongs to the longest folder of the table that holds it; a file of a
source folder with no row is a fault too, so that a new folder gets its
row. An include whose path starts with no folder of the tree is a header
the build generates.

    check_includes.py SOURCE_DIR      exit 1 and one line a fault
    check_includes.py --self-test     the check itself, on a small tree
"""
import os
import re
import sys
import tempfile

SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp")
SKIPPED = {".git", "build", "corpus", "__pycache__"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ROW = re.compile(r"^\|\s*`([^`]+/)`\s*\|(.*)\|\s*$")


def rules(readme):
    text = open(readme, encoding="utf-8").read()
    start = text.index("<!-- include rules -->")
    end = text.index("<!-- end include rules -->", start)
    table = {}
    for line in text[start:end].splitlines():
        row = ROW.match(line)
        if row:
            table[row.group(1)] = re.findall(r"`([^`]+/)`", row.group(2))
    if not table:
        raise SystemExit(f"{readme}: the include rules table has no rows")
    return table


def owner(path, folders):
    """The longest folder of the table that holds path, or None."""
    held = [f for f in folders if path.startswith(f)]
    return max(held, key=len) if held else None


def faults(source):
    table = rules(os.path.join(source, "README.md"))
    top_folders = {e + "/" for e in os.listdir(source)
                   if os.path.isdir(os.path.join(source, e)) and e not in SKIPPED}
    found = []
    for root, dirs, files in os.walk(source):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED and not d.startswith("."))
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.relpath(os.path.join(root, name), source).replace(os.sep, "/")
            if "/" not in path:
                continue
            folder = owner(path, table)
            if folder is None:
                found.append(f"{path}: its folder has no row in the include rules")
                continue
            text = open(os.path.join(source, path), encoding="utf-8", errors="replace").read()
            for included in INCLUDE.findall(text):
                if "/" not in included or included.split("/")[0] + "/" not in top_folders:
                    continue  # a header the build generates
                target = owner(included, table) or included.split("/")[0] + "/"
                if target not in table[folder]:
                    found.append(f'{path}: includes "{included}", but {folder} may include '
                                 f"only from {', '.join(table[folder])}")
    return found


def self_test():
    with tempfile.TemporaryDirectory() as tree:
        def write(path, text):
            os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
            with open(os.path.join(tree, path), "w", encoding="utf-8") as f:
                f.write(text)
        write("README.md", "<!-- include rules -->\n| folder | includes from |\n|---|---|\n"
              "| `a/` | `a/` |\n| `a/b/` | `a/b/`, `c/` |\n| `c/` | `c/` |\n"
              "<!-- end include rules -->\n")
        write("a/x.hpp", '#include "a/y.hpp"\n#include "generated.hpp"\n#include "embedded/p.hpp"\n')
        write("a/b/z.cpp", '#include "c/w.hpp"\n#include "a/b/z.hpp"\n')
        write("c/w.hpp", '#include "a/b/z.hpp"\n')  # c/ may not include a/b/
        write("d/v.cpp", "\n")  # d/ has no row
        write("a/u.cpp", '  #  include "c/w.hpp"\n')  # a/ may not include c/
        got = faults(tree)
        want = ['a/u.cpp: includes "c/w.hpp"', 'c/w.hpp: includes "a/b/z.hpp"',
                "d/v.cpp: its folder has no row"]
        if len(got) != len(want) or not all(g.startswith(w) for g, w in zip(got, want)):
            print("self-test: expected faults", want, "got", got, sep="\n  ")
            return 1
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = faults(sys.argv[1])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
