#!/usr/bin/python3
"""Draws the loader's 40 embedded pictures and the application icon.

    generate.py              rewrite png/00.png .. png/39.png and icons/kolbix-N.png
    generate.py --check      draw into a temporary folder and compare with the committed files
    generate.py --out DIR    draw into DIR instead (DIR/png, DIR/icons)
    generate.py --sheet F    also write a contact sheet of everything at 100 % and 200 % to F

Exit status: 0 when done (or, with --check, when every file matches), 1 otherwise.
"""

import argparse
import os
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from art import boards, png_io  # noqa: E402
from art.app_icon import SIZES, app_icon  # noqa: E402
from art.contact_sheet import contact_sheet  # noqa: E402
from art.icons import command_icons  # noqa: E402
from art.status import board_set, press_button_picture  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PICTURE_COUNT = 40


def draw_pictures():
    """The 40 pictures in their numbered order."""
    pictures = command_icons()
    pictures.append(press_button_picture(boards.SUMMIT))
    for board in boards.SETS:
        pictures += board_set(board, short_reboot_caption=(board is boards.WISP))
    assert len(pictures) == PICTURE_COUNT
    return pictures


def picture_path(root, number):
    return os.path.join(root, "png", "%02d.png" % number)


def icon_path(root, size):
    return os.path.join(root, "icons", "kolbix-%d.png" % size)


def write_all(root, pictures, icons):
    os.makedirs(os.path.join(root, "png"), exist_ok=True)
    os.makedirs(os.path.join(root, "icons"), exist_ok=True)
    outputs = [(picture_path(root, n), p) for n, p in enumerate(pictures)]
    outputs += [(icon_path(root, s), i) for s, i in zip(SIZES, icons)]
    for path, surface in outputs:
        with open(path, "wb") as f:
            f.write(png_io.encode_surface(surface))
    return [os.path.relpath(path, root) for path, _ in outputs]


def _read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def compare(fresh_root, committed_root, names):
    """Lists the files whose pixels differ; equal pixels in other bytes only warn."""
    differing = []
    for name in names:
        fresh, committed = _read(os.path.join(fresh_root, name)), \
            _read(os.path.join(committed_root, name))
        if committed == fresh:
            continue
        if committed is not None and png_io.decode_rgba(committed) == png_io.decode_rgba(fresh):
            print("note: %s has the same pixels, encoded differently" % name)
            continue
        differing.append(name)
    return differing


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--out", default=HERE)
    parser.add_argument("--sheet")
    args = parser.parse_args(argv)

    pictures = draw_pictures()
    icons = [app_icon(size) for size in SIZES]
    if args.sheet:
        contact_sheet(pictures, icons).write_to_png(args.sheet)
    if not args.check:
        write_all(args.out, pictures, icons)
        return 0
    with tempfile.TemporaryDirectory() as fresh:
        names = write_all(fresh, pictures, icons)
        differing = compare(fresh, args.out, names)
    for name in differing:
        print("differs from the generator: %s" % name)
    if differing:
        print("%d of %d files differ; run generate.py and commit the result" %
              (len(differing), len(names)))
        return 1
    print("all %d files match the generator" % len(names))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
