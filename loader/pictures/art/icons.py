"""The command icons, pictures 0 to 8.

They are drawn for their pixel grid: filled shapes on whole pixels, 1 px outlines on half
pixels, and the lettering of the Auto discs and the question mark as pixel glyphs, because
anti-aliased text at 16 and 24 px turns to mush.
"""

import math

import cairo

from art.draw import darker, fill_with, linear_gradient, mix, new_surface, rgb

VIOLET_LIGHT = rgb("#f1ebfb")
VIOLET = rgb("#d9ccf2")
VIOLET_INK = rgb("#6b52a6")
VIOLET_LINES = rgb("#9580cf")
GREEN_LIGHT = rgb("#8be07a")
GREEN = rgb("#2fa83a")
GREEN_EDGE = rgb("#19702a")
AUTO_ON = (rgb("#7cf06a"), rgb("#23b52f"), rgb("#138a24"))
AUTO_OFF = (rgb("#3f7a43"), rgb("#1f4f25"), rgb("#10311a"))
BLUE = (rgb("#6aa7f2"), rgb("#1f63c7"), rgb("#123f8a"))

GLYPHS = {
    "A": [".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "u": ["....", "....", "X..X", "X..X", "X..X", "X..X", ".XXX"],
    "t": [".X.", ".X.", "XXX", ".X.", ".X.", ".X.", "..X"],
    "o": ["....", "....", ".XX.", "X..X", "X..X", "X..X", ".XX."],
    "?": [".XXXX.", "XX..XX", "....XX", "...XX.", "..XX..", "..XX..", "......", "..XX..",
          "..XX.."],
}


def _glyph(ctx, rows, x, y):
    for dy, row in enumerate(rows):
        for dx, cell in enumerate(row):
            if cell == "X":
                ctx.rectangle(x + dx, y + dy, 1, 1)


def _pixel_text(ctx, text, x, y, colour, shadow=None):
    for layer, (ox, oy, c) in enumerate(((0, 1, shadow), (0, 0, colour))):
        if c is None:
            continue
        cx = x
        for ch in text:
            _glyph(ctx, GLYPHS[ch], cx + ox, y + oy)
            cx += len(GLYPHS[ch][0]) + 1
        fill_with(ctx, c)


def _pixel_text_width(text):
    return sum(len(GLYPHS[ch][0]) for ch in text) + len(text) - 1


def _sheet_path(ctx, left, top, right, bottom, fold):
    ctx.move_to(left, top)
    ctx.line_to(right - fold, top)
    ctx.line_to(right, top + fold)
    ctx.line_to(right, bottom)
    ctx.line_to(left, bottom)
    ctx.close_path()


def sheet(size):
    """Open HEX File: a pale violet sheet with lines of text and a folded corner."""
    surface, ctx = new_surface(size, size)
    if size == 16:
        left, top, right, bottom, fold = 2.5, 0.5, 13.5, 15.5, 4
        lines = [(5, 6, 7), (5, 8, 6), (5, 10, 7), (5, 12, 4)]
    else:
        left, top, right, bottom, fold = 3.5, 1.5, 20.5, 22.5, 6
        lines = [(7, 9, 10), (7, 11, 8), (7, 13, 10), (7, 15, 9), (7, 17, 10), (7, 19, 6)]
    _sheet_path(ctx, left, top, right, bottom, fold)
    ctx.set_source(linear_gradient(left, top, right, bottom,
                                   [(0.0, VIOLET_LIGHT), (1.0, VIOLET)]))
    ctx.fill_preserve()
    ctx.set_line_width(1.0)
    ctx.set_source_rgba(*VIOLET_INK)
    ctx.stroke()
    # The folded-over corner.
    ctx.move_to(right - fold, top)
    ctx.line_to(right - fold, top + fold)
    ctx.line_to(right, top + fold)
    ctx.close_path()
    ctx.set_source_rgba(*darker(VIOLET, 0.08))
    ctx.fill_preserve()
    ctx.set_source_rgba(*VIOLET_INK)
    ctx.set_line_join(1)
    ctx.stroke()
    for x, y, length in lines:
        ctx.rectangle(x, y, length, 1)
    fill_with(ctx, VIOLET_LINES)
    return surface


def _green_fill(ctx, x0, y0, x1, y1):
    ctx.set_source(linear_gradient(x0, y0, x1, y1, [(0.0, GREEN_LIGHT), (1.0, GREEN)]))
    ctx.fill_preserve()
    ctx.set_line_width(1.0)
    ctx.set_source_rgba(*GREEN_EDGE)
    ctx.stroke()


def _curved_arrow_path(ctx, size):
    s = size / 24.0
    cx, cy = 10.0 * s, 12.5 * s
    outer, inner = 9.0 * s, 4.0 * s
    head_half, tip = 5.5 * s, 23.0 * s
    right_mid = cx + (outer + inner) / 2.0
    ctx.move_to(cx - outer, cy + 3.0 * s)
    ctx.arc(cx, cy, outer, math.pi, 2 * math.pi)
    ctx.line_to(right_mid + head_half, cy)
    ctx.line_to(right_mid, tip)
    ctx.line_to(right_mid - head_half, cy)
    ctx.arc_negative(cx, cy, inner, 0, math.pi)
    ctx.line_to(cx - inner, cy + 3.0 * s)
    ctx.close_path()


def pixel_shape(size, path, top, bottom, edge):
    """Rasterises a shape to whole pixels, then paints a 1 px outline just inside it.

    Anti-aliased curves and diagonals at 16 px come out as a blur of half-tones; a shape
    snapped to the grid with a solid rim reads as a crisp icon.
    """
    mask = cairo.ImageSurface(cairo.FORMAT_A8, size, size)
    m = cairo.Context(mask)
    m.set_antialias(cairo.ANTIALIAS_NONE)
    path(m, size)
    m.fill()
    mask.flush()
    data, stride = bytes(mask.get_data()), mask.get_stride()

    def inside(x, y):
        return 0 <= x < size and 0 <= y < size and data[y * stride + x] > 127

    surface, ctx = new_surface(size, size)
    for y in range(size):
        for x in range(size):
            if not inside(x, y):
                continue
            rim = not all(inside(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            ctx.rectangle(x, y, 1, 1)
            fill_with(ctx, edge if rim else mix(top, bottom, y / (size - 1.0)))
    return surface


def curved_arrow(size):
    """Program: a thick green arrow that rises, curves over and points down."""
    return pixel_shape(size, _curved_arrow_path, GREEN_LIGHT, GREEN, GREEN_EDGE)


def right_arrow(size):
    """Reboot: a green block arrow pointing right, its edges on whole pixels."""
    surface, ctx = new_surface(size, size)
    if size == 16:
        shaft_top, shaft_bottom, left, neck, tip, head_top, head_bottom = 5.5, 10.5, 1.5, 7.5, \
            14.5, 1.5, 14.5
    else:
        shaft_top, shaft_bottom, left, neck, tip, head_top, head_bottom = 8.5, 15.5, 2.5, 11.5, \
            21.5, 2.5, 21.5
    mid = (head_top + head_bottom) / 2.0
    ctx.move_to(left, shaft_top)
    ctx.line_to(neck, shaft_top)
    ctx.line_to(neck, head_top)
    ctx.line_to(tip, mid)
    ctx.line_to(neck, head_bottom)
    ctx.line_to(neck, shaft_bottom)
    ctx.line_to(left, shaft_bottom)
    ctx.close_path()
    ctx.set_line_join(0)
    _green_fill(ctx, 0, head_top, 0, head_bottom)
    return surface


def _disc(ctx, size, colours):
    light, base, edge = colours
    c = size / 2.0
    ctx.arc(c, c, c - 1.0, 0, 2 * math.pi)
    ctx.set_source(linear_gradient(0, 1, 0, size - 1, [(0.0, light), (1.0, base)]))
    ctx.fill_preserve()
    ctx.set_line_width(1.0)
    ctx.set_source_rgba(*edge)
    ctx.stroke()


def auto_disc(on):
    """Automatic Mode: the disc with Auto on it, lit when automatic mode is on."""
    surface, ctx = new_surface(24, 24)
    _disc(ctx, 24, AUTO_ON if on else AUTO_OFF)
    x = (24 - _pixel_text_width("Auto")) // 2 + 1
    shadow = (0, 0.25, 0, 0.55) if on else (0, 0, 0, 0.45)
    _pixel_text(ctx, "Auto", x, 8, (1, 1, 1, 1) if on else (0.85, 0.93, 0.85, 1), shadow)
    return surface


def question_disc():
    """Verbose Info: a blue disc with a white question mark."""
    surface, ctx = new_surface(16, 16)
    _disc(ctx, 16, BLUE)
    _pixel_text(ctx, "?", 5, 3, (1, 1, 1, 1))
    return surface


def command_icons():
    """Pictures 0 to 8, in order."""
    return [sheet(16), sheet(24), curved_arrow(16), curved_arrow(24), right_arrow(16),
            right_arrow(24), auto_disc(True), auto_disc(False), question_disc()]
