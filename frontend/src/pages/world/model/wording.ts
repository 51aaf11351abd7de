// How the page words a relation and a card's relations, for the card panel,
// the road panel and the effects of a what-if draft.
import { type Tie, type WorldDocument, tieKey, tiesInForce } from "./document";

export const KIND_LABELS: Record<string, string> = {
  holds: "归属",
  has: "持有",
  yields: "产地",
  needs: "所需",
  links: "路线",
  stance: "来往",
  applies: "规矩",
  at: "道具",
  cut: "断路",
};

export const DELETED_CARD = "设定已删";

export type CardNames = (id: number) => string | undefined;

const modeText = (mode?: string | null) => (mode === "water" ? "水路" : "陆路");

export function tieDescription(tie: Tie, names: CardNames): string {
  const name = (id: number) => names(id) ?? DELETED_CARD;
  const parts = [name(tie.from), name(tie.to)];
  if (tie.mode) parts.push(modeText(tie.mode));
  if (tie.label) parts.push(tie.label);
  if (tie.span) parts.push(tie.span.map((f) => `${Math.round(f * 100)}%`).join("–"));
  if (tie.carries && tie.carries.length > 0) parts.push(tie.carries.map(name).join("、"));
  return parts.join(" · ");
}

// Label for the card at `from`, then at `to`.
const LABELS: Record<string, [string, string]> = {
  holds: ["管着", "归谁管"],
  yields: ["这里产", "哪里产"],
  has: ["手里有", "谁手里有"],
  needs: ["离不开", "谁离不开"],
  at: ["在哪里", "放着"],
  stance: ["来往", "来往"],
  applies: ["管到哪里", "这里的规矩"],
  cut: ["走不通的路", "走不通的路"],
};

/** Label → the sorted names joined, for the ties in force that have `card` at an end. */
export function cardWording(doc: WorldDocument, era: string, card: number, names: CardNames): Map<string, string> {
  const ties = tiesInForce(doc, era);
  const links = new Set(ties.filter((t) => t.kind === "links").map(tieKey));
  const lines = new Map<string, string[]>();
  for (const tie of ties) {
    const labels = LABELS[tie.kind];
    if (!labels || (tie.from !== card && tie.to !== card)) continue;
    if (tie.kind === "cut" && !links.has(tieKey({ ...tie, kind: "links" }))) continue;
    const atFrom = tie.from === card;
    const other = names(atFrom ? tie.to : tie.from);
    if (other === undefined) continue;
    let text = other;
    if (tie.kind === "stance") text = `${other} · ${tie.label ?? ""}`;
    if (tie.kind === "cut") text = `${other} · ${modeText(tie.mode)} · ${tie.label ?? ""}`;
    const label = labels[atFrom ? 0 : 1];
    lines.set(label, [...(lines.get(label) ?? []), text]);
  }
  return new Map([...lines].map(([label, list]) => [label, list.sort().join("、")]));
}

export interface WordingChange {
  card: number;
  label: string;
  was: string;
  now: string;
}

/** Every label of every card at an end of a tie whose wording differs between two boards. */
export function wordingChanges(before: WorldDocument, after: WorldDocument, era: string, names: CardNames): WordingChange[] {
  const cards = new Set<number>();
  for (const doc of [before, after]) for (const t of tiesInForce(doc, era)) cards.add(t.from).add(t.to);
  const changes: WordingChange[] = [];
  for (const card of [...cards].sort((a, b) => a - b)) {
    if (names(card) === undefined) continue;
    const was = cardWording(before, era, card, names);
    const now = cardWording(after, era, card, names);
    for (const label of new Set([...was.keys(), ...now.keys()])) {
      const a = was.get(label) ?? "没写";
      const b = now.get(label) ?? "没写";
      if (a !== b) changes.push({ card, label, was: a, now: b });
    }
  }
  return changes;
}
