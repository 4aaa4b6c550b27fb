"""The application icon: a Kolbix board tile with a chip taking in a green arrow.

Drawn on a 256-unit grid and scaled; detail that would only blur at small sizes (pads,
the chip's leads) is left out below 32 px, and there the arrow is snapped to the pixels.
"""

import math

from art.draw import (darker, fill_with, lighter, linear_gradient, new_surface, rgb,
                      rounded_rect)
from art.icons import pixel_shape
from art.parts import GOLD, HOLE

SIZES = (16, 24, 32, 48, 64, 128, 256)
TILE = rgb("#157a72")
GREEN_LIGHT = rgb("#9bf08a")
GREEN = rgb("#2fb23c")
GREEN_EDGE = rgb("#13642a")


def _snap(value, scale):
    """Rounds a 256-grid coordinate to a whole pixel at this size."""
    return round(value * scale) / scale


def _tile(ctx, scale):
    inset = _snap(8, scale)
    rounded_rect(ctx, inset, inset, 256 - 2 * inset, 256 - 2 * inset, 44)
    ctx.set_source(linear_gradient(0, 0, 0, 256, [(0.0, lighter(TILE, 0.18)),
                                                  (1.0, darker(TILE, 0.22))]))
    ctx.fill()
    if scale * 256 >= 32:
        rounded_rect(ctx, inset + 3, inset + 3, 256 - 2 * inset - 6, 256 - 2 * inset - 6, 41)
        ctx.set_line_width(max(4.0, 1.0 / scale))
        ctx.set_source_rgba(1, 1, 1, 0.18)
        ctx.stroke()


def _pad(ctx, x, y):
    ctx.arc(x, y, 11, 0, 2 * math.pi)
    fill_with(ctx, GOLD)
    ctx.arc(x, y, 5, 0, 2 * math.pi)
    fill_with(ctx, HOLE)


def _pads(ctx, size):
    """The pin rows along the top and bottom; the top row leaves room for the arrow."""
    count = 6 if size >= 64 else 4
    xs = [48 + 160.0 * i / (count - 1) for i in range(count)]
    for x in xs:
        _pad(ctx, x, 224)
        if abs(x - 128) > 40:
            _pad(ctx, x, 32)


def _chip(ctx, size):
    scale = size / 256.0
    # Whole-pixel edges: at icon sizes a half-covered row of pixels reads as blur.
    x, y = _snap(76, scale), _snap(94, scale)
    w = _snap(180, scale) - x
    if size >= 32:
        ctx.set_source_rgba(0.8, 0.81, 0.83, 1)
        count = 6
        for i in range(count):
            offset = 14 + i * (w - 28) / (count - 1.0) - 4
            ctx.rectangle(x + offset, y - 9, 8, 9)
            ctx.rectangle(x + offset, y + w, 8, 9)
            ctx.rectangle(x - 9, y + offset, 9, 8)
            ctx.rectangle(x + w, y + offset, 9, 8)
        ctx.fill()
    rounded_rect(ctx, x, y, w, w, 8)
    ctx.set_source(linear_gradient(x, y, x + w, y + w, [(0.0, rgb("#3d4046")),
                                                        (1.0, rgb("#17181b"))]))
    ctx.fill()
    if size >= 48:
        ctx.arc(x + 12, y + w - 12, 5, 0, 2 * math.pi)
        fill_with(ctx, (0, 0, 0, 0.6))


def _arrow_path(ctx, chunky):
    """A broad arrow coming down into the chip; chunkier where pixels are few."""
    shaft, head, top, neck, tip = (30, 70, 22, 92, 168) if chunky else (20, 58, 26, 96, 160)
    ctx.move_to(128 - shaft, top)
    ctx.line_to(128 + shaft, top)
    ctx.line_to(128 + shaft, neck)
    ctx.line_to(128 + head, neck)
    ctx.line_to(128, tip)
    ctx.line_to(128 - head, neck)
    ctx.line_to(128 - shaft, neck)
    ctx.close_path()


def _arrow(ctx):
    _arrow_path(ctx, chunky=False)
    ctx.set_source(linear_gradient(0, 26, 0, 160, [(0.0, GREEN_LIGHT), (1.0, GREEN)]))
    ctx.fill_preserve()
    ctx.set_line_join(0)
    ctx.set_line_width(10)
    ctx.set_source_rgba(*GREEN_EDGE)
    ctx.stroke()


def _pixel_arrow(size):
    """At 16 to 32 px the arrow is snapped to the grid with a solid rim, as the command
    icons are."""
    def path(ctx, n):
        ctx.scale(n / 256.0, n / 256.0)
        _arrow_path(ctx, chunky=n < 32)
    return pixel_shape(size, path, GREEN_LIGHT, GREEN, GREEN_EDGE)


def app_icon(size):
    surface, ctx = new_surface(size, size)
    scale = size / 256.0
    ctx.scale(scale, scale)
    _tile(ctx, scale)
    if size >= 32:
        _pads(ctx, size)
    _chip(ctx, size)
    if size > 32:
        _arrow(ctx)
        return surface
    ctx.identity_matrix()
    ctx.set_source_surface(_pixel_arrow(size), 0, 0)
    ctx.paint()
    return surface
