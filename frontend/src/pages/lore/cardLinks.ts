import type { CardBacklink, EntityLink, EntitySummary } from "../../bridge/api";
import { heldIndex, linkFields, type FieldDef, type Timeline } from "./cardFields";

/**
 * The card editor's links as plain data: which of the card's own links hold
 * at the frontier, which other cards record this one from their side, and the
 * edits the editor makes to the link list.
 */

/** A person's links under "角色关系" are the same as its "关系". */
export const linkFieldOf = (type: string, field: string) => (type === "person" && field === "角色关系" ? "关系" : field);

/** The indices of the card's own links of a field that hold at the frontier: one per target, or one in all for a single field. */
export function heldLinks(links: readonly EntityLink[], type: string, def: FieldDef, timeline: Timeline | null): number[] {
  const slots = new Map<string, number[]>();
  links.forEach((l, i) => {
    if (linkFieldOf(type, l.field) !== def.key) return;
    const slot = def.single ? "" : String(l.targetId);
    const list = slots.get(slot);
    if (list) list.push(i);
    else slots.set(slot, [i]);
  });
  const held: number[] = [];
  for (const rows of slots.values()) {
    const i = heldIndex(links, rows, timeline);
    if (i !== null) held.push(i);
  }
  return held.sort((a, b) => a - b);
}

/** Cards a link of the field may point at: of its types, not this card, not already linked; searched by name and alias. */
export function linkChoices(
  cards: Iterable<EntitySummary>,
  def: FieldDef,
  selfId: number,
  linked: ReadonlySet<number>,
  query: string,
  limit = 60,
): EntitySummary[] {
  const needle = query.trim().toLowerCase();
  const found: EntitySummary[] = [];
  for (const c of cards) {
    if (c.id === selfId || linked.has(c.id) || !def.link.includes(c.type)) continue;
    if (needle && !c.name.toLowerCase().includes(needle) && !c.aliases.some((a) => a.toLowerCase().includes(needle))) continue;
    found.push(c);
    if (found.length >= limit) break;
  }
  return found;
}

/**
 * Picking a card: a single field's held link takes the new target with an
 * empty label; otherwise a link is appended, and in the novel draft a second
 * link to a target whose earlier link has ended starts at the frontier.
 */
export function pickLink(links: readonly EntityLink[], type: string, def: FieldDef, targetId: number, timeline: Timeline | null, novel: boolean): EntityLink[] {
  if (def.single) {
    const [held] = heldLinks(links, type, def, timeline);
    if (held !== undefined) return links.map((l, i) => (i === held ? withoutBasis({ ...l, targetId, label: "" }) : l));
  }
  const again = novel && links.some((l) => linkFieldOf(type, l.field) === def.key && l.targetId === targetId);
  return [...links, { field: def.key, targetId, label: "", fromChapter: again ? (timeline?.frontierChapter ?? null) : null, untilChapter: null }];
}

function withoutBasis(link: EntityLink): EntityLink {
  const { relationBasis: _basis, ...rest } = link;
  return rest;
}

/** A new label drops what the relation rested on: the author wrote it now. */
export const relabel = (links: readonly EntityLink[], index: number, label: string) => links.map((l, i) => (i === index ? withoutBasis({ ...l, label }) : l));

/** Changes one link's other members. */
export const updateLink = (links: readonly EntityLink[], index: number, patch: Partial<EntityLink>) =>
  links.map((l, i) => (i === index ? { ...l, ...patch } : l));

export const removeLink = (links: readonly EntityLink[], index: number) => links.filter((_, i) => i !== index);

/** The longest label a link takes; a person's relation keeps a longer label it already has. */
export function labelLimit(type: string, field: string, current: string): number {
  return type === "person" && linkFieldOf(type, field) === "关系" ? Math.max(48, [...current].length) : 40;
}

export interface BacklinkSource {
  sourceId: number;
  sourceName: string;
  fields: string[];
  labels: string[];
}

/** Back-links of a field that match it from the other side, one entry per source card. */
export function inverseBacklinks(backlinks: readonly CardBacklink[], def: FieldDef): BacklinkSource[] {
  const bySource = new Map<number, BacklinkSource>();
  for (const b of backlinks) {
    if (!matchesField(b, def)) continue;
    const field = linkFieldOf(b.sourceType, b.field);
    const entry = bySource.get(b.sourceId) ?? { sourceId: b.sourceId, sourceName: b.sourceName, fields: [], labels: [] };
    if (!entry.fields.includes(field)) entry.fields.push(field);
    if (b.label) entry.labels.push(b.label);
    bySource.set(b.sourceId, entry);
  }
  return [...bySource.values()];
}

function matchesField(b: CardBacklink, def: FieldDef): boolean {
  return def.inverse.includes(linkFieldOf(b.sourceType, b.field)) && def.link.includes(b.sourceType);
}

/** Back-links that no field of this card's type takes up. */
export function otherBacklinks(backlinks: readonly CardBacklink[], type: string): CardBacklink[] {
  const defs = linkFields(type);
  return backlinks.filter((b) => !defs.some((d) => matchesField(b, d)));
}

/** The labels the target records for this card in its own relation field. */
export function oppositeLabels(backlinks: readonly CardBacklink[], targetId: number): string[] {
  return backlinks.filter((b) => b.sourceId === targetId && linkFieldOf(b.sourceType, b.field) === "关系" && b.label).map((b) => b.label);
}
