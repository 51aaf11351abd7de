// Which relation lines the time axis draws: links between two events grouped
// by direction, which are shown or dimmed, their badges, and the panel texts.
import type { BeatLink, WorkingFact } from "../model/types";
import type { Point } from "./geometry";

export interface Group {
  key: string;
  from: string;
  to: string;
  links: BeatLink[];
  pending: boolean;
}

/** Links between two different events, grouped by the directed pair, in first-seen order. */
export function groupLinks(links: readonly BeatLink[]): Group[] {
  const groups = new Map<string, Group>();
  for (const link of links) {
    if (link.from.event === link.to.event) continue;
    const key = `${link.from.event}\u0000${link.to.event}`;
    let group = groups.get(key);
    if (!group) {
      group = { key, from: link.from.event, to: link.to.event, links: [], pending: false };
      groups.set(key, group);
    }
    group.links.push(link);
    if (link.to.scene === null) group.pending = true;
  }
  return [...groups.values()];
}

export interface Focus {
  all: boolean;
  hovered: string | null;
  selected: ReadonlySet<string>;
}

const touches = (g: Group, id: string) => g.from === id || g.to === id;

/** Whether a group's line is shown, and its strength (1, or a quarter when dimmed). */
export function visibility(groups: readonly Group[], focus: Focus): Map<string, number> {
  const out = new Map<string, number>();
  const selectedWithLines = [...focus.selected].find((id) => groups.some((g) => touches(g, id))) ?? null;
  const centre = focus.hovered ?? selectedWithLines;
  for (const g of groups) {
    const shown = focus.all || (focus.hovered !== null && touches(g, focus.hovered)) || focus.selected.has(g.from) || focus.selected.has(g.to);
    if (!shown) continue;
    out.set(g.key, centre !== null && !touches(g, centre) ? 0.25 : 1);
  }
  return out;
}

export interface Badge {
  text: string;
  hint: string;
  at: Point;
}

const segmentLength = (a: Point, b: Point) => Math.abs(a.x - b.x) + Math.abs(a.y - b.y);
const middle = (a: Point, b: Point): Point => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });

function longest(points: readonly Point[]): Point {
  let best = 0;
  for (let i = 1; i < points.length - 1; i += 1) if (segmentLength(points[i], points[i + 1]) > segmentLength(points[best], points[best + 1])) best = i;
  return middle(points[best], points[best + 1]);
}

/** The badge of a drawn line: the number of links, a backwards mark, or the pending mark. */
export function badgeOf(group: Group, points: readonly Point[], events: ReadonlyMap<string, WorkingFact>): Badge | null {
  if (points.length < 2) return null;
  if (group.links.length > 1) return { text: String(group.links.length), hint: `${group.links.length} 条关系`, at: longest(points) };
  const from = events.get(group.from);
  const to = events.get(group.to);
  const backwards = !!from && !!to && to.start < from.start;
  if (group.pending) return { text: "待", hint: "未分配", at: backwards ? middle(points[0], points[1]) : longest(points) };
  if (backwards) return { text: "↶", hint: "目标在故事里更早", at: longest(points) };
  return null;
}

/** The text of one end of a link in the panel: event, scene and beat, or pending. */
export function endText(prefix: "从 " | "至 ", end: BeatLink["from"], events: ReadonlyMap<string, WorkingFact>): { label: string; beat: string } {
  const event = events.get(end.event);
  const eventName = event?.title.trim() || "未命名事件";
  const scene = end.scene === null ? undefined : events.get(end.scene);
  if (!scene) return { label: `${prefix}${eventName} › 待分配`, beat: "" };
  const index = scene.beats.findIndex((b) => b.id === end.beat);
  const sceneName = scene.title.trim() || "未命名子事件";
  const beat = scene.beats[index];
  return { label: `${prefix}${eventName} › ${sceneName} · 第 ${index + 1} 拍`, beat: beat && beat.text.trim() ? beat.text : "空节拍" };
}
