// What the route map remembers beyond the positions of its nodes: the old
// roads, and per beat and the titles of the route before it, the group
// placement it used, so that returning to a route puts its groups back.
import type { Ghost } from "./ghosts";
import { type Box, type Placement, type Point, stillClear, type World } from "./radial";

export interface Remembered {
  points: Point[];
  labels: Box[];
  radius: number;
}

export interface MapMemory {
  ghosts: Ghost[];
  groups: Map<string, Remembered>;
}

export const mapMemory = (): MapMemory => ({ ghosts: [], groups: new Map() });

/** The memory key of the group at beat n after a route with these titles. */
export const groupMemo = (n: number, titles: readonly string[]) => [n, ...titles].join("\u0000");

/** A remembered placement of `count` nodes, when it is still clear of the current world. */
export function recall(memory: MapMemory, memo: string, count: number, world: World, nodeRadius: number): Placement | null {
  const r = memory.groups.get(memo);
  if (!r || r.points.length !== count || !stillClear(world, r.points, r.labels, nodeRadius)) return null;
  return { points: r.points, labels: r.labels, radius: r.radius, spacing: 0, view: 160, score: 0 };
}

export function remember(memory: MapMemory, memo: string, p: Placement): void {
  memory.groups.set(memo, { points: p.points, labels: p.labels, radius: p.radius });
}
