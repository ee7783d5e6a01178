#!/usr/bin/env python3
"""Checks that includes between our source directories point down only and form
no cycle. Prints each problem; exits non-zero when there is one."""
import os
import re
import sys

# Each firmware layer and the layers it may include, itself included.
ALLOWED = {
    "uefi": {"uefi"},
    "base": {"base", "uefi"},
    "devicepath": {"devicepath", "base", "uefi"},
    "driver": {"driver", "devicepath", "base", "uefi"},
    "platform": {"platform", "driver", "devicepath", "base", "uefi"},
}
# The top floor has two firmwares, the simulator and the U-Boot harness,
# beside each other: neither reaches into the other, and the tools run the
# simulator only. (source directory, a directory it never includes)
SEPARATE = (
    ("sim/", "qemu/"),
    ("qemu/harness/", "sim/"),
    ("tools/", "qemu/"),
)
SOURCE_SUFFIXES = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def our_files(root):
    """Every header and source of ours, by path relative to root."""
    files = []
    for top in sorted(os.listdir(root)):
        if top.startswith(".") or top == "build" or not os.path.isdir(os.path.join(root, top)):
            continue
        for folder, dirs, names in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    files.append(os.path.relpath(os.path.join(folder, name), root))
    return files


def includes_of(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        text = source.read()
    # Only includes under one of our top directories, written from the root.
    return [name for name in INCLUDE.findall(text)
            if "/" in name and os.path.isdir(os.path.join(root, name.split("/")[0]))]


def upward_includes(root, graph):
    problems = []
    for path, targets in graph.items():
        layer = path.split(os.sep)[0]
        if layer not in ALLOWED:
            continue
        for target in targets:
            if target.split("/")[0] not in ALLOWED[layer]:
                problems.append(f"{path} includes {target}: {layer}/ may not include that layer")
    return problems


def crossing_includes(graph):
    problems = []
    for path, targets in graph.items():
        source = path.replace(os.sep, "/")
        for directory, forbidden in SEPARATE:
            if not source.startswith(directory):
                continue
            for target in targets:
                if target.startswith(forbidden):
                    problems.append(f"{path} includes {target}: {directory} never includes "
                                    f"{forbidden}")
    return problems


def cycles(graph):
    """One cycle per strongly connected set of files that include each other."""
    problems = []
    state = {}  # 1: on the current path, 2: done
    path = []

    def visit(node):
        state[node] = 1
        path.append(node)
        for target in graph.get(node, []):
            if state.get(target) == 1:
                loop = path[path.index(target):] + [target]
                problems.append("include cycle: " + " -> ".join(loop))
            elif target not in state:
                visit(target)
        path.pop()
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node)
    return problems


def check(root):
    graph = {path: includes_of(root, path) for path in our_files(root)}
    return upward_includes(root, graph) + crossing_includes(graph) + cycles(graph)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    sys.setrecursionlimit(10000)
    problems = check(root)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
