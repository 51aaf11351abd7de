// Where the map puts people: the automatic layout (close-knit groups in
// cells of a grid), the faction layout (regions), the degree layout (rings
// by number of lines), manual positions on top, the fit of the view and the
// lines between card edges.
import { bucketLayout } from "./map/bucketLayout";
import { factionLayout, nearestSeat, swapImprove, type Faction, type Region } from "./map/factionLayout";
import { CARD_H, CARD_W, WORLD_WIDTH, type Point } from "./map/geometry";
import { nudge } from "./map/nudge";

export { CARD_H, CARD_W, labelWidth, WORLD_WIDTH, type Box, type Point } from "./map/geometry";
export { buckets } from "./map/bucketLayout";

export interface Layout {
  positions: Map<string, Point>;
  width: number;
  /** Stored positions that had to move aside. */
  moved: string[];
  /** The faction layout's regions, and each person's region. */
  regions?: Region[];
  regionOf?: Map<string, number>;
}

export type LayoutKind = "auto" | "faction" | "degree";
export type LinePair = [string, string];

export const compactClass = (pixels: number): 0 | 1 | 2 => (pixels < 490 ? 2 : pixels < 760 ? 1 : 0);

const collator = new Intl.Collator("zh", { numeric: true });
export const personOrder = (keys: string[]) => [...keys].sort(collator.compare);

function neighbourMap(keys: string[], lines: LinePair[]): Map<string, Set<string>> {
  const m = new Map(keys.map((k) => [k, new Set<string>()]));
  for (const [a, b] of lines) {
    if (a === b || !m.has(a) || !m.has(b)) continue;
    m.get(a)!.add(b);
    m.get(b)!.add(a);
  }
  return m;
}

const FIXED: Point[] = [
  { x: 491, y: 216 },
  { x: 793, y: 230 },
  { x: 306, y: 71 },
  { x: 206, y: 355 },
  { x: 796, y: 63 },
  { x: 1025, y: 366 },
  { x: 1070, y: 158 },
  { x: 563, y: 393 },
];

function seatGrid(order: string[], near: Map<string, Set<string>>, compact: 1 | 2): Map<string, Point> {
  const n = order.length;
  const cols = Math.max(2, Math.round(Math.sqrt(Math.max(1, n) * (compact === 2 ? 0.51 : 0.78))));
  const rows = Math.ceil(n / cols);
  const [w, h] = n < 10 ? [234, 145] : [180, 100];
  const seats: Point[] = [];
  for (let r = 0; r < rows; r++)
    for (let c = 0; c < cols; c++) seats.push({ x: (c + 0.5) * w + 15 + (r % 2 === 1 ? 15 : -15), y: (r + 0.54) * h + 7 + (c % 2 === 1 ? 7 : -7) });
  const centre = { x: (cols * w) / 2, y: (rows * h) / 2 };
  const seatDist = (a: Point, b: Point) => Math.hypot(((a.x - b.x) * 0.68) / w, (a.y - b.y) / h);
  const at = new Map<string, number>();
  const cost = (key: string, seat: number) => {
    let sum = 0.13 * seatDist(seats[seat], centre);
    for (const other of near.get(key)!) {
      const s = at.get(other);
      if (s !== undefined) sum += seatDist(seats[seat], seats[s]);
    }
    return sum;
  };
  const left = new Set(order);
  while (left.size > 0) {
    let best = "";
    let bestScore = -1;
    for (const key of order) {
      if (!left.has(key)) continue;
      let placed = 0;
      for (const o of near.get(key)!) if (at.has(o)) placed++;
      const score = near.get(key)!.size + 10 * placed;
      if (score > bestScore) [best, bestScore] = [key, score];
    }
    const taken = new Set(at.values());
    let seat = -1;
    let low = Infinity;
    for (let s = 0; s < seats.length; s++) {
      if (taken.has(s)) continue;
      const c = cost(best, s);
      if (c < low) [seat, low] = [s, c];
    }
    at.set(best, seat);
    left.delete(best);
  }
  for (let pass = 0; pass < 4; pass++) {
    for (const key of order) {
      const mine = at.get(key)!;
      for (let s = 0; s < seats.length; s++) {
        if (s === mine || Math.abs(seats[s].x - seats[mine].x) > 2.2 * w) continue;
        const other = [...at.entries()].find(([, v]) => v === s)?.[0];
        const before = cost(key, mine) + (other ? cost(other, s) : 0);
        at.set(key, s);
        if (other) at.set(other, mine);
        const after = cost(key, s) + (other ? cost(other, mine) : 0);
        if (before - after > 0.1) break;
        at.set(key, mine);
        if (other) at.set(other, s);
      }
    }
  }
  return new Map(order.map((k) => [k, seats[at.get(k)!]]));
}

function degreeLayout(order: string[], near: Map<string, Set<string>>, compact: 0 | 1 | 2, allCount: number): { positions: Map<string, Point>; width: number } {
  const ranked = [...order].sort((a, b) => near.get(b)!.size - near.get(a)!.size);
  const [rx, ry] = compact === 0 ? [224, 112] : compact === 1 ? [224, 132] : [165, 220];
  let rings = 0;
  for (let left = allCount - 1; left > 0;) left -= Math.floor(6.5 * ++rings);
  const width = Math.max(WORLD_WIDTH, 2 * rings * rx + CARD_W * 2);
  const centre = { x: width / 2, y: rings * ry + CARD_H };
  const positions = new Map<string, Point>();
  const ringOf = new Map<string, number>();
  let i = 0;
  for (let ring = 0; i < ranked.length; ring++) {
    const size = ring === 0 ? 1 : Math.floor(6.5 * ring);
    for (let s = 0; s < size && i < ranked.length; s++, i++) {
      const angle = -Math.PI / 2 + ((s + (ring % 2 === 1 ? 0.5 : 0)) / size) * 2 * Math.PI;
      positions.set(ranked[i], ring === 0 ? { ...centre } : { x: centre.x + Math.cos(angle) * ring * rx, y: centre.y + Math.sin(angle) * ring * ry });
      ringOf.set(ranked[i], ring);
    }
  }
  // Partners share a ring other than the centre, or their number of lines.
  const ringKind = Int32Array.from(order, (k) => (ringOf.get(k)! > 0 ? ringOf.get(k)! : -1));
  const degrees = Int32Array.from(order, (k) => near.get(k)!.size);
  swapImprove(order, near, positions, [ringKind, degrees], rx, ry);
  // Swaps cross rings, so each ring is read from the place again.
  const ringAt = (p: Point) => Math.round(Math.hypot((p.x - centre.x) / rx, (p.y - centre.y) / ry));
  const ring = new Map(order.map((k) => [k, ringAt(positions.get(k)!)]));
  nudge({ order, near, positions, groupOf: (key) => ring.get(key)!, moves: false, width });
  return { positions, width };
}

const overlaps = (a: Point, b: Point) => Math.abs(a.x - b.x) < CARD_W && Math.abs(a.y - b.y) < CARD_H;

function overlapsAny(all: Iterable<Point>, q: Point): boolean {
  for (const p of all) if (overlaps(p, q)) return true;
  return false;
}

function overlapsSome(all: Point[], q: Point): boolean {
  for (let i = 0; i < all.length; i++) if (overlaps(all[i], q)) return true;
  return false;
}

/** The nearest spot beside the placed cards that overlaps none of them. */
function freeSpot(want: Point, all: Point[]): Point {
  if (!overlapsSome(all, want)) return want;
  // The nearest free spot lies beside a card close by: look there first.
  const near = all.filter((p) => Math.abs(p.x - want.x) < 4 * CARD_W && Math.abs(p.y - want.y) < 4 * CARD_H);
  const spot = nearestFree(want, near);
  return spot !== want && !all.some((p) => overlaps(p, spot)) ? spot : nearestFree(want, all);
}

function nearestFree(want: Point, placed: Point[]): Point {
  const xs = [want.x, ...placed.flatMap((p) => [p.x - CARD_W, p.x + CARD_W])].filter((x) => x >= 64);
  const ys = [want.y, ...placed.flatMap((p) => [p.y - CARD_H, p.y + CARD_H])].filter((y) => y >= 36);
  let best = want;
  let low = Infinity;
  for (const x of xs)
    for (const y of ys) {
      const c = { x, y };
      if (placed.some((p) => overlaps(p, c))) continue;
      const d = Math.hypot(x - want.x, y - want.y);
      if (d < low) [best, low] = [c, d];
    }
  return best;
}

export interface LayoutInput {
  kind: LayoutKind;
  /** Everyone the layout places. */
  people: string[];
  lines: LinePair[];
  compact: 0 | 1 | 2;
  /** Stored positions, x divided by the scale factor. */
  manual?: Map<string, Point>;
  /** How many people the whole map could show, so the rings do not shrink on a filter. */
  allCount?: number;
  /** The faction layout: each person's first faction. */
  factions?: ReadonlyMap<string, Faction>;
}

/** Places everyone: computed places, with stored manual positions first. */
export function layoutMap(input: LayoutInput): Layout {
  const order = personOrder(input.people);
  const near = neighbourMap(order, input.lines);
  let computed: { positions: Map<string, Point>; width: number };
  if (input.kind === "faction") {
    const placed = factionLayout(order, near, input.factions ?? new Map(), input.compact);
    nudge({ order, near, positions: placed.positions, groupOf: (key) => placed.regionOf.get(key)!, moves: false, width: placed.width });
    return withManualSeats(order, placed, input.manual);
  }
  if (input.kind === "degree") computed = degreeLayout(order, near, input.compact, Math.max(order.length, input.allCount ?? 0));
  else if (order.length <= 8) {
    computed =
      input.compact === 0
        ? { positions: new Map(order.map((k, i) => [k, { ...FIXED[i] }])), width: WORLD_WIDTH }
        : { positions: seatGrid(order, near, input.compact), width: WORLD_WIDTH };
  } else computed = bucketLayout(order, near, input.compact);
  const sx = computed.width / WORLD_WIDTH;
  const placed: Point[] = [];
  const positions = new Map<string, Point>();
  const moved: string[] = [];
  for (const key of order) {
    const stored = input.manual?.get(key);
    if (!stored) continue;
    const want = { x: stored.x * sx, y: stored.y };
    const spot = freeSpot(want, placed);
    if (spot !== want) moved.push(key);
    positions.set(key, spot);
    placed.push(spot);
  }
  for (const key of order) {
    if (positions.has(key)) continue;
    const spot = freeSpot(computed.positions.get(key)!, placed);
    positions.set(key, spot);
    placed.push(spot);
  }
  return { positions, width: computed.width, moved };
}

/** A stored position keeps its seat when it lies in the person's region and is free, else takes the nearest free seat. */
function withManualSeats(order: string[], placed: ReturnType<typeof factionLayout>, manual: Map<string, Point> | undefined): Layout {
  const sx = placed.width > WORLD_WIDTH ? placed.width / WORLD_WIDTH : 1;
  const positions = new Map<string, Point>();
  const moved: string[] = [];
  const taken = (q: Point) => overlapsAny(positions.values(), q);
  const inside = (p: Point, r: Region) => p.x >= r.x && p.x <= r.x + r.w && p.y >= r.seatTop && p.y <= r.y + r.h;
  for (const key of order) {
    const stored = manual?.get(key);
    if (!stored) continue;
    const region = placed.regions[placed.regionOf.get(key)!];
    const want = { x: stored.x * sx, y: stored.y };
    if (inside(want, region) && !taken(want)) {
      positions.set(key, want);
      continue;
    }
    positions.set(key, nearestSeat(want, region, taken) ?? freeSpot(want, [...positions.values()]));
    moved.push(key);
  }
  for (const key of order) {
    if (positions.has(key)) continue;
    const seat = placed.positions.get(key)!;
    const region = placed.regions[placed.regionOf.get(key)!];
    positions.set(key, !taken(seat) ? seat : (nearestSeat(seat, region, taken) ?? freeSpot(seat, [...positions.values()])));
  }
  return { positions, width: Math.max(WORLD_WIDTH, placed.width), moved, regions: placed.regions, regionOf: placed.regionOf };
}

export const layoutStorageKey = (kind: LayoutKind, bookPath: string) => "quillstead:relation-layout:" + (kind === "auto" ? "" : kind + ":") + bookPath;

/** Stored positions; entries out of range or an unreadable value count as none. */
export function readManual(raw: string | null): Map<string, Point> {
  const out = new Map<string, Point>();
  if (!raw) return out;
  try {
    const value: unknown = JSON.parse(raw);
    if (!value || typeof value !== "object" || Array.isArray(value)) return out;
    for (const [key, p] of Object.entries(value as Record<string, unknown>)) {
      const { x, y } = (p ?? {}) as { x?: unknown; y?: unknown };
      if (typeof x === "number" && typeof y === "number" && x >= 0 && x <= WORLD_WIDTH && y >= 0 && y <= 10_000_000) out.set(key, { x, y });
    }
  } catch {
    return new Map();
  }
  return out;
}

/** The scale that shows every card, at most 1.15. */
export function fitScale(positions: Iterable<Point>, width: number, height: number): number {
  const ps = [...positions];
  if (ps.length === 0) return 1;
  const xs = ps.map((p) => p.x);
  const ys = ps.map((p) => p.y);
  return Math.min(1.15, (width - 30) / (Math.max(...xs) - Math.min(...xs) + CARD_W), (height - 30) / (Math.max(...ys) - Math.min(...ys) + CARD_H));
}

export type CardDetail = "full" | "short" | "name" | "tiny" | "mark" | "dot";
export function cardDetail(scale: number): CardDetail {
  return scale >= 0.79 ? "full" : scale >= 0.61 ? "short" : scale >= 0.35 ? "name" : scale >= 0.31 ? "tiny" : scale >= 0.235 ? "mark" : "dot";
}

/** Where a line between two card centres leaves and meets the card edges. */
export function edgeToEdge(a: Point, b: Point): [Point, Point] {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  if (dx === 0 && dy === 0) return [a, b];
  const t = Math.min(CARD_W / 2 / Math.abs(dx || 1e-9), CARD_H / 2 / Math.abs(dy || 1e-9));
  const f = Math.min(0.5, t);
  return [
    { x: a.x + dx * f, y: a.y + dy * f },
    { x: b.x - dx * f, y: b.y - dy * f },
  ];
}
