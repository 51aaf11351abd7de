// Wires of the relations inside an event that touch a closed scene: between
// two closed scenes they are gathered per scene pair into one summary wire
// with a count badge; from a shown beat to a closed scene each gets its own
// wire. Both end on sockets spread along the closed bar's bottom edge.
import { type BookEvent, linksOf, type SceneBook, sceneOfBeat, type WorkLink } from "./book";
import type { Layout, Piece } from "./layout";
import { esc } from "./markup";

export interface Geometry {
  barBottom: number;
  beatsTop: number;
  row: number;
}

export interface Row {
  x: number;
  right: number;
  y: number;
}

/** Where each shown beat's row sits. */
export function rowsOf(layout: Layout, g: Geometry): Map<string, Row> {
  const rows = new Map<string, Row>();
  for (const p of layout.pieces) {
    if (!p.scene || !p.expanded) continue;
    p.scene.beats.forEach((b, i) => rows.set(b.id, { x: p.x + 4, right: p.x + p.w - 4, y: g.beatsTop + 10 + i * g.row + g.row / 2 }));
  }
  return rows;
}

interface Group {
  key: string;
  a: Piece;
  b: Piece;
  links: WorkLink[];
  /** The shown beat's row, for a wire of its own. */
  row: Row | null;
  /** The shown beat is the arriving end. */
  arrives: boolean;
}

/** The badge's scene pair: its two scene ids in time order. */
export const badgeKey = (a: string, b: string) => `${a}|${b}`;

function groups(book: SceneBook, event: BookEvent, layout: Layout, rows: ReadonlyMap<string, Row>): Group[] {
  const out = new Map<string, Group>();
  const own: Group[] = [];
  for (const l of linksOf(book, event)) {
    if (l.from.event !== l.to.event) continue;
    const [ra, rb] = [rows.get(l.from.beat), rows.get(l.to.beat)];
    if (ra && rb) continue;
    const pa = layout.byKey.get(sceneOfBeat(event, l.from.beat)?.id ?? "");
    const pb = layout.byKey.get(sceneOfBeat(event, l.to.beat)?.id ?? "");
    if (!pa || !pb) continue;
    if (ra || rb) {
      own.push({ key: l.id, a: ra ? pb : pa, b: ra ? pb : pa, links: [l], row: (ra ?? rb)!, arrives: !ra });
      continue;
    }
    const [a, b] = pa.x <= pb.x ? [pa, pb] : [pb, pa];
    const key = badgeKey(a.key, b.key);
    const group = out.get(key) ?? out.set(key, { key, a, b, links: [], row: null, arrives: false }).get(key)!;
    group.links.push(l);
  }
  return [...own, ...out.values()];
}

/** The lowest drawn item (a beat column with its add button, or a bar) between two x positions. */
export function lowest(layout: Layout, g: Geometry, from: number, to: number): number {
  let low = g.barBottom;
  for (const p of layout.pieces)
    if (p.scene && p.expanded && p.x + p.w >= from && p.x <= to) low = Math.max(low, g.beatsTop + (p.scene.beats.length + 1) * g.row);
  return low;
}

/** One wire to route: from (x1, y1) to a closed bar's socket at x2 on the bars' bottom. */
export interface WireEnds {
  x1: number;
  y1: number;
  x2: number;
  summary: boolean;
  /** The lowest drawn item between its two ends. */
  low: number;
}

type Seg = [number, number, number, number];

export interface Routed {
  points: [number, number][];
  run: number;
  /** A summary's badge centre on its run. */
  badge: { x: number; y: number } | null;
}

const BADGE_W = 20;
const BADGE_H = 18;
const TRIES = 45;
const BADGE_SEARCH = 4000;

function segmentsOf(points: readonly [number, number][]): Seg[] {
  return points.slice(1).map(([x, y], i) => [points[i][0], points[i][1], x, y]);
}

const horizontal = (s: Seg) => s[1] === s[3];
const overlap = (a0: number, a1: number, b0: number, b1: number) => Math.min(Math.max(a0, a1), Math.max(b0, b1)) - Math.max(Math.min(a0, a1), Math.min(b0, b1));

/** Whether a horizontal segment runs along a drawn one closer than `gap` (the runs of summaries keep further apart). */
function crowded(s: Seg, flats: readonly Seg[], gap: number): boolean {
  return flats.some((d) => overlap(s[0], s[2], d[0], d[2]) > 1 && Math.abs(s[1] - d[1]) < gap);
}

function boxTouches(cx: number, cy: number, s: Seg): boolean {
  const [x0, x1, y0, y1] = [cx - BADGE_W / 2, cx + BADGE_W / 2, cy - BADGE_H / 2, cy + BADGE_H / 2];
  return Math.max(s[0], s[2]) >= x0 && Math.min(s[0], s[2]) <= x1 && Math.max(s[1], s[3]) >= y0 && Math.min(s[1], s[3]) <= y1;
}

/** The badge's place on its run: from the middle outwards in 2-pixel steps until it touches no other wire or badge. */
function seatBadge(run: number, xa: number, xb: number, others: readonly Seg[], badges: readonly { x: number; y: number }[]): { x: number; y: number } {
  const [lo, hi] = [Math.min(xa, xb), Math.max(xa, xb)];
  const mid = (lo + hi) / 2;
  // Only what crosses the run's band can touch the badge; the search stays within a few screens of the middle.
  const near = others.filter((s) => Math.max(s[1], s[3]) >= run - BADGE_H && Math.min(s[1], s[3]) <= run + BADGE_H && overlap(s[0], s[2], lo, hi) >= 0);
  const close = badges.filter((b) => Math.abs(b.y - run) < BADGE_H);
  const free = (x: number) => !near.some((s) => boxTouches(x, run, s)) && !close.some((b) => Math.abs(b.x - x) < BADGE_W);
  const reach = Math.min((hi - lo) / 2, BADGE_SEARCH);
  for (let d = 0; d <= reach; d += 2) for (const x of d === 0 ? [mid] : [mid - d, mid + d]) if (free(x)) return { x, y: run };
  return { x: mid, y: run };
}

/**
 * Routes the wires to closed bars, shortest first and summaries last: each
 * horizontal run starts under everything between its ends and moves down
 * (12 pixels, 32 for summaries) until it keeps clear of the runs drawn before it.
 */
export function routeWires(wires: readonly WireEnds[], barBottom: number): Routed[] {
  const order = wires
    .map((w, i) => ({ w, i }))
    .sort((p, q) => Number(p.w.summary) - Number(q.w.summary) || Math.abs(p.w.x2 - p.w.x1) - Math.abs(q.w.x2 - q.w.x1) || p.i - q.i);
  const drawn: Seg[] = [];
  const flats: Seg[] = [];
  const badges: { x: number; y: number }[] = [];
  const out: Routed[] = new Array(wires.length);
  for (const { w, i } of order) {
    const step = w.summary ? 32 : 12;
    const shape = (run: number): [number, number][] =>
      w.summary
        ? [
            [w.x1, w.y1],
            [w.x1, run],
            [w.x2, run],
            [w.x2, barBottom],
          ]
        : [
            [w.x1, w.y1],
            [w.x1 + 10, w.y1],
            [w.x1 + 10, run],
            [w.x2, run],
            [w.x2, barBottom],
          ];
    let run = Math.max(w.low + 12 + step / 2, w.y1 + 12, barBottom + (w.summary ? 34 : 14));
    for (let t = 1; t < TRIES; t++) {
      const segs = segmentsOf(shape(run)).filter(horizontal);
      const clear = segs.every((s) => !crowded(s, flats, 7.5)) && !crowded(segs[segs.length - 1], flats, w.summary ? 29 : 15);
      if (clear) break;
      run += step;
    }
    const points = shape(run);
    drawn.push(...segmentsOf(points));
    flats.push(...segmentsOf(points).filter(horizontal));
    out[i] = { points, run, badge: null };
  }
  // Badges go on once every wire is drawn, so that no later wire runs through one.
  for (const { w, i } of order) {
    if (!w.summary) continue;
    const own = new Set(segmentsOf(out[i].points).map((seg) => seg.join()));
    const others = drawn.filter((seg) => !own.has(seg.join()));
    const badge = seatBadge(out[i].run, w.x1, w.x2, others, badges);
    badges.push(badge);
    out[i].badge = badge;
  }
  return out;
}

/** The wires' paths, the badges, and the lowest y they reach. */
export function closedWires(book: SceneBook, event: BookEvent, layout: Layout, g: Geometry): { paths: string[]; badges: string[]; bottom: number } {
  const rows = rowsOf(layout, g);
  const all = groups(book, event, layout, rows);
  const sockets = new Map<string, number>();
  const ends = new Map<string, number>();
  for (const w of all) for (const p of w.row ? [w.a] : [w.a, w.b]) ends.set(p.key, (ends.get(p.key) ?? 0) + 1);
  const socket = (p: Piece) => {
    const i = sockets.get(p.key) ?? 0;
    sockets.set(p.key, i + 1);
    const n = ends.get(p.key) ?? 1;
    return p.x + 16 + ((p.w - 32) * (i + 0.5)) / n;
  };
  const specs = all.map((w): WireEnds => {
    const summary = w.row === null;
    const x1 = summary ? socket(w.a) : w.row!.right;
    let x2 = socket(w.b);
    if (summary && w.a === w.b) x2 = Math.max(x2, x1 + 24);
    return { x1, y1: summary ? g.barBottom : w.row!.y, x2, summary, low: lowest(layout, g, Math.min(x1, x2), Math.max(x1, x2)) };
  });
  const routed = routeWires(specs, g.barBottom);
  const paths: string[] = [];
  const badges: string[] = [];
  let bottom = 0;
  all.forEach((w, i) => {
    const { points, run, badge } = routed[i];
    bottom = Math.max(bottom, run + (badge ? BADGE_H / 2 : 0));
    const line = w.arrives ? [...points].reverse() : points;
    const d = line.map(([x, y], k) => `${k === 0 ? "M" : "L"}${x} ${y}`).join("");
    paths.push(
      `<path class="ep-wire" data-wire="${esc(w.links[0].id)}" tabindex="0" role="button" aria-label="${esc(`关联 · ${w.a.scene!.name} → ${w.b.scene!.name}`)}" d="${d}" marker-end="url(#ep-head)"/>`,
    );
    if (badge) {
      const label = `${w.a.scene!.name} → ${w.b.scene!.name} · ${w.links.length} 条`;
      badges.push(
        `<button type="button" class="ep-badge" data-badge="${esc(w.key)}" style="left:${badge.x - BADGE_W / 2}px;top:${badge.y - BADGE_H / 2}px" aria-label="${esc(label)}">${w.links.length}</button>`,
      );
    }
  });
  return { paths, badges, bottom };
}

/** The ids of the links a badge gathers. */
export function badgeLinks(book: SceneBook, event: BookEvent, key: string): WorkLink[] {
  return linksOf(book, event).filter((l) => {
    if (l.from.event !== l.to.event) return false;
    const a = sceneOfBeat(event, l.from.beat)?.id ?? "";
    const b = sceneOfBeat(event, l.to.beat)?.id ?? "";
    return key === badgeKey(a, b) || key === badgeKey(b, a);
  });
}
