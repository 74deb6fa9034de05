#!/usr/bin/python3
"""lnk_target.py LINK TARGET: the Windows shortcut LINK (a .lnk file) leads to
TARGET, a Windows path (letter case aside). Reads the target from the link's
LinkInfo (its local base path, ANSI or Unicode) as the shell link format
lays it out; exit 1, naming what it found, when it leads elsewhere."""
import struct
import sys

HAS_ID_LIST = 0x01
HAS_LINK_INFO = 0x02


def c_string(data, at, wide):
    if wide:
        end = at
        while end + 1 < len(data) and data[end:end + 2] != b"\0\0":
            end += 2
        return data[at:end].decode("utf-16-le", "replace")
    end = data.index(b"\0", at)
    return data[at:end].decode("cp1252", "replace")


def local_base_paths(data):
    if len(data) < 0x4C or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    if not flags & HAS_LINK_INFO:
        return []
    header_size = struct.unpack_from("<I", data, at + 4)[0]
    local_offset = struct.unpack_from("<I", data, at + 16)[0]
    paths = [c_string(data, at + local_offset, False)] if local_offset else []
    if header_size >= 0x24:
        unicode_offset = struct.unpack_from("<I", data, at + 28)[0]
        if unicode_offset:
            paths.append(c_string(data, at + unicode_offset, True))
    return paths


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    wanted = sys.argv[2].lower()
    try:
        paths = local_base_paths(data)
    except (ValueError, struct.error) as error:
        print(f"{sys.argv[1]}: {error}")
        sys.exit(1)
    if any(path.lower() == wanted for path in paths):
        sys.exit(0)
    print(f"{sys.argv[1]} leads to {paths or 'no local path'}, not {sys.argv[2]}")
    sys.exit(1)


if __name__ == "__main__":
    main()
