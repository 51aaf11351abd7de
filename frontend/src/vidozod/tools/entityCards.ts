import { api } from "../../bridge/api";
import type { EntityCard, EntityInput } from "../../bridge/wire";
import { fieldOf, linkOf } from "../../pages/lore/cardSaves";
import { useAppStore } from "../../store/appStore";
import { fail } from "./model";

// What the card tools share: type labels, the store notice after a card
// write, and a card as a save sends it back.

export const BUILT_IN_TYPES: Record<string, string> = {
  person: "人物",
  place: "地点",
  item: "物品",
  ability: "能力",
  faction: "势力",
  rule: "规则",
  other: "其他",
};

/** The label of a built-in type or of one of the author's categories. */
export async function entityTypeLabel(bookPath: string, kind: string): Promise<string> {
  if (Object.hasOwn(BUILT_IN_TYPES, kind)) return BUILT_IN_TYPES[kind];
  const custom = (await api.listCustomEntityTypes(bookPath)).find((t) => t.id === kind);
  if (!custom) fail("找不到这个设定类型，请先查询设定类型");
  return custom.label;
}

/** The lore page and the card lists reload on this. */
export const loreChanged = (bookPath: string) => useAppStore.getState().loreChanged(bookPath);

/** A card read whole, as a save takes it. */
export function cardInput(card: EntityCard): EntityInput {
  const { name, notes, aliases, excludes } = card;
  const links = card.links.map(linkOf);
  return { name, notes, aliases, excludes, fields: card.fields.map(fieldOf), links, seenLinks: links };
}

/** Saves `next` while the stored card is still `seen`; answers the card as stored. */
export function saveCard(bookPath: string, seen: EntityCard, next: EntityInput, draftId: number | undefined): Promise<EntityCard> {
  return api.saveEntity(bookPath, seen.id, next, draftId, seen.fields.map(fieldOf), seen);
}
