#!/usr/bin/env python3
"""Writes the C++ source of the character-variant table from a text dump of
OpenCC's traditional-to-simplified character dictionary (one key, a tab, and
candidates separated by spaces on each line).

Only single characters that map to single characters are kept; the lines are
sorted by the key's code point and each ends with a line feed.

  make_variant_table.py DUMP OUT.cpp
"""
import sys


def table_lines(dump):
    rows = {}
    for line in dump.split("\n"):
        if "\t" not in line:
            continue
        key, rest = line.split("\t", 1)
        candidates = rest.split()
        if len(key) != 1 or not candidates or any(len(c) != 1 for c in candidates):
            continue
        rows[key] = " ".join(candidates)
    return [f"{key}\t{rows[key]}\n" for key in sorted(rows, key=ord)]


def literal(line):
    return '"' + line.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t").replace(
        "\n", "\\n") + '"'


def main():
    dump_path, out_path = sys.argv[1], sys.argv[2]
    with open(dump_path, encoding="utf-8") as f:
        lines = table_lines(f.read())
    if not lines:
        sys.exit(f"{dump_path}: no one-to-one character lines")
    body = "\n".join("    " + literal(line) for line in lines)
    source = (
        "// Generated at build time by tools/make_variant_table.py; do not edit.\n"
        '#include "materials/variant_fold.h"\n\n'
        "namespace quillstead::materials {\n\n"
        "std::string_view variant_table() {\n"
        "  static constexpr char text[] =\n"
        f"{body};\n"
        "  return {text, sizeof text - 1};\n"
        "}\n\n"
        "}  // namespace quillstead::materials\n")
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(source)


if __name__ == "__main__":
    main()
