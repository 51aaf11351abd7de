// The drawn background's painter as the page has it, compiled on its own for a
// browser to run: the same terrain painted by Chromium and by WebKit, compared
// with the golden image of each engine.
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import path from "node:path";
import { repoRoot } from "./host.mjs";

const require = createRequire(path.join(repoRoot, "frontend", "package.json"));

/** The painter as one script that sets `window.worldPaint`. */
export async function painterScript() {
  const { transform } = require("esbuild");
  const source = await readFile(path.join(repoRoot, "frontend/src/pages/world/background/paint.ts"), "utf8");
  const { code } = await transform(source, { loader: "ts", format: "iife", globalName: "worldPaint", target: "es2020" });
  return code;
}

/** A terrain of every role over a 1000 × 640 map. */
export const GOLDEN_TERRAIN = [
  { role: "land", points: [[120, 90], [520, 70], [640, 300], [470, 560], [160, 520], [80, 300]] },
  { role: "land", points: [[720, 120], [930, 160], [900, 420], [740, 380]] },
  { role: "grass", points: [[200, 160], [420, 150], [430, 300], [210, 320]] },
  { role: "wetland", points: [[330, 360], [520, 360], [520, 500], [330, 500]] },
  { role: "river", points: [[180, 120], [300, 260], [380, 420], [470, 540]] },
  { role: "ridge", points: [[220, 400], [300, 380], [360, 330], [372, 322]] },
  { role: "ridge", points: [[760, 200], [880, 300]] },
];

export const goldenPath = (engine, style, dark) => path.join(repoRoot, "e2e", "golden", `world-${style}-${dark ? "dark" : "light"}-${engine}.png`);
