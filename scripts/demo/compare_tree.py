#!/usr/bin/python3
"""compare_tree.py TREE FOLDER: every file of TREE must be in FOLDER with the
same bytes (FOLDER may hold more). Names the files that differ; exit 1 then."""
import filecmp
import os
import sys


def main():
    tree, folder = sys.argv[1], sys.argv[2]
    bad = []
    count = 0
    for base, _, files in os.walk(tree):
        for name in files:
            relative = os.path.relpath(os.path.join(base, name), tree)
            count += 1
            target = os.path.join(folder, relative)
            if not os.path.isfile(target):
                bad.append(f"missing: {relative}")
            elif not filecmp.cmp(os.path.join(tree, relative), target, shallow=False):
                bad.append(f"differs: {relative}")
    for line in bad:
        print(line)
    print(f"{count - len(bad)} of {count} files match")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
