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
  const paths: string[] = [];
  const badges: string[] = [];
  let bottom = 0;
  let lane = 0;
  for (const w of all) {
    const summary = w.row === null;
    const x1 = summary ? socket(w.a) : w.row!.right;
    const y1 = summary ? g.barBottom : w.row!.y;
    let x2 = socket(w.b);
    if (summary && w.a === w.b) x2 = Math.max(x2, x1 + 24);
    const low = lowest(layout, g, Math.min(x1, x2), Math.max(x1, x2));
    const run = Math.max(low + 18, g.barBottom + (summary ? 34 : 14), y1 + 12) + (summary ? 32 : 12) * lane++;
    bottom = Math.max(bottom, run);
    const points: [number, number][] = summary
      ? [
          [x1, y1],
          [x1, run],
          [x2, run],
          [x2, g.barBottom],
        ]
      : [
          [x1, y1],
          [x1 + 10, y1],
          [x1 + 10, run],
          [x2, run],
          [x2, g.barBottom],
        ];
    if (w.arrives) points.reverse();
    const d = points.map(([x, y], i) => `${i === 0 ? "M" : "L"}${x} ${y}`).join("");
    paths.push(
      `<path class="ep-wire" data-wire="${esc(w.links[0].id)}" tabindex="0" role="button" aria-label="${esc(`关联 · ${w.a.scene!.name} → ${w.b.scene!.name}`)}" d="${d}" marker-end="url(#ep-head)"/>`,
    );
    if (summary) {
      const label = `${w.a.scene!.name} → ${w.b.scene!.name} · ${w.links.length} 条`;
      badges.push(
        `<button type="button" class="ep-badge" data-badge="${esc(w.key)}" style="left:${(x1 + x2) / 2 - 10}px;top:${run - 9}px" aria-label="${esc(label)}">${w.links.length}</button>`,
      );
    }
  }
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
