// Registered passages are stored against the chapter text as last saved,
// while the author goes on typing. These functions carry a saved passage onto
// the editor's unsaved text by comparing lines, build the located clue and
// reveal records of a chapter, and turn an editor selection into the passage
// that the registry commands take. Offsets are UTF-16 units throughout.
import type { ClearedAnchor } from "../../../bridge/wireChapters";
import type { AnchorView, RegistryView, RevealView, SourceInput } from "../../../bridge/wireForeshadow";

export interface Span {
  start: number;
  end: number;
}

/** The editor's plain text and the selected range in it. */
export interface TextSelection extends Span {
  text: string;
}

export type ChapterNumbering = ReadonlyMap<number, { number: number; title: string }>;

export const norm = (text: string): string => text.replace(/\r\n?/g, "\n");

const blank = (text: string) => text.trim() === "";

/** The index of `part` in `text` when it occurs exactly once, else -1. */
export function uniqueIndex(text: string, part: string): number {
  if (part === "") return -1;
  const first = text.indexOf(part);
  if (first < 0 || text.indexOf(part, first + 1) >= 0) return -1;
  return first;
}

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/** Whether a position falls between the two halves of a surrogate pair. */
export function splitsPair(text: string, at: number): boolean {
  return at > 0 && at < text.length && isHigh(text.charCodeAt(at - 1)) && isLow(text.charCodeAt(at));
}

interface Line {
  text: string;
  start: number;
  end: number;
}

function splitLines(text: string): Line[] {
  const lines: Line[] = [];
  let start = 0;
  for (const part of text.split("\n")) {
    lines.push({ text: part, start, end: start + part.length });
    start += part.length + 1;
  }
  return lines;
}

function countLines(lines: Line[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const l of lines) counts.set(l.text, (counts.get(l.text) ?? 0) + 1);
  return counts;
}

/** Old line index to new line index. */
function matchLines(oldLines: Line[], newLines: Line[], oldCounts: Map<string, number>, newCounts: Map<string, number>): Map<number, number> {
  const match = new Map<number, number>();
  const matchedNew = new Set<number>();
  const pair = (o: number, n: number) => {
    match.set(o, n);
    matchedNew.add(n);
  };
  const shortest = Math.min(oldLines.length, newLines.length);
  let lead = 0;
  while (lead < shortest && oldLines[lead].text === newLines[lead].text) pair(lead, lead++);
  let trail = 0;
  while (trail < shortest - lead && oldLines[oldLines.length - 1 - trail].text === newLines[newLines.length - 1 - trail].text) {
    pair(oldLines.length - 1 - trail, newLines.length - 1 - trail);
    trail++;
  }
  const newRestEnd = newLines.length - trail;
  const newIndexOf = new Map<string, number>();
  for (let n = lead; n < newRestEnd; n++) if (newCounts.get(newLines[n].text) === 1) newIndexOf.set(newLines[n].text, n);
  for (let o = lead; o < oldLines.length - trail; o++) {
    const text = oldLines[o].text;
    const n = newIndexOf.get(text);
    if (oldCounts.get(text) === 1 && n !== undefined) pair(o, n);
  }
  // Runs of equal length between matched pairs are taken line by line.
  const pairs = [...match.entries()].sort((a, b) => a[0] - b[0]);
  const bounds: [number, number][] = [[-1, -1], ...pairs, [oldLines.length, newLines.length]];
  for (let i = 0; i + 1 < bounds.length; i++) {
    const [o1, n1] = bounds[i];
    const [o2, n2] = bounds[i + 1];
    const oldRun = o2 - o1 - 1;
    const newRun = n2 - n1 - 1;
    if (oldRun <= 0 || oldRun !== newRun) continue;
    let free = true;
    for (let n = n1 + 1; n < n2; n++) if (matchedNew.has(n)) free = false;
    if (!free) continue;
    for (let k = 1; k <= oldRun; k++) pair(o1 + k, n1 + k);
  }
  return match;
}

/** Length of the common prefix, whole code points only. */
function commonPrefix(a: string, b: string): number {
  let i = 0;
  const limit = Math.min(a.length, b.length);
  while (i < limit && a.charCodeAt(i) === b.charCodeAt(i)) i++;
  if (splitsPair(a, i) || splitsPair(b, i)) i--;
  return i;
}

/** Length of the common suffix that leaves `prefix` alone and never splits a pair. */
function commonSuffix(a: string, b: string, prefix: number): number {
  let k = 0;
  const limit = Math.min(a.length, b.length) - prefix;
  while (k < limit && a.charCodeAt(a.length - 1 - k) === b.charCodeAt(b.length - 1 - k)) k++;
  while (k > 0 && (splitsPair(a, a.length - k) || splitsPair(b, b.length - k))) k--;
  return k;
}

export type SpanMapper = (span: Span, partial: boolean) => Span | null;

/** Maps spans of the saved text onto the current text; build once per pair of texts. */
export function mapSavedSpan(saved: string, current: string): SpanMapper {
  const oldLines = splitLines(saved);
  const newLines = splitLines(current);
  const oldCounts = countLines(oldLines);
  const newCounts = countLines(newLines);
  const match = matchLines(oldLines, newLines, oldCounts, newCounts);
  const ambiguous = (text: string) => {
    const n = newCounts.get(text) ?? 0;
    return n >= 1 && n < (oldCounts.get(text) ?? 0);
  };
  const regions = new Map<number, { prefix: number; oldEnd: number; newEnd: number }>();
  const regionOf = (o: number, oldText: string, newText: string) => {
    let r = regions.get(o);
    if (!r) {
      const prefix = commonPrefix(oldText, newText);
      const suffix = commonSuffix(oldText, newText, prefix);
      r = { prefix, oldEnd: oldText.length - suffix, newEnd: newText.length - suffix };
      regions.set(o, r);
    }
    return r;
  };
  return (span, partial) => {
    const o = oldLines.findIndex((l) => l.end >= span.start);
    if (o < 0) return null;
    const oldLine = oldLines[o];
    const n = match.get(o);
    if (n === undefined || ambiguous(oldLine.text)) return null;
    const newLine = newLines[n];
    const shift = (s: Span) => ({ start: s.start - oldLine.start + newLine.start, end: s.end - oldLine.start + newLine.start });
    if (span.end > oldLine.end) {
      for (let k = o; k < oldLines.length && oldLines[k].start < span.end; k++) {
        const text = oldLines[k].text;
        if (match.get(k) !== n + (k - o) || newLines[n + (k - o)].text !== text || ambiguous(text)) return null;
      }
      return shift(span);
    }
    if (oldLine.text === newLine.text) return shift(span);
    const { prefix, oldEnd, newEnd } = regionOf(o, oldLine.text, newLine.text);
    const ls = span.start - oldLine.start;
    const le = span.end - oldLine.start;
    const at = (start: number, end: number) => ({ start: start + newLine.start, end: end + newLine.start });
    if (le <= prefix) return at(ls, le);
    if (ls >= oldEnd) return at(ls + newEnd - oldEnd, le + newEnd - oldEnd);
    const part = oldLine.text.slice(ls, le);
    const moved = uniqueIndex(newLine.text, part);
    if (uniqueIndex(oldLine.text, part) === ls && moved >= 0) return at(moved, moved + part.length);
    if (!partial || (prefix <= ls && le <= oldEnd)) return null;
    const from = Math.min(ls, prefix);
    const to = le >= oldEnd ? le + newEnd - oldEnd : newEnd;
    return blank(newLine.text.slice(from, to)) ? null : at(from, to);
  };
}

let lastMapper: { saved: string; current: string; mapper: SpanMapper } | null = null;

/** `mapSavedSpan` of the last pair of texts asked for again: the records follow every keystroke on one saved text. */
export function mapperFor(saved: string, current: string): SpanMapper {
  if (lastMapper?.saved !== saved || lastMapper.current !== current) lastMapper = { saved, current, mapper: mapSavedSpan(saved, current) };
  return lastMapper.mapper;
}

/** The anchor's passage in the normalised saved text, when the saved content holds it where the view says. */
export function savedSpanOfAnchor(content: string, anchor: AnchorView): (Span & { chapterId: number }) | null {
  const { start, end } = anchor;
  if (!anchor.live || !Number.isInteger(start) || !Number.isInteger(end)) return null;
  if (start < 0 || start >= end || end > content.length || splitsPair(content, start) || splitsPair(content, end)) return null;
  if (content.slice(start, end) !== anchor.quote) return null;
  const normStart = norm(content.slice(0, start)).length;
  return { chapterId: anchor.chapterId, start: normStart, end: normStart + norm(anchor.quote).length };
}

/** Whether the anchor's passage comes before a position of the chapter. */
export function passageBefore(anchor: { chapterId: number; end: number }, chapterId: number, offset: number, numbering: ChapterNumbering): boolean {
  if (anchor.chapterId === chapterId) return anchor.end <= offset;
  const mine = numbering.get(anchor.chapterId);
  const theirs = numbering.get(chapterId);
  return !!mine && !!theirs && mine.number < theirs.number;
}

export interface RevealEntry {
  story: RevealView;
  chapterId: number | null;
  /** The reveal's passage, when the link holds in the current text. */
  source: (Span & { anchor: AnchorView; quote: string }) | null;
  state: AnchorView["state"] | null;
}

export interface ClueRecord extends Span {
  clueId: number;
  anchorId: number;
  quote: string;
  changed: boolean;
  reveals: RevealEntry[];
}

export interface RevealCluePassage extends Span {
  clueId: number;
  anchorId: number;
  chapterId: number;
  quote: string;
}

export interface RevealRecord extends Span {
  story: RevealView;
  anchorId: number;
  changed: boolean;
  clues: RevealCluePassage[];
}

export interface MarginRecords {
  clues: ClueRecord[];
  reveals: RevealRecord[];
  deleted: number;
  unlocated: number;
}

const isCleared = (cleared: readonly ClearedAnchor[], anchor: AnchorView) =>
  cleared.some((c) => c.id === anchor.id && c.start === anchor.start && c.quote === anchor.quote);

/** Where each clue and reveal passage of the chapter stands in the current text. */
export function positionsInChapter(
  registry: RegistryView,
  chapterId: number,
  savedContent: string,
  current: string,
  cleared: readonly ClearedAnchor[],
): { positions: Map<number, Span>; deleted: number; unlocated: number } {
  const old = norm(savedContent);
  const same = old === current;
  const mapper = same ? null : mapperFor(old, current);
  const positions = new Map<number, Span>();
  let deleted = 0;
  let unlocated = 0;
  for (const anchor of registry.anchors) {
    if (anchor.chapterId !== chapterId || !(anchor.clue || anchor.reveal)) continue;
    const s = savedSpanOfAnchor(savedContent, anchor);
    let position: Span | null = null;
    if (same) position = s;
    else if (s && !isCleared(cleared, anchor)) position = mapper!(s, true);
    if (!position && !same && (!anchor.live || s)) {
      const quote = norm(anchor.quote);
      for (const q of [quote, norm(anchor.registeredQuote)]) {
        const atSaved = q === quote && s !== null && uniqueIndex(old, q) === s.start;
        const fresh = ([...q].length >= 4 || anchor.registeredUnique) && !old.includes(q);
        if (!atSaved && !fresh) continue;
        const hit = uniqueIndex(current, q);
        if (hit >= 0) {
          position = { start: hit, end: hit + q.length };
          break;
        }
      }
    }
    if (position) positions.set(anchor.id, position);
    else if (same ? anchor.state === "deleted" : ![anchor.quote, anchor.registeredQuote].some((q) => q !== "" && current.includes(norm(q)))) deleted++;
    else unlocated++;
  }
  return { positions, deleted, unlocated };
}

/** The located clue and reveal records that the chapter's margin shows. */
export function computeMarginRecords(
  registry: RegistryView,
  chapterId: number,
  savedContent: string,
  current: string,
  numbering: ChapterNumbering,
  cleared: readonly ClearedAnchor[],
): MarginRecords {
  const { positions, deleted, unlocated } = positionsInChapter(registry, chapterId, savedContent, current, cleared);
  const anchors = new Map(registry.anchors.map((a) => [a.id, a]));
  const changed = (anchor: AnchorView, at: Span) => current.slice(at.start, at.end) !== norm(anchor.registeredQuote);
  const passagesOf = (clue: RegistryView["clues"][number]) => (clue.anchorIds.length ? clue.anchorIds : [clue.anchorId]);
  const clueRecords: ClueRecord[] = [];
  for (const clue of registry.clues) {
    for (const anchorId of passagesOf(clue)) {
      const at = positions.get(anchorId);
      const anchor = anchors.get(anchorId);
      if (!at || !anchor || anchor.chapterId !== chapterId) continue;
      clueRecords.push({ ...at, clueId: clue.id, anchorId, quote: current.slice(at.start, at.end), changed: changed(anchor, at), reveals: [] });
    }
  }
  const clueById = new Map(registry.clues.map((c) => [c.id, c]));
  const reveals = new Map(registry.reveals.map((r) => [r.id, r]));
  const thisNumber = numbering.get(chapterId)?.number;
  const liveLinks = new Map<number, number[]>();
  for (const link of registry.links) {
    const story = reveals.get(link.revealId);
    if (!story) continue;
    if (link.live) liveLinks.set(link.revealId, [...(liveLinks.get(link.revealId) ?? []), link.clueId]);
    const revealAnchor = story.anchorId === null ? undefined : anchors.get(story.anchorId);
    const here = revealAnchor && revealAnchor.chapterId === chapterId ? positions.get(revealAnchor.id) : undefined;
    for (const record of clueRecords) {
      if (record.clueId !== link.clueId) continue;
      let source: RevealEntry["source"] = null;
      if (link.live && revealAnchor?.live) {
        if (revealAnchor.chapterId !== chapterId) {
          source = { anchor: revealAnchor, start: revealAnchor.start, end: revealAnchor.end, quote: revealAnchor.quote };
        } else if (here) {
          const clue = clueById.get(link.clueId);
          const before =
            clueRecords.some((r) => r.clueId === link.clueId && r.end <= here.start) ||
            (clue !== undefined &&
              passagesOf(clue).some((id) => {
                const a = anchors.get(id);
                const n = a ? numbering.get(a.chapterId)?.number : undefined;
                return !!a && a.live && a.chapterId !== chapterId && n !== undefined && thisNumber !== undefined && n < thisNumber;
              }));
          if (before) source = { anchor: revealAnchor, ...here, quote: current.slice(here.start, here.end) };
        }
      }
      record.reveals.push({ story, chapterId: revealAnchor?.chapterId ?? null, source, state: revealAnchor?.state ?? null });
    }
  }
  const revealRecords: RevealRecord[] = [];
  for (const story of registry.reveals) {
    const at = story.anchorId === null ? undefined : positions.get(story.anchorId);
    const anchor = story.anchorId === null ? undefined : anchors.get(story.anchorId);
    if (!at || !anchor || anchor.chapterId !== chapterId) continue;
    const clues: RevealCluePassage[] = [];
    for (const clueId of new Set(liveLinks.get(story.id) ?? [])) {
      const clue = clueById.get(clueId);
      if (!clue) continue;
      for (const id of passagesOf(clue)) {
        const a = anchors.get(id);
        if (!a?.live) continue;
        const pos = a.chapterId === chapterId ? positions.get(id) : { start: a.start, end: a.end };
        if (!pos) continue;
        const passage = {
          clueId,
          anchorId: id,
          chapterId: a.chapterId,
          ...pos,
          quote: a.chapterId === chapterId ? current.slice(pos.start, pos.end) : a.quote,
        };
        if (passageBefore(passage, chapterId, at.start, numbering)) clues.push(passage);
      }
    }
    const numberOf = (c: RevealCluePassage) => numbering.get(c.chapterId)?.number ?? Number.MAX_SAFE_INTEGER;
    clues.sort((a, b) => numberOf(a) - numberOf(b) || a.start - b.start);
    revealRecords.push({ ...at, story, anchorId: anchor.id, changed: changed(anchor, at), clues });
  }
  clueRecords.sort((a, b) => a.start - b.start || a.end - b.end || a.anchorId - b.anchorId);
  return { clues: clueRecords, reveals: revealRecords, deleted, unlocated };
}

export type SelectionClass = { kind: "fresh" } | { kind: "existing"; record: ClueRecord } | { kind: "ambiguous"; records: ClueRecord[] };

/** A selection against the chapter's clue records: new, one clue's passage, or several clues'. */
export function classifySelection(records: readonly ClueRecord[], span: Span): SelectionClass {
  const overlapping = records.filter((r) => r.start < span.end && span.start < r.end);
  if (!overlapping.length) return { kind: "fresh" };
  const exact = overlapping.filter((r) => r.start === span.start && r.end === span.end);
  const containing = overlapping.filter((r) => r.start <= span.start && span.end <= r.end);
  const chosen = exact.length ? exact : containing.length ? containing : overlapping;
  const perClue: ClueRecord[] = [];
  for (const r of chosen) if (!perClue.some((p) => p.clueId === r.clueId)) perClue.push(r);
  return perClue.length === 1 ? { kind: "existing", record: perClue[0] } : { kind: "ambiguous", records: perClue };
}

/** A normalised offset as an offset of the raw text, where each "\r\n" counts two. */
export function rawOffset(raw: string, offset: number): number {
  let n = 0;
  let i = 0;
  while (n < offset && i < raw.length) {
    i += raw.charCodeAt(i) === 13 && raw.charCodeAt(i + 1) === 10 ? 2 : 1;
    n++;
  }
  return i;
}

/** The selection as the passage that registry commands take, on the chapter's stored content; null when it cannot be found there. */
export function selectionToSourceInput(chapterId: number, savedContent: string, selection: TextSelection): SourceInput | null {
  const { text, start, end } = selection;
  if (!Number.isInteger(start) || !Number.isInteger(end) || start < 0 || start >= end || end > text.length) return null;
  if (splitsPair(text, start) || splitsPair(text, end)) return null;
  const quote = text.slice(start, end);
  if (blank(quote)) return null;
  const old = norm(savedContent);
  let at = start;
  if (old !== text) {
    if (uniqueIndex(text, quote) !== start) return null;
    at = uniqueIndex(old, quote);
    if (at < 0) return null;
  }
  const rawStart = rawOffset(savedContent, at);
  const rawEnd = rawOffset(savedContent, at + quote.length);
  return { chapterId, start: rawStart, quote: savedContent.slice(rawStart, rawEnd) };
}

/** Whether the selection is exactly the current passage of a clue of the chapter. */
export function isRegisteredCluePassage(registry: RegistryView, chapterId: number, savedContent: string, selection: TextSelection): boolean {
  const old = norm(savedContent);
  const mapper = old === selection.text ? null : mapperFor(old, selection.text);
  return registry.anchors.some((anchor) => {
    if (!anchor.clue || anchor.chapterId !== chapterId) return false;
    const s = savedSpanOfAnchor(savedContent, anchor);
    const at = s && (mapper ? mapper(s, true) : s);
    return !!at && at.start === selection.start && at.end === selection.end;
  });
}
