"""The 180 x 106 status pictures: a board on a soft backdrop, with or without a caption."""

import math

from art import boards, parts
from art.draw import (centred_text, fill_with, fit_font, linear_gradient, new_surface,
                      radial_gradient, rgb, rounded_rect, soft_shadow)

WIDTH, HEIGHT = 180, 106
PRESS_SHIFT = 10
RED = rgb("#c8231e")
DARK_BLUE = rgb("#16307a")

# Offsets +1 to +4 of every set, in order: the result captions and their colours.
CAPTIONS = [(("Download", "ERROR"), RED),
            (("Download", "Complete"), DARK_BLUE),
            (("Unable to", "Reboot"), RED),
            (("Reboot", "OK"), DARK_BLUE)]


def backdrop(ctx):
    ctx.rectangle(0, 0, WIDTH, HEIGHT)
    ctx.set_source(linear_gradient(0, 0, 0, HEIGHT, [
        (0.0, rgb("#f7f8fa")), (1.0, rgb("#d9dee4"))]))
    ctx.fill()
    ctx.rectangle(0, 0, WIDTH, HEIGHT)
    ctx.set_source(radial_gradient(WIDTH / 2, HEIGHT * 0.45, WIDTH * 0.6, [
        (0.0, (1, 1, 1, 0.55)), (1.0, (1, 1, 1, 0.0))]))
    ctx.fill()


def draw_board_at(ctx, board, with_button=True, shift=0):
    ox, oy = boards.board_origin(board, WIDTH, HEIGHT)
    ox += shift
    ctx.save()
    ctx.translate(ox, oy)
    boards.draw_pcb(ctx, board, with_button)
    ctx.restore()
    return ox, oy


def caption_box(ctx, lines, colour):
    """The white rounded box in the middle of the picture, one or two lines in it."""
    # Small enough that the pin rows, the socket and the colour still say which board.
    w, h = 100, 40
    x, y = (WIDTH - w) / 2.0, (HEIGHT - h) / 2.0
    soft_shadow(ctx, x, y + 1.5, w, h, 7, 3.0, 0.4)
    rounded_rect(ctx, x, y, w, h, 7)
    fill_with(ctx, (1, 1, 1, 0.97))
    rounded_rect(ctx, x + 0.5, y + 0.5, w - 1, h - 1, 6.5)
    ctx.set_line_width(1.0)
    ctx.set_source_rgba(colour[0], colour[1], colour[2], 0.35)
    ctx.stroke()
    size = 13.0
    line_gap = 14.5
    first = HEIGHT / 2.0 - line_gap * (len(lines) - 1) / 2.0 + size * 0.36
    for i, line in enumerate(lines):
        fit_font(ctx, line, w - 10, size, bold=True)
        centred_text(ctx, line, WIDTH / 2.0, first + i * line_gap, colour)


def board_picture(board, caption=None):
    surface, ctx = new_surface(WIDTH, HEIGHT)
    backdrop(ctx)
    draw_board_at(ctx, board)
    if caption is not None:
        caption_box(ctx, *caption)
    return surface


def board_set(board, short_reboot_caption=False):
    """The five pictures of one board: alone, then the four results."""
    captions = list(CAPTIONS)
    if short_reboot_caption:
        captions[3] = (("Reboot",), DARK_BLUE)
    return [board_picture(board)] + [board_picture(board, c) for c in captions]


def _arrow_caption_path(ctx, x, y, w, h, tip_x, r):
    """A rounded box whose right side narrows into a point at tip_x."""
    cy = y + h / 2.0
    shoulder = x + w
    ctx.new_sub_path()
    ctx.arc(x + r, y + r, r, math.pi, 1.5 * math.pi)
    ctx.line_to(shoulder, y)
    ctx.line_to(tip_x, cy)
    ctx.line_to(shoulder, y + h)
    ctx.arc(x + r, y + h - r, r, 0.5 * math.pi, math.pi)
    ctx.close_path()


def press_button_picture(board):
    """No board yet: the board faded out, its button in colour, a caption pointing at it."""
    surface, ctx = new_surface(WIDTH, HEIGHT)
    backdrop(ctx)
    ctx.push_group()
    # The board sits to the right so that the caption has room on the left.
    ox, oy = draw_board_at(ctx, board, with_button=False, shift=PRESS_SHIFT)
    ctx.pop_group_to_source()
    ctx.paint_with_alpha(0.34)
    bx, by = ox + board.button_at[0], oy + board.button_at[1]
    # A soft halo draws the eye to the one thing to touch.
    ctx.arc(bx, by, 14, 0, 2 * math.pi)
    ctx.set_source(radial_gradient(bx, by, 14, [(0.0, (1.0, 0.6, 0.15, 0.75)),
                                                (0.45, (1.0, 0.6, 0.15, 0.4)),
                                                (1.0, (1.0, 0.6, 0.15, 0.0))]))
    ctx.fill()
    parts.button(ctx, bx, by)
    lines = ("Press the button", "on the Kolbix board", "to enter program mode")
    x, y, w, h = 4, by - 23, bx - 4 - 21, 46
    tip = bx - 8
    soft_shadow(ctx, x, y + 1.5, w + 6, h, 7, 3.0, 0.3)
    _arrow_caption_path(ctx, x, y, w, h, tip, 7)
    fill_with(ctx, (1, 1, 1, 0.97))
    _arrow_caption_path(ctx, x + 0.5, y + 0.5, w - 0.5, h - 1, tip - 1.2, 6.5)
    ctx.set_line_width(1.0)
    ctx.set_source_rgba(*DARK_BLUE[:3], 0.4)
    ctx.stroke()
    gap = 12.5
    for i, line in enumerate(lines):
        size = 10.5 if i == 0 else 9.8
        fit_font(ctx, line, w - 10, size, bold=(i == 0), min_scale=0.85)
        centred_text(ctx, line, x + (w - 2) / 2.0, y + h / 2.0 - gap + size * 0.36 + i * gap,
                     DARK_BLUE)
    return surface
