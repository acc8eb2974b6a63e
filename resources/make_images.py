#!/usr/bin/env python3
"""Draws the kit's icons and pointer and writes them as .ico/.cur files.

The build uses the committed files; run this after changing a picture:
    python3 resources/make_images.py
Only the standard library: every picture is drawn from simple shapes (or a
character grid for the pointer) and written byte by byte.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

TRANSPARENT = None
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)


# --- drawing: a picture is a function (x, y) -> colour or None, sampled per pixel

def inside_disc(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def distance_to_segment(x, y, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy))


def badge(size, fill, edge, mark):
    """A coloured disc with a dark rim and a white mark drawn on it."""
    c = size / 2
    r = size / 2 - 0.25

    def paint(x, y):
        if not inside_disc(x, y, c, c, r):
            return TRANSPARENT
        if mark(x / size, y / size):
            return WHITE
        if not inside_disc(x, y, c, c, r - size / 12):
            return edge
        return fill
    return paint


def check_mark(u, v):
    width = 0.09
    return (distance_to_segment(u, v, 0.24, 0.52, 0.43, 0.71) <= width or
            distance_to_segment(u, v, 0.43, 0.71, 0.76, 0.30) <= width)


def bar_mark(u, v):
    return 0.19 <= u <= 0.81 and 0.41 <= v <= 0.59


def cross_mark(u, v):
    width = 0.085
    return (distance_to_segment(u, v, 0.30, 0.30, 0.70, 0.70) <= width or
            distance_to_segment(u, v, 0.30, 0.70, 0.70, 0.30) <= width)


def list_mark(u, v):
    """Three lines of text, as a list of rules reads."""
    return 0.25 <= u <= 0.75 and any(abs(v - row) <= 0.06 for row in (0.33, 0.50, 0.67))


def menu_picture(size):
    """A pop-up menu with three entries, each with its tool's colour."""
    entry_colours = [(0, 150, 0), (200, 0, 0), (230, 120, 0)]
    frame = (40, 40, 40)
    panel = (250, 250, 250)
    text = (110, 110, 110)
    left, right = 0, size - 1

    def paint(x, y):
        x, y = int(x), int(y)
        if x < left or x > right:
            return TRANSPARENT
        if x in (left, right) or y in (0, size - 1):
            return frame
        row_height = (size - 2) / 3
        row = min(2, int((y - 1) / row_height))
        top = 1 + int(row * row_height)
        inner = y - top
        swatch = max(2, size // 6)
        margin = max(1, int((row_height - swatch) / 2))
        if margin <= inner < margin + swatch:
            if 2 <= x < 2 + swatch:
                return entry_colours[row]
            line_rows = range(margin + 1, margin + swatch - 1) if swatch > 2 else range(margin, margin + swatch)
            if 2 + swatch + 2 <= x < right - 2 and inner in line_rows:
                return text
        return panel
    return paint


def shield_wall(size):
    """A shield filled with bricks: the firewall the kit works on."""
    brick = (196, 72, 40)
    mortar = (235, 220, 200)
    rim = (60, 30, 20)
    s = size

    def inside(x, y):
        u, v = x / s, y / s
        if v < 0.06 or v > 0.96 or u < 0.08 or u > 0.92:
            return False
        if v <= 0.55:
            return True
        # lower half narrows to a point at the bottom centre
        half_width = 0.42 * math.cos((v - 0.55) / 0.41 * math.pi / 2)
        return abs(u - 0.5) <= half_width

    def paint(x, y):
        if not inside(x, y):
            return TRANSPARENT
        rim_width = max(1.0, s / 16)
        if not all(inside(x + dx, y + dy) for dx, dy in
                   ((rim_width, 0), (-rim_width, 0), (0, rim_width), (0, -rim_width))):
            return rim
        course = max(3, s // 6)
        row = int(y // course)
        if int(y) % course == 0:
            return mortar
        offset = (course if row % 2 else 0)
        if int(x + offset) % (2 * course) == 0:
            return mortar
        return brick
    return paint


# --- pointer: a pointing hand, drawn as a character grid ('X' outline, '.' fill)

HAND = [
    "     XX         ",
    "    X..X        ",
    "    X..X        ",
    "    X..X        ",
    "    X..X        ",
    "    X..XXX      ",
    "    X..X..XXX   ",
    "    X..X..X..XX ",
    " XX X..X..X..X.X",
    "X..XX........X.X",
    "X...X..........X",
    " X.............X",
    "  X............X",
    "  X...........X ",
    "   X..........X ",
    "   X.........X  ",
    "    X........X  ",
    "    X........X  ",
    "    XXXXXXXXXX  ",
]
HAND_HOT_SPOT = (5, 0)  # top of the index finger


def grid_picture(rows):
    def paint(x, y):
        x, y = int(x), int(y)
        if y >= len(rows) or x >= len(rows[y]):
            return TRANSPARENT
        return {"X": BLACK, ".": WHITE}.get(rows[y][x], TRANSPARENT)
    return paint


# --- rasterising and file formats

def render(paint, size):
    """Pixels top row first; each sampled at the pixel's centre."""
    return [[paint(x + 0.5, y + 0.5) for x in range(size)] for y in range(size)]


def render_smooth(paint, size, samples=4):
    """RGBA pixels with edge coverage as alpha, for the 32-bit images."""
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            hits = []
            for j in range(samples):
                for i in range(samples):
                    colour = paint(x + (i + 0.5) / samples, y + (j + 0.5) / samples)
                    if colour is not None:
                        hits.append(colour)
            if not hits:
                row.append((0, 0, 0, 0))
            else:
                alpha = round(255 * len(hits) / samples ** 2)
                rgb = tuple(round(sum(c[k] for c in hits) / len(hits)) for k in range(3))
                row.append(rgb + (alpha,))
        pixels.append(row)
    return pixels


def padded(row_bytes):
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def and_mask(transparent_rows):
    """1 bit a pixel, set where the picture is transparent; bottom row first."""
    data = b""
    for row in reversed(transparent_rows):
        bits = bytearray((len(row) + 7) // 8)
        for x, clear in enumerate(row):
            if clear:
                bits[x // 8] |= 0x80 >> (x % 8)
        data += padded(bytes(bits))
    return data


def bitmap_header(size, bit_count, colours_used):
    # Height counts the colour image and the mask together.
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bit_count, 0, 0, 0, 0, colours_used, 0)


def image_8bit(pixels):
    size = len(pixels)
    palette = sorted({p for row in pixels for p in row if p is not None})
    assert len(palette) < 256, "too many colours for a 256-colour image"
    palette = [BLACK] + [p for p in palette if p != BLACK]
    index = {colour: i for i, colour in enumerate(palette)}
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    table += b"\0" * (4 * (256 - len(palette)))
    colour_bits = b"".join(padded(bytes(index[p] if p is not None else 0 for p in row)) for row in reversed(pixels))
    mask = and_mask([[p is None for p in row] for row in pixels])
    return bitmap_header(size, 8, 256) + table + colour_bits + mask, 0, 8


def image_32bit(pixels):
    size = len(pixels)
    colour_bits = b"".join(struct.pack("<BBBB", b, g, r, a) for row in reversed(pixels) for r, g, b, a in row)
    mask = and_mask([[p[3] == 0 for p in row] for row in pixels])
    return bitmap_header(size, 32, 0) + colour_bits + mask, 0, 32


def write_directory(path, kind, images):
    """kind 1 is an icon, 2 a cursor; images are (size, data, colour_count, planes_or_x, bits_or_y)."""
    header = struct.pack("<HHH", 0, kind, len(images))
    offset = len(header) + 16 * len(images)
    entries, bodies = b"", b""
    for size, data, colour_count, word1, word2 in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, colour_count, 0, word1, word2, len(data), offset)
        bodies += data
        offset += len(data)
    with open(path, "wb") as out:
        out.write(header + entries + bodies)


def icon(path, pictures):
    """pictures: (size, paint, depth) with depth 8 or 32."""
    images = []
    for size, paint, depth in pictures:
        if depth == 8:
            data, count, bits = image_8bit(render(paint, size))
        else:
            data, count, bits = image_32bit(render_smooth(paint, size))
        images.append((size, data, count, 1, bits))
    write_directory(path, 1, images)


def cursor(path, paint, size, hot_spot):
    data, count, _ = image_8bit(render(paint, size))
    write_directory(path, 2, [(size, data, count, hot_spot[0], hot_spot[1])])


def main():
    green, red, orange, blue = (0, 150, 0), (205, 20, 20), (235, 125, 0), (30, 90, 200)
    tools = {
        "allow.ico": badge(16, green, (0, 80, 0), check_mark),
        "block.ico": badge(16, red, (110, 0, 0), bar_mark),
        "remove.ico": badge(16, orange, (130, 60, 0), cross_mark),
        "rules.ico": badge(16, blue, (10, 40, 110), list_mark),
    }
    for name, paint in tools.items():
        icon(os.path.join(HERE, name), [(16, paint, 8), (16, paint, 32)])
    icon(os.path.join(HERE, "verbhook.ico"), [(24, menu_picture(24), 8), (16, menu_picture(16), 8)])
    cursor(os.path.join(HERE, "hand.cur"), grid_picture(HAND), 32, HAND_HOT_SPOT)
    icon(os.path.join(HERE, "logo.ico"), [(s, shield_wall(s), 32) for s in (16, 32, 48)])


if __name__ == "__main__":
    main()
