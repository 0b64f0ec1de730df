#!/usr/bin/env python3
"""Draws the program's XPM images: the 16x16 file-type icons and the 48x48
program icon. Run from anywhere; writes into data/ next to this folder.

    python3 data/icons-src/make_icons.py [output-dir]
"""
import math
import os
import sys

# Tango-like palette, so that the icons sit well with the toolkit's own.
OUTLINE = "#555753"
WHITE = "#ffffff"
PAPER_SHADE = "#eeeeec"
FOLD = "#d3d7cf"
TEXT_GREY = "#888a85"
DARK = "#2e3436"
BLUE = "#3465a4"
DARK_BLUE = "#204a87"
LIGHT_BLUE = "#729fcf"
SKY = "#bcd7f2"
RED = "#cc0000"
DARK_RED = "#a40000"
GREEN = "#4e9a06"
LIGHT_GREEN = "#8ae234"
MID_GREEN = "#73d216"
YELLOW = "#fce94f"
DARK_YELLOW = "#c4a000"
ORANGE = "#f57900"
DARK_ORANGE = "#ce5c00"
BROWN = "#c17d11"
DARK_BROWN = "#8f5902"
LIGHT_BROWN = "#e9b96e"
PURPLE = "#75507b"
DARK_PURPLE = "#5c3566"
TEAL = "#06989a"
GREY = "#babdb6"

# 3x5 capitals and digits for labels; '#' is ink.
FONT = {
    "A": ["###", "#.#", "###", "#.#", "#.#"],
    "B": ["##.", "#.#", "##.", "#.#", "##."],
    "C": ["###", "#..", "#..", "#..", "###"],
    "D": ["##.", "#.#", "#.#", "#.#", "##."],
    "E": ["###", "#..", "##.", "#..", "###"],
    "F": ["###", "#..", "##.", "#..", "#.."],
    "H": ["#.#", "#.#", "###", "#.#", "#.#"],
    "I": ["###", ".#.", ".#.", ".#.", "###"],
    "L": ["#..", "#..", "#..", "#..", "###"],
    "M": ["#.#", "###", "###", "#.#", "#.#"],
    "O": ["###", "#.#", "#.#", "#.#", "###"],
    "P": ["###", "#.#", "###", "#..", "#.."],
    "R": ["##.", "#.#", "##.", "#.#", "#.#"],
    "S": ["###", "#..", "###", "..#", "###"],
    "T": ["###", ".#.", ".#.", ".#.", ".#."],
    "V": ["#.#", "#.#", "#.#", "#.#", ".#."],
    "X": ["#.#", "#.#", ".#.", "#.#", "#.#"],
    "Y": ["#.#", "#.#", ".#.", ".#.", ".#."],
    "0": ["###", "#.#", "#.#", "#.#", "###"],
    "1": [".#", "##", ".#", ".#", ".#"],
    "+": ["...", ".#.", "###", ".#.", "..."],
}
# 5x7 capitals for labels of one letter.
BIG_FONT = {
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "?": [".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."],
}


class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [[None] * width for _ in range(height)]

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def get(self, x, y):
        if 0 <= x < self.width and 0 <= y < self.height:
            return self.pixels[y][x]
        return None

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        for x in range(x0, x1 + 1):
            self.set(x, y0, colour)
            self.set(x, y1, colour)
        for y in range(y0, y1 + 1):
            self.set(x0, y, colour)
            self.set(x1, y, colour)

    def hline(self, x0, x1, y, colour):
        for x in range(x0, x1 + 1):
            self.set(x, y, colour)

    def vline(self, x, y0, y1, colour):
        for y in range(y0, y1 + 1):
            self.set(x, y, colour)

    def line(self, x0, y0, x1, y1, colour):
        steps = max(abs(x1 - x0), abs(y1 - y0))
        for i in range(steps + 1):
            t = i / steps if steps else 0
            self.set(round(x0 + (x1 - x0) * t), round(y0 + (y1 - y0) * t), colour)

    def disc(self, cx, cy, r, colour, inside=None):
        """Fills pixels whose centres lie within r of (cx, cy)."""
        for y in range(self.height):
            for x in range(self.width):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    if inside is None or inside(x, y):
                        self.set(x, y, colour)

    def polygon(self, points, colour):
        for y in range(self.height):
            for x in range(self.width):
                if point_in_polygon(x + 0.5, y + 0.5, points):
                    self.set(x, y, colour)

    def glyphs(self, x, y, text, colour, font=FONT):
        for ch in text:
            rows = font[ch]
            for dy, row in enumerate(rows):
                for dx, cell in enumerate(row):
                    if cell == "#":
                        self.set(x + dx, y + dy, colour)
            x += len(rows[0]) + 1

    def outline(self, colour, of=None):
        """Draws `colour` on every filled pixel that borders an empty one."""
        edge = []
        for y in range(self.height):
            for x in range(self.width):
                if self.pixels[y][x] is None or (of is not None and self.pixels[y][x] not in of):
                    continue
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    if self.get(x + dx, y + dy) is None:
                        edge.append((x, y))
                        break
        for x, y in edge:
            self.set(x, y, colour)

    def paste(self, other, ox, oy):
        for y in range(other.height):
            for x in range(other.width):
                if other.pixels[y][x] is not None:
                    self.set(ox + x, oy + y, other.pixels[y][x])


def point_in_polygon(px, py, points):
    inside = False
    j = len(points) - 1
    for i in range(len(points)):
        xi, yi = points[i]
        xj, yj = points[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def text_width(text, font=FONT):
    return sum(len(font[ch][0]) for ch in text) + len(text) - 1


# ---------------------------------------------------------------- 16x16 icons

def page(paper=WHITE):
    """A sheet with a folded top-right corner, x 2..13, y 0..15."""
    c = Canvas(16, 16)
    c.rect(3, 1, 8, 14, paper)
    c.rect(9, 5, 12, 14, paper)
    c.hline(2, 9, 0, OUTLINE)
    c.vline(2, 0, 15, OUTLINE)
    c.hline(2, 13, 15, OUTLINE)
    c.vline(13, 4, 15, OUTLINE)
    # The fold.
    c.line(9, 0, 13, 4, OUTLINE)
    c.vline(9, 1, 4, OUTLINE)
    c.hline(9, 13, 4, OUTLINE)
    c.set(10, 2, FOLD)
    c.set(10, 3, FOLD)
    c.set(11, 3, FOLD)
    c.vline(12, 5, 14, PAPER_SHADE)
    c.hline(3, 12, 14, PAPER_SHADE)
    return c


def text_lines(c, rows, colour=TEXT_GREY, x0=4, x1=11):
    for y, length in rows:
        c.hline(x0, min(x1, x0 + length - 1), y, colour)


def labelled_page(label, colour, dark, font=FONT):
    """A page with a coloured band carrying a short label: the source and
    format icons."""
    c = page()
    text_lines(c, [(2, 4), (4, 4), (6, 7)])
    big = font is BIG_FONT
    top = 6 if big else 8
    c.rect(1, top, 14, 14, colour)
    c.frame(1, top, 14, 14, dark)
    width = text_width(label, font)
    height = len(font[label[0]])
    c.glyphs(1 + (14 - width + 1) // 2, top + 1 + (14 - top - 1 - height + 1) // 2, label, WHITE, font)
    return c


def box(label=None, band=DARK_RED, band_edge=DARK):
    """A cardboard box: the package and archive icons."""
    c = Canvas(16, 16)
    # Lid and body.
    c.rect(1, 3, 14, 6, LIGHT_BROWN)
    c.rect(2, 6, 13, 14, BROWN)
    c.frame(1, 3, 14, 6, DARK_BROWN)
    c.frame(2, 6, 13, 15, DARK_BROWN)
    c.hline(2, 13, 7, "#dfa457")
    if label:
        c.rect(1, 8, 14, 14, band)
        c.frame(1, 8, 14, 14, band_edge)
        c.glyphs(1 + (14 - text_width(label) + 1) // 2, 9, label, WHITE)
    return c


def tar_icon():
    c = box()
    # A zip running down the middle of the box.
    c.rect(7, 3, 8, 15, GREY)
    for y in range(3, 15):
        c.set(7 if y % 2 else 8, y, DARK)
    c.rect(6, 9, 9, 11, "#d3d7cf")
    c.frame(6, 9, 9, 11, DARK)
    c.frame(1, 3, 14, 6, DARK_BROWN)
    c.frame(2, 6, 13, 15, DARK_BROWN)
    return c


def tgz_icon():
    """Books squeezed by a strap: compressed archives."""
    c = Canvas(16, 16)
    slabs = [(2, 5, RED, DARK_RED), (6, 9, BLUE, DARK_BLUE), (10, 13, GREEN, "#2f6f05")]
    for top, bottom, fill, edge in slabs:
        c.rect(1, top, 14, bottom, fill)
        c.frame(1, top, 14, bottom, edge)
        c.hline(2, 13, top + 1, "#ffffff" if fill != GREEN else LIGHT_GREEN)
    # The strap, with its buckle.
    c.rect(6, 1, 9, 14, LIGHT_BROWN)
    c.vline(6, 1, 14, DARK_BROWN)
    c.vline(9, 1, 14, DARK_BROWN)
    c.hline(6, 9, 1, DARK_BROWN)
    c.hline(6, 9, 14, DARK_BROWN)
    c.frame(5, 6, 10, 9, DARK_YELLOW)
    c.rect(6, 7, 9, 8, YELLOW)
    c.vline(7, 7, 8, DARK_YELLOW)
    return c


def video_icon():
    """A strip of film."""
    c = Canvas(16, 16)
    c.rect(2, 0, 13, 15, DARK)
    for y in range(1, 16, 3):
        c.set(3, y, WHITE)
        c.set(12, y, WHITE)
    for top in (1, 8):
        c.rect(5, top, 10, top + 5, SKY)
        c.rect(5, top + 4, 10, top + 5, MID_GREEN)
        c.set(9, top + 1, YELLOW)
    return c


def quicktime_icon():
    """A clapperboard."""
    c = Canvas(16, 16)
    # Clapper, tilted open.
    c.polygon([(1, 4), (13, 0.5), (14.5, 3.5), (2.5, 7)], WHITE)
    for x0 in (3, 7, 11):
        c.polygon([(x0, 3.6), (x0 + 2, 3), (x0 + 1, 6), (x0 - 1, 6.4)], DARK)
    c.line(1, 4, 13, 1, DARK)
    c.line(2, 7, 14, 3, DARK)
    # Board.
    c.rect(1, 7, 14, 15, DARK)
    c.rect(2, 8, 13, 8, "#555753")
    for y in (10, 12, 14):
        c.hline(3, 12, y, GREY)
    c.vline(8, 10, 14, DARK)
    return c


def unknown_icon():
    c = page()
    c.glyphs(5, 5, "?", BLUE, BIG_FONT)
    c.glyphs(6, 5, "?", BLUE, BIG_FONT)
    return c


def java_cup(c, ox, oy, small=False):
    """A cup of coffee with steam: the Java files."""
    if small:
        c.rect(ox, oy + 3, ox + 4, oy + 6, WHITE)
        c.frame(ox - 1, oy + 2, ox + 5, oy + 7, DARK_ORANGE)
        c.hline(ox, ox + 4, oy + 3, DARK_BROWN)
        c.set(ox + 6, oy + 3, DARK_ORANGE)
        c.set(ox + 7, oy + 4, DARK_ORANGE)
        c.set(ox + 6, oy + 5, DARK_ORANGE)
        c.set(ox + 1, oy, GREY)
        c.set(ox + 2, oy + 1, GREY)
        c.set(ox + 3, oy, GREY)
        return
    # Steam.
    for x, y in ((5, 0), (4, 1), (5, 2), (8, 0), (7, 1), (8, 2), (7, 3), (4, 3)):
        c.set(ox + x - 3, oy + y, LIGHT_BLUE)
    # Cup.
    c.rect(ox, oy + 5, ox + 8, oy + 10, WHITE)
    c.hline(ox + 1, ox + 7, oy + 5, DARK_BROWN)
    c.hline(ox + 1, ox + 7, oy + 6, BROWN)
    c.frame(ox - 1, oy + 4, ox + 9, oy + 11, DARK_ORANGE)
    c.rect(ox + 1, oy + 12, ox + 7, oy + 12, DARK_ORANGE)
    # Handle.
    c.vline(ox + 11, oy + 6, oy + 9, DARK_ORANGE)
    c.set(ox + 10, oy + 5, DARK_ORANGE)
    c.set(ox + 10, oy + 10, DARK_ORANGE)
    # Saucer.
    c.hline(ox - 2, ox + 10, oy + 13, DARK_ORANGE)
    c.hline(ox - 1, ox + 9, oy + 14, ORANGE)


def source_java_icon():
    c = Canvas(16, 16)
    java_cup(c, 3, 1)
    return c


def java_src_icon():
    c = page()
    text_lines(c, [(2, 4), (4, 4), (6, 8), (8, 3)])
    c.rect(5, 9, 12, 14, WHITE)
    java_cup(c, 6, 8, small=True)
    return c


def shellscript_icon():
    """A terminal with a prompt."""
    c = Canvas(16, 16)
    c.rect(0, 1, 15, 14, DARK)
    c.frame(0, 1, 15, 14, "#000000")
    c.rect(1, 2, 14, 3, GREY)
    c.set(13, 2, RED)
    # Prompt: "$" drawn small, then a cursor.
    c.line(2, 6, 4, 8, LIGHT_GREEN)
    c.line(4, 8, 2, 10, LIGHT_GREEN)
    c.line(3, 6, 5, 8, LIGHT_GREEN)
    c.line(5, 8, 3, 10, LIGHT_GREEN)
    c.hline(7, 11, 10, LIGHT_GREEN)
    c.hline(7, 11, 11, LIGHT_GREEN)
    return c


def readme_icon():
    """An open book."""
    c = Canvas(16, 16)
    # Covers.
    c.polygon([(0, 4), (8, 5), (16, 4), (16, 14), (8, 15), (0, 14)], DARK_BLUE)
    # Pages.
    c.polygon([(1, 2), (7.5, 3.5), (7.5, 13.5), (1, 12)], WHITE)
    c.polygon([(8.5, 3.5), (15, 2), (15, 12), (8.5, 13.5)], WHITE)
    c.vline(8, 3, 14, OUTLINE)
    for i, y in enumerate((5, 7, 9, 11)):
        c.hline(2, 6, y - (0 if i else 0), TEXT_GREY)
        c.hline(10, 14, y - 1, TEXT_GREY)
    c.line(1, 2, 7, 3, OUTLINE)
    c.line(9, 3, 15, 2, OUTLINE)
    return c


def make_icon():
    """A gear: what builds the program."""
    c = Canvas(16, 16)
    for y in range(16):
        for x in range(16):
            dx, dy = x + 0.5 - 8, y + 0.5 - 8
            tooth = math.cos(math.atan2(dy, dx) * 6) > -0.2
            r = math.hypot(dx, dy)
            if r <= 5.2 or (tooth and r <= 7.8):
                c.set(x, y, TEXT_GREY)
    # Light from the upper left.
    for y in range(16):
        for x in range(16):
            if c.get(x, y) == TEXT_GREY and x + y < 12:
                c.set(x, y, GREY)
    c.outline(OUTLINE)
    c.disc(8, 8, 3.1, OUTLINE)
    c.disc(8, 8, 2.0, None)
    return c


def log_icon():
    """A ring-bound notebook."""
    c = Canvas(16, 16)
    c.rect(2, 2, 13, 15, "#fffbd6")
    c.frame(2, 2, 13, 15, DARK_YELLOW)
    c.hline(3, 12, 3, "#fcaf3e")
    for x in (4, 7, 10):
        c.vline(x, 0, 3, OUTLINE)
        c.set(x + 1, 0, GREY)
    for y in (6, 8, 10, 12):
        c.hline(4, 11, y, LIGHT_BLUE)
    c.vline(5, 4, 14, "#ef2929")
    return c


def info_icon():
    c = Canvas(16, 16)
    c.disc(8, 8, 7.6, BLUE)
    c.outline(DARK_BLUE)
    c.rect(7, 3, 8, 4, WHITE)
    c.rect(7, 6, 8, 12, WHITE)
    c.set(6, 6, WHITE)
    c.hline(6, 9, 12, WHITE)
    return c


def image_icon():
    """A framed landscape."""
    c = Canvas(16, 16)
    c.rect(1, 2, 14, 13, SKY)
    c.disc(10.5, 5.5, 1.7, YELLOW)
    c.polygon([(2, 13), (6, 7), (10, 13)], GREEN)
    c.polygon([(6, 13), (10, 9), (14, 12), (14, 13)], MID_GREEN)
    c.frame(1, 2, 14, 13, DARK_BROWN)
    c.frame(0, 1, 15, 14, BROWN)
    return c


def html_icon():
    """The globe of the web."""
    c = Canvas(16, 16)
    c.disc(8, 8, 7.6, LIGHT_BLUE)
    land = [[(3, 4), (7, 3), (8, 6), (6, 8), (6, 11), (4, 9), (2, 7)],
            [(10, 3), (13, 5), (14, 8), (12, 9), (11, 7), (9, 6)],
            [(9, 10), (12, 11), (10, 14), (8, 13)]]
    for shape in land:
        inner = Canvas(16, 16)
        inner.polygon(shape, MID_GREEN)
        for y in range(16):
            for x in range(16):
                if inner.pixels[y][x] and c.pixels[y][x]:
                    c.set(x, y, MID_GREEN)
    c.outline(DARK_BLUE)
    return c


def core_icon():
    """A bomb: the core dump."""
    c = Canvas(16, 16)
    c.disc(7, 9.5, 5.6, DARK)
    c.outline("#000000")
    c.set(4, 7, GREY)
    c.set(5, 6, GREY)
    c.set(4, 8, "#555753")
    # Cap and fuse.
    c.rect(9, 3, 11, 4, "#555753")
    c.line(11, 2, 13, 1, DARK_BROWN)
    # Spark.
    for x, y in ((14, 0), (15, 1), (14, 2), (13, 0), (15, 0)):
        c.set(x, y, ORANGE)
    c.set(14, 1, YELLOW)
    return c


def spreadsheet_icon():
    c = page()
    c.rect(3, 5, 12, 13, WHITE)
    c.rect(3, 5, 12, 6, GREEN)
    for y in (7, 9, 11, 13):
        c.hline(3, 12, y, GREY)
    for x in (6, 9):
        c.vline(x, 5, 13, GREY)
    c.vline(6, 5, 6, "#2f6f05")
    c.vline(9, 5, 6, "#2f6f05")
    c.rect(7, 10, 8, 10, LIGHT_GREEN)
    return c


def binary_icon():
    """Ones and noughts: machine code."""
    c = page()
    text_lines(c, [(2, 4)])
    c.glyphs(4, 4, "1", DARK)
    c.glyphs(7, 4, "0", DARK)
    c.glyphs(4, 10, "0", DARK)
    c.glyphs(8, 10, "1", DARK)
    return c


def sound_icon():
    """Two beamed notes."""
    c = Canvas(16, 16)
    for cx in (4.0, 11.0):
        c.disc(cx, 12.5, 2.4, DARK_BLUE)
    c.vline(5, 3, 12, DARK_BLUE)
    c.vline(6, 3, 12, DARK_BLUE)
    c.vline(12, 1, 12, DARK_BLUE)
    c.vline(13, 1, 12, DARK_BLUE)
    c.polygon([(5, 2.5), (14, 0.5), (14, 3.5), (5, 5.5)], DARK_BLUE)
    return c


def document_icon():
    c = page()
    c.hline(4, 8, 2, DARK_BLUE)
    c.hline(4, 8, 3, DARK_BLUE)
    for y in (6, 8, 10):
        c.hline(4, 11, y, BLUE)
    c.hline(4, 8, 12, BLUE)
    return c


def txt_icon():
    c = page()
    text_lines(c, [(2, 4), (4, 5), (6, 8), (8, 6), (10, 8), (12, 5)])
    return c


ICONS = {
    "tar": tar_icon,
    "tgz": tgz_icon,
    "video": video_icon,
    "quicktime": quicktime_icon,
    "unknown": unknown_icon,
    "tex": lambda: labelled_page("TEX", GREEN, "#2f6f05"),
    "source_py": lambda: labelled_page("PY", DARK_BLUE, "#14305c"),
    "source_pl": lambda: labelled_page("PL", TEAL, "#046b6d"),
    "source_o": lambda: labelled_page("O", "#555753", DARK, BIG_FONT),
    "source_java": source_java_icon,
    "source_h": lambda: labelled_page("H", PURPLE, DARK_PURPLE, BIG_FONT),
    "source_cpp": lambda: labelled_page("C", BLUE, DARK_BLUE, BIG_FONT),
    "shellscript": shellscript_icon,
    "rpm": lambda: box("RPM", RED, DARK_RED),
    "readme": readme_icon,
    "pdf": lambda: labelled_page("PDF", RED, DARK_RED),
    "make": make_icon,
    "log": log_icon,
    "java_src": java_src_icon,
    "info": info_icon,
    "image": image_icon,
    "html": html_icon,
    "dvi": lambda: labelled_page("DVI", DARK_BROWN, "#5c3a00"),
    "document2": document_icon,
    "deb": lambda: box("DEB", PURPLE, DARK_PURPLE),
    "core": core_icon,
    "postscript": lambda: labelled_page("PS", DARK_ORANGE, "#8f3f00"),
    "txt": txt_icon,
    "spreadsheet": spreadsheet_icon,
    "binary": binary_icon,
    "sound": sound_icon,
}


# ----------------------------------------------------------- the program icon

def shield_icon():
    size = 48
    c = Canvas(size, size)

    def shield(x, y, inset=0.0):
        px, py = x + 0.5, y + 0.5
        top, left, right, waist = 4 + inset, 6 + inset, 42 - inset, 24
        if py < top or px < left or px > right:
            return False
        # Rounded top corners.
        for corner_x in (left + 3, right - 3):
            if py < top + 3 and abs(px - corner_x) > 0 and (px < left + 3 or px > right - 3):
                if math.hypot(px - corner_x, py - (top + 3)) > 3:
                    return False
        if py <= waist:
            return True
        # Below the waist both sides curve in to the point.
        half = 18 - inset
        t = (py - waist) / (44 - inset - waist)
        if t > 1:
            return False
        width = half * math.cos(t * math.pi / 2) ** 0.8
        return abs(px - 24) <= width

    for y in range(size):
        for x in range(size):
            if shield(x, y):
                c.set(x, y, "#888a85")
    for y in range(size):
        for x in range(size):
            if shield(x, y, 3):
                c.set(x, y, DARK_BLUE if x < 24 else BLUE)
    # Rim light on the upper left, shade on the lower right.
    for y in range(size):
        for x in range(size):
            if c.get(x, y) == "#888a85" and not shield(x, y, 3):
                if x + y < 40:
                    c.set(x, y, "#eeeeec")
                elif x < 24 and y < 30:
                    c.set(x, y, GREY)
    c.outline(DARK)
    # A check mark: the file came out clean.
    mark = [(14, 24), (20, 30), (34, 14), (37.5, 17.5), (20, 37), (10.5, 27.5)]
    c.polygon(mark, WHITE)
    for y in range(size):
        for x in range(size):
            if c.get(x, y) == WHITE:
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    if c.get(x + dx, y + dy) in (DARK_BLUE, BLUE):
                        c.set(x + dx, y + dy, "#0d2447")
    return c


# ------------------------------------------------------------------- writing

def to_xpm(name, canvas):
    colours = []
    for row in canvas.pixels:
        for colour in row:
            if colour not in colours:
                colours.append(colour)
    symbols = ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+@$%&*="
    if len(colours) > len(symbols):
        raise SystemExit(f"{name}: too many colours")
    ordered = [None] + [c for c in colours if c is not None] if None in colours else colours
    key = {}
    lines = []
    for i, colour in enumerate(ordered):
        symbol = symbols[i]
        key[colour] = symbol
        lines.append(f'"{symbol} c {"None" if colour is None else colour}",')
    rows = ['"' + "".join(key[colour] for colour in row) + '"' for row in canvas.pixels]
    body = ",\n".join(rows)
    ident = name.replace("-", "_") + "_xpm"
    return (f"/* XPM */\nstatic const char *{ident}[] = {{\n"
            f'"{canvas.width} {canvas.height} {len(ordered)} 1",\n' + "\n".join(lines) + "\n" + body + "\n};\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    for name, draw in ICONS.items():
        with open(os.path.join(out, name + ".xpm"), "w") as f:
            f.write(to_xpm(name, draw()))
    with open(os.path.join(out, "korvex.xpm"), "w") as f:
        f.write(to_xpm("korvex", shield_icon()))


if __name__ == "__main__":
    main()
