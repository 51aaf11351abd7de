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

const isInsertion = (h: Hunk) => h.start === h.end;

/**
 * Whether two changes of the same base touch the same paragraphs. New
 * paragraphs put between untouched ones clash with nothing, not even with
 * new paragraphs put at the same place; only one put inside a run of
 * paragraphs the other side replaced does.
 */
function clash(x: Hunk, y: Hunk): boolean {
  if (isInsertion(x) && isInsertion(y)) return false;
  if (isInsertion(x)) return y.start < x.start && x.start < y.end;
  if (isInsertion(y)) return x.start < y.start && y.start < x.end;
  return x.start < y.end && y.start < x.end;
}

/** A paragraph of the author's that clashed with a change made elsewhere: its number (from 1) in the author's text. */
export interface KeptParagraph {
  paragraph: number;
  text: string;
}

export interface MergedText {
  /** The text the book holds now with every edit of the author's that touched other paragraphs. */
  text: string;
  /** The author's own paragraphs where both sides changed the same ones; the book's version stays in `text`. */
  kept: KeptParagraph[];
}

/**
 * The author's edits (`base` to `mine`) carried onto the text the book holds
 * now (`theirs`, made from the same `base` elsewhere), paragraph by
 * paragraph. Where both changed the same paragraphs the book's version
 * stays and the author's is handed back in `kept`; paragraphs added at the
 * same place on both sides are all kept, the book's first.
 */
export function mergeEdits(base: string, mine: string, theirs: string): MergedText {
  if (mine === base || theirs === mine) return { text: theirs, kept: [] };
  if (theirs === base) return { text: mine, kept: [] };
  const lines = base.split("\n");
  const ours = hunks(lines, mine.split("\n"));
  const other = hunks(lines, theirs.split("\n"));
  const kept: KeptParagraph[] = [];
  const carried: Hunk[] = [];
  // Where each of the author's changes starts in the author's own text.
  let shift = 0;
  for (const x of ours) {
    if (other.some((y) => clash(x, y) && !sameHunk(x, y))) {
      x.lines.forEach((text, k) => {
        if (text.trim() !== "") kept.push({ paragraph: x.start + shift + k + 1, text });
      });
    } else if (!other.some((y) => sameHunk(x, y))) {
      carried.push(x);
    }
    shift += x.lines.length - (x.end - x.start);
  }
  // Stable: at one place the book's changes come before the author's.
  const all = [...other, ...carried].sort((x, y) => x.start - y.start || Number(!isInsertion(x)) - Number(!isInsertion(y)));
  const merged: string[] = [];
  let at = 0;
  for (const h of all) {
    merged.push(...lines.slice(at, h.start), ...h.lines);
    at = h.end;
  }
  merged.push(...lines.slice(at));
  return { text: merged.join("\n"), kept };
}

/** The paragraphs of `mine` that `base` lacks (added or changed), by their place in `mine`; blank ones left out. */
export function ownParagraphs(base: string, mine: string): KeptParagraph[] {
  const own: KeptParagraph[] = [];
  let shift = 0;
  for (const h of hunks(base.split("\n"), mine.split("\n"))) {
    h.lines.forEach((text, k) => {
      if (text.trim() !== "") own.push({ paragraph: h.start + shift + k + 1, text });
    });
    shift += h.lines.length - (h.end - h.start);
  }
  return own;
}

/** The kept paragraphs as the author copies them: each under the place it stood. */
export const keptText = (kept: KeptParagraph[]): string => kept.map((k) => `第 ${k.paragraph} 段\n${k.text}`).join("\n\n");
