"""The six Kolbix boards, drawn as top views of their circuit boards.

Sizes are in picture pixels; 7.6 px stand for the 0.1 inch pin pitch, so the boards keep
their proportions to one another within the 180 x 106 pictures.
"""

from dataclasses import dataclass, field

from art import parts
from art.chip import chip
from art.draw import (darker, fill_with, fit_font, lighter, linear_gradient, rgb, rounded_rect,
                      set_font, soft_shadow, text_width)

PITCH = 7.6


@dataclass(frozen=True)
class Board:
    model: str               # the name on the silkscreen
    chip_name: str
    width: float
    height: float
    pcb: str                 # solder mask colour
    pins_per_row: int
    chip_body: float
    chip_leaded: bool
    chip_leads: int          # per side
    chip_at: tuple           # centre, relative to the board's top-left corner
    button_at: tuple
    micro_usb: bool
    end_pins: int = 0        # a short row on the right-hand end
    silk: str = "#f3f3ee"
    pad_metal: tuple = parts.GOLD
    parts_list: list = field(default_factory=list)   # (kind, x, y, vertical)
    traces: float = 0.16     # how much lighter than the mask the copper under it shows


WISP = Board(model="Wisp", chip_name="AT90USB162", width=104, height=50, pcb="#157a72",
             pins_per_row=12, chip_body=20, chip_leaded=False, chip_leads=8,
             chip_at=(54, 25), button_at=(86, 25), micro_usb=False,
             parts_list=[("crystal", 30, 31, False), ("cap", 30, 20, False),
                         ("cap", 36, 20, False), ("led", 72, 17, True),
                         ("res", 72, 33, True), ("cap", 77, 33, True)])

GROVE = Board(model="Grove", chip_name="AT90USB646", width=164, height=68, pcb="#1f4f93",
              pins_per_row=20, chip_body=28, chip_leaded=True, chip_leads=16,
              chip_at=(92, 34), button_at=(142, 34), micro_usb=False, end_pins=6,
              parts_list=[("crystal", 50, 34, True), ("cap", 42, 27, True),
                          ("cap", 42, 41, True), ("reg", 28, 24, False),
                          ("cap", 28, 44, False), ("led", 120, 24, False),
                          ("res", 120, 44, False), ("cap", 66, 18, False),
                          ("cap", 118, 50, False)])

FJORD = Board(model="Fjord", chip_name="ATMEGA32U4", width=116, height=52, pcb="#55307e",
              pins_per_row=13, chip_body=22, chip_leaded=True, chip_leads=11,
              chip_at=(60, 26), button_at=(96, 26), micro_usb=True, end_pins=5,
              parts_list=[("crystal", 34, 26, True), ("cap", 28, 18, True),
                          ("cap", 28, 34, True), ("led", 80, 16, False),
                          ("res", 80, 36, False), ("cap", 86, 36, True)])

SPIRE = Board(model="Spire", chip_name="MK20DX128", width=136, height=52, pcb="#1c1d20",
              pins_per_row=14, chip_body=22, chip_leaded=False, chip_leads=12,
              chip_at=(72, 26), button_at=(112, 26), micro_usb=True, end_pins=5,
              pad_metal=parts.TIN, traces=0.07,
              parts_list=[("crystal", 44, 26, True), ("cap", 36, 18, True),
                          ("cap", 36, 34, True), ("reg", 96, 17, False),
                          ("cap", 96, 35, False), ("led", 26, 18, False),
                          ("res", 26, 34, False)])

SUMMIT = Board(model="Summit", chip_name="MK20DX256", width=142, height=54, pcb="#25733a",
               pins_per_row=14, chip_body=24, chip_leaded=True, chip_leads=16,
               chip_at=(74, 27), button_at=(118, 27), micro_usb=True, end_pins=5,
               parts_list=[("crystal", 46, 27, True), ("cap", 38, 19, True),
                           ("cap", 38, 35, True), ("reg", 100, 18, False),
                           ("cap", 100, 36, False), ("cap", 106, 36, False),
                           ("led", 27, 19, False), ("res", 27, 35, False)])

PEBBLE = Board(model="Pebble", chip_name="MKL26Z64", width=132, height=50, pcb="#8b2332",
               pins_per_row=14, chip_body=21, chip_leaded=False, chip_leads=12,
               chip_at=(70, 25), button_at=(108, 25), micro_usb=True, end_pins=5,
               parts_list=[("cap", 44, 17, True), ("cap", 44, 33, True),
                           ("reg", 92, 16, False), ("cap", 92, 34, False),
                           ("led", 26, 17, False), ("res", 26, 33, False)])

# In the order of the picture sets: Wisp 10, default 15, Fjord 20, Spire 25, Summit 30,
# Pebble 35.
SETS = [WISP, GROVE, FJORD, SPIRE, SUMMIT, PEBBLE]


def _pad_rows(board):
    """Centres of the through-hole pads: the two long rows, then the end row."""
    span = PITCH * (board.pins_per_row - 1)
    x0 = board.width - 6.5 - span - (PITCH if board.end_pins else 0)
    top, bottom = 4.6, board.height - 4.6
    rows = [[(x0 + i * PITCH, top) for i in range(board.pins_per_row)],
            [(x0 + i * PITCH, bottom) for i in range(board.pins_per_row)]]
    if board.end_pins:
        first = board.height / 2.0 - PITCH * (board.end_pins - 1) / 2.0
        rows.append([(board.width - 4.6, first + i * PITCH) for i in range(board.end_pins)])
    return rows


def _traces(ctx, board, rows):
    """Copper under the mask: pads fan in to the chip at 45 degrees."""
    cx, cy = board.chip_at
    half = board.chip_body / 2.0 + 1.5
    ctx.set_source_rgba(*lighter(rgb(board.pcb), board.traces))
    ctx.set_line_width(0.9)
    for row, edge, sign in ((rows[0], cy - half, 1), (rows[1], cy + half, -1)):
        near = [p for p in row if abs(p[0] - cx) < half + 30]
        for i, (px, py) in enumerate(near):
            tx = cx - half * 0.8 + (half * 1.6) * (i + 0.5) / len(near)
            dx = tx - px
            knee = edge - sign * abs(dx)
            if (knee - py) * sign < 3:
                continue
            ctx.move_to(px, py)
            ctx.line_to(px, knee)
            ctx.line_to(tx, edge)
            ctx.stroke()


def _silkscreen(ctx, board):
    silk = rgb(board.silk, 0.92)
    ctx.set_source_rgba(*silk)
    set_font(ctx, 6.2, bold=True)
    label = "KOLBIX"
    bx, by = board.button_at
    # Brand under the button column, model name above it.
    ctx.move_to(bx - text_width(ctx, label) / 2.0, by + 13.5)
    ctx.show_text(label)
    fit_font(ctx, board.model, 20, 6.0)
    ctx.move_to(bx - text_width(ctx, board.model) / 2.0, by - 9.5)
    ctx.show_text(board.model)
    # Outline of the pin-1 end, as assembly drawings mark it.
    ctx.set_line_width(0.6)
    ctx.set_source_rgba(silk[0], silk[1], silk[2], 0.6)
    ctx.move_to(PITCH * 0.2 + board.width - 6.5 - PITCH * (board.pins_per_row - 1) -
                (PITCH if board.end_pins else 0) - PITCH / 2, 9.5)
    ctx.rel_line_to(0, board.height - 19)
    ctx.stroke()


def _place_part(ctx, kind, x, y, vertical):
    if kind == "crystal":
        if vertical:
            ctx.save()
            ctx.translate(x, y)
            ctx.rotate(1.5707963267948966)
            parts.crystal(ctx, 0, 0)
            ctx.restore()
        else:
            parts.crystal(ctx, x, y)
    elif kind == "cap":
        parts.capacitor(ctx, x, y, vertical)
    elif kind == "res":
        parts.resistor(ctx, x, y, vertical)
    elif kind == "led":
        parts.led(ctx, x, y, vertical=vertical)
    elif kind == "reg":
        parts.regulator(ctx, x, y)


def draw_pcb(ctx, board, with_button=True):
    """Draws the board with its top-left corner at the origin of ctx."""
    w, h = board.width, board.height
    mask = rgb(board.pcb)
    soft_shadow(ctx, 1.0, 2.5, w, h, 3.0, 3.0, 0.35)
    rounded_rect(ctx, 0, 0, w, h, 2.6)
    ctx.set_source(linear_gradient(0, 0, w * 0.4, h * 1.2, [
        (0.0, lighter(mask, 0.12)), (1.0, darker(mask, 0.12))]))
    ctx.fill()
    rows = _pad_rows(board)
    _traces(ctx, board, rows)
    # Board edge: a light bevel on top, the fibreglass shows as a thin pale line.
    rounded_rect(ctx, 0.4, 0.4, w - 0.8, h - 0.8, 2.3)
    ctx.set_line_width(0.8)
    ctx.set_source_rgba(*lighter(mask, 0.35)[:3], 0.7)
    ctx.stroke()
    for row_index, row in enumerate(rows):
        for i, (px, py) in enumerate(row):
            parts.pad(ctx, px, py, 2.35, square=(row_index == 0 and i == 0),
                      metal=board.pad_metal)
    _silkscreen(ctx, board)
    for kind, x, y, vertical in board.parts_list:
        _place_part(ctx, kind, x, y, vertical)
    chip(ctx, board.chip_at[0], board.chip_at[1], board.chip_body, board.chip_name,
         board.chip_leaded, board.chip_leads)
    if with_button:
        parts.button(ctx, *board.button_at)
    if board.micro_usb:
        parts.usb_socket(ctx, -1.5, h / 2.0, 13.0, 19.0, True)
    else:
        parts.usb_socket(ctx, -2.0, h / 2.0, 17.0, 23.0, False)


def board_origin(board, canvas_w=180, canvas_h=106):
    """Where a board sits so that it and its connector are centred in the picture."""
    overhang = 2.0
    return (round((canvas_w - board.width + overhang) / 2.0),
            round((canvas_h - board.height) / 2.0) - 1)
