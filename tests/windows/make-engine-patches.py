#!/usr/bin/python3
"""Makes the trees and patches that the engine's Windows tests apply under Wine.

    make-engine-patches.py VXPATCH CC OUT

VXPATCH is the Linux build's vxpatch, which builds the patches (publishers build on
Linux; the Windows build has only the apply side); CC is the Windows C compiler, which
makes the game's program in two builds, so that format 3 moves its code. OUT receives
release/old and release/new, two releases of a small game tree, and the patches between
them in every format the builder writes: release-v1.rtp to release-vN.rtp.
"""
import os
import random
import shutil
import subprocess
import sys

WORDS = ["sword ", "shield ", "potion ", "10 ", "****\n", "dragon ", "0.5 ", "gold ", "fire\n"]


def words(seed, size):
    rng = random.Random(seed)
    out = []
    length = 0
    while length < size:
        word = WORDS[rng.randrange(len(WORDS))]
        out.append(word)
        length += len(word)
    return "".join(out)[:size].encode()


def noise(seed, size):
    return random.Random(seed).randbytes(size)


def edit(data, seed, count):
    rng = random.Random(seed)
    data = bytearray(data)
    for _ in range(count):
        at = rng.randrange(len(data))
        for k in range(at, min(at + 1 + rng.randrange(32), len(data))):
            data[k] = rng.randrange(256)
    return bytes(data)


def program(cc, work, version):
    """A Windows program as a point release changes one: some functions differ, one is new."""
    source = []
    for i in range(300):
        k = i * 7 + 3 if version and i % 37 == 0 else i * 7
        source.append(f"long f{i}(long x) {{ long r = x * {k + 11}; for (int j = 0; j < (x & 7); ++j)"
                      f" r ^= r << {i % 13 + 1}; return r + {k}; }}")
    if version:
        source.append("long extra(long x) { return x * 12345 + 678; }")
    source.append("int main(int argc, char** argv) { long t = 0;")
    source += [f"  t += f{i}(argc);" for i in range(300)]
    source.append("  return (int)(t & 1); }")
    base = os.path.join(work, f"game{version}")
    with open(base + ".c", "w") as out:
        out.write("\n".join(source) + "\n")
    subprocess.run([cc, "-O1", "-o", base + ".exe", base + ".c"], check=True)
    with open(base + ".exe", "rb") as built:
        return built.read()


def release(version, game):
    """Relative path -> bytes; a path ending in '/' is a folder."""
    big = noise(3, 1 << 20) + words(4, 1 << 20) + noise(5, (1 << 20) + 12345)
    tree = {
        "game.exe": game[0],
        "empty.txt": b"",
        "big.pak": big,
        "data/": None,
        "data/rules.2da": words(2, 5000),
        "data/old.txt": b"to be removed",
        "data/gone/": None,
        "data/gone/gone.mdl": noise(6, 2000),
        "Donn\u00e9es/": None,
        "Donn\u00e9es/caf\u00e9.2da": words(7, 4000),
    }
    if version == 0:
        return tree
    tree["game.exe"] = game[1]
    tree["empty.txt"] = b"now filled"
    tree["big.pak"] = edit(big[:1500000] + noise(9, 40000) + big[1500000:], 10, 50)
    tree["data/rules.2da"] += b"new row\n"
    tree["data/added.txt"] = b"new in this release"
    del tree["data/old.txt"], tree["data/gone/gone.mdl"], tree["data/gone/"]
    tree["Donn\u00e9es/caf\u00e9.2da"] = edit(tree["Donn\u00e9es/caf\u00e9.2da"], 11, 5)
    tree["music/"] = None
    tree["music/deep/"] = None
    tree["music/deep/theme.ogg"] = noise(12, 9000)
    return tree


def write_tree(root, tree):
    os.makedirs(root)
    for path, contents in sorted(tree.items()):
        full = os.path.join(root, path)
        if contents is None:
            os.makedirs(full, exist_ok=True)
        else:
            with open(full, "wb") as out:
                out.write(contents)


def main():
    vxpatch, cc, out = sys.argv[1], sys.argv[2], sys.argv[3]
    if not os.access(vxpatch, os.X_OK):
        sys.exit(f"{vxpatch} not found: build the Linux tree (VX_LINUX_BUILD) first")
    shutil.rmtree(out, ignore_errors=True)
    work = os.path.join(out, "programs")
    os.makedirs(work)
    game = (program(cc, work, 0), program(cc, work, 1))
    old, new = os.path.join(out, "release", "old"), os.path.join(out, "release", "new")
    write_tree(old, release(0, game))
    write_tree(new, release(1, game))
    # The builder's own format first (the u32 after the magic), then every older one.
    def build(patch, *options):
        subprocess.run([vxpatch, "build", old, new, patch, "-j", "2", *options], check=True,
                       stdout=subprocess.DEVNULL)
    newest = os.path.join(out, "newest.rtp")
    build(newest)
    with open(newest, "rb") as patch:
        latest = int.from_bytes(patch.read(12)[8:12], "little")
    os.rename(newest, os.path.join(out, f"release-v{latest}.rtp"))
    for version in range(1, latest):
        build(os.path.join(out, f"release-v{version}.rtp"), "--format", str(version))
    with open(os.path.join(out, "stamp"), "w") as stamp:
        stamp.write("made\n")


if __name__ == "__main__":
    main()
