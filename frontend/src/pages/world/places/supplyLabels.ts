// "显示势力和资源": under each place's name, what it yields (◆) and what the
// faction holding it has (◇), for the era shown.
import { type WorldDocument, featuresInForce, tiesInForce } from "../model/document";

export const SUPPLY_LEGEND = "◆ 这里产　◇ 势力有";

const placesWithPoint = (doc: WorldDocument, era: string) =>
  new Set(
    featuresInForce(doc, era)
      .filter((f) => f.shape === "point" && f.role === "place" && f.ref && "entity" in f.ref)
      .map((f) => (f.ref as { entity: number }).entity),
  );

/** Offered once at least three places stand on the map or some place is held. */
export const offersSupply = (doc: WorldDocument, era: string): boolean =>
  placesWithPoint(doc, era).size >= 3 || tiesInForce(doc, era).some((t) => t.kind === "holds");

/** The second label line of each placed place that yields something or whose holder has something. */
export function supplyLabels(doc: WorldDocument, era: string, names: (id: number) => string | undefined): Map<number, string> {
  const ties = tiesInForce(doc, era);
  const named = (ids: number[]) =>
    [...new Set(ids)]
      .map((id) => names(id))
      .filter((n): n is string => !!n)
      .sort()
      .join("、");
  const out = new Map<number, string>();
  for (const place of placesWithPoint(doc, era)) {
    const yields = named(ties.filter((t) => t.kind === "yields" && t.from === place).map((t) => t.to));
    const holders = ties.filter((t) => t.kind === "holds" && t.to === place).map((t) => t.from);
    const has = named(ties.filter((t) => t.kind === "has" && holders.includes(t.from)).map((t) => t.to));
    const parts = [yields && `◆ ${yields}`, has && `◇ ${has}`].filter(Boolean);
    if (parts.length) out.set(place, parts.join("　"));
  }
  return out;
}
