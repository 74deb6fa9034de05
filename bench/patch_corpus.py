#!/usr/bin/env python3
"""Generates the patch engine's generated benchmark corpus, reproducibly, into OUT_DIR:

  gamedata/{old,new}/data.pak  a 200 MiB game data file: assets of compressed, text
                               and structured binary content; the new version has
                               1% scattered edits, three 4 MiB blocks moved,
                               1 MiB cut and 1 MiB inserted.

(The benchmark's other corpora are real: Debian packages fetched at run time.)
Usage: patch_corpus.py OUT_DIR [--size-mib 200]
"""
import os
import random
import sys

WORDS = ("the of and to in is that for on with as by at from this be or are an which "
         "sword shield potion arrow dragon castle forest river mana health damage armor "
         "quest journal merchant gold silver spell fire ice lightning poison stealth "
         "strength dexterity constitution wisdom charisma intelligence level feat skill "
         "0 1 2 3 4 5 10 12 25 50 100 255 **** 0x0 1.0 0.5").split()


def text_block(rng, size):
    out = []
    n = 0
    while n < size:
        line = " ".join(rng.choices(WORDS, k=rng.randint(4, 14))) + "\n"
        out.append(line)
        n += len(line)
    return "".join(out).encode()[:size]


def structured_block(rng, size):
    # Records of a few fields that vary slowly: vertex and animation tables.
    out = bytearray()
    base = [rng.randint(0, 1 << 16) for _ in range(6)]
    while len(out) < size:
        for i in range(6):
            base[i] = (base[i] + rng.randint(-3, 3)) & 0xFFFF
        out += b"".join(v.to_bytes(2, "little") for v in base)
        out += rng.randbytes(4)
    return bytes(out[:size])


def asset(rng, size):
    kind = rng.random()
    if kind < 0.4:
        return rng.randbytes(size)  # already compressed textures and sounds
    if kind < 0.7:
        return text_block(rng, size)
    return structured_block(rng, size)


def game_data(out, size_mib):
    rng = random.Random(2024)
    total = size_mib << 20
    old = bytearray()
    while len(old) < total:
        old += asset(rng, min(rng.randint(4 << 10, 2 << 20), total - len(old)))
    new = bytearray(old)
    # Scattered edits: about 1% of the bytes, in runs of 4 to 256 bytes.
    edited = 0
    while edited < total // 100:
        at = rng.randrange(0, len(new) - 256)
        n = rng.randint(4, 256)
        new[at:at + n] = rng.randbytes(n)
        edited += n
    # Three 4 MiB blocks moved elsewhere in the file, 1 MiB cut, 1 MiB inserted.
    scale = max(1, size_mib // 200)
    for k in range(3):
        size = (4 << 20) * scale
        at = rng.randrange(0, len(new) - size)
        block = new[at:at + size]
        del new[at:at + size]
        to = rng.randrange(0, len(new))
        new[to:to] = block
    cut = rng.randrange(0, len(new) - (1 << 20) * scale)
    del new[cut:cut + (1 << 20) * scale]
    ins = rng.randrange(0, len(new))
    new[ins:ins] = asset(rng, (1 << 20) * scale)
    for side, data in (("old", old), ("new", new)):
        os.makedirs(f"{out}/gamedata/{side}", exist_ok=True)
        with open(f"{out}/gamedata/{side}/data.pak", "wb") as f:
            f.write(data)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    size = int(sys.argv[sys.argv.index("--size-mib") + 1]) if "--size-mib" in sys.argv else 200
    game_data(out, size)


if __name__ == "__main__":
    main()
