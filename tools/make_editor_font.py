#!/usr/bin/python3
"""Extract the Simplified Chinese face from a Noto CJK collection and write it as WOFF2.

usage: make_editor_font.py COLLECTION.ttc FAMILY_SUFFIX OUT.woff2
The face is picked by its name ("... CJK SC"), not by index, so a reordered
collection still gives the right face.
"""
import sys
from fontTools.ttLib import TTCollection


def main():
    src, suffix, out = sys.argv[1], sys.argv[2], sys.argv[3]
    collection = TTCollection(src, lazy=True)
    for font in collection.fonts:
        name = font["name"].getDebugName(4) or ""
        if name.endswith(suffix):
            font.flavor = "woff2"
            font.save(out)
            return 0
    print(f"no face ending in {suffix!r} in {src}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
