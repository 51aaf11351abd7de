// A lint rule: no file of the page takes part in an import circle, type-only
// imports counted. import/no-cycle skips type imports and has no option to
// count them; a circle of types still ties the files into one piece.
import path from "node:path";
import { circleParts, importGraph } from "./importGraph.js";

// One reading of the tree per lint run (per root): every file asks the same graph.
const graphs = new Map();

function graphOf(root) {
  let entry = graphs.get(root);
  if (!entry) {
    const graph = importGraph(root);
    entry = { graph, parts: circleParts(graph) };
    graphs.set(root, entry);
  }
  return entry;
}

/** The shortest way from `from` back to `to` inside one circle part. */
function wayBack(graph, parts, from, to) {
  const part = parts.get(from);
  const before = new Map([[from, null]]);
  const queue = [from];
  while (queue.length) {
    const file = queue.shift();
    if (file === to) break;
    for (const next of graph.get(file) ?? []) {
      if (parts.get(next) !== part || before.has(next)) continue;
      before.set(next, file);
      queue.push(next);
    }
  }
  const way = [];
  for (let at = to; at !== null && at !== undefined; at = before.get(at)) way.unshift(at);
  return way;
}

export const noImportCircle = {
  meta: {
    type: "problem",
    docs: { description: "Refuses an import that closes a circle of files, type imports counted" },
    schema: [{ type: "object", properties: { root: { type: "string" } }, additionalProperties: false }],
    messages: { circle: "This import closes a circle of imports (type imports counted): {{way}}" },
  },
  create(context) {
    const root = path.resolve(context.cwd, context.options[0]?.root ?? "src");
    const file = path.relative(root, context.filename);
    if (file.startsWith("..") || path.isAbsolute(file)) return {};
    const { graph, parts } = graphOf(root);
    const part = parts.get(file);
    if (part === undefined) return {};
    const check = (node) => {
      const source = node.source;
      if (!source || typeof source.value !== "string" || !source.value.startsWith(".")) return;
      const base = path.join(path.dirname(file), source.value);
      const target = [base, base + ".ts", base + ".tsx", path.join(base, "index.ts")].find((c) => graph.has(c));
      if (!target || parts.get(target) !== part) return;
      const way = [file, ...wayBack(graph, parts, target, file)];
      context.report({ node: source, messageId: "circle", data: { way: way.join(" → ") } });
    };
    return { ImportDeclaration: check, ExportNamedDeclaration: check, ExportAllDeclaration: check, ImportExpression: check };
  },
};

export default { rules: { "no-import-circle": noImportCircle } };
