// Recording a card from the board: by name and type, at a spot the point
// tool chose or without a place, reusing a card that already has the name.
import type { BoardCard, NewCard } from "../../../bridge/wireWorld";
import { placeCard } from "../board";
import { type Point, type WorldDocument, WorldRefusal } from "../model/document";
import { MAX_CARD_NAME, NAME_FIRST, SAME_NAME } from "./relations";

export type AddType = "place" | "faction" | "rule" | "item";
export const ADD_TYPES: readonly { type: AddType; label: string }[] = [
  { type: "place", label: "地点" },
  { type: "faction", label: "势力" },
  { type: "rule", label: "规矩" },
  { type: "item", label: "物品" },
];
export const RECORDED = "设定已记下";
export const REUSED = "已使用原来的设定卡";

export type Recorded =
  /** A card with that name exists and no spot was chosen: it is only opened. */
  { kind: "open"; card: number } | { kind: "save"; card: number; world: WorldDocument; create: NewCard[]; notice: string };

export function recordCard(
  doc: WorldDocument,
  cards: readonly BoardCard[],
  nextId: number,
  type: AddType,
  typed: string,
  spot: Point | null,
  era: string,
): Recorded {
  const name = typed.trim();
  if (!name) throw new WorldRefusal(NAME_FIRST);
  if ([...name].length > MAX_CARD_NAME) throw new WorldRefusal("名字最多 80 个字。");
  // Only a place is recorded at a spot.
  const wanted: AddType = spot ? "place" : type;
  const same = cards.find((c) => c.name === name);
  if (same && same.type !== wanted) throw new WorldRefusal(SAME_NAME);
  if (same && !spot) return { kind: "open", card: same.id };
  const id = same?.id ?? nextId;
  const create: NewCard[] = same ? [] : [{ id, type: wanted, name }];
  const world = spot ? placeCard(doc, "place", id, era, spot) : doc;
  return { kind: "save", card: id, world, create, notice: same ? REUSED : RECORDED };
}

/** The point tool's hint: "第一个" while the map has no place yet. */
export const pointHint = (hasPlace: boolean) => `点一下地图，放${hasPlace ? "一个" : "第一个"}地点。`;
