"""The microcontroller package with its name printed on it."""

import math

from art.draw import (centred_text, fill_with, fit_font, linear_gradient, rgb, rounded_rect,
                      soft_shadow)
from art.parts import CHIP_BODY, TIN


def _leads(ctx, x, y, body, leads_per_side, lead_length):
    """Gull-wing leads of a quad flat package around a square body at (x, y)."""
    pitch = body * 0.84 / leads_per_side
    first = -pitch * (leads_per_side - 1) / 2.0
    width = pitch * 0.5
    half = body / 2.0
    ctx.set_source_rgba(*TIN)
    for i in range(leads_per_side):
        offset = first + i * pitch
        ctx.rectangle(x + offset - width / 2, y - half - lead_length, width, lead_length)
        ctx.rectangle(x + offset - width / 2, y + half, width, lead_length)
        ctx.rectangle(x - half - lead_length, y + offset - width / 2, lead_length, width)
        ctx.rectangle(x + half, y + offset - width / 2, lead_length, width)
    ctx.fill()


def _qfn_pads(ctx, x, y, body, pads_per_side):
    """The pads of a leadless package peek out just beyond its body."""
    pitch = body * 0.8 / pads_per_side
    first = -pitch * (pads_per_side - 1) / 2.0
    width = pitch * 0.55
    half = body / 2.0
    ctx.set_source_rgba(*TIN)
    for i in range(pads_per_side):
        offset = first + i * pitch
        ctx.rectangle(x + offset - width / 2, y - half - 0.9, width, 1.2)
        ctx.rectangle(x + offset - width / 2, y + half - 0.3, width, 1.2)
        ctx.rectangle(x - half - 0.9, y + offset - width / 2, 1.2, width)
        ctx.rectangle(x + half - 0.3, y + offset - width / 2, 1.2, width)
    ctx.fill()


def chip(ctx, x, y, body, name, leaded, leads_per_side):
    """Draws the package centred on (x, y); `name` is a tuple of printed lines."""
    half = body / 2.0
    if leaded:
        _leads(ctx, x, y, body, leads_per_side, body * 0.11)
    else:
        _qfn_pads(ctx, x, y, body, leads_per_side)
    soft_shadow(ctx, x - half, y - half + 1.0, body, body, 1.0, 1.4, 0.45)
    rounded_rect(ctx, x - half, y - half, body, body, 0.8)
    ctx.set_source(linear_gradient(x - half, y - half, x + half, y + half, [
        (0.0, rgb("#3a3d42")), (0.5, CHIP_BODY), (1.0, rgb("#1b1c1f"))]))
    ctx.fill()
    # A faint bevel sells the moulded edge.
    rounded_rect(ctx, x - half + 0.5, y - half + 0.5, body - 1, body - 1, 0.6)
    ctx.set_line_width(0.6)
    ctx.set_source_rgba(1, 1, 1, 0.09)
    ctx.stroke()
    # Pin 1 dimple.
    ctx.arc(x - half + body * 0.16, y - half + body * 0.16, body * 0.05 + 0.4, 0, 2 * math.pi)
    fill_with(ctx, (0, 0, 0, 0.55))
    _marking(ctx, x, y, body, name)


def _marking(ctx, x, y, body, lines):
    """The laser marking: the part number in one or two lines."""
    ink = (0.87, 0.88, 0.9, 0.95)
    size = max(5.4, min(7.2, body * 0.26))
    gap = size * 1.12
    first = y - gap * (len(lines) - 1) / 2.0 + size * 0.36
    for i, line in enumerate(lines):
        fit_font(ctx, line, body * 0.84, size, bold=True, min_scale=0.6)
        centred_text(ctx, line, x, first + i * gap, ink)
