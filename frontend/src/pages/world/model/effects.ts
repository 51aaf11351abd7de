// What a change would alter in its era, as a what-if draft lists it and as the
// road panel lists the effects of a cut: every relation label whose wording
// changes, every prop whose place changes holder, and every needed item whose
// supply changes.
import { tieKey, tiesInForce, type WorldDocument } from "./document";
import { supplyOf } from "./supply";
import { type CardNames, wordingChanges } from "./wording";

export interface Effects {
  /** One line per card and label whose wording changes. */
  wording: string[];
  /** Prop-holder and supply lines. */
  others: string[];
}

const NOT_WRITTEN = "没写";

export function changeEffects(before: WorldDocument, after: WorldDocument, era: string, names: CardNames): Effects {
  const wording = wordingChanges(before, after, era, names).map((c) => `${names(c.card) ?? ""} · ${c.label} · ${c.was} → ${c.now}`);
  const holder = (doc: WorldDocument, place: number) => {
    const t = tiesInForce(doc, era).find((x) => x.kind === "holds" && x.to === place);
    return t ? (names(t.from) ?? NOT_WRITTEN) : NOT_WRITTEN;
  };
  const props = tiesInForce(after, era)
    .filter((t) => t.kind === "at" && holder(before, t.to) !== holder(after, t.to))
    .map((t) => `${names(t.from) ?? ""}放在${names(t.to) ?? ""}，这里的归属从${holder(before, t.to)}变成${holder(after, t.to)}。`);
  const seen = new Set<string>();
  const supply = [...tiesInForce(before, era), ...tiesInForce(after, era)]
    .filter((t) => t.kind === "needs" && !seen.has(tieKey(t)) && (seen.add(tieKey(t)), true))
    .flatMap((t) => {
      const was = supplyOf(before, era, t.from, t.to);
      const now = supplyOf(after, era, t.from, t.to);
      return was === now ? [] : [`${names(t.from) ?? ""}的${names(t.to) ?? ""} · ${was} → ${now}`];
    });
  return { wording, others: [...props, ...supply] };
}
