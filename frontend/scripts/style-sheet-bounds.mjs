// Style sheets are held to the same kind of bound as the sources: at most
// 450 lines that carry a rule, blank lines and comments not counted. A sheet
// that must be longer says why in a comment holding "style-sheet-bounds: off".
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";

const MAX_LINES = 450;
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..", "src");

async function* sheets(dir) {
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) yield* sheets(full);
    else if (entry.name.endsWith(".css")) yield full;
  }
}

function countedLines(text) {
  const withoutComments = text.replace(/\/\*[\s\S]*?\*\//g, (comment) => comment.replace(/[^\n]/g, ""));
  return withoutComments.split("\n").filter((line) => line.trim() !== "").length;
}

const over = [];
for await (const file of sheets(root)) {
  const text = await readFile(file, "utf8");
  if (text.includes("style-sheet-bounds: off")) continue;
  const lines = countedLines(text);
  if (lines > MAX_LINES) over.push(`${path.relative(path.dirname(root), file)}: ${lines} lines (at most ${MAX_LINES})`);
}
if (over.length > 0) {
  console.error(`Style sheets over their bound:\n  ${over.join("\n  ")}`);
  process.exit(1);
}
