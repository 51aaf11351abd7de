import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Linter } from "eslint";
import tseslint from "typescript-eslint";
import { describe, expect, it } from "vitest";
import { noImportCircle } from "../lint/importCircles.js";
import { findCycle, importGraph, importsOf } from "../lint/importGraph.js";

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

describe("front-end layers", () => {
  const graph = importGraph(SRC);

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

describe("the lint rule against import circles", () => {
  // A tree on disk, as the rule reads it: a circle through a type import, and a file beside it.
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "qs-circle-"));
  const files: Record<string, string> = {
    "a.ts": 'import type { B } from "./b";\nexport type A = B[];\n',
    "b.ts": 'import { c } from "./c";\nimport type { A } from "./a";\nexport type B = { a?: A; c: typeof c };\n',
    "c.ts": "export const c = 1;\n",
    "d.ts": 'import type { A } from "./a";\nexport type D = A;\n',
  };
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(root, name), text);
  const lint = (name: string) =>
    new Linter({ cwd: root }).verify(
      files[name],
      [
        {
          files: ["**/*.ts"],
          languageOptions: { parser: tseslint.parser },
          plugins: { local: { rules: { "no-import-circle": noImportCircle } } },
          rules: { "local/no-import-circle": ["error", { root: "." }] },
        },
      ],
      path.join(root, name),
    );

  it.each([
    ["a.ts", ["a.ts → b.ts → a.ts"]],
    ["b.ts", ["b.ts → a.ts → b.ts"]],
    ["c.ts", []],
    ["d.ts", []],
  ])("in %s it reports %j", (name, ways) => {
    expect(lint(name).map((m) => m.message.split(": ")[1])).toEqual(ways);
  });
});
