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


def crystal(ctx, x, y, w=10.0, h=4.4):
    """A metal-can crystal, rounded ends."""
    soft_shadow(ctx, x - w / 2, y - h / 2 + 0.6, w, h, h / 2, 0.8, 0.25)
    rounded_rect(ctx, x - w / 2, y - h / 2, w, h, h / 2)
    ctx.set_source(linear_gradient(0, y - h / 2, 0, y + h / 2, [
        (0.0, rgb("#f4f5f7")), (0.45, rgb("#b9bdc3")), (1.0, rgb("#8e939a"))]))
    ctx.fill()
    rounded_rect(ctx, x - w / 2 + 0.5, y - h / 2 + 0.5, w - 1, h - 1, h / 2 - 0.5)
    ctx.set_line_width(0.5)
    ctx.set_source_rgba(1, 1, 1, 0.5)
    ctx.stroke()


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
    """A USB receptacle seen from above; its mouth is on the left at x."""
    # Solder tabs first so that the shell covers their inner ends.
    ctx.set_source_rgba(*TIN)
    tab = 3.0
    for ty in (y - width / 2 - 1.2, y + width / 2 - 1.8):
        ctx.rectangle(x + depth * 0.35, ty, tab, 3.0)
    ctx.fill()
    soft_shadow(ctx, x, y - width / 2 + 0.8, depth, width, 1.0, 1.2, 0.35)
    rounded_rect(ctx, x, y - width / 2, depth, width, 1.0)
    ctx.set_source(linear_gradient(0, y - width / 2, 0, y + width / 2, [
        (0.0, rgb("#8d939b")), (0.18, rgb("#eef0f2")), (0.5, rgb("#c3c7cd")),
        (0.85, rgb("#e4e6e9")), (1.0, rgb("#7f858d"))]))
    ctx.fill()
    # The mouth's rim and a seam along the shell, as pressed metal has.
    ctx.rectangle(x, y - width / 2, 1.4 if micro else 1.8, width)
    fill_with(ctx, (0.25, 0.27, 0.3, 0.55))
    ctx.set_line_width(0.5)
    ctx.set_source_rgba(0.35, 0.37, 0.4, 0.5)
    ctx.move_to(x + depth * 0.62, y - width / 2 + 1.5)
    ctx.line_to(x + depth * 0.62, y + width / 2 - 1.5)
    ctx.stroke()
    for hy in (y - width * 0.22, y + width * 0.22):
        rounded_rect(ctx, x + depth * 0.3, hy - 0.7, depth * 0.22, 1.4, 0.7)
        fill_with(ctx, (0.3, 0.32, 0.35, 0.45))
