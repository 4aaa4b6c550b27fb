"""The small parts that sit on every board: pads, passives, crystal, LED, button, USB."""

import math

from art.draw import (darker, fill_with, lighter, linear_gradient, radial_gradient, rgb,
                      rounded_rect, soft_shadow)

TIN = rgb("#c9ccd1")
GOLD = rgb("#d8b25a")
HOLE = rgb("#2a2d31")
CHIP_BODY = rgb("#26282c")
BUTTON_CAP = rgb("#f07c1e")


def pad(ctx, x, y, r, square=False, metal=GOLD):
    """A plated through-hole: ring of metal with the hole in the middle."""
    if square:
        rounded_rect(ctx, x - r, y - r, 2 * r, 2 * r, 0.5)
    else:
        ctx.arc(x, y, r, 0, 2 * math.pi)
    ctx.set_source(radial_gradient(x, y, r * 1.3, [(0.0, lighter(metal, 0.35)),
                                                   (1.0, darker(metal, 0.25))],
                                   fx=x - r * 0.4, fy=y - r * 0.4))
    ctx.fill()
    ctx.arc(x, y, r * 0.5, 0, 2 * math.pi)
    fill_with(ctx, HOLE)


def smd_pad(ctx, x, y, w, h, metal=GOLD):
    ctx.rectangle(x, y, w, h)
    ctx.set_source(linear_gradient(x, y, x + w, y + h, [(0.0, lighter(metal, 0.25)),
                                                       (1.0, darker(metal, 0.15))]))
    ctx.fill()


def passive(ctx, x, y, vertical=False, body="#b8946a", length=5.0, width=2.6):
    """An 0603-size chip resistor or capacitor centred on (x, y)."""
    w, h = (width, length) if vertical else (length, width)
    x0, y0 = x - w / 2.0, y - h / 2.0
    end = length * 0.24
    ctx.rectangle(x0, y0, w, h)
    fill_with(ctx, rgb(body))
    ctx.set_source_rgba(*TIN)
    if vertical:
        ctx.rectangle(x0, y0, w, end)
        ctx.rectangle(x0, y0 + h - end, w, end)
    else:
        ctx.rectangle(x0, y0, end, h)
        ctx.rectangle(x0 + w - end, y0, end, h)
    ctx.fill()


def capacitor(ctx, x, y, vertical=False):
    passive(ctx, x, y, vertical, body="#b8946a")


def resistor(ctx, x, y, vertical=False):
    passive(ctx, x, y, vertical, body="#1e1f22")


def led(ctx, x, y, colour="#ffb21a", vertical=False):
    """A small SMD LED: white body, coloured lens."""
    w, h = (3.0, 5.4) if vertical else (5.4, 3.0)
    ctx.rectangle(x - w / 2, y - h / 2, w, h)
    fill_with(ctx, rgb("#f2efe6"))
    ctx.set_source_rgba(*TIN)
    if vertical:
        ctx.rectangle(x - w / 2, y - h / 2, w, 1.0)
        ctx.rectangle(x - w / 2, y + h / 2 - 1.0, w, 1.0)
    else:
        ctx.rectangle(x - w / 2, y - h / 2, 1.0, h)
        ctx.rectangle(x + w / 2 - 1.0, y - h / 2, 1.0, h)
    ctx.fill()
    ctx.arc(x, y, 1.1, 0, 2 * math.pi)
    fill_with(ctx, rgb(colour))


def crystal(ctx, x, y, w=10.0, h=4.4, vertical=False):
    """A metal-can crystal with rounded ends, lying along x or standing along y."""
    if vertical:
        ctx.save()
        ctx.translate(x, y)
        ctx.rotate(1.5707963267948966)
        # Light still comes from the top of the picture: mirror so the bright side stays up.
        ctx.scale(1, -1)
        crystal(ctx, 0, 0, w, h)
        ctx.restore()
        return
    ctx.set_source_rgba(*TIN)
    ctx.rectangle(x - w / 2 - 1.0, y - 1.2, w + 2.0, 2.4)
    ctx.fill()
    soft_shadow(ctx, x - w / 2, y - h / 2 + 0.6, w, h, h / 2, 0.8, 0.25)
    rounded_rect(ctx, x - w / 2, y - h / 2, w, h, h / 2)
    ctx.set_source(linear_gradient(0, y - h / 2, 0, y + h / 2, [
        (0.0, rgb("#f6f7f9")), (0.5, rgb("#c4c8ce")), (1.0, rgb("#8e939a"))]))
    ctx.fill()
    rounded_rect(ctx, x - w / 2 + 1.0, y - h / 2 + 0.9, w - 2.0, h - 1.8, h / 2 - 0.9)
    ctx.set_line_width(0.5)
    ctx.set_source_rgba(1, 1, 1, 0.55)
    ctx.stroke()


def soic8(ctx, x, y):
    """An 8-pin small-outline chip, lying along x."""
    ctx.set_source_rgba(*TIN)
    for i in range(4):
        lx = x - 4.5 + i * 3.0
        ctx.rectangle(lx - 0.6, y - 4.6, 1.2, 1.6)
        ctx.rectangle(lx - 0.6, y + 3.0, 1.2, 1.6)
    ctx.fill()
    soft_shadow(ctx, x - 6.5, y - 3.0 + 0.6, 13, 6, 0.5, 0.8, 0.35)
    rounded_rect(ctx, x - 6.5, y - 3.0, 13, 6, 0.5)
    ctx.set_source(linear_gradient(x, y - 3, x, y + 3, [(0.0, rgb("#3a3d42")),
                                                      (1.0, rgb("#1d1e21"))]))
    ctx.fill()
    ctx.arc(x - 5.0, y + 1.5, 0.6, 0, 2 * math.pi)
    fill_with(ctx, (0, 0, 0, 0.6))


def test_pads(ctx, x, y, count=3, pitch=5.0):
    """A column of bare round test pads."""
    first = y - pitch * (count - 1) / 2.0
    for i in range(count):
        ctx.arc(x, first + i * pitch, 1.5, 0, 2 * math.pi)
        ctx.set_source(radial_gradient(x, first + i * pitch, 2.0, [
            (0.0, lighter(GOLD, 0.35)), (1.0, darker(GOLD, 0.2))]))
        ctx.fill()


def drop_shadow(ctx, w, h):
    """The board's shadow on the backdrop, a little below it: light from the top."""
    soft_shadow(ctx, 0.5, 2.5, w - 1.0, h, 3.0, 3.5, 0.32)


def regulator(ctx, x, y):
    """A SOT-23 regulator: three legs, black body."""
    ctx.set_source_rgba(*TIN)
    for dx in (-2.0, 2.0):
        ctx.rectangle(x + dx - 0.6, y + 1.4, 1.2, 1.6)
    ctx.rectangle(x - 0.6, y - 3.0, 1.2, 1.6)
    ctx.fill()
    ctx.rectangle(x - 3.2, y - 1.6, 6.4, 3.2)
    fill_with(ctx, rgb("#25272a"))


def button(ctx, x, y, size=11.0, cap=BUTTON_CAP):
    """The bootloader push button: square tactile switch, round coloured actuator."""
    half = size / 2.0
    leg = size * 0.22
    ctx.set_source_rgba(*TIN)
    for sx in (-1, 1):
        for sy in (-1, 1):
            ctx.rectangle(x + sx * half - (leg if sx > 0 else 0) + (0 if sx > 0 else -leg * 0.4),
                          y + sy * (half - leg) - leg / 2, leg * 1.4, leg)
    ctx.fill()
    soft_shadow(ctx, x - half, y - half + 0.8, size, size, 1.2, 1.0, 0.35)
    rounded_rect(ctx, x - half, y - half, size, size, 1.0)
    ctx.set_source(linear_gradient(x - half, y - half, x + half, y + half, [
        (0.0, rgb("#f1f2f4")), (1.0, rgb("#a9aeb5"))]))
    ctx.fill()
    r = size * 0.31
    ctx.arc(x, y + 0.3, r + 0.5, 0, 2 * math.pi)
    fill_with(ctx, (0, 0, 0, 0.3))
    ctx.arc(x, y, r, 0, 2 * math.pi)
    ctx.set_source(radial_gradient(x, y, r * 1.2, [(0.0, lighter(cap, 0.45)),
                                                   (0.6, cap), (1.0, darker(cap, 0.25))],
                                   fx=x - r * 0.35, fy=y - r * 0.45))
    ctx.fill()


def usb_socket(ctx, x, y, depth, width, micro):
    """A USB receptacle seen from above; its mouth faces left, at x."""
    top, bottom = y - width / 2.0, y + width / 2.0
    # Solder tabs at the back corners, partly under the shell.
    ctx.set_source_rgba(*TIN)
    for ty in (top - 1.4, bottom - 1.6):
        ctx.rectangle(x + depth - 6.0, ty, 4.2, 3.0)
    ctx.fill()
    soft_shadow(ctx, x, top + 1.0, depth, width, 1.2, 1.6, 0.4)
    # Pressed sheet metal: nearly flat, lit from the top left.
    rounded_rect(ctx, x, top, depth, width, 1.2)
    ctx.set_source(linear_gradient(x, top, x + depth * 0.6, bottom, [
        (0.0, rgb("#f3f4f6")), (0.55, rgb("#c9cdd2")), (1.0, rgb("#9ea4ab"))]))
    ctx.fill()
    rounded_rect(ctx, x + 0.5, top + 0.5, depth - 1.0, width - 1.0, 0.8)
    ctx.set_line_width(0.6)
    ctx.set_source_rgba(0.42, 0.45, 0.5, 0.9)
    ctx.stroke()
    # The flared mouth, a shade darker, then a stamped panel with two latch windows.
    lip = 2.0 if micro else 2.4
    ctx.rectangle(x + 0.6, top + 0.8, lip, width - 1.6)
    fill_with(ctx, (0.45, 0.48, 0.53, 0.55))
    px, pw = x + lip + 2.0, depth - lip - 4.0
    rounded_rect(ctx, px, top + 3.0, pw, width - 6.0, 1.0)
    ctx.set_line_width(0.5)
    ctx.set_source_rgba(1, 1, 1, 0.7)
    ctx.stroke()
    rounded_rect(ctx, px + 0.5, top + 3.5, pw, width - 6.0, 1.0)
    ctx.set_source_rgba(0.35, 0.38, 0.42, 0.35)
    ctx.stroke()
    for hy in (y - width * 0.2, y + width * 0.2):
        rounded_rect(ctx, px + pw * 0.25, hy - 0.9, pw * 0.4, 1.8, 0.6)
        fill_with(ctx, (0.22, 0.24, 0.27, 0.7))
