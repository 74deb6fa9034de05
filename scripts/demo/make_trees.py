#!/usr/bin/python3
"""Writes the demo's game trees and the extras of a release.

  make_trees.py VXMKEXE OUT [--data-mib N] [--launcher PROGRAM]

OUT/trees/<release>.<build>/  four versions of a Vexmoor 2 installation (pcx2,
                              English): executables with real version blocks,
                              a talk table, N MiB of game data (40) that each
                              version edits, and the files that the patch
                              sequence's fix-up rules look at (healthy ones),
                              and the game's launcher: a shell script that
                              says it was started, or PROGRAM (a Windows
                              stand-in) for a Windows installation
OUT/extra/                    what the patches carry besides the patch file
OUT/packages/                 two optional content packages
OUT/config/                   the updater's configuration file, old and new

Everything is generated from fixed seeds: the same OUT every time.
"""
import os
import random
import subprocess
import sys
import zipfile

VERSIONS = [("1.10", "1115"), ("1.12", "1295"), ("1.21", "1549"), ("1.23", "1765")]
MIB = 1024 * 1024


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode) as f:
        f.write(data)


def small_zip(path, members):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in members.items():
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            z.writestr(info, text)


def random_bytes(rng, size, piece=64 * MIB):
    """rng.randbytes(size) in pieces: one call cannot make 2**31 bits or more.
    Pieces of whole words give the same bytes as one call."""
    return b"".join(rng.randbytes(min(piece, size - at)) for at in range(0, size, piece))


def evolve(data, rng, edits, insert, delete):
    """The next version of a data file: scattered edits, one block inserted,
    one deleted."""
    out = bytearray(data)
    for _ in range(edits):
        at = rng.randrange(0, len(out) - 1024)
        out[at:at + 1024] = rng.randbytes(1024)
    at = rng.randrange(0, len(out))
    out[at:at] = rng.randbytes(insert)
    at = rng.randrange(0, len(out) - delete)
    del out[at:at + delete]
    return bytes(out)


def talk_table(rng, version):
    lines = [f"{i}\tStrref {i} of Vexmoor 2 {version}: {rng.randbytes(24).hex()}"
             for i in range(20000)]
    # "TLK V3.0", then the language number (0: English) in bytes 8 to 11.
    return b"TLK V3.0" + (0).to_bytes(4, "little") + "\n".join(lines).encode()


def pe(vxmkexe, path, *args):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run([vxmkexe, *args, path], check=True)


def main():
    vxmkexe, out = sys.argv[1], sys.argv[2]
    options = dict(zip(sys.argv[3::2], sys.argv[4::2]))
    data_mib = int(options.get("--data-mib", 40))
    launcher_program = options.get("--launcher")
    rng = random.Random(1115)
    models = random_bytes(rng, data_mib * MIB * 6 // 10)
    textures = random_bytes(rng, data_mib * MIB * 4 // 10)
    for index, (release, build) in enumerate(VERSIONS):
        tree = os.path.join(out, "trees", f"{release}.{build}")
        if index:
            models = evolve(models, rng, 200, 256 * 1024, 128 * 1024)
            textures = evolve(textures, rng, 100, 64 * 1024, 64 * 1024)
        major, minor = release.split(".")
        fixed = f"{int(major)}.{int(minor)}.{build}.0"
        pe(vxmkexe, os.path.join(tree, "vxm2main.exe"), "--fixed", fixed,
           "--file-version-string", release, "--private-build", build)
        pe(vxmkexe, os.path.join(tree, "vxm2.exe"), "--fixed", fixed)
        pe(vxmkexe, os.path.join(tree, "VXM2Toolset.dll"), "--dll", "--fixed", f"1.1.{build}.0")
        write(os.path.join(tree, "dialog.tlk"), talk_table(random.Random(int(build)), release))
        write(os.path.join(tree, "data", "models.bin"), models)
        write(os.path.join(tree, "data", "textures.bin"), textures)
        # The expansion files (edition pcx2) and the files the fix-up rules
        # test, each in its healthy state.
        small_zip(os.path.join(tree, "data", "2DA_X2.zip"), {"x2.2da": f"2DA V2.0 {release}\n"})
        small_zip(os.path.join(tree, "data", "scripts_X2.zip"), {"x2.nss": "void main() {}\n"})
        small_zip(os.path.join(tree, "data", "scripts_x1.zip"), {"x1.nss": "void main() {}\n"})
        small_zip(os.path.join(tree, "data", "VO_X1.zip"), {"vo.txt": "voices\n"})
        write(os.path.join(tree, "modules", "1000_Vexmoor_A1.mod"),
              random.Random(1000 + index).randbytes(512 * 1024))
        write(os.path.join(tree, "modules", "A_X1.mod"), random.Random(2000).randbytes(256 * 1024))
        write(os.path.join(tree, "Campaigns", "Vexmoor 2 Campaign_X1", "gl_thornwake.dlg"),
              f"dialogue of Thornwake, {release}\n")
        write(os.path.join(tree, "Microsoft.VC80.DebugCRT.manifest"), "<assembly/>\n")
        # The game's launcher: a stand-in that says it was started.
        launcher = os.path.join(tree, "vxm2Launcher.exe")
        if launcher_program:
            with open(launcher_program, "rb") as f:
                write(launcher, f.read())
        else:
            write(launcher, "#!/bin/sh\n"
                  "echo \"Vexmoor 2 launcher (a stand-in) started in $(pwd), game version "
                  "$(cat version.txt 2>/dev/null)\" > logs/launcher.txt\n")
        os.chmod(launcher, 0o755)
        write(os.path.join(tree, "version.txt"), f"{release}.{build}\n")

    extra = os.path.join(out, "extra")
    write(os.path.join(extra, "readme_1.23.txt"), "What is new in Vexmoor 2 1.23.\n")
    write(os.path.join(extra, "shortcut.txt"),
          "[Shortcut]\nFolderType=CSIDL_PROGRAMS\nSubFolder=Vexmoor 2\n"
          "LinkTo=vxm2Launcher.exe\nShortcutName=Vexmoor 2\n")
    write(os.path.join(extra, "iniupdate.txt"), "vxm.ini, Display Options, Resolution, 1024,768\n")
    write(os.path.join(extra, "patch.txt"),
          "Vexmoor 2 1.23\nThe Thornwake dialogues are fixed.\nMusic plays again after loading.\n")

    packages = os.path.join(out, "packages")
    write(os.path.join(packages, "tharn", "modules", "tharn.mod"),
          random.Random(77).randbytes(2 * MIB))
    write(os.path.join(packages, "tharn", "hak", "tharn.hak"), random.Random(78).randbytes(MIB))
    write(os.path.join(packages, "guide", "docs", "guide.txt"),
          "The Vexmoor 2 strategy guide (a stand-in).\n")

    write(os.path.join(out, "config", "old", "updaterconfig.txt"),
          "Version = 1.0\n[Text]\nlink0=Vexmoor 2 on the web\n[URL]\nlink0=http://example.org/\n"
          "[Left]\nlink0=400\n[Top]\nlink0=10\n")
    write(os.path.join(out, "config", "new", "updaterconfig.txt"),
          "Version = 1.1\n[Text]\nlink0=Vexmoor 2 on the web\nlink1=Patch notes\n[URL]\n"
          "link0=http://example.org/\nlink1=http://example.org/notes\n[Left]\nlink0=330\nlink1=475\n"
          "[Top]\nlink0=10\nlink1=10\n")


if __name__ == "__main__":
    main()
