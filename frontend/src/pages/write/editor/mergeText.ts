/** Lines `start` to `end` (not included) of the base, replaced by `lines`. */
interface Hunk {
  start: number;
  end: number;
  lines: string[];
}

// Above this many cells the middle of two texts is taken as one change instead of compared line by line.
const MAX_CELLS = 4_000_000;

/** The changes that turn `base` into `other`, in order, none touching the next. */
function hunks(base: string[], other: string[]): Hunk[] {
  let prefix = 0;
  while (prefix < base.length && prefix < other.length && base[prefix] === other[prefix]) prefix += 1;
  let suffix = 0;
  while (suffix < base.length - prefix && suffix < other.length - prefix && base[base.length - 1 - suffix] === other[other.length - 1 - suffix]) suffix += 1;
  const a = base.slice(prefix, base.length - suffix);
  const b = other.slice(prefix, other.length - suffix);
  if (a.length === 0 && b.length === 0) return [];
  if (a.length === 0 || b.length === 0 || (a.length + 1) * (b.length + 1) > MAX_CELLS) return [{ start: prefix, end: prefix + a.length, lines: b }];
  // Longest common subsequence of lines, filled from the end.
  const width = b.length + 1;
  const common = new Uint32Array((a.length + 1) * width);
  for (let i = a.length - 1; i >= 0; i -= 1) {
    for (let j = b.length - 1; j >= 0; j -= 1) {
      common[i * width + j] = a[i] === b[j] ? common[(i + 1) * width + j + 1] + 1 : Math.max(common[(i + 1) * width + j], common[i * width + j + 1]);
    }
  }
  const out: Hunk[] = [];
  let open: Hunk | null = null;
  let i = 0;
  let j = 0;
  const start = () => (open ??= { start: prefix + i, end: prefix + i, lines: [] });
  while (i < a.length || j < b.length) {
    if (i < a.length && j < b.length && a[i] === b[j]) {
      if (open) out.push(open);
      open = null;
      i += 1;
      j += 1;
    } else if (j < b.length && (i === a.length || common[i * width + j + 1] >= common[(i + 1) * width + j])) {
      start().lines.push(b[j]);
      j += 1;
    } else {
      start();
      i += 1;
      open!.end = prefix + i;
    }
  }
  if (open) out.push(open);
  return out;
}

const sameHunk = (x: Hunk, y: Hunk) => x.start === y.start && x.end === y.end && x.lines.length === y.lines.length && x.lines.every((l, k) => l === y.lines[k]);

/** Whether two changes of the same base touch the same lines; an insertion also clashes with a change right beside it. */
function clash(x: Hunk, y: Hunk): boolean {
  if (x.start < y.end && y.start < x.end) return true;
  return (x.start === x.end || y.start === y.end) && x.start <= y.end && y.start <= x.end;
}

/**
 * The author's edits (`base` to `mine`) carried onto the text the book holds
 * now (`theirs`, made from the same `base` elsewhere), paragraph by
 * paragraph; null when both changed the same paragraph, so the author's text
 * has to be kept aside instead.
 */
export function mergeEdits(base: string, mine: string, theirs: string): string | null {
  if (mine === base) return theirs;
  if (theirs === base || theirs === mine) return mine;
  const lines = base.split("\n");
  const ours = hunks(lines, mine.split("\n"));
  const other = hunks(lines, theirs.split("\n"));
  for (const x of ours) for (const y of other) if (clash(x, y) && !sameHunk(x, y)) return null;
  const all = [...ours, ...other.filter((y) => !ours.some((x) => sameHunk(x, y)))].sort((x, y) => x.start - y.start || x.end - y.end);
  const merged: string[] = [];
  let at = 0;
  for (const h of all) {
    merged.push(...lines.slice(at, h.start), ...h.lines);
    at = h.end;
  }
  merged.push(...lines.slice(at));
  return merged.join("\n");
}
