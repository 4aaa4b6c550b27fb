"""A contact sheet of every picture at 100 % and 200 %, for looking at the art."""

import cairo

from art.draw import new_surface, set_font


def _paste(ctx, surface, x, y, zoom):
    ctx.save()
    ctx.translate(x, y)
    ctx.scale(zoom, zoom)
    ctx.set_source_surface(surface, 0, 0)
    ctx.get_source().set_filter(cairo.FILTER_NEAREST)
    ctx.paint()
    ctx.restore()


def contact_sheet(pictures, icons, zoom=2):
    """pictures: the 40 surfaces in order; icons: the application icon surfaces."""
    cell_w, cell_h = 180 * (1 + zoom) + 30, 106 * zoom + 28
    columns = 2
    status = pictures[9:]
    rows = (len(status) + columns - 1) // columns
    icon_band = 260 * zoom // 2 + 120
    width, height = columns * cell_w + 20, rows * cell_h + icon_band + 20
    surface, ctx = new_surface(width, height)
    ctx.set_source_rgb(0.93, 0.93, 0.93)
    ctx.paint()
    set_font(ctx, 11)
    x = 10
    for n, picture in enumerate(pictures[:9]):
        ctx.set_source_rgb(0, 0, 0)
        ctx.move_to(x, 20)
        ctx.show_text(str(n))
        _paste(ctx, picture, x, 28, 1)
        _paste(ctx, picture, x, 56, 4)
        x += 24 * 4 + 14
    y0 = 166
    for i, picture in enumerate(status):
        cx, cy = 10 + (i % columns) * cell_w, y0 + (i // columns) * cell_h
        ctx.set_source_rgb(0, 0, 0)
        ctx.move_to(cx, cy + 12)
        ctx.show_text(str(i + 9))
        _paste(ctx, picture, cx, cy + 18, 1)
        _paste(ctx, picture, cx + 190, cy + 18, zoom)
    x, y = 10, y0 + rows * cell_h
    for icon in icons:
        _paste(ctx, icon, x, y, 1)
        x += icon.get_width() + 10
    return surface
