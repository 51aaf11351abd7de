// The import graph of the page's own files, type imports counted: read from
// the text, so it sees what the bundler drops (`import type`) as well.
import fs from "node:fs";
import path from "node:path";

const IMPORT_FORMS = [/^\s*(?:import|export)\s[^;]*?\sfrom\s+"(\.[^"]+)"/gm, /^\s*import\s+"(\.[^"]+)"/gm, /\bimport\(\s*"(\.[^"]+)"\s*\)/g];

/** The files a file imports, as paths relative to the same root as `file`. */
export function importsOf(file, text, exists) {
  const found = [];
  for (const form of IMPORT_FORMS) {
    for (const match of text.matchAll(form)) {
      const base = path.join(path.dirname(file), match[1]);
      const target = [base, base + ".ts", base + ".tsx", path.join(base, "index.ts")].find(exists);
      if (target) found.push(target);
    }
  }
  return found;
}

/** The .ts and .tsx files below `root`, relative to it. */
export function sourceFiles(root, dir = root) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(root, full);
    return /\.tsx?$/.test(entry.name) ? [path.relative(root, full)] : [];
  });
}

/** Every source file below `root` with the files it imports. */
export function importGraph(root) {
  const files = sourceFiles(root);
  const known = new Set(files);
  return new Map(files.map((f) => [f, importsOf(f, fs.readFileSync(path.join(root, f), "utf8"), (c) => known.has(c))]));
}

/** One cycle in the graph, as the files along it, or null. */
export function findCycle(graph) {
  const done = new Set();
  const trail = [];
  const visit = (file) => {
    const at = trail.indexOf(file);
    if (at >= 0) return [...trail.slice(at), file];
    if (done.has(file)) return null;
    trail.push(file);
    for (const next of graph.get(file) ?? []) {
      const cycle = visit(next);
      if (cycle) return cycle;
    }
    trail.pop();
    done.add(file);
    return null;
  };
  for (const file of graph.keys()) {
    const cycle = visit(file);
    if (cycle) return cycle;
  }
  return null;
}

/**
 * The strongly connected parts of the graph that hold a circle (two files or
 * more, or a file importing itself): file → the id of its part.
 */
export function circleParts(graph) {
  let next = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const part = new Map();
  // Iterative Tarjan: the page's graph is deep enough to matter for recursion.
  for (const start of graph.keys()) {
    if (index.has(start)) continue;
    const work = [[start, 0]];
    index.set(start, next);
    low.set(start, next++);
    stack.push(start);
    onStack.add(start);
    while (work.length) {
      const frame = work[work.length - 1];
      const [file, i] = frame;
      const targets = graph.get(file) ?? [];
      if (i < targets.length) {
        frame[1]++;
        const t = targets[i];
        if (!index.has(t)) {
          index.set(t, next);
          low.set(t, next++);
          stack.push(t);
          onStack.add(t);
          work.push([t, 0]);
        } else if (onStack.has(t)) low.set(file, Math.min(low.get(file), index.get(t)));
        continue;
      }
      work.pop();
      if (work.length) {
        const parent = work[work.length - 1][0];
        low.set(parent, Math.min(low.get(parent), low.get(file)));
      }
      if (low.get(file) !== index.get(file)) continue;
      const members = [];
      let m;
      do {
        m = stack.pop();
        onStack.delete(m);
        members.push(m);
      } while (m !== file);
      const selfImport = members.length === 1 && targets.includes(file);
      if (members.length > 1 || selfImport) for (const x of members) part.set(x, file);
    }
  }
  return part;
}
