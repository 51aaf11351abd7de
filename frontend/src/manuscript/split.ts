/**
 * Chapter detection and the edits of the import review. Every function takes
 * a state and answers a new one, so the page can undo by keeping old states.
 */
import { nextTask } from "../bridge/jsonBlob";
import { countNonWhite, trimWhite } from "./read";

export type BoundKind = "volume" | "chapter" | "break";

export interface Bound {
  kind: BoundKind;
  title?: string;
}

export interface SplitState {
  lines: string[];
  bounds: Map<number, Bound>;
  skipped: Set<number>;
}

export interface Piece {
  start: number;
  kind: BoundKind;
  title: string;
  bodyStart: number;
  end: number;
  words: number;
  skipped: boolean;
  issues: string[];
}

export interface Volume {
  start: number | null;
  title: string;
  chapters: Piece[];
}

export const HEADING_MAX = 40;
const HINT_MAX = 60;

const length = (text: string) => [...text].length;

function sentenceLike(line: string): boolean {
  return line.includes("。") || /[，、；,;]$/.test(line);
}

const OPENERS = "【[〖「『（(";
const CLOSERS = "】]〗」』）)";

/** Drops a leading "正文" and turns 【第一章】初见 into 第一章 初见. */
export function normalizeHeading(line: string): string {
  let text = line.replace(/^正文[\s\u3000]*/, "");
  const chars = [...text];
  const at = OPENERS.indexOf(chars[0] ?? "");
  if (chars.length >= 2 && at >= 0) {
    const close = chars.indexOf(CLOSERS[at], 1);
    if (close > 0) {
      text = (chars.slice(1, close).join("") + " " + chars.slice(close + 1).join("")).trim();
    }
  }
  return text;
}

const N = "[0-9０-９零〇一二两三四五六七八九十百千万壹贰叁肆伍陆柒捌玖拾佰仟]+";
const S = "(?=$|[\\s:：、.．·\\-—_|｜])";
const VOLUME = [new RegExp(`^第${N}[卷部]`), new RegExp(`^卷[0-9０-９零〇一二两三四五六七八九十百千]+${S}`), new RegExp(`^[上中下]卷${S}`)];
const CHAPTER = [
  new RegExp(`^第${N}[章回]`),
  new RegExp(`^第${N}[节幕]${S}`),
  /^(?:序章|序幕|序言|楔子|引子|引言|前言|尾声|后记|终章|大结局|番外|完本感言|上架感言)/,
  new RegExp(`^序${S}`),
  /^chapter\s*\d+/i,
];

export function classifyHeading(line: string): "volume" | "chapter" | null {
  if (length(line) > HEADING_MAX || sentenceLike(line)) return null;
  const text = normalizeHeading(line);
  if (VOLUME.some((re) => re.test(text))) return "volume";
  if (CHAPTER.some((re) => re.test(text))) return "chapter";
  return null;
}

const BARE_NUMBER = /^(?:[0-9]{1,4}|[０-９]{1,4})(?:$|[\s、.．:：])/;

export function proposeSplit(lines: string[], headingHints: number[] = []): SplitState {
  const bounds = new Map<number, Bound>();
  lines.forEach((line, i) => {
    const kind = classifyHeading(line);
    if (kind) bounds.set(i, { kind });
  });
  for (const i of headingHints) {
    if (i >= 0 && i < lines.length && !bounds.has(i) && length(lines[i]) <= HINT_MAX) bounds.set(i, { kind: "chapter" });
  }
  if (![...bounds.values()].some((b) => b.kind === "chapter")) {
    const numbered = lines
      .map((line, i) => [line, i] as const)
      .filter(([line]) => BARE_NUMBER.test(line) && length(line) <= HEADING_MAX && !sentenceLike(line));
    if (numbered.length >= 3) for (const [, i] of numbered) bounds.set(i, { kind: "chapter" });
  }
  // A run of heading lines is a table of contents; only its last line may stay.
  const starts = [...bounds.keys()].sort((a, b) => a - b);
  let runStart = 0;
  for (let k = 1; k <= starts.length; k++) {
    if (k < starts.length && starts[k] === starts[k - 1] + 1) continue;
    const run = starts.slice(runStart, k);
    runStart = k;
    if (run.length >= 3) {
      const last = run[run.length - 1];
      const keepVolume = bounds.get(last)?.kind === "chapter" && bounds.get(last - 1)?.kind === "volume";
      for (const i of run.slice(0, -1)) if (!(keepVolume && i === last - 1)) bounds.delete(i);
      if (last === lines.length - 1) {
        bounds.delete(last);
        if (keepVolume) bounds.delete(last - 1);
      }
    } else if (run.length === 2 && normalizeHeading(lines[run[0]]) === normalizeHeading(lines[run[1]])) {
      bounds.delete(run[1]);
    }
  }
  return { lines, bounds, skipped: new Set() };
}

const DIGITS: Record<string, number> = {
  零: 0,
  〇: 0,
  一: 1,
  二: 2,
  两: 2,
  三: 3,
  四: 4,
  五: 5,
  六: 6,
  七: 7,
  八: 8,
  九: 9,
  壹: 1,
  贰: 2,
  叁: 3,
  肆: 4,
  伍: 5,
  陆: 6,
  柒: 7,
  捌: 8,
  玖: 9,
};
const UNITS: Record<string, number> = { 十: 10, 拾: 10, 百: 100, 佰: 100, 千: 1000, 仟: 1000 };

export function parseChapterNumber(numeral: string): number | null {
  if (!numeral) return null;
  if (/^[0-9０-９]+$/.test(numeral)) {
    return Number([...numeral].map((c) => (c >= "０" && c <= "９" ? String(c.charCodeAt(0) - 0xff10) : c)).join(""));
  }
  const chars = [...numeral];
  if (chars.every((c) => c in DIGITS)) return Number(chars.map((c) => DIGITS[c]).join(""));
  let total = 0;
  let section = 0;
  let digit = 0;
  for (const c of chars) {
    if (c in DIGITS) digit = DIGITS[c];
    else if (c in UNITS) {
      section += (digit || 1) * UNITS[c];
      digit = 0;
    } else if (c === "万") {
      total += (section + digit) * 10000;
      section = 0;
      digit = 0;
    } else return null;
  }
  return total + section + digit;
}

/** Words are characters that are not white space, as the back end counts them. */
export function countWords(text: string): number {
  return countNonWhite(text);
}

/** The words of lines[0..i) at i, for i from 0 to lines.length. */
export function wordSums(lines: string[]): Float64Array {
  const sums = new Float64Array(lines.length + 1);
  for (let i = 0; i < lines.length; i++) sums[i + 1] = sums[i] + countWords(lines[i]);
  return sums;
}

// Running sums are kept per lines array, so edits that keep the lines do not recount.
const sumsCache = new WeakMap<string[], Float64Array>();
function runningSums(lines: string[]): Float64Array {
  let sums = sumsCache.get(lines);
  if (!sums) {
    sums = wordSums(lines);
    sumsCache.set(lines, sums);
  }
  return sums;
}

/**
 * Takes the sums the manuscript worker counted for `lines`, so the page does
 * not count millions of characters again; sums of another length are ignored.
 */
export function adoptWordSums(lines: string[], sums: Float64Array): void {
  if (sums.length === lines.length + 1) sumsCache.set(lines, sums);
}

function stripBodyPrefix(title: string): string {
  const m = /^正文[\s\u3000]*(.+)$/su.exec(title);
  return m ? m[1] : title;
}

const CHAPTER_NUMBER = new RegExp(`^第(${N})[章回节]`);

export function buildVolumes(state: SplitState): Volume[] {
  const { lines, bounds, skipped } = state;
  const sums = runningSums(lines);
  const words = (from: number, to: number) => sums[Math.max(from, to)] - sums[from];
  const starts = [...bounds.keys()].filter((i) => i >= 0 && i < lines.length).sort((a, b) => a - b);
  const addedFirst = lines.length > 0 && !bounds.has(0);
  if (addedFirst) starts.unshift(0);
  const volumes: Volume[] = [{ start: null, title: "正文", chapters: [] }];
  const piece = (start: number, kind: BoundKind, title: string, bodyStart: number, end: number): Piece => ({
    start,
    kind,
    title: stripBodyPrefix(title),
    bodyStart,
    end,
    words: words(bodyStart, end),
    skipped: skipped.has(start),
    issues: [],
  });
  starts.forEach((s, k) => {
    const e = k + 1 < starts.length ? starts[k + 1] : lines.length;
    const bound = bounds.get(s) ?? { kind: "break" as const };
    const own = bound.title !== undefined ? trimWhite(bound.title) : "";
    if (bound.kind === "volume") {
      const title = own || lines[s];
      const volume: Volume = { start: s, title, chapters: [] };
      volumes.push(volume);
      if (s + 1 < e) volume.chapters.push(piece(s, "volume", title, s + 1, e));
    } else if (bound.kind === "chapter") {
      volumes[volumes.length - 1].chapters.push(piece(s, "chapter", own || lines[s], s + 1, e));
    } else {
      const title = own || (s === 0 && addedFirst ? "开头" : "无题");
      volumes[volumes.length - 1].chapters.push(piece(s, "break", title, s, e));
    }
  });
  if (volumes[0].chapters.length === 0) volumes.shift();
  attachIssues(volumes, addedFirst);
  return volumes;
}

function attachIssues(volumes: Volume[], addedFirst: boolean): void {
  const pieces = volumes.flatMap((v) => v.chapters);
  const counted = pieces
    .map((p) => p.words)
    .filter((w) => w > 0)
    .sort((a, b) => a - b);
  const median = counted.length === 0 ? 0 : counted[Math.floor(counted.length / 2)];
  const limit = Math.max(3 * median, 15000);
  let previous: number | null = null;
  for (const volume of volumes) {
    volume.chapters.forEach((p, at) => {
      if (addedFirst && p.start === 0 && pieces.length > 1) p.issues.push("这是第一个章节名之前的内容，常见的是书名、简介或目录");
      if (p.words === 0) p.issues.push("这一章没有正文");
      else if (pieces.length > 1 && p.words > limit) p.issues.push("这一章特别长，可能有章节没分出来");
      if (p.kind !== "chapter") return;
      const m = CHAPTER_NUMBER.exec(normalizeHeading(p.title));
      const n = m ? parseChapterNumber(m[1]) : null;
      if (n === null) return;
      if (previous !== null && n !== previous + 1 && !(at === 0 && n === 1)) p.issues.push(`章号接不上：上一章是第 ${previous} 章`);
      previous = n;
    });
  }
}

function withBounds(state: SplitState, bounds: Map<number, Bound>, skipped = state.skipped): SplitState {
  return { lines: state.lines, bounds, skipped };
}

export function renamePiece(state: SplitState, line: number, title: string): SplitState {
  const bound = state.bounds.get(line);
  const bounds = new Map(state.bounds);
  bounds.set(line, { kind: bound?.kind ?? "break", title });
  return withBounds(state, bounds);
}

export function mergeTarget(state: SplitState, line: number): number | null {
  const bound = state.bounds.get(line);
  if (line === 0 || !bound) return null;
  const earlier = [...state.bounds.keys()].filter((i) => i < line).sort((a, b) => b - a)[0];
  if (bound.kind === "volume") return earlier ?? 0;
  if (earlier === undefined || state.bounds.get(earlier)?.kind === "volume") return null;
  return earlier;
}

export function mergeUp(state: SplitState, line: number): SplitState {
  const target = mergeTarget(state, line);
  if (target === null) return state;
  const bounds = new Map(state.bounds);
  bounds.delete(line);
  const skipped = new Set(state.skipped);
  if (!skipped.has(line)) skipped.delete(target);
  skipped.delete(line);
  return withBounds(state, bounds, skipped);
}

/** Removes a volume heading: its line joins the piece before it. */
export function removeVolume(state: SplitState, line: number): SplitState {
  return state.bounds.get(line)?.kind === "volume" ? mergeUp(state, line) : state;
}

export function splitAt(state: SplitState, line: number, kind: BoundKind): SplitState {
  if (line <= 0 || line >= state.lines.length || state.bounds.has(line)) return state;
  const bounds = new Map(state.bounds);
  bounds.set(line, { kind });
  return withBounds(state, bounds);
}

export function toggleSkip(state: SplitState, line: number): SplitState {
  const skipped = new Set(state.skipped);
  if (skipped.has(line)) skipped.delete(line);
  else skipped.add(line);
  return withBounds(state, state.bounds, skipped);
}

export interface PayloadVolume {
  title: string;
  chapters: { title: string; content: string }[];
}

/** Units of chapter text joined between two pauses of the sliced payload. */
const PAYLOAD_SLICE_UNITS = 1 << 20;

/** Builds what `buildImportPayload` answers into `out`, pausing after each slice of text. */
function* payloadSteps(state: SplitState, volumes: Volume[], out: PayloadVolume[]): Generator<void, void> {
  let units = 0;
  for (const volume of volumes) {
    const chapters: PayloadVolume["chapters"] = [];
    for (const p of volume.chapters) {
      if (p.skipped) continue;
      const content = state.lines.slice(p.bodyStart, p.end).join("\n");
      chapters.push({ title: trimWhite(p.title) || "无题", content });
      units += content.length;
      if (units >= PAYLOAD_SLICE_UNITS) {
        units = 0;
        yield;
      }
    }
    if (chapters.length > 0) out.push({ title: volume.title, chapters });
  }
}

export function buildImportPayload(state: SplitState, volumes: Volume[]): PayloadVolume[] {
  const out: PayloadVolume[] = [];
  // Runs every step at once; the pauses only matter to the sliced build.
  Array.from(payloadSteps(state, volumes, out));
  return out;
}

/** The same payload, its texts joined a slice per task so that a long manuscript holds the page in no one task. */
export async function buildImportPayloadInSlices(state: SplitState, volumes: Volume[]): Promise<PayloadVolume[]> {
  const out: PayloadVolume[] = [];
  const steps = payloadSteps(state, volumes, out);
  while (!steps.next().done) await nextTask();
  return out;
}

/** Whether anything would be imported: some piece is not skipped. */
export const importsAnything = (volumes: Volume[]) => volumes.some((v) => v.chapters.some((p) => !p.skipped));
