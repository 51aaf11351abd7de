// Map icons: the twenty names with their labels, which five each role offers,
// which icon a marker shows, and choosing one for a card, a shape or a route.
import type { BoardCard } from "../../../bridge/wireWorld";
import { type Feature, type WorldDocument, WorldRefusal, copyDocument, inForce, isRouteLine } from "../model/document";
import { itemUse } from "../places/relations";
import { splitRoute } from "../rules/ruleTargets";
import { splitAt } from "../tools/shapes";

export const ICON_LABELS: Record<string, string> = {
  dot: "圆点",
  town: "城镇",
  house: "房子",
  tower: "高塔",
  port: "港口",
  person: "人物",
  prop: "钥匙",
  flag: "旗帜",
  ridge: "山峰",
  leaf: "树叶",
  horse: "马",
  scroll: "卷轴",
  coin: "钱币",
  ore: "矿石",
  grain: "麦穗",
  star: "星星",
  crown: "王冠",
  road: "道路",
  river: "水波",
  book: "书册",
};
export const ICON_NAMES = Object.keys(ICON_LABELS);

export const ICON_SAVED = "地图图标已更新";
export const ICON_RESET = "已恢复原图标";

export type IconRole = "place" | "person" | "faction" | "item" | "prop" | "resource" | "rule" | "route" | "region" | "terrain";

const OFFERED: Record<IconRole, readonly string[]> = {
  place: ["dot", "town", "house", "tower", "port"],
  person: ["person", "crown", "flag", "star", "horse"],
  faction: ["flag", "crown", "tower", "town", "star"],
  item: ["horse", "prop", "ore", "grain", "coin"],
  prop: ["prop", "horse", "ore", "book", "star"],
  resource: ["horse", "grain", "coin", "ore", "leaf"],
  rule: ["scroll", "book", "star", "flag", "crown"],
  route: ["road", "port", "river", "horse", "flag"],
  region: ["flag", "town", "tower", "ridge", "star"],
  terrain: ["ridge", "river", "leaf", "star", "flag"],
};

/** The five icons a role offers; a current icon that is not among them takes the fifth place. */
export function offeredIcons(role: IconRole, current: string | null): string[] {
  const five = [...OFFERED[role]];
  if (current && ICON_NAMES.includes(current) && !five.includes(current)) five[4] = current;
  return five;
}

/** The role in which a card chooses its icon: an item by how the board uses it. */
export function cardIconRole(doc: WorldDocument, card: BoardCard): IconRole | null {
  if (card.type === "item") return itemUse(doc, card.id) ?? "item";
  return card.type === "place" || card.type === "person" || card.type === "faction" || card.type === "rule" ? card.type : null;
}

export const shapeIconRole = (feature: Feature): IconRole => (feature.role === "region" ? "region" : "terrain");

/** A territory (a region naming a place) keeps its own icon in every era. */
export const isTerritory = (feature: Feature): boolean => feature.role === "region" && !!feature.ref && "entity" in feature.ref;

const DEFAULT_ICON: Record<string, string> = { person: "person", prop: "prop", place: "dot", rule: "scroll" };

/** The icon chosen for a card on the map, or null. */
export const cardIcon = (doc: WorldDocument, entity: number): string | null => doc.map.icons?.find((i) => i.entity === entity)?.icon ?? null;

/** The icon a marker shows: the card's own, else its shape's, else the role's default. */
export function markerIcon(doc: WorldDocument, point: Feature): string {
  const entity = point.ref && "entity" in point.ref ? point.ref.entity : null;
  return (entity !== null ? cardIcon(doc, entity) : null) ?? point.icon ?? DEFAULT_ICON[point.role] ?? "dot";
}

const unknown = (icon: string | null) => {
  if (icon !== null && !ICON_NAMES.includes(icon)) throw new WorldRefusal("没有这个图标。");
};

/** Sets (or with null removes) a card's icon, shared by all eras; the key goes when no icon is left. */
export function setCardIcon(doc: WorldDocument, entity: number, icon: string | null): WorldDocument {
  unknown(icon);
  const next = copyDocument(doc);
  const icons = (next.map.icons ?? []).filter((i) => i.entity !== entity);
  if (icon) icons.push({ entity, icon });
  if (icons.length) next.map.icons = icons;
  else delete next.map.icons;
  return next;
}

/** A shape's icon: a territory's for every era, any other's from the era on (split first when it began earlier). */
export function setShapeIcon(doc: WorldDocument, featureId: string, era: string, icon: string | null): WorldDocument {
  unknown(icon);
  const feature = doc.features.find((f) => f.id === featureId && inForce(f, era, doc.eras));
  if (!feature || feature.shape === "point" || isRouteLine(feature)) throw new WorldRefusal("这个形状已变化，请重新选择。");
  const next = copyDocument(doc);
  const row = isTerritory(feature) ? next.features.find((f) => f.id === featureId)! : splitAt(next, featureId, era);
  if (icon) row.icon = icon;
  else delete row.icon;
  return next;
}

/** A route's icon from the era on; a route that began earlier is split there with its line. */
export function setRouteIcon(doc: WorldDocument, tieId: string, era: string, icon: string | null): WorldDocument {
  unknown(icon);
  const tie = doc.ties.find((t) => t.id === tieId && t.kind === "links" && inForce(t, era, doc.eras));
  if (!tie) throw new WorldRefusal("这条路线已变化，请重新选择。");
  const next = copyDocument(doc);
  const row = splitRoute(next, tieId, era);
  if (icon) row.icon = icon;
  else delete row.icon;
  return next;
}
