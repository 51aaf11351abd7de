// The card list's rows: the cards grouped by their use on the board, narrowed
// by the search and the "没上图" filter, each with its icon and its note.
// Everything is worked out in one pass over the document, so a book with
// thousands of cards costs one walk, not one per card.
import type { BoardCard } from "../../../bridge/wireWorld";
import { type WorldDocument, featuresInForce, tiesInForce } from "../model/document";
import { isShape } from "../rules/ruleTargets";
import { itemUses } from "./relations";

export type CardUse = "place" | "person" | "faction" | "resource" | "rule" | "prop" | "item";
export type CardFilter = "all" | "unplaced";

export const USE_ORDER: readonly CardUse[] = ["place", "person", "faction", "resource", "rule", "prop", "item"];
export const USE_LABELS: Record<CardUse, string> = {
  place: "地点",
  person: "角色",
  faction: "势力",
  resource: "资源",
  rule: "规矩",
  prop: "道具",
  item: "物品",
};
export const USE_SYMBOLS: Record<CardUse, string> = { place: "◎", person: "♙", faction: "■", resource: "◆", rule: "§", prop: "⚿", item: "◇" };
export const EMPTY_LIST = "从这里记下地点、势力、规矩或物品。";
export const PLACE_IT = "放上图";
export const ON_MAP = "已在图上";
export const DRAG_RULE = "拖到图上";

export type CardRow =
  | { kind: "group"; use: CardUse; label: string; count: number }
  | { kind: "card"; card: BoardCard; use: CardUse; icon: string | null; note: string | null; placed: boolean };

/** Text as the search compares it: NFKC-folded (full-width letters, compatibility forms), case-free. */
export const foldSearch = (text: string) => text.normalize("NFKC").trim().toLowerCase();

/** Whether the card's name or one of its aliases holds the folded needle. */
export const matchesCard = (card: BoardCard, needle: string): boolean => !needle || [card.name, ...card.aliases].some((n) => foldSearch(n).includes(needle));

function cardUse(card: BoardCard, uses: Map<number, "prop" | "resource">): CardUse | null {
  if (card.type === "item") return uses.get(card.id) ?? "item";
  return card.type === "place" || card.type === "person" || card.type === "faction" || card.type === "rule" ? card.type : null;
}

/** The cards standing on the map in the era (a point or an "at" tie), and the number of targets of each rule. */
function eraPresence(doc: WorldDocument, era: string) {
  const placed = new Set<number>();
  const targets = new Map<number, number>();
  const count = (rule: number) => targets.set(rule, (targets.get(rule) ?? 0) + 1);
  for (const f of featuresInForce(doc, era)) {
    if (f.shape === "point" && f.ref && "entity" in f.ref) placed.add(f.ref.entity);
    if (isShape(f)) for (const r of f.rules ?? []) count(r);
  }
  for (const t of tiesInForce(doc, era)) {
    if (t.kind === "at") placed.add(t.from);
    if (t.kind === "applies") count(t.from);
    if (t.kind === "links") for (const r of t.rules ?? []) count(r);
  }
  return { placed, targets };
}

/**
 * The list's rows in order: a group row, then its cards, for each use that
 * has any. Only places, persons and items that are neither resources nor
 * factions may be placed; they say "放上图" while off the map.
 */
export function cardRows(doc: WorldDocument, era: string, cards: readonly BoardCard[], search: string, filter: CardFilter): CardRow[] {
  const uses = itemUses(doc);
  const { placed, targets } = eraPresence(doc, era);
  const icons = new Map((doc.map.icons ?? []).map((i) => [i.entity, i.icon]));
  const needle = foldSearch(search);
  const groups = new Map<CardUse, CardRow[]>(USE_ORDER.map((u) => [u, []]));
  for (const card of cards) {
    const use = cardUse(card, uses);
    if (!use || !matchesCard(card, needle)) continue;
    const onMap = use === "rule" ? (targets.get(card.id) ?? 0) > 0 : placed.has(card.id);
    if (filter === "unplaced" && onMap) continue;
    const placeable = use === "place" || use === "person" || use === "prop" || use === "item";
    const note = use === "rule" ? (onMap ? `${targets.get(card.id)} 处` : DRAG_RULE) : placeable ? (onMap ? ON_MAP : PLACE_IT) : null;
    groups.get(use)!.push({ kind: "card", card, use, icon: icons.get(card.id) ?? null, note, placed: onMap });
  }
  const rows: CardRow[] = [];
  for (const use of USE_ORDER) {
    const list = groups.get(use)!;
    if (list.length) rows.push({ kind: "group", use, label: USE_LABELS[use], count: list.length }, ...list);
  }
  return rows;
}
