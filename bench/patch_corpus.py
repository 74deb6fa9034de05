#!/usr/bin/env python3
"""Generates the patch engine's benchmark corpus, reproducibly, into OUT_DIR:

  gamedata/{old,new}/data.pak  a 200 MiB game data file: assets of compressed, text
                               and structured binary content; the new version has
                               scattered edits, an inserted and a deleted block.
  program/{old,new}/game.exe   an executable built with g++ from generated sources;
                               the new version changes some functions and tables and
                               adds and removes a few, as a point release does.
  smallfiles/{old,new}/...     500 small files (tables, scripts, binaries); a tenth
                               of them change, a few are added and removed.

Usage: patch_corpus.py OUT_DIR [--size-mib 200]
"""
import os
import random
import subprocess
import sys
import tempfile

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
    # Scattered edits: about 0.5% of the bytes, in 4 to 1024 byte runs.
    for _ in range(total // (64 << 10)):
        at = rng.randrange(0, len(new) - 2048)
        n = rng.randint(4, 1024) // 4
        new[at:at + n] = rng.randbytes(n)
    # An inserted block (a new asset) and a deleted one.
    ins = len(new) * 2 // 5
    new[ins:ins] = asset(rng, 6 << 20)
    dele = len(new) * 3 // 4
    del new[dele:dele + (5 << 20)]
    for side, data in (("old", old), ("new", new)):
        os.makedirs(f"{out}/gamedata/{side}", exist_ok=True)
        with open(f"{out}/gamedata/{side}/data.pak", "wb") as f:
            f.write(data)


def program_sources(rng, version, functions=6000, files=8):
    """Function i computes with constants that a release may change."""
    changed = set(rng.sample(range(functions), functions // 30)) if version else set()
    removed = set(rng.sample(range(functions), 12)) if version else set()
    extra = 40 if version else 0
    crng = random.Random(7)
    consts = [[crng.randint(1, 1 << 30) for _ in range(6)] for _ in range(functions + 40)]
    for i in changed:
        consts[i][rng.randrange(6)] ^= rng.randint(1, 255)
    sources = [[] for _ in range(files)]
    names = []
    for i in range(functions + extra):
        if i in removed:
            continue
        if i >= functions and not version:
            break
        c = consts[i]
        body = (f"long f{i}(long x, const char* s) {{\n"
                f"  static const char* names[] = {{\"{' '.join(crng.choices(WORDS, k=3))}\","
                f" \"item_{i}_{c[0] % 997}\", \"{'v2' if i in changed else 'v1'}_{i}\"}};\n"
                f"  long r = x * {c[0]}L + {c[1]}L;\n"
                f"  for (int k = 0; k < (int)(x & 7) + {c[2] % 5 + 1}; ++k) {{\n"
                f"    r ^= (r << {c[3] % 13 + 1}) + k * {c[4]}L;\n"
                f"    if (s && s[k % 3]) r += s[k % 3] * {c[5] % 1000};\n"
                f"  }}\n"
                f"  switch (r & 3) {{ case 0: r += {c[1] % 77}; break; case 1: r -= {c[2] % 91}; break;\n"
                f"    case 2: r *= {c[3] % 7 + 2}; break; default: r = -r; }}\n"
                f"  return r + (long)names[r & 1][0];\n}}\n")
        sources[i % files].append(body)
        names.append(f"f{i}")
    decls = "".join(f"long {n}(long, const char*);\n" for n in names)
    table = ("long (*const table[])(long, const char*) = {" + ", ".join(names) + "};\n"
             "int main(int argc, char** argv) { long t = 0;\n"
             "  for (unsigned i = 0; i < sizeof table / sizeof *table; ++i) t += table[i](argc + i, argv[0]);\n"
             "  return (int)(t & 1); }\n")
    return ["".join(s) for s in sources], decls + table


def program(out):
    for version, side in ((0, "old"), (1, "new")):
        rng = random.Random(99)
        units, main = program_sources(rng, version)
        os.makedirs(f"{out}/program/{side}", exist_ok=True)
        with tempfile.TemporaryDirectory() as work:
            paths = []
            for n, text in enumerate(units + [main]):
                path = f"{work}/u{n}.cc"
                with open(path, "w") as f:
                    f.write(text)
                paths.append(path)
            objects = [p[:-3] + ".o" for p in paths]
            jobs = [subprocess.Popen(["g++", "-O2", "-g0", "-c", p, "-o", o])
                    for p, o in zip(paths, objects)]
            if any(j.wait() for j in jobs):
                sys.exit("g++ failed")
            subprocess.run(["g++", "-o", f"{out}/program/{side}/game.exe"] + objects, check=True)


def small_files(out):
    rng = random.Random(500)
    files = {}
    for i in range(500):
        kind = i % 5
        folder = ("data", "scripts", "models", "ui", "override")[kind]
        if kind in (0, 1):  # text tables and scripts
            data = text_block(rng, rng.randint(1 << 10, 40 << 10))
        elif kind == 2:
            data = structured_block(rng, rng.randint(4 << 10, 64 << 10))
        else:
            data = rng.randbytes(rng.randint(1 << 10, 48 << 10))
        files[f"{folder}/file{i:03d}.{('2da', 'nss', 'mdl', 'tga', 'bin')[kind]}"] = data
    new = dict(files)
    for name in rng.sample(sorted(files), 50):
        data = bytearray(new[name])
        for _ in range(rng.randint(1, 6)):
            at = rng.randrange(0, max(1, len(data) - 64))
            if name.endswith(("2da", "nss")):
                data[at:at + rng.randint(0, 40)] = text_block(rng, rng.randint(10, 200))
            else:
                n = rng.randint(1, 64)
                data[at:at + n] = rng.randbytes(n)
        new[name] = bytes(data)
    for name in rng.sample(sorted(files), 5):
        del new[name]
    for i in range(5):
        new[f"data/added{i}.2da"] = text_block(rng, rng.randint(1 << 10, 8 << 10))
    for side, tree in (("old", files), ("new", new)):
        for name, data in tree.items():
            path = f"{out}/smallfiles/{side}/{name}"
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    size = int(sys.argv[sys.argv.index("--size-mib") + 1]) if "--size-mib" in sys.argv else 200
    game_data(out, size)
    program(out)
    small_files(out)


if __name__ == "__main__":
    main()
