#!/usr/bin/env python3
"""Draws the updater window's artwork into a folder.

    make-artwork.py OUTPUT_FOLDER

Writes the built-in pictures (the background 129, the button strips 133, 134
and 135, the thumb strip 140, the minimize and close images, the window icon)
twice: as PNG files, which the Qt window embeds, and as BMP files (32 bits
with alpha where the picture has it) and an ICO file, which the Windows build
makes resources of. The German sample skin "updaterbkgndgerman2.bmp" is a
24-bit BMP. Standard library only; the same output every run.
"""

import math
import os
import random
import struct
import sys
import zlib

WIDTH, HEIGHT = 618, 447


# --- canvas ------------------------------------------------------------------


class Canvas:
    """RGBA floats in 0..1, blended with coverage in 0..1."""

    def __init__(self, w, h, colour=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(colour) for _ in range(w * h)]

    def blend(self, x, y, colour, alpha):
        if alpha <= 0 or x < 0 or y < 0 or x >= self.w or y >= self.h:
            return
        alpha = min(alpha, 1.0) * (colour[3] if len(colour) > 3 else 1.0)
        p = self.px[y * self.w + x]
        out_a = alpha + p[3] * (1 - alpha)
        if out_a <= 0:
            return
        for i in range(3):
            p[i] = (colour[i] * alpha + p[i] * p[3] * (1 - alpha)) / out_a
        p[3] = out_a

    def shape(self, sdf, box, colour):
        """Fills where the signed distance is negative, anti-aliased; `colour`
        may be a function of (x, y)."""
        x0, y0, x1, y1 = (int(math.floor(v)) for v in box)
        for y in range(max(y0, 0), min(y1 + 1, self.h)):
            for x in range(max(x0, 0), min(x1 + 1, self.w)):
                d = sdf(x + 0.5, y + 0.5)
                cover = 0.5 - d
                if cover > 0:
                    c = colour(x, y) if callable(colour) else colour
                    self.blend(x, y, c, cover)

    def rgba_bytes(self, alpha=True):
        rows = []
        for y in range(self.h):
            row = bytearray()
            for x in range(self.w):
                p = self.px[y * self.w + x]
                vals = p if alpha else p[:3]
                row.extend(max(0, min(255, int(round(v * 255)))) for v in vals)
            rows.append(bytes(row))
        return rows


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def rgb(hex_text, alpha=1.0):
    v = int(hex_text, 16)
    return ((v >> 16 & 255) / 255, (v >> 8 & 255) / 255, (v & 255) / 255, alpha)


# --- signed distances ----------------------------------------------------------


def sd_round_box(cx, cy, hw, hh, r):
    def f(x, y):
        qx, qy = abs(x - cx) - hw + r, abs(y - cy) - hh + r
        outside = math.hypot(max(qx, 0), max(qy, 0))
        return outside + min(max(qx, qy), 0) - r
    return f


def sd_circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def seg_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0 if length2 == 0 else max(0, min(1, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def sd_strokes(segments, half_width):
    def f(x, y):
        return min(seg_distance(x, y, *s) for s in segments) - half_width
    return f


def sd_polygon(points):
    """Signed distance to a closed polygon (negative inside)."""
    def f(x, y):
        d = min(seg_distance(x, y, *points[i], *points[(i + 1) % len(points)])
                for i in range(len(points)))
        inside = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return -d if inside else d
    return f


# --- the title's letters, as strokes in a box one unit high --------------------


def _ring(cx, cy, rx, ry, n=28):
    pts = [(cx + rx * math.cos(2 * math.pi * i / n), cy + ry * math.sin(2 * math.pi * i / n))
           for i in range(n + 1)]
    return [pts]


GLYPHS = {
    "V": (0.74, [[(0, 0), (0.37, 1), (0.74, 0)]]),
    "E": (0.56, [[(0.56, 0), (0, 0), (0, 1), (0.56, 1)], [(0, 0.5), (0.44, 0.5)]]),
    "X": (0.70, [[(0, 0), (0.70, 1)], [(0.70, 0), (0, 1)]]),
    "M": (0.84, [[(0, 1), (0, 0), (0.42, 0.62), (0.84, 0), (0.84, 1)]]),
    "O": (0.80, _ring(0.40, 0.5, 0.40, 0.5)),
    "R": (0.62, [[(0, 1), (0, 0), (0.40, 0), (0.55, 0.07), (0.61, 0.25), (0.55, 0.43),
                  (0.40, 0.5), (0, 0.5)], [(0.30, 0.5), (0.62, 1)]]),
    "2": (0.62, [[(0.03, 0.22), (0.12, 0.07), (0.31, 0), (0.50, 0.06), (0.60, 0.22),
                  (0.55, 0.40), (0, 1), (0.62, 1)]]),
    "U": (0.62, [[(0, 0), (0, 0.7), (0.08, 0.92), (0.31, 1), (0.54, 0.92), (0.62, 0.7),
                  (0.62, 0)]]),
    "P": (0.58, [[(0, 1), (0, 0), (0.38, 0), (0.53, 0.07), (0.58, 0.25), (0.53, 0.43),
                  (0.38, 0.5), (0, 0.5)]]),
    "D": (0.64, [[(0, 0), (0, 1), (0.32, 1), (0.55, 0.88), (0.64, 0.5), (0.55, 0.12),
                  (0.32, 0), (0, 0)]]),
    "A": (0.70, [[(0, 1), (0.35, 0), (0.70, 1)], [(0.12, 0.64), (0.58, 0.64)]]),
    "T": (0.62, [[(0, 0), (0.62, 0)], [(0.31, 0), (0.31, 1)]]),
    " ": (0.40, []),
}


def text_segments(text, x, y, size, spacing):
    """The strokes of a text whose letters are `size` pixels high at (x, y)."""
    segments = []
    for ch in text:
        width, lines = GLYPHS[ch]
        for line in lines:
            for (ax, ay), (bx, by) in zip(line, line[1:]):
                segments.append((x + ax * size, y + ay * size, x + bx * size, y + by * size))
        x += (width + spacing) * size
    return segments, x


def text_width(text, size, spacing):
    return sum((GLYPHS[c][0] + spacing) * size for c in text) - spacing * size


def draw_title(canvas, text, cx, top, size, stroke, top_colour, bottom_colour, glow):
    spacing = 0.22
    width = text_width(text, size, spacing)
    segments, _ = text_segments(text, cx - width / 2, top, size, spacing)
    pad = stroke + 14
    x0, x1 = int(cx - width / 2 - pad), int(cx + width / 2 + pad)
    y0, y1 = int(top - pad), int(top + size + pad)
    rim = rgb("140c08")
    for y in range(max(y0, 0), min(y1 + 1, canvas.h)):
        py = y + 0.5
        # Only the strokes that come near this row count.
        near = [s for s in segments if min(s[1], s[3]) - pad <= py <= max(s[1], s[3]) + pad]
        if not near:
            continue
        t = (y - top + stroke) / (size + 2 * stroke)
        metal = mix(top_colour, bottom_colour, t)
        if abs(t - 0.48) < 0.05:  # a bright band across the letters
            metal = mix(metal, (1, 0.97, 0.85, 1), 0.45)
        for x in range(max(x0, 0), min(x1 + 1, canvas.w)):
            px = x + 0.5
            if x % 16 == 0 or x == max(x0, 0):
                block = [s for s in near
                         if min(s[0], s[2]) - pad - 16 <= px <= max(s[0], s[2]) + pad + 16]
            if not block:
                continue
            d = min(seg_distance(px, py, *s) for s in block) - stroke
            # A soft glow, a dark rim, then the metal with its light from above.
            if d > 0 and glow[3] > 0:
                canvas.blend(x, y, glow, 0.55 * math.exp(-d / 5.0))
            canvas.blend(x, y, rim, 0.5 - (d - 1.6))
            canvas.blend(x, y, metal, 0.5 - d)


# --- the backgrounds -------------------------------------------------------------


def background(palette, seed):
    rnd = random.Random(seed)
    c = Canvas(WIDTH, HEIGHT, (0, 0, 0, 1))
    sky_top, sky_low, hills, mist, ground = (palette[k] for k in
                                             ("sky_top", "sky_low", "hills", "mist", "ground"))
    horizon = 236
    for y in range(HEIGHT):
        t = y / horizon
        row = mix(sky_top, sky_low, t ** 1.3) if y < horizon else mix(ground[0], ground[1],
                                                                       (y - horizon) / 200)
        for x in range(WIDTH):
            c.px[y * WIDTH + x] = list(row)
    # Stars in the upper sky.
    for _ in range(90):
        x, y = rnd.randrange(WIDTH), rnd.randrange(30, 170)
        c.blend(x, y, (1, 1, 1, 1), rnd.uniform(0.15, 0.7) * (1 - y / 200))
    # The moon with its halo.
    mx, my, mr = palette["moon"]
    c.shape(lambda x, y: 0.5 - 0.35 * math.exp(-max(math.hypot(x - mx, y - my) - mr, 0) / 22),
            (mx - 90, my - 90, mx + 90, my + 90), palette["halo"])
    c.shape(sd_circle(mx, my, mr), (mx - mr - 2, my - mr - 2, mx + mr + 2, my + mr + 2),
            palette["moon_colour"])
    # Three ridges of moorland, the nearer the darker, with mist between them.
    for layer, (base, amp, colour) in enumerate(hills):
        phases = [rnd.uniform(0, 6.28) for _ in range(3)]
        for x in range(WIDTH):
            h = base - amp * (0.55 * math.sin(x / 61 + phases[0]) +
                              0.30 * math.sin(x / 23 + phases[1]) +
                              0.15 * math.sin(x / 9 + phases[2]))
            top = int(math.floor(h))
            c.blend(x, top, colour, 1 - (h - top))
            for y in range(top + 1, HEIGHT):
                c.blend(x, y, colour, 1)
        band = base - amp * 0.2
        for y in range(int(band) - 18, int(band) + 18):
            a = 0.16 * math.exp(-((y - band) / 9) ** 2)
            for x in range(WIDTH):
                c.blend(x, y, mist, a * (0.6 + 0.4 * math.sin(x / 47 + layer)))
    # The title over the sky.
    draw_title(c, "VEXMOOR", WIDTH / 2 - 48, 74, 62, 4.2, palette["metal_top"],
               palette["metal_bottom"], palette["glow"])
    draw_title(c, "2", WIDTH / 2 + 212, 62, 80, 5.5, palette["metal_top"],
               palette["metal_bottom"], palette["glow"])
    draw_title(c, "UPDATE", WIDTH / 2, 160, 16, 1.5, (0.92, 0.90, 0.84, 1),
               (0.62, 0.60, 0.56, 1), (0, 0, 0, 0.0))
    # The panels: the top band that moves the window, the log's well, the button row.
    shade = (0, 0, 0, 1)
    for y in range(0, 30):
        for x in range(WIDTH):
            c.blend(x, y, shade, 0.55 - 0.25 * y / 30)
    edge = palette["edge"]
    for x in range(WIDTH):
        c.blend(x, 30, edge, 0.55)
    c.shape(sd_round_box(311, 329, 297, 76, 6), (10, 248, 608, 410), (0, 0, 0, 0.72))
    c.shape(lambda x, y: abs(sd_round_box(311, 329, 297, 76, 6)(x, y)) - 0.6,
            (10, 248, 608, 410), edge)
    for y in range(400, HEIGHT):
        for x in range(WIDTH):
            c.blend(x, y, shade, 0.35 + 0.3 * (y - 400) / 47)
    for x in range(WIDTH):
        c.blend(x, 0, edge, 0.8)
        c.blend(x, HEIGHT - 1, edge, 0.8)
    for y in range(HEIGHT):
        c.blend(0, y, edge, 0.8)
        c.blend(WIDTH - 1, y, edge, 0.8)
    # A little grain, so that the gradients do not band.
    for p in c.px:
        n = rnd.uniform(-1.2, 1.2) / 255
        for i in range(3):
            p[i] = min(1, max(0, p[i] + n))
    return c


ENGLISH = {
    "sky_top": rgb("070b1a"), "sky_low": rgb("3a4763"), "ground": (rgb("1a1f24"), rgb("07090b")),
    "hills": [(212, 22, rgb("2b3346")), (228, 16, rgb("1b2230")), (244, 12, rgb("10141c"))],
    "mist": rgb("9aa6c4"), "moon": (566, 62, 16), "moon_colour": rgb("e8e4d2"),
    "halo": rgb("b8c2dd"), "metal_top": rgb("f3d999"), "metal_bottom": rgb("8a5a22"),
    "glow": rgb("d59a3c"), "edge": rgb("8c7650"),
}

GERMAN = {
    "sky_top": rgb("1d0a12"), "sky_low": rgb("a2482c"), "ground": (rgb("221610"), rgb("0a0705")),
    "hills": [(210, 24, rgb("4a2a22")), (226, 17, rgb("2c1914")), (243, 12, rgb("160d0a"))],
    "mist": rgb("f0b48a"), "moon": (128, 150, 24), "moon_colour": rgb("ffd9a0"),
    "halo": rgb("ff9a5a"), "metal_top": rgb("e8eef5"), "metal_bottom": rgb("5d6f86"),
    "glow": rgb("9bc1ff"), "edge": rgb("a07860"),
}


# --- the controls ------------------------------------------------------------------


def button_strip(w, h, frames):
    """Three frames side by side: normal, pressed, hover."""
    c = Canvas(3 * w, h)
    for i, (top, bottom, rim) in enumerate(frames):
        ox = i * w
        box = sd_round_box(ox + w / 2, h / 2, w / 2 - 0.5, h / 2 - 0.5, min(5, h / 3))
        c.shape(box, (ox, 0, ox + w - 1, h - 1),
                lambda x, y, t=top, b=bottom: mix(t, b, y / max(h - 1, 1)))
        c.shape(lambda x, y, f=box: abs(f(x, y)) - 0.55, (ox, 0, ox + w - 1, h - 1), rim)
    return c


def arrow_strip(up):
    c = button_strip(16, 16, [
        (rgb("4a4f5c"), rgb("1f232b"), rgb("8c7650")),
        (rgb("15181e"), rgb("3b404c"), rgb("6e5c3e")),
        (rgb("6a7184"), rgb("2c313c"), rgb("d8b478")),
    ])
    for i, colour in enumerate((rgb("d8d2c0"), rgb("b0a894"), rgb("fff3d2"))):
        ox = i * 16 + (1 if i == 1 else 0)
        dy = 1 if i == 1 else 0
        pts = [(ox + 4, 10.5 + dy), (ox + 12, 10.5 + dy), (ox + 8, 5 + dy)] if up else \
              [(ox + 4, 5.5 + dy), (ox + 12, 5.5 + dy), (ox + 8, 11 + dy)]
        c.shape(sd_polygon(pts), (ox, 0, ox + 15, 15), colour)
    return c


def thumb_strip():
    """12 x 4 frames: top cap, middle piece, bottom cap of the log's thumb."""
    c = Canvas(36, 4)
    def metal(x, y):
        t = abs((x % 12) + 0.5 - 6) / 6
        return mix(rgb("e2c38a"), rgb("6d5330"), t)
    c.shape(sd_round_box(6, 4, 5, 4, 3), (0, 0, 11, 3), metal)
    c.shape(sd_round_box(18, 2, 5, 3, 0.1), (12, 0, 23, 3), metal)
    c.shape(sd_round_box(30, 0, 5, 4, 3), (24, 0, 35, 3), metal)
    return c


def caption_button(kind, down):
    c = Canvas(16, 16)
    top, bottom = (rgb("15181e"), rgb("3b404c")) if down else (rgb("4a4f5c"), rgb("1f232b"))
    box = sd_round_box(8, 8, 7.5, 7.5, 3)
    c.shape(box, (0, 0, 15, 15), lambda x, y: mix(top, bottom, y / 15))
    c.shape(lambda x, y: abs(box(x, y)) - 0.55, (0, 0, 15, 15), rgb("8c7650"))
    d = 1 if down else 0
    mark = rgb("e8e0c8")
    if kind == "minimize":
        c.shape(sd_strokes([(4.5 + d, 11 + d, 11.5 + d, 11 + d)], 1.0), (0, 0, 15, 15), mark)
    else:
        c.shape(sd_strokes([(5 + d, 5 + d, 11 + d, 11 + d), (11 + d, 5 + d, 5 + d, 11 + d)], 1.0),
                (0, 0, 15, 15), mark)
    return c


def icon(size):
    c = Canvas(size, size)
    s = size / 32
    shield = sd_round_box(16 * s, 16 * s, 15 * s, 15 * s, 7 * s)
    c.shape(shield, (0, 0, size - 1, size - 1),
            lambda x, y: mix(rgb("3a4763"), rgb("070b1a"), y / size))
    c.shape(lambda x, y: abs(shield(x, y)) - 0.6 * max(s, 1), (0, 0, size - 1, size - 1),
            rgb("d59a3c"))
    v = [(8 * s, 8 * s, 16 * s, 25 * s), (16 * s, 25 * s, 24 * s, 8 * s)]
    c.shape(sd_strokes(v, 2.6 * s), (0, 0, size - 1, size - 1),
            lambda x, y: mix(rgb("f3d999"), rgb("8a5a22"), y / size))
    return c


# --- files -------------------------------------------------------------------------


def write_png(path, canvas, alpha=True):
    raw = b"".join(b"\x00" + row for row in canvas.rgba_bytes(alpha))
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6 if alpha else 2, 0, 0, 0)
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    write_file(path, data)


def dib_pixels(canvas, alpha):
    """Bottom-up rows of BGR (or BGRA) bytes, each padded to 4 bytes."""
    step = 4 if alpha else 3
    stride = (canvas.w * step + 3) & ~3
    pixels = bytearray()
    for row in reversed(canvas.rgba_bytes(alpha)):
        out = bytearray(row)
        out[0::step], out[2::step] = row[2::step], row[0::step]
        pixels.extend(out + b"\x00" * (stride - len(out)))
    return bytes(pixels)


def write_bmp(path, canvas, alpha=False):
    pixels = dib_pixels(canvas, alpha)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.w, canvas.h, 1, 32 if alpha else 24, 0,
                       len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    write_file(path, header + info + bytes(pixels))


def write_ico(path, canvases):
    """One 32-bit image per canvas, each with an empty mask."""
    images = []
    for c in canvases:
        mask = ((c.w + 31) // 32) * 4 * c.h
        pixels = dib_pixels(c, True)
        info = struct.pack("<IiiHHIIiiII", 40, c.w, 2 * c.h, 1, 32, 0, len(pixels) + mask,
                           0, 0, 0, 0)
        images.append(info + pixels + b"\x00" * mask)
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for c, image in zip(canvases, images):
        data += struct.pack("<BBBBHHII", c.w % 256, c.h % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    write_file(path, data + b"".join(images))


def write_file(path, data):
    # Beside, then renamed: a build stopped half-way leaves no half picture.
    temporary = path + ".tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    def save(name, canvas, alpha=True):
        write_png(os.path.join(out, name + ".png"), canvas, alpha)
        write_bmp(os.path.join(out, name + ".bmp"), canvas, alpha)

    save("bitmap129", background(ENGLISH, 129), alpha=False)
    write_bmp(os.path.join(out, "updaterbkgndgerman2.bmp"), background(GERMAN, 400))
    save("bitmap133", arrow_strip(up=True))
    save("bitmap134", arrow_strip(up=False))
    save("bitmap135", button_strip(125, 31, [
        (rgb("535a6b"), rgb("1c2028"), rgb("8c7650")),
        (rgb("12151b"), rgb("3a404e"), rgb("6e5c3e")),
        (rgb("717a90"), rgb("2a2f3a"), rgb("e0bd7e")),
    ]))
    save("bitmap140", thumb_strip())
    for kind in ("minimize", "close"):
        save(kind + "u", caption_button(kind, False))
        save(kind + "d", caption_button(kind, True))
    large, small = icon(32), icon(16)
    write_png(os.path.join(out, "icon128.png"), large)
    write_png(os.path.join(out, "icon128_16.png"), small)
    write_ico(os.path.join(out, "icon128.ico"), [large, small])


if __name__ == "__main__":
    main()
