// Old roads: when a choice changes, the continuation it had stays on the map,
// faded, hanging from the node it grew from. A crowded map gives them up
// oldest first (first shortened to two nodes, then removed) before a new group
// is pushed out to far rings.
import type { Placement, Point, World } from "./radial";
import { bypassed, fixedBeats, routeNode, type Route } from "./route";

/** Where placed nodes sit, by key. */
type Placed = ReadonlyMap<string, Point>;

export interface GhostNode extends Point {
  key: string;
  n: number;
  title: string;
  summary: string;
}

export interface Ghost {
  /** The beat where the road forked. */
  fork: number;
  /** The node it hangs from. */
  from: string;
  /** The index of the archive taken just before the change. */
  archive: number;
  nodes: GhostNode[];
  /** Cut to its first two nodes once already. */
  short?: boolean;
}

export const GHOST_RADIUS = 8;

/** The route's continuation after beat n as an old road, or null when nothing after it was placed. */
export function makeGhost(route: Route, placed: Placed, n: number, archive: number): Ghost | null {
  const from = routeNode(route, n);
  if (!from || !placed.has(from)) return null;
  const skip = bypassed(route.config);
  const fixed = fixedBeats(route.config);
  const nodes: GhostNode[] = [];
  for (let k = n + 1; k <= route.config.total; k++) {
    if (skip.has(k)) continue;
    const key = routeNode(route, k);
    const at = key ? placed.get(key) : undefined;
    if (!key || !at) break;
    const choice = route.chosen[k];
    const title = fixed.get(k) ?? choice?.title ?? "";
    nodes.push({ key: `old-${archive}-${k}`, n: k, x: at.x, y: at.y, title, summary: choice?.summary ?? route.config.summaries?.[k] ?? "" });
  }
  return nodes.length ? { fork: n, from, archive, nodes } : null;
}

/**
 * Keeps the old roads in step with a choice changed at beat n to node `to`: roads that forked later go,
 * a road hanging from the newly chosen node goes (it is the road again), and the new one is added.
 */
export function changeChoice(ghosts: Ghost[], n: number, to: string, made: Ghost | null): Ghost[] {
  const kept = ghosts.filter((g) => g.fork <= n && g.from !== to);
  return made ? [...kept, made] : kept;
}

/** The road made for an archive goes when that archive is restored: its route is current again. */
export const restored = (ghosts: Ghost[], archive: number) => ghosts.filter((g) => g.archive !== archive);

/** The segments of an old road, from the node it hangs from through its nodes. */
export function ghostLines(g: Ghost, placed: Placed): { a: Point; b: Point }[] {
  const start = placed.get(g.from);
  const points: Point[] = start ? [start, ...g.nodes] : g.nodes;
  return points.slice(1).map((b, i) => ({ a: points[i], b }));
}

/** The world for placement with the old roads added as obstacles. */
export function withGhosts(world: World, ghosts: readonly Ghost[], placed: Placed): World {
  return {
    nodes: [...world.nodes, ...ghosts.flatMap((g) => g.nodes.map((n) => ({ key: n.key, x: n.x, y: n.y, r: GHOST_RADIUS })))],
    lines: [...world.lines, ...ghosts.flatMap((g) => ghostLines(g, placed))],
    boxes: world.boxes,
  };
}

/** Gives up room from the oldest old road: cut it to two nodes once, else drop it. */
export function shortenOldest(ghosts: Ghost[]): void {
  const oldest = ghosts[0];
  if (!oldest) return;
  if (!oldest.short && oldest.nodes.length > 2) {
    oldest.nodes = oldest.nodes.slice(0, 2);
    oldest.short = true;
  } else ghosts.shift();
}

/**
 * Places a group while old roads exist without far rings; whenever that leaves too little view (or
 * nothing fits), the oldest road gives room and the placement is tried again. With no old road left,
 * far rings may be used. `attempt` reads the world afresh each time.
 */
export function settle(ghosts: Ghost[], attempt: (far: boolean) => Placement | null): Placement | null {
  for (;;) {
    if (ghosts.length === 0) return attempt(true);
    const found = attempt(false);
    if (found && found.view >= 48) return found;
    shortenOldest(ghosts);
  }
}

const esc = (s: string) => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

/** The old roads drawn faded, under everything else. */
export function ghostMarkup(ghosts: readonly Ghost[], placed: Placed): string {
  return ghosts
    .map((g) => {
      const lines = ghostLines(g, placed)
        .map((l) => `<line class="gm-line is-ghost" x1="${l.a.x}" y1="${l.a.y}" x2="${l.b.x}" y2="${l.b.y}"/>`)
        .join("");
      const nodes = g.nodes
        .map(
          (n) =>
            `<g class="gm-ghost" data-ghost="${esc(n.key)}" aria-label="旧路 · 第 ${n.n} 拍 · ${esc(n.title)}"><circle cx="${n.x}" cy="${n.y}" r="${GHOST_RADIUS}"/></g>`,
        )
        .join("");
      return `<g class="gm-old-road" data-fork="${g.fork}">${lines}${nodes}</g>`;
    })
    .join("");
}
