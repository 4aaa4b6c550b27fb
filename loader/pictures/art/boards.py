"""The six Kolbix boards, drawn as top views of their circuit boards.

Sizes are in picture pixels; 7.6 px stand for the 0.1 inch pin pitch, so the boards keep
their proportions to one another within the 180 x 106 pictures. Every board has the same
family look: USB socket on the left, the two pin rows along the long edges, the chip in
the middle and the orange button towards the right, with the model name beside it.
"""

from dataclasses import dataclass, field

from art import parts
from art.chip import chip
from art.draw import (centred_text, darker, fit_font, lighter, linear_gradient, rgb,
                      rounded_rect)

PITCH = 7.6
PAD_RADIUS = 2.35
PAD_INSET = 4.6          # from the board's edge to the centre of a pad


@dataclass(frozen=True)
class Board:
    model: str               # the name on the silkscreen
    chip_name: tuple         # as printed on the package, one or two lines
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
    silk: str = "#f4f4ef"
    pad_metal: tuple = parts.GOLD
    parts_list: list = field(default_factory=list)   # (kind, x, y, vertical)
    labels: list = field(default_factory=list)       # (text, x centre, baseline, size, bold)
    traces: float = 0.13     # how much lighter than the mask the copper under it shows


WISP = Board(model="Wisp", chip_name=("AT90USB", "162"), width=104, height=50, pcb="#137a70",
             pins_per_row=12, chip_body=22, chip_leaded=False, chip_leads=8,
             chip_at=(50, 25), button_at=(86, 22), micro_usb=False,
             parts_list=[("crystal", 26.5, 25, True), ("cap", 32, 17, True),
                         ("cap", 32, 33, True), ("cap", 50, 10.5, False),
                         ("cap", 50, 39.5, False), ("led", 69, 17, True),
                         ("res", 69, 33, True)],
             labels=[("Wisp", 86, 38.5, 6.4, True)])

# The default set stands for both large AVR boards (and any board the loader cannot name),
# so it names their shared board and the chip family, not one chip.
GROVE = Board(model="Grove / Ridge", chip_name=("AT90USB",), width=166, height=68, pcb="#1d4d94",
              pins_per_row=20, chip_body=30, chip_leaded=True, chip_leads=16,
              chip_at=(88, 34), button_at=(146, 27), micro_usb=False, end_pins=6,
              parts_list=[("reg", 27, 15, False), ("cap", 22, 53, False),
                          ("cap", 30, 53, False), ("crystal", 56, 34, True),
                          ("cap", 50, 25, True), ("cap", 50, 43, True),
                          ("cap", 88, 12, False), ("cap", 88, 56, False),
                          ("cap", 112, 27, True), ("cap", 112, 41, True),
                          ("soic", 128, 48, False), ("led", 128, 18, False),
                          ("res", 128, 24, False)],
              labels=[("KOLBIX", 32, 31.5, 6.4, True), ("Grove", 32, 39.5, 5.6, False),
                      ("Ridge", 32, 46.5, 5.6, False),
                      ("RESET", 146, 40.5, 4.2, False)])

FJORD = Board(model="Fjord", chip_name=("ATMEGA", "32U4"), width=118, height=52, pcb="#53307f",
              pins_per_row=13, chip_body=25, chip_leaded=True, chip_leads=11,
              chip_at=(58, 26), button_at=(98, 23), micro_usb=True, end_pins=5,
              parts_list=[("crystal", 31, 26, True), ("cap", 25, 18, True),
                          ("cap", 25, 34, True), ("cap", 38, 16, True),
                          ("led", 80, 15, False), ("res", 80, 37, False),
                          ("cap", 80, 26, True)],
              labels=[("Fjord", 98, 39.5, 6.4, True)])

SPIRE = Board(model="Spire", chip_name=("MK20DX", "128"), width=136, height=52, pcb="#1a1b1e",
              pins_per_row=14, chip_body=24, chip_leaded=False, chip_leads=12,
              chip_at=(68, 26), button_at=(114, 23), micro_usb=True, end_pins=5,
              pad_metal=parts.TIN, traces=0.06,
              parts_list=[("crystal", 42, 26, True), ("cap", 35, 17, True),
                          ("cap", 35, 35, True), ("reg", 24, 15, False),
                          ("cap", 24, 37, False), ("cap", 92, 17, True),
                          ("cap", 92, 35, True), ("led", 100, 26, True)],
              labels=[("Spire", 114, 39.5, 6.4, True)])

SUMMIT = Board(model="Summit", chip_name=("MK20DX", "256"), width=142, height=56,
               pcb="#23703a", pins_per_row=14, chip_body=27, chip_leaded=True, chip_leads=16,
               chip_at=(70, 28), button_at=(118, 24), micro_usb=True, end_pins=5,
               parts_list=[("crystal", 42, 28, True), ("cap", 35, 18, True),
                           ("cap", 35, 38, True), ("reg", 24, 16, False),
                           ("cap", 24, 40, False), ("cap", 96, 18, True),
                           ("cap", 96, 38, True), ("led", 103, 28, True),
                           ("pads", 131, 28, True)],
               labels=[("Summit", 118, 41.5, 6.4, True)])

PEBBLE = Board(model="Pebble", chip_name=("MKL26Z", "64"), width=130, height=50, pcb="#8a2233",
               pins_per_row=14, chip_body=21, chip_leaded=False, chip_leads=12,
               chip_at=(64, 25), button_at=(108, 22), micro_usb=True, end_pins=0,
               parts_list=[("cap", 43, 17, True), ("cap", 43, 33, True),
                           ("reg", 26, 15, False), ("cap", 26, 35, False),
                           ("cap", 85, 17, True), ("cap", 85, 33, True),
                           ("led", 92, 25, True), ("res", 120, 25, True)],
               labels=[("Pebble", 108, 37.5, 6.4, True)])

# In the order of the picture sets: Wisp 10, default 15, Fjord 20, Spire 25, Summit 30,
# Pebble 35.
SETS = [WISP, GROVE, FJORD, SPIRE, SUMMIT, PEBBLE]


def _long_row_start(board):
    span = PITCH * (board.pins_per_row - 1)
    return board.width - 6.5 - span - (PITCH if board.end_pins else 0)


def _pad_rows(board):
    """Centres of the through-hole pads: the two long rows, then the end row."""
    x0 = _long_row_start(board)
    top, bottom = PAD_INSET, board.height - PAD_INSET
    rows = [[(x0 + i * PITCH, top) for i in range(board.pins_per_row)],
            [(x0 + i * PITCH, bottom) for i in range(board.pins_per_row)]]
    if board.end_pins:
        first = board.height / 2.0 - PITCH * (board.end_pins - 1) / 2.0
        rows.append([(board.width - PAD_INSET, first + i * PITCH)
                     for i in range(board.end_pins)])
    return rows


def _traces(ctx, board, rows):
    """Copper under the mask: the pads nearest the chip fan in to it at 45 degrees."""
    cx, cy = board.chip_at
    reach = board.chip_body / 2.0 + (2.5 if board.chip_leaded else 1.0)
    ctx.set_source_rgba(*lighter(rgb(board.pcb), board.traces))
    ctx.set_line_width(0.8)
    ctx.set_line_join(1)
    for row, edge, sign in ((rows[0], cy - reach, 1), (rows[1], cy + reach, -1)):
        near = [p for p in row if abs(p[0] - cx) < reach + 12]
        for i, (px, py) in enumerate(near):
            tx = cx - reach * 0.7 + (reach * 1.4) * (i + 0.5) / len(near)
            knee = edge - sign * abs(tx - px)
            if (knee - py) * sign < 2.5:
                continue
            ctx.move_to(px, py)
            ctx.line_to(px, knee)
            ctx.line_to(tx, edge)
            ctx.stroke()


def _header_outlines(ctx, board, rows):
    """Thin silkscreen frames around the pin rows."""
    silk = rgb(board.silk, 0.45)
    ctx.set_source_rgba(*silk)
    ctx.set_line_width(0.5)
    margin = PAD_RADIUS + 1.0
    for row in rows:
        xs, ys = [p[0] for p in row], [p[1] for p in row]
        rounded_rect(ctx, min(xs) - margin, min(ys) - margin, max(xs) - min(xs) + 2 * margin,
                     max(ys) - min(ys) + 2 * margin, 1.2)
        ctx.stroke()


def _labels(ctx, board):
    for text, x, baseline, size, bold in board.labels:
        fit_font(ctx, text, 30, size, bold=bold)
        centred_text(ctx, text, x, baseline, rgb(board.silk, 0.95))


def _place_part(ctx, kind, x, y, vertical):
    if kind == "crystal":
        parts.crystal(ctx, x, y, vertical=vertical)
    elif kind == "cap":
        parts.capacitor(ctx, x, y, vertical)
    elif kind == "res":
        parts.resistor(ctx, x, y, vertical)
    elif kind == "led":
        parts.led(ctx, x, y, vertical=vertical)
    elif kind == "reg":
        parts.regulator(ctx, x, y)
    elif kind == "soic":
        parts.soic8(ctx, x, y)
    elif kind == "pads":
        parts.test_pads(ctx, x, y)


def _mask(ctx, board):
    w, h = board.width, board.height
    mask = rgb(board.pcb)
    rounded_rect(ctx, 0, 0, w, h, 2.6)
    ctx.set_source(linear_gradient(0, 0, w * 0.35, h * 1.3, [
        (0.0, lighter(mask, 0.1)), (1.0, darker(mask, 0.14))]))
    ctx.fill()
    # The edge catches the light: a thin pale rim where the mask rolls over the board.
    rounded_rect(ctx, 0.45, 0.45, w - 0.9, h - 0.9, 2.2)
    ctx.set_line_width(0.9)
    ctx.set_source_rgba(*lighter(mask, 0.32)[:3], 0.75)
    ctx.stroke()


def draw_pcb(ctx, board, with_button=True):
    """Draws the board with its top-left corner at the origin of ctx."""
    parts.drop_shadow(ctx, board.width, board.height)
    _mask(ctx, board)
    rows = _pad_rows(board)
    _traces(ctx, board, rows)
    _header_outlines(ctx, board, rows)
    for row_index, row in enumerate(rows):
        for i, (px, py) in enumerate(row):
            parts.pad(ctx, px, py, PAD_RADIUS, square=(row_index == 0 and i == 0),
                      metal=board.pad_metal)
    _labels(ctx, board)
    for kind, x, y, vertical in board.parts_list:
        _place_part(ctx, kind, x, y, vertical)
    chip(ctx, board.chip_at[0], board.chip_at[1], board.chip_body, board.chip_name,
         board.chip_leaded, board.chip_leads)
    if with_button:
        parts.button(ctx, *board.button_at)
    if board.micro_usb:
        parts.usb_socket(ctx, -1.5, board.height / 2.0, 14.0, 21.0, True)
    else:
        parts.usb_socket(ctx, -2.5, board.height / 2.0, 18.0, 23.0, False)


def board_origin(board, canvas_w=180, canvas_h=106):
    """Where a board sits so that it and its connector are centred in the picture."""
    overhang = 2.0
    return (round((canvas_w - board.width + overhang) / 2.0),
            round((canvas_h - board.height) / 2.0) - 1)
