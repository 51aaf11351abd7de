import type { HomePerson } from "../../bridge/wireHome";
import { formatNumber, type Unit } from "./homeModel";

const N = "一二三四五六七八九十百零〇两0-9０-９";
const SEPARATOR = new RegExp(`(?:\\s*·\\s*(?:卷[${N}]+|[上中下]卷|第[${N}]+卷)\\s*[：:]|——|[：:])\\s*`, "u");

/** A book title as a name and, after the first separator, a subtitle. */
export function splitTitle(title: string): { name: string; subtitle: string } {
  const whole = title.trim();
  const found = SEPARATOR.exec(whole);
  if (found && found.index >= 1) {
    const name = whole.slice(0, found.index).trimEnd();
    const after = whole.slice(found.index + found[0].length);
    if (name && after) return { name, subtitle: whole.slice(found.index).trimStart() };
  }
  return { name: whole, subtitle: "" };
}

export interface HeaderFacts {
  view: "last" | "cast" | "wall";
  unit: Unit;
  written: number;
  words?: number;
  pins: number;
}

export function metaLine({ view, unit, written, words, pins }: HeaderFacts): string {
  const parts = [unit === "集" ? "剧本稿" : "小说"];
  let counts = `${view === "last" ? "已写 " : ""}${formatNumber(written)} ${unit}`;
  if (view === "wall") counts += ` · ${formatNumber(pins)} 条线索`;
  parts.push(counts);
  if (words !== undefined) parts.push(`${formatNumber(words)} 字`);
  return parts.join(" · ");
}

export const CHART_WIDTH = 664;
export const CHART_HEIGHT = 536;
export const AXIS_Y = 497;
const PERSON_COLOURS = ["--arc-1", "--arc-3", "--arc-5", "--arc-2", "--arc-8"];

export interface ChartRow {
  person: HomePerson;
  y: number;
  colour: string;
  points: { x: number; y: number }[];
  path: string | null;
  /** The right-hand "第 n 章提及", absent when the last mention is the current chapter. */
  lastLabel: string | null;
}

export interface ChartGeometry {
  columns: { ordinal: number; x: number; current: boolean }[];
  guideX: number | null;
  rows: ChartRow[];
}

/** One cubic curve per step, its control points halfway across at each end's height. */
export function smoothPath(points: { x: number; y: number }[]): string | null {
  if (points.length < 2) return null;
  let d = `M ${points[0].x} ${points[0].y}`;
  for (let i = 1; i < points.length; i++) {
    const a = points[i - 1];
    const b = points[i];
    const mx = (a.x + b.x) / 2;
    d += ` C ${mx} ${a.y}, ${mx} ${b.y}, ${b.x} ${b.y}`;
  }
  return d;
}

export function chartGeometry(columns: number[], people: HomePerson[], currentOrdinal: number | null, unit: Unit): ChartGeometry {
  const c = columns.length;
  const xOf = new Map(columns.map((o, i) => [o, 16 + (i / Math.max(1, c - 1)) * 624]));
  const n = people.length;
  const rows = people.map((person, k) => {
    const y = 54 + (441 / n) * k;
    const points = person.mentioned.filter((m) => xOf.has(m)).map((m, j) => ({ x: xOf.get(m)!, y: j % 2 === 0 ? y + 10 : y - 12 }));
    return {
      person,
      y,
      colour: `var(${PERSON_COLOURS[k % PERSON_COLOURS.length]})`,
      points,
      path: smoothPath(points),
      lastLabel: person.lastMention === currentOrdinal ? null : `第${person.lastMention}${unit}提及`,
    };
  });
  return {
    columns: columns.map((ordinal) => ({ ordinal, x: xOf.get(ordinal)!, current: ordinal === currentOrdinal })),
    guideX: currentOrdinal !== null && xOf.has(currentOrdinal) ? xOf.get(currentOrdinal)! : null,
    rows,
  };
}

/** What a screen reader hears of one person's row. */
export function personSummary(person: HomePerson, columnCount: number, unit: Unit): string {
  let text = `${person.name}，最近在第 ${person.lastMention} ${unit}被提及。`;
  if (person.mentioned.length > 0) text += `近 ${columnCount} ${unit}提及位置：${person.mentioned.join("、")}`;
  return text;
}

/** Pin places on the wall: left %, top %, rotation in degrees. */
export const PIN_PLACES: [number, number, number][] = [
  [13, 24, -4],
  [77, 24, 3],
  [15, 71, 3],
  [82, 67, -3],
  [43, 76, -2],
];

export const threadPath = (x: number, y: number) => `M 45 43 Q ${x} 48 ${x} ${y}`;

const KIND_LABELS: Record<string, string> = {
  clue: "还没揭示",
  person: "人物",
  place: "地点",
  item: "物品",
  faction: "势力",
  ability: "能力",
  rule: "规则",
};

export const pinKindLabel = (kind: string) => KIND_LABELS[kind] ?? "设定";

/** The icon a pin kind draws, or null for a kind outside the list. */
export function pinIcon(kind: string): string | null {
  if (kind.startsWith("custom:")) return "tag";
  return ["clue", "person", "place", "item", "ability", "faction", "rule", "other"].includes(kind) ? kind : null;
}
