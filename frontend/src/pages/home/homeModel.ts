import { resumeOffset, type WritingPosition } from "../write/editor/writingPosition";
import type { HomeSummary, HomeView } from "../../bridge/wireHome";

export type ShownView = "blank" | "last" | "cast" | "wall";
export type Unit = "章" | "集";

export const VIEW_LABELS: Record<"last" | "cast" | "wall", string> = { last: "落笔处", cast: "人物线", wall: "线索墙" };

/** A stored setting outside the four names reads as "auto". */
export function readHomeView(value: unknown): HomeView {
  return value === "last" || value === "cast" || value === "wall" ? value : "auto";
}

/** What the page shows for a summary: the wanted view when its data carry it, else the last words. */
export function chooseView(summary: HomeSummary, setting: HomeView, appearanceOn: boolean): ShownView {
  const written = summary.written;
  if (written === 0) return "blank";
  let wanted: HomeView = setting;
  if (wanted === "auto") wanted = written >= 31 ? "wall" : written >= 16 ? "cast" : "last";
  if (wanted === "cast" && appearanceOn && summary.people.length >= 2) return "cast";
  if (wanted === "wall" && summary.clues.length >= 1) return "wall";
  return "last";
}

export interface SwitchNotice {
  from: ShownView;
  to: "cast" | "wall";
}

export const viewMemoryKey = (bookPath: string, draftId: number) => `quillstead:home-view:${bookPath}:${draftId}`;

const SHOWN_VIEWS = ["blank", "last", "cast", "wall"];

function readViewMemory(key: string): { previous: ShownView | null; shown: ShownView[] } {
  try {
    const value = JSON.parse(window.localStorage.getItem(key) ?? "null") as Record<string, unknown> | null;
    if (value && typeof value === "object") {
      const previous = SHOWN_VIEWS.includes(value.previous as string) ? (value.previous as ShownView) : null;
      const shown = Array.isArray(value.shown) ? (value.shown.filter((v) => SHOWN_VIEWS.includes(v as string)) as ShownView[]) : [];
      return { previous, shown };
    }
  } catch {
    // Unreadable memory counts as empty.
  }
  return { previous: null, shown: [] };
}

/**
 * Remembers the view shown under the automatic choice and says, once per
 * view, when the page moved on to the chart or the wall by itself.
 */
export function switchNotice(bookPath: string, draftId: number, setting: HomeView, view: ShownView): SwitchNotice | null {
  if (setting !== "auto") return null;
  const key = viewMemoryKey(bookPath, draftId);
  const { previous, shown } = readViewMemory(key);
  const announce = previous !== null && previous !== "blank" && previous !== view && (view === "cast" || view === "wall") && !shown.includes(view);
  try {
    window.localStorage.setItem(key, JSON.stringify({ previous: view, shown: announce ? [...shown, view] : shown }));
  } catch {
    return null;
  }
  return announce ? { from: previous, to: view as "cast" | "wall" } : null;
}

const NUMERALS = "0-9０-９零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟";
const leadingNumber = (unit: Unit) => new RegExp(`^\\s*第\\s*[${NUMERALS}]+\\s*${unit}[\\s·．.、:：\\-—–]*`, "u");

/** "第 3 章 · 名字": the title loses a leading chapter number of the same unit. */
export function chapterLabel(ordinal: number, title: string, unit: Unit): string {
  const name = title.trim().replace(leadingNumber(unit), "").trim();
  return `第 ${ordinal} ${unit}` + (name ? ` · ${name}` : "");
}

export const normalizeBreaks = (text: string) => text.replace(/\r\n?/g, "\n");

/**
 * The remembered position the page goes by. A caret at a chapter's very start
 * is where the editor opens a chapter (after a restart, say), not where anyone
 * stopped writing, so it names neither the chapter nor the place.
 */
export function writtenPosition(position: WritingPosition | null): WritingPosition | null {
  return position?.offset === 0 ? null : position;
}

/** Where the caret goes in the chapter: the remembered place while it fits this very text, else the end. */
export function caretPlace(position: WritingPosition | null, chapterId: number, content: string): number {
  return resumeOffset(position, chapterId, normalizeBreaks(content));
}

/**
 * The line the page quotes: the caret's line up to the caret, or the chapter's
 * last line. A caret at the start of a line quotes the last written line above it.
 */
export function lineShown(content: string, caret: number, lastLine: string): string {
  const text = normalizeBreaks(content);
  if (caret >= text.length) return lastLine;
  let end = caret;
  while (end > 0) {
    const lineStart = text.lastIndexOf("\n", end - 1) + 1;
    const line = text.slice(lineStart, end).trim();
    if (line) return line;
    end = lineStart - 1;
  }
  return lastLine;
}

export interface LastWords {
  start: string;
  middle: string;
  ending: string;
  mark: string;
}

const chars = (text: string) => Array.from(text);
const PAUSES = "，、；：,;:";

/** Splits the last sentence into parts drawn in growing size; null when nothing is left to draw. */
export function splitLastWords(line: string): LastWords | null {
  const whole = line.trim();
  const sentence = /[^。！？!?]*[。！？!?]*[”’」』）》】]*$/u.exec(whole)?.[0] || whole;
  let taken = chars(sentence);
  if (taken.length > 30) taken = taken.slice(-30);
  const shortened = taken.length < chars(whole).length;
  const text = taken.join("");
  const mark = /[。！？!?；;，、：:]*[”’」』）》】]*$/u.exec(text)?.[0] ?? "";
  const rest = chars(text.slice(0, text.length - mark.length));
  const ending = rest.slice(-2);
  if (ending.length === 0) return null;
  const remaining = rest.slice(0, rest.length - ending.length);
  let pause = -1;
  for (let i = remaining.length - 2; i >= 0; i--) {
    if (PAUSES.includes(remaining[i])) {
      pause = i;
      break;
    }
  }
  const middle = pause >= 0 ? remaining.slice(pause + 1).slice(-12) : remaining.slice(-8);
  const before = remaining.slice(0, remaining.length - middle.length).join("");
  return { start: before ? (shortened ? "…" : "") + before : "", middle: middle.join(""), ending: ending.join(""), mark };
}

/** How many characters wide the ending is drawn: its characters and a share of the mark's. */
export function lastChars(words: LastWords | null): number {
  if (!words) return 4;
  return Math.max(1, chars(words.ending).length + Math.min(1.5, 0.42 * chars(words.mark).length));
}

export const formatNumber = (n: number) => n.toLocaleString("zh-CN");
