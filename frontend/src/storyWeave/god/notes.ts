// Notes of missing groundwork on the route map: a short arrow from a chosen
// beat to a badge, placed once where it covers the fewest open directions the
// beat's own next group could take.
import { esc } from "../event/markup";
import { type Box, boxDist, nearWorld, openAt, type PlacedNode, type Point, segDist, segHitsBox, segSeg, type World } from "./radial";

export interface Note {
  from: Point;
  tip: Point;
  badge: Box;
}

/** Notes kept across redraws, by the key of their chosen beat. */
export type Notes = Map<string, Note>;

const REACH = [30, 42, 56, 74];
const BADGE = { w: 78, h: 26 };
const DEG = Math.PI / 180;
const angleOf = (a: Point, b: Point) => Math.atan2(b.y - a.y, b.x - a.x) / DEG;
const turn = (a: number, b: number) => Math.abs(((a - b + 540) % 360) - 180);
const overlaps = (a: Box, b: Box) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

function noteAt(node: Point, angle: number, reach: number): Note {
  const [dx, dy] = [Math.cos(angle * DEG), Math.sin(angle * DEG)];
  const tip = { x: node.x + dx * reach, y: node.y + dy * reach };
  // The badge's centre sits beyond the tip by the distance to its edge along the arrow.
  const edge = Math.min(Math.abs(dx) > 1e-9 ? BADGE.w / 2 / Math.abs(dx) : Infinity, Math.abs(dy) > 1e-9 ? BADGE.h / 2 / Math.abs(dy) : Infinity);
  const cx = tip.x + dx * edge;
  const cy = tip.y + dy * edge;
  return { from: node, tip, badge: { x: cx - BADGE.w / 2, y: cy - BADGE.h / 2, ...BADGE } };
}

function clear(note: Note, node: PlacedNode, w: World): boolean {
  const { from, tip, badge } = note;
  for (const n of w.nodes) {
    if (n.key === node.key) continue;
    if (segDist(n, from, tip) < n.r + 8 || boxDist(n, badge) < n.r + 8) return false;
  }
  if (w.boxes.some((b) => overlaps(b, badge) || segHitsBox(from, tip, b, 0))) return false;
  for (const l of w.lines) {
    const leaving = Math.hypot(l.a.x - from.x, l.a.y - from.y) < 0.5 ? l.b : Math.hypot(l.b.x - from.x, l.b.y - from.y) < 0.5 ? l.a : null;
    if (leaving) {
      if (turn(angleOf(from, leaving), angleOf(from, tip)) < 20 || segHitsBox(l.a, l.b, badge, 0)) return false;
      continue;
    }
    if (segSeg(from, tip, l.a, l.b) < 8 || segHitsBox(l.a, l.b, badge, 8)) return false;
  }
  return true;
}

/** Places the note of a chosen beat: the clear arrow and badge of lowest cost, else beside the node. */
export function placeNote(node: PlacedNode, world: World): Note {
  const local = nearWorld(world, node, 150);
  const open: Point[] = [];
  for (let a = 2; a < 360; a += 4) if (openAt(local, node, a, 150, 19)) open.push({ x: node.x + 150 * Math.cos(a * DEG), y: node.y + 150 * Math.sin(a * DEG) });
  let best: { note: Note; cost: number } | null = null;
  for (const reach of REACH)
    for (let angle = 0; angle < 360; angle += 15) {
      const note = noteAt(node, angle, reach);
      if (!clear(note, node, world)) continue;
      const cost = 2 * open.filter((end) => segHitsBox(node, end, note.badge, 0)).length + 0.1 * reach;
      if (!best || cost < best.cost) best = { note, cost };
    }
  if (best) return best.note;
  const at = { x: node.x + 64, y: node.y + 32 };
  return { from: node, tip: at, badge: { x: at.x - BADGE.w / 2, y: at.y - BADGE.h / 2, ...BADGE } };
}

/** The notes as obstacles for later placements. */
export function noteWorld(notes: Notes): Pick<World, "lines" | "boxes"> {
  const all = [...notes.values()];
  return { lines: all.map((n) => ({ a: n.from, b: n.tip })), boxes: all.map((n) => n.badge) };
}

/** Forgets the notes of every beat after `n`. */
export function forgetNotes(notes: Notes, n: number): void {
  for (const key of [...notes.keys()]) if (Number(key.split("-")[0]) > n) notes.delete(key);
}

/** The badges drawn on the map, in world coordinates. */
export function noteMarks(notes: { key: string; note: Note; kept: boolean }[]): string {
  return notes
    .map(({ key, note: { from, tip, badge }, kept }) => {
      const label = kept ? "已留待补" : "待补铺垫";
      return (
        `<g class="gm-note${kept ? " is-kept" : ""}" data-note="${esc(key)}" role="button" tabindex="0" aria-label="${label} · 第 ${key.split("-")[0]} 拍">` +
        `<line x1="${from.x}" y1="${from.y}" x2="${tip.x}" y2="${tip.y}"/>` +
        `<rect x="${badge.x}" y="${badge.y}" width="${badge.w}" height="${badge.h}" rx="6"/>` +
        `<text x="${badge.x + badge.w / 2}" y="${badge.y + 17}">${label}</text></g>`
      );
    })
    .join("");
}

/** The opened note: the missing groundwork, "收起" and, until kept, "保留为待补". */
export function notePanel(need: string, kept: boolean): string {
  return (
    `<div class="gm-note-panel" role="group" aria-label="待补铺垫"><strong>${kept ? "已留待补" : "待补铺垫"}</strong><p>${esc(need)}</p>` +
    `<button type="button" data-gm="note-close">收起</button>${kept ? "" : `<button type="button" data-gm="note-keep">保留为待补</button>`}</div>`
  );
}
