#!/usr/bin/python3
"""Draws the interface's icon font, registered as "Icons" from "Signs_OSX.ttf".

    make_icon_font.py <output.ttf>

The graph view draws its module icons as characters of this font: "1" is a piano
roll, "0" a graph of connected modules. The outlines are the project's own, made
here from rectangles and straight strokes so that they stay crisp at the 22-pixel
size the icons are drawn at. Needs Debian's python3-fontforge.
"""

import math
import sys

import fontforge

EM = 1000
ASCENT = 800
DESCENT = 200
ICON_ADVANCE = 1000


def rounded_rectangle(pen, left, bottom, right, top, radius, hole=False):
    """One closed contour; the corners are quarter circles (cubic approximation).
    Filled contours run counter-clockwise; a hole runs the other way, so that
    removing overlaps cuts it out instead of merging it with what surrounds it."""
    if hole:
        recorder = _ContourRecorder()
        rounded_rectangle(recorder, left, bottom, right, top, radius)
        recorder.replay_reversed(pen)
        return

    k = radius * 0.5523
    pen.moveTo((left + radius, bottom))
    pen.lineTo((right - radius, bottom))
    pen.curveTo((right - radius + k, bottom), (right, bottom + radius - k), (right, bottom + radius))
    pen.lineTo((right, top - radius))
    pen.curveTo((right, top - radius + k), (right - radius + k, top), (right - radius, top))
    pen.lineTo((left + radius, top))
    pen.curveTo((left + radius - k, top), (left, top - radius + k), (left, top - radius))
    pen.lineTo((left, bottom + radius))
    pen.curveTo((left, bottom + radius - k), (left + radius - k, bottom), (left + radius, bottom))
    pen.closePath()


class _ContourRecorder:
    """Records one contour of lines and cubic curves, to draw it reversed."""

    def __init__(self):
        self.segments = []
        self.start = None

    def moveTo(self, point):
        self.start = point

    def lineTo(self, point):
        self.segments.append(("line", self._last(), point))

    def curveTo(self, control1, control2, point):
        self.segments.append(("curve", self._last(), control1, control2, point))

    def closePath(self):
        pass

    def _last(self):
        return self.segments[-1][-1] if self.segments else self.start

    def replay_reversed(self, pen):
        pen.moveTo(self._last())

        for segment in reversed(self.segments):
            if segment[0] == "line":
                pen.lineTo(segment[1])
            else:
                _, start, control1, control2, _ = segment
                pen.curveTo(control2, control1, start)

        pen.closePath()


def rectangle(pen, left, bottom, right, top):
    pen.moveTo((left, bottom))
    pen.lineTo((right, bottom))
    pen.lineTo((right, top))
    pen.lineTo((left, top))
    pen.closePath()


def stroke(pen, start, end, width):
    """A straight stroke of that width between two points, as a closed quadrilateral."""
    dx, dy = end[0] - start[0], end[1] - start[1]
    length = math.hypot(dx, dy)
    nx, ny = -dy / length * width / 2, dx / length * width / 2
    pen.moveTo((start[0] + nx, start[1] + ny))
    pen.lineTo((end[0] + nx, end[1] + ny))
    pen.lineTo((end[0] - nx, end[1] - ny))
    pen.lineTo((start[0] - nx, start[1] - ny))
    pen.closePath()


def draw_piano_roll(pen):
    """A framed note grid: piano keys down the left side, note bars to the right."""
    left, bottom, right, top = 90, 20, 910, 760
    frame = 60

    # The frame: an outer contour with the inner one cut out of it.
    rounded_rectangle(pen, left, bottom, right, top, 90)
    rounded_rectangle(pen, left + frame, bottom + frame, right - frame, top - frame, 40, hole=True)

    # Keys: a column of keys, one per grid row, the black ones (every other row)
    # shorter than the white ones, with gaps between them.
    key_left, key_right = left + frame + 40, left + frame + 250
    black_key_right = key_left + 0.6 * (key_right - key_left)
    rows = 5
    inner_bottom, inner_top = bottom + frame + 40, top - frame - 40
    row_height = (inner_top - inner_bottom) / rows
    gap = 36

    for row in range(rows):
        y0 = inner_bottom + row * row_height
        rectangle(pen, key_left, y0 + gap / 2, key_right if row % 2 == 0 else black_key_right,
                  y0 + row_height - gap / 2)

    # Note bars: (row, start, end) in the grid right of the keys, row 0 at the bottom.
    grid_left = key_right + 70
    grid_right = right - frame - 40
    span = grid_right - grid_left
    notes = [(0, 0.00, 0.40), (1, 0.50, 1.00), (2, 0.12, 0.62), (3, 0.70, 1.00), (4, 0.00, 0.34)]

    for row, start, end in notes:
        y0 = inner_bottom + row * row_height
        rectangle(pen, grid_left + start * span, y0 + gap / 2, grid_left + end * span, y0 + row_height - gap / 2)


def draw_graph(pen):
    """Three module boxes: two sources on the left wired to one module on the right."""
    boxes = [
        (80, 470, 380, 740),     # upper source
        (80, 40, 380, 310),      # lower source
        (620, 255, 920, 525),    # destination
    ]

    for left, bottom, right, top in boxes:
        rounded_rectangle(pen, left, bottom, right, top, 60)

    # Wires from the right edge of each source to the left edge of the destination.
    stroke(pen, (360, 605), (640, 435), 70)
    stroke(pen, (360, 175), (640, 345), 70)


def make_font(path):
    font = fontforge.font()
    font.encoding = "UnicodeFull"
    font.em = EM
    font.ascent = ASCENT
    font.descent = DESCENT
    font.fontname = "RackmereSigns"
    font.familyname = "Rackmere Signs"
    font.fullname = "Rackmere Signs"
    font.weight = "Regular"
    font.version = "1.0"
    font.copyright = "Rackmere's own icon outlines."

    notdef = font.createChar(-1, ".notdef")
    notdef.width = ICON_ADVANCE // 2

    space = font.createChar(ord(" "), "space")
    space.width = ICON_ADVANCE // 2

    for character, name, draw in (("1", "one", draw_piano_roll), ("0", "zero", draw_graph)):
        glyph = font.createChar(ord(character), name)
        pen = glyph.glyphPen()
        draw(pen)
        pen = None  # the outline is committed to the glyph when the pen goes
        glyph.width = ICON_ADVANCE
        glyph.removeOverlap()
        glyph.correctDirection()
        glyph.round()

    font.generate(path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon_font.py <output.ttf>")

    make_font(sys.argv[1])
