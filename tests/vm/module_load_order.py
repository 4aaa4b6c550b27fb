#!/usr/bin/env python3
"""Prints the module files (relative to the module tree) needed for the named modules,
dependencies first, one per line, as insmod must load them."""
import os
import sys


def main():
    tree, wanted = sys.argv[1], sys.argv[2:]
    deps = {}
    with open(os.path.join(tree, "modules.dep")) as f:
        for line in f:
            name, _, rest = line.partition(":")
            deps[name.strip()] = rest.split()
    by_name = {os.path.basename(k).split(".ko")[0].replace("-", "_"): k for k in deps}
    order = []

    def add(path):
        for dep in deps[path]:
            add(dep)
        if path not in order:
            order.append(path)

    for w in wanted:
        key = w.replace("-", "_")
        if key not in by_name:
            print("module not found: " + w, file=sys.stderr)
            return 1
        add(by_name[key])
    print("\n".join(order))
    return 0


if __name__ == "__main__":
    sys.exit(main())
