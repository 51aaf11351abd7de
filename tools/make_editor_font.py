#!/usr/bin/python3
"""Cut the Simplified Chinese face of a Noto CJK collection into WOFF2 slices by
Unicode range, and write the @font-face rules that name each slice's range.

usage: make_editor_font.py slice COLLECTION.ttc FACE_SUFFIX FAMILY NAME OUT_DIR OUT.css
       make_editor_font.py join OUT.css PART.css...

A whole CJK face is 14 MB; the page shows a few thousand distinct characters,
so the browser should fetch only the slices whose range its text touches.
Slices come in order of use: the punctuation and Latin every page shows, then
the 3,755 level-1 characters of GB2312 (the set chosen as the common ones),
then its level-2 characters, then the rest of the face in code-point order.
The face is picked by its name ("... CJK SC"), not by index, so a reordered
collection still gives the right face.
"""
import io
import math
import os
import sys
from concurrent.futures import ProcessPoolExecutor

from fontTools import subset
from fontTools.ttLib import TTCollection

SLICE_SIZE = 450

BASIC_RANGES = [
    (0x0020, 0x007E),  # ASCII
    (0x00A0, 0x00FF),  # Latin-1
    (0x2000, 0x206F),  # general punctuation: “”‘’…—
    (0x3000, 0x303F),  # CJK symbols and punctuation: 、。《》「」 and the ideographic space
    (0xFF00, 0xFFEF),  # full-width forms: ，！？：；（）
]


def gb2312_rows(first_row, last_row):
    chars = []
    for row in range(first_row, last_row + 1):
        for cell in range(0xA1, 0xFF):
            try:
                chars.append(ord(bytes([row, cell]).decode("gb2312")))
            except UnicodeDecodeError:
                pass  # the unassigned cells at the end of row 0xD7
    return chars


def chunk(cps, size):
    if not cps:
        return []
    count = math.ceil(len(cps) / size)
    step = math.ceil(len(cps) / count)
    return [cps[i : i + step] for i in range(0, len(cps), step)]


def plan_slices(cmap_cps):
    """The face's code points as ordered slices; every code point in exactly one."""
    left = set(cmap_cps)
    tiers = []

    def take(cps):
        picked = []
        for cp in cps:
            if cp in left:
                left.discard(cp)
                picked.append(cp)
        return picked

    basic = take(cp for lo, hi in BASIC_RANGES for cp in range(lo, hi + 1))
    tiers.append([basic] if basic else [])
    tiers.append(chunk(take(gb2312_rows(0xB0, 0xD7)), SLICE_SIZE))
    tiers.append(chunk(take(gb2312_rows(0xD8, 0xF7)), SLICE_SIZE))
    tiers.append(chunk(sorted(left), SLICE_SIZE))
    return [sorted(s) for tier in tiers for s in tier]


def unicode_range(cps):
    """Compact CSS unicode-range text: runs of neighbours become U+A-B."""
    parts = []
    start = prev = None
    for cp in sorted(cps):
        if prev is not None and cp == prev + 1:
            prev = cp
            continue
        if start is not None:
            parts.append(f"U+{start:X}" if start == prev else f"U+{start:X}-{prev:X}")
        start = prev = cp
    if start is not None:
        parts.append(f"U+{start:X}" if start == prev else f"U+{start:X}-{prev:X}")
    return ", ".join(parts)


def find_face(collection_path, suffix):
    collection = TTCollection(collection_path, lazy=True)
    for index, font in enumerate(collection.fonts):
        if (font["name"].getDebugName(4) or "").endswith(suffix):
            return index, font
    return None, None


def write_slice(job):
    collection_path, index, cps, out = job
    # Subsetting changes the font in place, so each slice reads its own copy.
    font = TTCollection(collection_path, lazy=True).fonts[index]
    options = subset.Options()
    # The features a browser applies to horizontal Chinese text. Vertical
    # forms and the other languages' local forms would double the glyphs.
    options.layout_features = ["ccmp", "liga", "clig", "calt", "kern", "mark", "mkmk", "rlig"]
    options.hinting = False  # CJK outlines render unhinted on every engine we use
    options.desubroutinize = True  # compresses better in WOFF2
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=cps)
    subsetter.subset(font)
    font.flavor = "woff2"
    buffer = io.BytesIO()
    font.save(buffer)
    tmp = out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(buffer.getvalue())
    os.replace(tmp, out)
    return len(buffer.getvalue())


def slice_face(collection_path, suffix, family, name, out_dir, css_out):
    index, font = find_face(collection_path, suffix)
    if font is None:
        print(f"no face ending in {suffix!r} in {collection_path}", file=sys.stderr)
        return 1
    slices = plan_slices(font.getBestCmap().keys())
    os.makedirs(out_dir, exist_ok=True)
    # Slices of an earlier cut (or the old whole-face file) would be packed too.
    for old in os.listdir(out_dir):
        if (old.startswith(f"{name}-") and old.endswith(".woff2")) or old == f"{name}.woff2":
            os.remove(os.path.join(out_dir, old))
    files = [f"{name}-{i:03d}.woff2" for i in range(len(slices))]
    jobs = [(collection_path, index, cps, os.path.join(out_dir, f)) for cps, f in zip(slices, files)]
    # Two faces are cut at once, so each takes half the processors.
    workers = max(1, (os.cpu_count() or 2) // 2)
    try:
        with ProcessPoolExecutor(max_workers=workers) as pool:
            list(pool.map(write_slice, jobs))
    except OSError:
        # No process pool where shared-memory semaphores are missing.
        for job in jobs:
            write_slice(job)
    rules = [f"/* {family}: {len(slices)} slices, made at build time from the system's CJK fonts. */"]
    for cps, f in zip(slices, files):
        rules.append(
            "@font-face {\n"
            f'  font-family: "{family}";\n'
            f'  src: url(/fonts/{f}) format("woff2");\n'
            "  font-style: normal;\n"
            "  font-weight: 400;\n"
            "  font-display: swap;\n"
            f"  unicode-range: {unicode_range(cps)};\n"
            "}"
        )
    write_text(css_out, "\n".join(rules) + "\n")
    return 0


def write_text(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    if len(argv) == 8 and argv[1] == "slice":
        return slice_face(*argv[2:])
    if len(argv) >= 4 and argv[1] == "join":
        parts = [open(p, encoding="utf-8").read() for p in argv[3:]]
        write_text(argv[2], "\n".join(parts))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
