// The relations a card offers on the board, which cards may stand at their
// other end, and setting or ending them at the era shown.
import type { BoardCard, NewCard, TieKind } from "../../../bridge/wireWorld";
import { type PointRole, placeCard, resourceItems } from "../board";
import { type Point, type Tie, type WorldDocument, WorldRefusal, tieKey, tiesInForce } from "../model/document";
import { applyOperation } from "../model/rows";
import type { SetTie } from "../model/steps";

export const SAME_NAME = "已经有同名设定，请直接选用原卡或换一个名字。";
export const NAME_FIRST = "先写一个名字。";
export const RELATION_SAVED = "已更新，设定页和下次续写会读到新内容";
export const STANCE_WORDS = ["盟友", "敌对", "通商", "中立"] as const;
export const MAX_CARD_NAME = 80;

export interface RelationChoice {
  kind: TieKind;
  /** Which end of the tie the card itself is. */
  end: "from" | "to";
  label: string;
}

const CHOICES: Record<string, RelationChoice[]> = {
  place: [
    { kind: "holds", end: "to", label: "归谁管" },
    { kind: "yields", end: "from", label: "这里产" },
    { kind: "at", end: "to", label: "放着道具" },
    { kind: "applies", end: "to", label: "这里的规矩" },
  ],
  faction: [
    { kind: "holds", end: "from", label: "管着哪里" },
    { kind: "has", end: "from", label: "手里有" },
    { kind: "needs", end: "from", label: "离不开" },
    { kind: "stance", end: "from", label: "和谁来往" },
  ],
  rule: [{ kind: "applies", end: "from", label: "管到哪里" }],
  item: [
    { kind: "at", end: "from", label: "放在哪里" },
    { kind: "yields", end: "to", label: "哪里产" },
    { kind: "has", end: "to", label: "谁手里有" },
    { kind: "needs", end: "to", label: "谁离不开" },
  ],
};

// The card types at the two ends, by kind; "applies" to a place unless the tie names another target.
const END_TYPES: Record<string, [string, string]> = {
  holds: ["faction", "place"],
  has: ["faction", "item"],
  needs: ["faction", "item"],
  yields: ["place", "item"],
  at: ["item", "place"],
  stance: ["faction", "faction"],
  links: ["place", "place"],
  cut: ["place", "place"],
  applies: ["rule", "place"],
};

export type ItemUse = "prop" | "resource" | null;

const USE_LABELS: Record<"prop" | "resource", string> = { prop: "道具", resource: "资源" };

/** How the board uses each item it ties in: a prop wins over a resource. */
export function itemUses(doc: WorldDocument): Map<number, "prop" | "resource"> {
  const uses = new Map<number, "prop" | "resource">();
  for (const t of doc.ties) if ((t.kind === "has" || t.kind === "needs" || t.kind === "yields") && !uses.has(t.to)) uses.set(t.to, "resource");
  for (const t of doc.ties) if (t.kind === "at") uses.set(t.from, "prop");
  for (const f of doc.features) if (f.shape === "point" && f.role === "prop" && f.ref && "entity" in f.ref) uses.set(f.ref.entity, "prop");
  return uses;
}

/** How the board uses an item: a prop wins over a resource. */
export const itemUse = (doc: WorldDocument, item: number): ItemUse => itemUses(doc).get(item) ?? null;

const neededUse = (kind: TieKind): "prop" | "resource" => (kind === "at" ? "prop" : "resource");

/** The relation choices of a card; an item offers those that fit how it is used. */
export function relationChoices(doc: WorldDocument, card: BoardCard): RelationChoice[] {
  const choices = CHOICES[card.type] ?? [];
  if (card.type !== "item") return choices;
  const use = itemUse(doc, card.id);
  if (use === "resource") return choices.filter((c) => c.kind !== "at");
  if (use === "prop") return choices.filter((c) => c.kind === "at");
  return choices;
}

/** The card type a choice puts at the other end. */
export const otherType = (choice: RelationChoice): string => END_TYPES[choice.kind][choice.end === "from" ? 1 : 0];

/** The cards the choice offers at the other end: of the right type, an item only when its use fits. */
export function candidates(doc: WorldDocument, cards: readonly BoardCard[], card: BoardCard, choice: RelationChoice): BoardCard[] {
  const type = otherType(choice);
  return cards.filter((c) => {
    if (c.id === card.id || c.type !== type) return false;
    if (type !== "item") return true;
    const use = itemUse(doc, c.id);
    return use === null || use === neededUse(choice.kind);
  });
}

/**
 * The card a typed name stands for at the other end of a choice: an existing
 * card of the right type, or a new one with the next id.
 */
export function cardForName(
  doc: WorldDocument,
  cards: readonly BoardCard[],
  nextId: number,
  choice: RelationChoice,
  typed: string,
): { card: number; create: NewCard | null } {
  const name = typed.trim();
  if (!name) throw new WorldRefusal(NAME_FIRST);
  if ([...name].length > MAX_CARD_NAME) throw new WorldRefusal("名字最多 80 个字。");
  const type = otherType(choice);
  const same = cards.find((c) => c.name === name);
  if (same) {
    if (same.type !== type) throw new WorldRefusal(SAME_NAME);
    if (type === "item") {
      const use = itemUse(doc, same.id);
      if (use !== null && use !== neededUse(choice.kind)) throw new WorldRefusal(`这张卡已经用作${USE_LABELS[use]}，请从原卡调整。`);
    }
    return { card: same.id, create: null };
  }
  return { card: nextId, create: { id: nextId, type: type as NewCard["type"], name } };
}

/** The tie a choice makes between the card and the other card. */
export function relationTie(choice: RelationChoice, card: number, other: number, label?: string, otherCardType?: string): SetTie {
  const [from, to] = choice.end === "from" ? [card, other] : [other, card];
  const tie: SetTie = { kind: choice.kind, from, to, source: "author" };
  if (choice.kind === "stance") tie.label = label ?? STANCE_WORDS[0];
  if (choice.kind === "applies" && otherCardType && otherCardType !== "place") tie.target = otherCardType;
  return tie;
}

/** The document with the relation set from the era on; a prop is put at its place by placing it. */
export function setRelation(doc: WorldDocument, era: string, tie: SetTie): WorldDocument {
  if (tie.kind !== "at") return applyOperation(doc, era, { op: "set", tie });
  return putProp(doc, era, tie.from, tie.to);
}

/**
 * A prop put at a place from the era on (or taken from every place when
 * `place` is null): the "at" relation moves and its own point comes off.
 */
export function putProp(doc: WorldDocument, era: string, prop: number, place: number | null): WorldDocument {
  const key = tieKey({ kind: "at", from: prop, to: place ?? prop });
  let next =
    place === null
      ? applyOperation(doc, era, { op: "end", key })
      : applyOperation(doc, era, { op: "set", tie: { kind: "at", from: prop, to: place, source: "author" } });
  if (next.features.some((f) => f.shape === "point" && f.role === "prop" && !!f.ref && "entity" in f.ref && f.ref.entity === prop)) {
    next = placeCard(next, "prop", prop, era, null);
  }
  return next;
}

/** The relation ended from the era on. */
export const endRelation = (doc: WorldDocument, era: string, tie: Tie): WorldDocument => applyOperation(doc, era, { op: "end", key: tieKey(tie) });

/** The card's relation lines: ties in force with the card at an end, roads and cuts aside. */
export const relationLines = (doc: WorldDocument, era: string, card: number): Tie[] =>
  tiesInForce(doc, era).filter((t) => t.kind !== "links" && t.kind !== "cut" && (t.from === card || t.to === card));

/** A card's point set in the era; a prop leaves the place it lay at. */
export function placeOnMap(doc: WorldDocument, role: PointRole, entity: number, era: string, point: Point | null): WorldDocument {
  if (role !== "prop" || resourceItems(doc).has(entity)) return placeCard(doc, role, entity, era, point);
  const lying = tiesInForce(doc, era).find((t) => t.kind === "at" && t.from === entity);
  return placeCard(lying ? endRelation(doc, era, lying) : doc, role, entity, era, point);
}
