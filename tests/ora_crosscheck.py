#!/usr/bin/env python3
"""Reads an OpenRaster file written by the program with Python's zipfile, ElementTree and
PIL, none of which share code with the program, and checks container, stack and pixels.

usage: ora_crosscheck.py <ora_sample_writer> <work folder>
"""
import os
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

from PIL import Image

WIDTH, HEIGHT = 300, 200
# Top first, as the stack lists them.
EXPECTED = [
    dict(name="Shade", opacity=1.0, visibility="hidden", op="svg:screen",
         locked="false", alpha="true", n=2),
    dict(name='Sketch & "notes"', opacity=0.25, visibility="visible", op="svg:multiply",
         locked="true", alpha="false", n=1),
    dict(name="Paper", opacity=1.0, visibility="visible", op="svg:src-over",
         locked="false", alpha="false", n=0),
]


def expected_pixel(x, y, n):
    if (x + y + n) % 5 == 0:
        return None
    return ((x * 7 + n * 40) % 256, (y * 11 + n * 20) % 256, (x + y + n * 60) % 256, 255)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def main():
    writer, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, "crosscheck.ora")
    subprocess.run([writer, path], check=True)

    with zipfile.ZipFile(path) as archive:
        check(archive.testzip() is None, "an entry fails its CRC check")
        first = archive.infolist()[0]
        check(first.filename == "mimetype", "mimetype is not the first entry")
        check(first.compress_type == zipfile.ZIP_STORED, "mimetype is compressed")
        check(archive.read("mimetype") == b"image/openraster", "wrong mimetype")

        root = ET.fromstring(archive.read("stack.xml"))
        check(root.tag == "image", "stack.xml root is not image")
        check((root.get("w"), root.get("h")) == (str(WIDTH), str(HEIGHT)), "canvas size")
        check(root.get("xres") == "150", "resolution")
        stack = root.find("stack")
        layers = stack.findall("layer")
        check(len(layers) == len(EXPECTED), "layer count %d" % len(layers))
        for element, want in zip(layers, EXPECTED):
            check(element.get("name") == want["name"], "name " + str(element.get("name")))
            check(abs(float(element.get("opacity")) - want["opacity"]) < 1e-9, "opacity")
            check(element.get("visibility") == want["visibility"], "visibility")
            check(element.get("composite-op") == want["op"], "composite-op")
            check(element.get("edit-locked") == want["locked"], "edit-locked")
            check(element.get("alpha-preserve") == want["alpha"], "alpha-preserve")
            check((element.get("x"), element.get("y")) == ("0", "0"), "offset")
            src = element.get("src")
            check(not src.startswith("/") and ".." not in src.split("/"), "unsafe src")
            with archive.open(src) as png:
                image = Image.open(png)
                image.load()
            check(image.size == (WIDTH, HEIGHT), "layer size %s" % (image.size,))
            rgba = image.convert("RGBA")
            pixels = rgba.load()
            for y in range(HEIGHT):
                for x in range(WIDTH):
                    want_pixel = expected_pixel(x, y, want["n"])
                    got = pixels[x, y]
                    if want_pixel is None:
                        check(got[3] == 0, "%s: pixel %d,%d should be clear" % (src, x, y))
                    else:
                        check(got == want_pixel, "%s: pixel %d,%d is %s, not %s"
                              % (src, x, y, got, want_pixel))
        check(sum(1 for e in layers if e.get("selected") == "true") == 1, "one selected layer")
        check(layers[1].get("selected") == "true", "active layer not selected")

        with archive.open("mergedimage.png") as png:
            merged = Image.open(png)
            merged.load()
        check(merged.size == (WIDTH, HEIGHT), "merged image size")
        # Where the bottom layer is clear and the quarter-opacity layer paints alone, the
        # merged pixel is that layer's colour at a quarter alpha.
        merged_pixels = merged.convert("RGBA").load()
        x, y = 5, 0  # (5 + 0 + 0) % 5 == 0 clears Paper; Sketch paints here
        got = merged_pixels[x, y]
        want = expected_pixel(x, y, 1)
        check(abs(got[3] - 64) <= 1, "merged alpha %d" % got[3])
        check(all(abs(a - b) <= 4 for a, b in zip(got[:3], want[:3])), "merged colour %s" % (got,))
        with archive.open("Thumbnails/thumbnail.png") as png:
            thumbnail = Image.open(png)
            thumbnail.load()
        check(max(thumbnail.size) <= 256, "thumbnail too large")
        check(thumbnail.size == (256, 171) or thumbnail.size == (256, 170), "thumbnail size %s"
              % (thumbnail.size,))
    print("OK: the independent reader agrees")


if __name__ == "__main__":
    main()
