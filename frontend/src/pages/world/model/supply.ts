// Whether a faction can get an item it needs, and the search along the roads
// that the road panel also uses to find a way round a cut.
import { type Tie, type WorldDocument, tieKey, tiesInForce } from "./document";

export type Supply = "手里有" | "没写产地" | "能运到" | "断供";

interface Search {
  /** Only links that carry this item. */
  item?: number;
  /** Places held by these factions are never entered. */
  avoid?: ReadonlySet<number>;
}

const cutKey = (link: Tie) => tieKey({ ...link, kind: "cut" });

/**
 * The first path found from any of `starts` to a place that `reached` accepts,
 * along uncut links in `ties`; null when none.
 */
export function findPath(ties: readonly Tie[], starts: readonly number[], reached: (place: number) => boolean, { item, avoid }: Search = {}): number[] | null {
  const cuts = new Set(ties.filter((tie) => tie.kind === "cut").map(tieKey));
  const holder = new Map(ties.filter((tie) => tie.kind === "holds").map((tie) => [tie.to, tie.from]));
  const blocked = (place: number) => avoid !== undefined && avoid.has(holder.get(place) ?? Number.NaN);
  const links = ties.filter((tie) => tie.kind === "links" && !cuts.has(cutKey(tie)) && (item === undefined || (tie.carries ?? []).includes(item)));
  const cameFrom = new Map<number, number | null>();
  const queue: number[] = [];
  for (const start of starts) {
    if (blocked(start) || cameFrom.has(start)) continue;
    cameFrom.set(start, null);
    queue.push(start);
  }
  while (queue.length > 0) {
    const place = queue.shift()!;
    if (reached(place)) {
      const path = [place];
      for (let at = cameFrom.get(place); at != null; at = cameFrom.get(at)) path.unshift(at);
      return path;
    }
    for (const link of links) {
      const next = link.from === place ? link.to : link.to === place ? link.from : null;
      if (next === null || cameFrom.has(next) || blocked(next)) continue;
      cameFrom.set(next, place);
      queue.push(next);
    }
  }
  return null;
}

/** The supply of `item` for `faction` over the ties in force in `era`. */
export function supplyOf(doc: WorldDocument, era: string, faction: number, item: number): Supply {
  const ties = tiesInForce(doc, era);
  if (ties.some((tie) => tie.kind === "has" && tie.from === faction && tie.to === item)) return "手里有";
  const producers = ties.filter((tie) => tie.kind === "yields" && tie.to === item).map((tie) => tie.from);
  if (producers.length === 0) return "没写产地";
  const hostile = new Set(
    ties
      .filter((tie) => tie.kind === "stance" && tie.label === "敌对" && (tie.from === faction || tie.to === faction))
      .map((tie) => (tie.from === faction ? tie.to : tie.from)),
  );
  const held = new Set(ties.filter((tie) => tie.kind === "holds" && tie.from === faction).map((tie) => tie.to));
  return findPath(ties, producers, (place) => held.has(place), { item, avoid: hostile }) ? "能运到" : "断供";
}
