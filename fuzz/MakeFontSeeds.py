#!/usr/bin/python3
"""Writes the ContentFontRaster seeds: two small TrueType faces drawn here from plain outlines.

"seed_six_glyphs" (1000 units per em) holds ".notdef", "space", "A", "B", "a" and "one": rectangles, a
triangle with a counter, polygons and quadratic curves, no hinting. "seed_composite_hinted" (2048 units per
em) draws the same shapes at its own scale and adds "e", "acute" and "eacute", a composite of the two, mapped
to U+00E9, with small hinting programs (fpgm, prep, cvt, a glyph program) and a gasp table, so the
interpreter and the composite loader run too. Both have a cmap, hmtx, name, OS/2 and post table; the bytes
are the same on every run.

Needs fontTools' FontBuilder (Debian package python3-fonttools); the seeds are committed, so only a change of
them needs it.
Usage: fuzz/MakeFontSeeds.py [OUTPUT_FOLDER]
"""
import array
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.reverseContourPen import ReverseContourPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables import ttProgram
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent

# 2027-01-01 00:00 UTC in the head table's clock (seconds since 1904-01-01), so that the bytes never change.
TIMESTAMP = 3881606400


def rectangle(pen, x0, y0, x1, y1, hole=False):
    """A rectangle, clockwise (filled) or counter-clockwise (a hole)."""
    polygon(pen, [(x0, y0), (x0, y1), (x1, y1), (x1, y0)], hole)


def polygon(pen, points, hole=False):
    """A closed polygon as given (clockwise fills), or the other way round for a hole."""
    target = ReverseContourPen(pen) if hole else pen
    target.moveTo(points[0])
    for point in points[1:]:
        target.lineTo(point)
    target.closePath()


def ellipse(pen, cx, cy, rx, ry, hole=False):
    """An ellipse of four quadratic arcs, clockwise from its left end; two off-curve points per quarter."""
    target = ReverseContourPen(pen) if hole else pen
    k = 0.55
    target.moveTo((cx - rx, cy))
    for (sx, sy), (ex, ey), (kx, ky) in (((-1, 0), (0, 1), (-1, 1)), ((0, 1), (1, 0), (1, 1)),
                                         ((1, 0), (0, -1), (1, -1)), ((0, -1), (-1, 0), (-1, -1))):
        start, end, corner = (cx + sx * rx, cy + sy * ry), (cx + ex * rx, cy + ey * ry), (cx + kx * rx, cy + ky * ry)
        target.qCurveTo(between(start, corner, k), between(end, corner, k), end)
    target.closePath()


def between(a, b, t):
    return (round(a[0] + (b[0] - a[0]) * t), round(a[1] + (b[1] - a[1]) * t))


def draw(name, scale):
    """The outline of a simple glyph in units of 1/1000 em, scaled to the face's units."""
    pen = TTGlyphPen(None)
    s = lambda *values: [round(v * scale) for v in values]
    if name == ".notdef":
        rectangle(pen, *s(50, 0, 450, 700))
        rectangle(pen, *s(100, 50, 400, 650), hole=True)
    elif name == "A":
        polygon(pen, [tuple(s(x, y)) for x, y in ((20, 0), (300, 700), (580, 0))])
        polygon(pen, [tuple(s(x, y)) for x, y in ((180, 180), (300, 480), (420, 180))], hole=True)
    elif name == "B":
        # A stem and two bowls, each bowl a pair of quadratic arcs.
        pen.moveTo(tuple(s(80, 0)))
        pen.lineTo(tuple(s(80, 700)))
        pen.lineTo(tuple(s(320, 700)))
        pen.qCurveTo(tuple(s(480, 700)), tuple(s(480, 530)))
        pen.qCurveTo(tuple(s(480, 380)), tuple(s(340, 370)))
        pen.qCurveTo(tuple(s(520, 360)), tuple(s(520, 190)))
        pen.qCurveTo(tuple(s(520, 0)), tuple(s(330, 0)))
        pen.closePath()
        rectangle(pen, *s(170, 420, 300, 610), hole=True)
        rectangle(pen, *s(170, 90, 320, 300), hole=True)
    elif name == "a":
        ellipse(pen, *s(250, 250, 200, 250))
        ellipse(pen, *s(250, 250, 110, 160), hole=True)
        rectangle(pen, *s(400, 0, 480, 500))
    elif name == "e":
        ellipse(pen, *s(260, 250, 220, 250))
        ellipse(pen, *s(260, 250, 130, 160), hole=True)
        rectangle(pen, *s(100, 220, 420, 290))
    elif name == "one":
        polygon(pen, [tuple(s(x, y)) for x, y in
                      ((100, 0), (100, 80), (230, 80), (230, 560), (110, 480), (110, 580), (310, 700), (310, 80),
                       (430, 80), (430, 0))])
    elif name == "acute":
        polygon(pen, [tuple(s(x, y)) for x, y in ((180, 580), (300, 760), (380, 760), (230, 580))])
    return pen.glyph()


ADVANCES = {".notdef": 500, "space": 250, "A": 600, "B": 580, "a": 520, "e": 540, "one": 520, "acute": 520,
            "eacute": 540}
CODES = {0x20: "space", 0x41: "A", 0x42: "B", 0x61: "a", 0x31: "one", 0x65: "e", 0xE9: "eacute"}


def assemble(text):
    program = ttProgram.Program()
    program.fromAssembly(text)
    return program


def build(path, family, style, units, names, hinted):
    scale = units / 1000.0
    fb = FontBuilder(units, isTTF=True)
    fb.font.recalcTimestamp = False
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({code: name for code, name in CODES.items() if name in names})
    glyphs = {name: draw(name, scale) for name in names if name != "eacute"}
    if "eacute" in names:
        composite = Glyph()
        base, mark = GlyphComponent(), GlyphComponent()
        base.glyphName, base.x, base.y, base.flags = "e", 0, 0, 0x4  # ROUND_XY_TO_GRID
        mark.glyphName, mark.x, mark.y, mark.flags = "acute", round(40 * scale), round(-40 * scale), 0x4
        composite.numberOfContours = -1
        composite.components = [base, mark]
        glyphs["eacute"] = composite
    fb.setupGlyf(glyphs)
    metrics = {}
    for name in names:
        glyph = fb.font["glyf"][name]
        glyph.recalcBounds(fb.font["glyf"])
        metrics[name] = (round(ADVANCES[name] * scale), getattr(glyph, "xMin", 0))
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=round(800 * scale), descent=-round(200 * scale))
    fb.setupNameTable({"familyName": family, "styleName": style, "uniqueFontIdentifier": family + " " + style,
                       "fullName": family + " " + style, "psName": (family + "-" + style).replace(" ", ""),
                       "version": "Version 1.000", "manufacturer": "Vornholm", "designer": "Vornholm"})
    fb.setupOS2(sTypoAscender=round(800 * scale), sTypoDescender=-round(200 * scale), sTypoLineGap=0,
                usWinAscent=round(800 * scale), usWinDescent=round(200 * scale), achVendID="VRNH",
                sxHeight=round(500 * scale), sCapHeight=round(700 * scale))
    fb.setupPost()
    if hinted:
        # Function 0 touches the point on the stack in both directions; prep sets the dropout control
        # and scan type; the glyph program of "A" calls function 0 on its apex and moves its first point
        # onto cvt entry 0 (the base line), rounded.
        fb.font["fpgm"] = newTable("fpgm")
        fb.font["fpgm"].program = assemble("PUSHB[ ] 0\nFDEF[ ]\nDUP[ ]\nSVTCA[0]\nMDAP[1]\nSVTCA[1]\nMDAP[1]\nENDF[ ]")
        fb.font["prep"] = newTable("prep")
        fb.font["prep"].program = assemble("PUSHW[ ] 511\nSCANCTRL[ ]\nPUSHB[ ] 4\nSCANTYPE[ ]")
        fb.font["cvt "] = newTable("cvt ")
        fb.font["cvt "].values = array.array("h", [0, round(700 * scale)])
        fb.font["glyf"]["A"].program = assemble("PUSHB[ ] 1 0\nCALL[ ]\nSVTCA[0]\nPUSHB[ ] 0 0\nMIAP[1]")
        fb.font["gasp"] = newTable("gasp")
        fb.font["gasp"].gaspRange = {8: 0x2, 0xFFFF: 0xF}
    fb.setupMaxp()
    maxp = fb.font["maxp"]
    maxp.maxFunctionDefs, maxp.maxStackElements, maxp.maxSizeOfInstructions = (1, 8, 16) if hinted else (0, 0, 0)
    maxp.maxZones, maxp.maxTwilightPoints, maxp.maxStorage, maxp.maxInstructionDefs = 2, 0, 0, 0
    fb.font["head"].created = fb.font["head"].modified = TIMESTAMP
    fb.save(path)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus",
                                                              "ContentFontRaster")
    base = [".notdef", "space", "A", "B", "a", "one"]
    build(os.path.join(out, "seed_six_glyphs"), "Vornholm Seed", "Regular", 1000, base, hinted=False)
    build(os.path.join(out, "seed_composite_hinted"), "Vornholm Seed Composite", "Regular", 2048,
          base + ["e", "acute", "eacute"], hinted=True)


if __name__ == "__main__":
    main()
