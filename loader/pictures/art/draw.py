"""Small drawing helpers shared by the icons, the boards and the captions."""

import math

import cairo

SANS = "DejaVu Sans"


def rgb(hex_colour, alpha=1.0):
    """'#rrggbb' to a cairo colour tuple."""
    value = int(hex_colour.lstrip("#"), 16)
    return ((value >> 16) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, alpha)


def mix(a, b, t):
    """Blends two colour tuples: t = 0 gives a, t = 1 gives b."""
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def lighter(colour, t):
    return mix(colour, (1.0, 1.0, 1.0, colour[3]), t)


def darker(colour, t):
    return mix(colour, (0.0, 0.0, 0.0, colour[3]), t)


def new_surface(width, height):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    ctx = cairo.Context(surface)
    # Fixed font options: the output must not follow the desktop's font settings.
    options = cairo.FontOptions()
    options.set_antialias(cairo.ANTIALIAS_GRAY)
    options.set_hint_style(cairo.HINT_STYLE_NONE)
    options.set_hint_metrics(cairo.HINT_METRICS_OFF)
    ctx.set_font_options(options)
    return surface, ctx


def rounded_rect(ctx, x, y, w, h, r):
    r = max(0.0, min(r, w / 2.0, h / 2.0))
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 1.5 * math.pi)
    ctx.close_path()


def fill_with(ctx, colour):
    ctx.set_source_rgba(*colour)
    ctx.fill()


def vertical_gradient(x0, y0, y1, stops):
    gradient = cairo.LinearGradient(x0, y0, x0, y1)
    for offset, colour in stops:
        gradient.add_color_stop_rgba(offset, *colour)
    return gradient


def linear_gradient(x0, y0, x1, y1, stops):
    gradient = cairo.LinearGradient(x0, y0, x1, y1)
    for offset, colour in stops:
        gradient.add_color_stop_rgba(offset, *colour)
    return gradient


def radial_gradient(cx, cy, r, stops, fx=None, fy=None):
    gradient = cairo.RadialGradient(cx if fx is None else fx, cy if fy is None else fy, 0,
                                    cx, cy, r)
    for offset, colour in stops:
        gradient.add_color_stop_rgba(offset, *colour)
    return gradient


def soft_shadow(ctx, x, y, w, h, r, spread, alpha):
    """A blurred shadow: cairo has no blur, so stacked rounded rectangles fake one."""
    steps = max(1, int(spread * 2))
    for i in range(steps):
        grow = spread * (1.0 - i / steps)
        rounded_rect(ctx, x - grow, y - grow, w + 2 * grow, h + 2 * grow, r + grow)
        ctx.set_source_rgba(0, 0, 0, alpha / steps)
        ctx.fill()


def set_font(ctx, size, bold=False, width_scale=1.0, family=SANS):
    ctx.select_font_face(family, cairo.FONT_SLANT_NORMAL,
                         cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_matrix(cairo.Matrix(xx=size * width_scale, yy=size))


def text_width(ctx, text):
    return ctx.text_extents(text).x_advance


def draw_text(ctx, text, x, baseline, colour):
    """Fills text as outlines: cairo snaps drawn glyphs to whole pixels, which spaces small
    lettering unevenly; outlines keep the font's own spacing."""
    ctx.new_path()
    ctx.move_to(x, baseline)
    ctx.text_path(text)
    ctx.set_source_rgba(*colour)
    ctx.fill()


def centred_text(ctx, text, cx, baseline, colour):
    """Draws text centred on cx; returns its advance width."""
    width = text_width(ctx, text)
    draw_text(ctx, text, cx - width / 2.0, baseline, colour)
    return width


def fit_font(ctx, text, max_width, size, bold=False, min_scale=0.7):
    """Chooses a horizontal squeeze so that text fits max_width, down to min_scale."""
    set_font(ctx, size, bold)
    width = text_width(ctx, text)
    scale = 1.0 if width <= max_width else max(min_scale, max_width / width)
    set_font(ctx, size, bold, scale)
    return scale
