import fs from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";

// The front end's layers, lowest first. A folder may import its own files and
// the layers below it, never one above: the bridge talks to the back end and
// knows nothing of the store; the store knows nothing of the pages.
const ABOVE_BRIDGE = ["store/", "drafts/", "pages/", "shell/", "storyboard/", "app/", "main.tsx"];
const LAYER_RULES: { layer: string; mayNotImport: string[] }[] = [
  { layer: "modules.ts", mayNotImport: ["bridge/", ...ABOVE_BRIDGE] },
  { layer: "bridge/", mayNotImport: ABOVE_BRIDGE },
  { layer: "store/", mayNotImport: ABOVE_BRIDGE.filter((p) => p !== "store/") },
  // The storyboard panel is mounted by the screenplay page, never the other way round.
  { layer: "storyboard/", mayNotImport: ["pages/", "app/", "main.tsx"] },
];

// Folders whose files must not import each other in a circle, type imports included.
const ACYCLIC = ["store/", "bridge/"];

const SRC = path.dirname(new URL(import.meta.url).pathname);

function sourceFiles(dir = SRC): string[] {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(full);
    return /\.tsx?$/.test(entry.name) ? [path.relative(SRC, full)] : [];
  });
}

const IMPORT_FORMS = [/^\s*(?:import|export)\s[^;]*?\sfrom\s+"(\.[^"]+)"/gm, /^\s*import\s+"(\.[^"]+)"/gm, /\bimport\(\s*"(\.[^"]+)"\s*\)/g];

/** The files of src a file imports, as paths relative to src. */
function importsOf(file: string, text: string, exists: (file: string) => boolean): string[] {
  const found: string[] = [];
  for (const form of IMPORT_FORMS) {
    for (const match of text.matchAll(form)) {
      const base = path.join(path.dirname(file), match[1]);
      const target = [base, base + ".ts", base + ".tsx", path.join(base, "index.ts")].find(exists);
      if (target) found.push(target);
    }
  }
  return found;
}

/** One cycle in the graph, as the files along it, or null. */
function findCycle(graph: Map<string, string[]>): string[] | null {
  const done = new Set<string>();
  const path: string[] = [];
  const visit = (file: string): string[] | null => {
    const at = path.indexOf(file);
    if (at >= 0) return [...path.slice(at), file];
    if (done.has(file)) return null;
    path.push(file);
    for (const next of graph.get(file) ?? []) {
      const cycle = visit(next);
      if (cycle) return cycle;
    }
    path.pop();
    done.add(file);
    return null;
  };
  for (const file of graph.keys()) {
    const cycle = visit(file);
    if (cycle) return cycle;
  }
  return null;
}

function importGraph(): Map<string, string[]> {
  const files = sourceFiles();
  const known = new Set(files);
  return new Map(files.map((f) => [f, importsOf(f, fs.readFileSync(path.join(SRC, f), "utf8"), (c) => known.has(c))]));
}

describe("front-end layers", () => {
  const graph = importGraph();

  it.each(LAYER_RULES)("$layer imports nothing above it", ({ layer, mayNotImport }) => {
    const wrong = [...graph].flatMap(([file, targets]) =>
      file.startsWith(layer) ? targets.filter((t) => mayNotImport.some((p) => t.startsWith(p))).map((t) => `${file} → ${t}`) : [],
    );
    expect(wrong).toEqual([]);
  });

  it.each(ACYCLIC)("the files of %s import each other in no circle", (folder) => {
    const inside = new Map(
      [...graph].filter(([f]) => f.startsWith(folder) && !/\.test\.tsx?$/.test(f)).map(([f, t]) => [f, t.filter((x) => x.startsWith(folder))]),
    );
    expect(inside.size).toBeGreaterThan(3);
    expect(findCycle(inside)).toBeNull();
  });
});

describe("the import reader", () => {
  const known = new Set(["store/a.ts", "store/b.tsx", "bridge/index.ts", "main.tsx"]);
  const exists = (f: string) => known.has(f);

  it("reads every form of import, type imports included", () => {
    const text = [
      'import { x } from "./b";',
      'import type { Y } from "../bridge";',
      'import {\n  a,\n  b,\n} from "./b";',
      'export { z } from "./a";',
      'import "../main";',
      'void import("../main");',
      'import { create } from "zustand";',
    ].join("\n");
    expect(importsOf("store/a.ts", text, exists)).toEqual(["store/b.tsx", "bridge/index.ts", "store/b.tsx", "store/a.ts", "main.tsx", "main.tsx"]);
  });

  it("finds a circle through type imports and none in a tree", () => {
    expect(
      findCycle(
        new Map([
          ["a", ["b"]],
          ["b", ["c"]],
          ["c", ["a"]],
        ]),
      ),
    ).toEqual(["a", "b", "c", "a"]);
    expect(
      findCycle(
        new Map([
          ["a", ["b", "c"]],
          ["b", ["c"]],
          ["c", []],
        ]),
      ),
    ).toBeNull();
  });
});
