// Story lines and events as the world zone names, colours and counts them.
import type { Part, WorkingFact } from "../model/types";

export const PRESETS = [
  ["青绿", "#397D65"],
  ["蓝色", "#4275A4"],
  ["棕色", "#9B6434"],
  ["紫色", "#815B9B"],
  ["玫红", "#A35265"],
  ["青蓝", "#477F86"],
  ["草绿", "#607846"],
  ["灰紫", "#74649C"],
] as const;

export const INVALID_COLOR = "请输入六位颜色值，例如 #397D65。";
export const UNNAMED_TRACK = "未命名故事线";
export const UNNAMED_EVENT = "未命名事件";

export const validColor = (text: string | null | undefined): text is string => typeof text === "string" && /^#[0-9a-fA-F]{6}$/.test(text);

export function fnv1a(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

export type Events = ReadonlyMap<string, WorkingFact>;

export const topOf = (events: Events, id: string): string => events.get(id)?.parentId ?? id;

/** The colour an event or scene is drawn in: its top event's. */
export function eventColor(events: Events, id: string): string {
  const top = topOf(events, id);
  const color = events.get(top)?.color;
  return validColor(color) ? color.toUpperCase() : PRESETS[fnv1a(top) % 8][1];
}

export function factName(fact: WorkingFact | undefined): string {
  const title = fact?.title.trim() ?? "";
  return title === "" ? UNNAMED_EVENT : title;
}

/** A scene reads as its event's name, "：" and its own. */
export function readingName(events: Events, id: string): string {
  const fact = events.get(id);
  if (fact?.parentId) return `${factName(events.get(fact.parentId))}：${factName(fact)}`;
  return factName(fact);
}

export const trackName = (title: string): string => (title.trim() === "" ? UNNAMED_TRACK : title.trim());

/** A colour for a new event: one no top event uses, else none on its line, else any but `avoid`. */
export function newEventColor(events: Events, track: string, avoid?: string, random: () => number = Math.random): string {
  const presets = PRESETS.map(([, value]) => value);
  const pick = (list: string[]) => list[Math.floor(random() * list.length) % list.length];
  const used = new Set<string>();
  const usedOnLine = new Set<string>();
  let lastOnLine: string | undefined;
  let last: string | undefined;
  for (const [id, fact] of events) {
    if (fact.parentId) continue;
    const color = eventColor(events, id);
    used.add(color);
    last = color;
    if (fact.track === track) {
      usedOnLine.add(color);
      lastOnLine = color;
    }
  }
  const free = presets.filter((c) => !used.has(c));
  if (free.length > 0) return pick(free);
  const freeOnLine = presets.filter((c) => !usedOnLine.has(c));
  if (freeOnLine.length > 0) return pick(freeOnLine);
  const skip = avoid ?? lastOnLine ?? last;
  return pick(presets.filter((c) => c !== skip));
}

export type CoverageType = "repeated" | "local-repeat" | "used" | "partial" | "unused";
export interface Coverage {
  type: CoverageType;
  uses: number;
  covered: number;
  total: number;
  extra: number;
}

/** How often each fact id is told directly. */
export function tellingCounts(parts: readonly Part[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const part of parts) for (const o of part.occurrences) counts.set(o.factId, (counts.get(o.factId) ?? 0) + 1);
  return counts;
}

function kind(smallest: number, largest: number, counted: boolean): CoverageType {
  if (largest >= 2 && largest !== smallest) return "local-repeat";
  if (smallest >= 2) return "repeated";
  if (smallest === 1) return "used";
  return counted ? "partial" : "unused";
}

export function coverage(events: Events, scenes: readonly string[], counts: ReadonlyMap<string, number>, id: string): Coverage {
  const direct = (x: string) => counts.get(x) ?? 0;
  const fact = events.get(id);
  if (fact?.parentId) {
    const uses = direct(id) + direct(fact.parentId);
    return { type: uses > 1 ? "repeated" : uses === 1 ? "used" : "unused", uses, covered: 0, total: 0, extra: Math.max(0, uses - 1) };
  }
  if (scenes.length === 0) {
    const uses = direct(id);
    return { type: kind(uses, uses, uses > 0), uses, covered: 0, total: 0, extra: Math.max(0, uses - 1) };
  }
  const own = direct(id);
  const each = scenes.map((s) => direct(s) + own);
  const smallest = Math.min(...each);
  const largest = Math.max(...each);
  const covered = each.filter((c) => c > 0).length;
  const extra = Math.max(0, smallest - 1) + each.reduce((sum, c) => sum + Math.max(0, c - Math.max(1, smallest)), 0);
  return { type: kind(smallest, largest, covered > 0), uses: smallest, covered, total: scenes.length, extra };
}

export function coverageText(c: Coverage): string {
  switch (c.type) {
    case "repeated":
      return `已呈现${c.uses}次`;
    case "local-repeat":
      return c.covered < c.total ? `${c.covered}/${c.total} · 局部重复` : "局部重复";
    case "partial":
      return `已呈现${c.covered}/${c.total}个子事件`;
    case "used":
      return "已呈现1次";
    default:
      return "未呈现";
  }
}
