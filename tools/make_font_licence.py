#!/usr/bin/python3
"""Write the licence text of a Debian font package as plain text.

usage: make_font_licence.py DEBIAN_COPYRIGHT_FILE FONT_LABEL OUT.txt
Takes the copyright line of the "Files: *" stanza and the standalone
"License: SIL-1.1" paragraph, undoing the copyright format's line folding.
"""
import sys


def main():
    src, label, out = sys.argv[1], sys.argv[2], sys.argv[3]
    lines = open(src, encoding="utf-8").read().split("\n")
    copyright_line = ""
    for i, line in enumerate(lines):
        if line == "Files: *" and i + 1 < len(lines) and lines[i + 1].startswith("Copyright:"):
            copyright_line = lines[i + 1][len("Copyright:"):].strip()
            break
    body = []
    taking = False
    for i, line in enumerate(lines):
        standalone = i > 0 and lines[i - 1].strip() == ""
        if not taking and line.strip() == "License: SIL-1.1" and standalone:
            taking = True
            continue
        if taking:
            if line.startswith(" "):
                body.append("" if line.strip() == "." else line[1:])
            elif line.strip():
                break
    if not body:
        print("no SIL-1.1 licence paragraph found", file=sys.stderr)
        return 1
    with open(out, "w", encoding="utf-8") as f:
        f.write(f"{label}\nConverted to WOFF2 from the Noto CJK fonts.\n")
        if copyright_line:
            f.write(f"Copyright {copyright_line}\n")
        f.write("\n" + "\n".join(body).rstrip() + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
