import type { CustomEntityType, EntityCard, EntitySummary } from "../../bridge/api";
import type { WorldBoardUse } from "../../bridge/wireWorld";

/**
 * The card list of the lore page as plain data: the types, which cards a
 * filter and a search let through, and the rows of the list (a tree of
 * parents without search text, flat with it). Everything here is linear in
 * the number of cards, so a keystroke in the search box stays quick with
 * thousands of them.
 */

export interface TypeChoice {
  id: string;
  label: string;
}

export const BUILT_IN_TYPES: readonly TypeChoice[] = [
  { id: "person", label: "人物" },
  { id: "place", label: "地点" },
  { id: "item", label: "物品" },
  { id: "ability", label: "能力" },
  { id: "faction", label: "势力" },
  { id: "rule", label: "规则" },
  { id: "other", label: "其他" },
];

const CUSTOM_PREFIX = "custom:";
const BUILT_IN_LABELS = new Map(BUILT_IN_TYPES.map((t) => [t.id, t.label]));

/** The label a type is shown by: a category's label is its id without the prefix. */
export function typeLabel(type: string): string {
  return BUILT_IN_LABELS.get(type) ?? (type.startsWith(CUSTOM_PREFIX) ? type.slice(CUSTOM_PREFIX.length) : type);
}

/** The built-in types, then the author's categories in the order given, each once. */
export function typeChoices(categories: readonly CustomEntityType[]): TypeChoice[] {
  const seen = new Set<string>(BUILT_IN_TYPES.map((t) => t.id));
  const own = categories.filter((c) => !seen.has(c.id) && (seen.add(c.id), true));
  return [...BUILT_IN_TYPES, ...own.map((c) => ({ id: c.id, label: typeLabel(c.id) }))];
}

/** Search text as compared: trimmed, without case. */
export const searchNeedle = (text: string) => text.trim().toLowerCase();

function matches(card: EntitySummary, needle: string): boolean {
  return card.name.toLowerCase().includes(needle) || card.aliases.some((a) => a.toLowerCase().includes(needle));
}

/** The cards the type filter (empty: all) and the search let through, in list order. */
export function listedCards(cards: readonly EntitySummary[], filter: ReadonlySet<string>, search: string): EntitySummary[] {
  const needle = searchNeedle(search);
  return cards.filter((c) => (filter.size === 0 || filter.has(c.type)) && (needle === "" || matches(c, needle)));
}

/** The number of cards of each type. */
export function typeCounts(cards: readonly EntitySummary[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const c of cards) counts.set(c.type, (counts.get(c.type) ?? 0) + 1);
  return counts;
}

/** The name a new card takes from the search: its text when no card is called so already, else none. */
export function nameFromSearch(cards: readonly EntitySummary[], search: string): string {
  const text = search.trim();
  if (text === "") return "";
  return cards.some((c) => c.name.trim() === text || c.aliases.some((a) => a.trim() === text)) ? "" : text;
}

export interface ListRow {
  card: EntitySummary;
  /** 0 at the top level; indentation stops growing after MAX_INDENT. */
  depth: number;
  hasChildren: boolean;
  folded: boolean;
  /** How many cards a folded parent hides (all its descendants). */
  hidden: number;
}

export const MAX_INDENT = 4;
export const INDENT_PX = 14;

/**
 * Each listed card's parent in the list, or none: a parent that is not
 * listed, and every card on a parent cycle, leave the card at the top level.
 */
function listedParents(cards: readonly EntitySummary[]): Map<number, number | null> {
  const byId = new Map(cards.map((c) => [c.id, c]));
  const parentOf = (id: number) => {
    const p = byId.get(id)?.parentId ?? null;
    return p !== null && byId.has(p) ? p : null;
  };
  // 1 while on the chain being walked, 2 once settled.
  const state = new Map<number, 1 | 2>();
  const inCycle = new Set<number>();
  for (const card of cards) {
    const path: number[] = [];
    let at: number | null = card.id;
    while (at !== null && !state.has(at)) {
      state.set(at, 1);
      path.push(at);
      at = parentOf(at);
    }
    if (at !== null && state.get(at) === 1) for (let i = path.indexOf(at); i < path.length; i++) inCycle.add(path[i]);
    for (const id of path) state.set(id, 2);
  }
  return new Map(cards.map((c) => [c.id, inCycle.has(c.id) ? null : parentOf(c.id)]));
}

/**
 * The rows of the list. Without search text, cards hang under their listed
 * parent in list order and a folded parent hides its descendants; with search
 * text the list is flat.
 */
export function listRows(cards: readonly EntitySummary[], search: string, folded: ReadonlySet<number>): ListRow[] {
  if (searchNeedle(search) !== "") return cards.map((card) => ({ card, depth: 0, hasChildren: false, folded: false, hidden: 0 }));
  const parents = listedParents(cards);
  const children = new Map<number | null, EntitySummary[]>();
  for (const c of cards) {
    const p = parents.get(c.id) ?? null;
    const list = children.get(p);
    if (list) list.push(c);
    else children.set(p, [c]);
  }
  const descendants = (id: number) => {
    let count = 0;
    const stack = [id];
    while (stack.length > 0) {
      const below = children.get(stack.pop()!) ?? [];
      count += below.length;
      for (const c of below) stack.push(c.id);
    }
    return count;
  };
  const rows: ListRow[] = [];
  // Depth first without recursion: a long chain of parents must not overflow the stack.
  const stack: { card: EntitySummary; depth: number }[] = (children.get(null) ?? []).map((card) => ({ card, depth: 0 })).reverse();
  while (stack.length > 0) {
    const { card, depth } = stack.pop()!;
    const kids = children.get(card.id) ?? [];
    const isFolded = kids.length > 0 && folded.has(card.id);
    rows.push({ card, depth, hasChildren: kids.length > 0, folded: isFolded, hidden: isFolded ? descendants(card.id) : 0 });
    if (!isFolded) for (let i = kids.length - 1; i >= 0; i--) stack.push({ card: kids[i], depth: depth + 1 });
  }
  return rows;
}

/**
 * The card to show after some were deleted: the shown one while it stays,
 * else the first card after it in the old list that stays (the one now at
 * its place), else the last card, else none.
 */
export function cardAfterDelete(before: readonly number[], deleted: ReadonlySet<number>, shown: number | null, after: readonly number[]): number | null {
  const stays = new Set(after);
  if (shown !== null && !deleted.has(shown) && stays.has(shown)) return shown;
  const at = shown === null ? -1 : before.indexOf(shown);
  if (at >= 0) for (let i = at + 1; i < before.length; i++) if (stays.has(before[i])) return before[i];
  return after.length > 0 ? after[after.length - 1] : null;
}

/** The ids below a card in the list's tree: folding it drops them from the selection. */
export function descendantIds(cards: readonly EntitySummary[], id: number): Set<number> {
  return belowAny(cards, [id]);
}

function belowAny(cards: readonly EntitySummary[], ids: Iterable<number>): Set<number> {
  const children = new Map<number, number[]>();
  for (const [child, parent] of listedParents(cards)) {
    if (parent === null) continue;
    const list = children.get(parent);
    if (list) list.push(child);
    else children.set(parent, [child]);
  }
  const found = new Set<number>();
  const stack = [...ids];
  while (stack.length > 0) {
    for (const c of children.get(stack.pop()!) ?? []) {
      found.add(c);
      stack.push(c);
    }
  }
  return found;
}

/**
 * The cards the named ones may be put under: only when they all share one
 * type, the other cards of it that are neither named nor below a named card
 * (that would close a cycle). Null when the types differ.
 */
export function parentChoices(cards: readonly EntitySummary[], ids: readonly number[]): EntitySummary[] | null {
  const named = new Set(ids);
  const types = new Set(cards.filter((c) => named.has(c.id)).map((c) => c.type));
  if (types.size !== 1) return null;
  const [type] = types;
  const below = belowAny(cards, named);
  return cards.filter((c) => c.type === type && !named.has(c.id) && !below.has(c.id));
}

/** Whether a card read again differs from the shown one in its parent alone (or not at all). */
export function sameButParent(a: EntityCard, b: EntityCard): boolean {
  return JSON.stringify({ ...a, parentId: null }) === JSON.stringify({ ...b, parentId: null });
}

/** The cards named (numbers among `ids`) and every parent above them, stopping at a cycle. */
export function ancestorsOf(cards: readonly EntitySummary[], ids: readonly unknown[]): Set<number> {
  const parent = new Map(cards.map((c) => [c.id, c.parentId]));
  const found = new Set<number>();
  for (const id of ids) {
    let at: number | null | undefined = typeof id === "number" ? id : null;
    while (typeof at === "number" && !found.has(at)) {
      found.add(at);
      at = parent.get(at);
    }
  }
  return found;
}

/** The listed ids from one card to another, both included, in list order; empty when either is not listed. */
export function rangeBetween(order: readonly number[], from: number, to: number): number[] {
  const a = order.indexOf(from);
  const b = order.indexOf(to);
  if (a < 0 || b < 0) return [];
  return order.slice(Math.min(a, b), Math.max(a, b) + 1);
}

/** Where the page keeps its folded parents: per book, and per draft beyond the novel draft. */
export function foldedKey(prefix: "quillstead:lore-folded:" | "quillstead:lore-tree-folded:", bookPath: string, draftId: number, novelDraftId: number): string {
  return draftId === novelDraftId ? prefix + bookPath : `${prefix}${bookPath}:${draftId}`;
}

export const VIEW_KEY = "quillstead:lore-view";

export function readFolded(key: string): Set<number> {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(key) ?? "[]");
    return new Set(Array.isArray(parsed) ? parsed.filter((v): v is number => Number.isInteger(v)) : []);
  } catch {
    return new Set();
  }
}

export function writeFolded(key: string, folded: ReadonlySet<number>): void {
  try {
    localStorage.setItem(key, JSON.stringify([...folded]));
  } catch {
    // A full or blocked storage only forgets the folding.
  }
}

export type LoreView = "cards" | "changes";

export function readView(): LoreView {
  try {
    return localStorage.getItem(VIEW_KEY) === "changes" ? "changes" : "cards";
  } catch {
    return "cards";
  }
}

export function writeView(view: LoreView): void {
  try {
    localStorage.setItem(VIEW_KEY, view);
  } catch {
    // Only the remembered view is lost.
  }
}

/** The row a list key moves to from the shown card: null for a key that does not move, or no rows. */
export function steppedRow(ids: readonly number[], current: number | null, key: string): number | null {
  if (ids.length === 0) return null;
  const at = current === null ? -1 : ids.indexOf(current);
  switch (key) {
    case "ArrowDown":
      return ids[at < 0 ? 0 : Math.min(ids.length - 1, at + 1)];
    case "ArrowUp":
      return ids[at < 0 ? 0 : Math.max(0, at - 1)];
    case "Home":
      return ids[0];
    case "End":
      return ids[ids.length - 1];
    default:
      return null;
  }
}

/** The scroll position that brings row `index` fully into view, or null when it is already. */
export function scrollToRow(index: number, rowHeight: number, scrollTop: number, viewHeight: number): number | null {
  const top = index * rowHeight;
  if (top < scrollTop) return top;
  if (top + rowHeight > scrollTop + viewHeight) return Math.max(0, top + rowHeight - viewHeight);
  return null;
}

/** How many marks on the world map and ties on the board use any of the cards. */
export function boardUses(world: WorldBoardUse | null, ids: readonly number[]): { marks: number; ties: number } {
  if (!world) return { marks: 0, ties: 0 };
  const used = new Set(ids);
  const marks = (world.features ?? []).filter((f) => typeof f.ref?.entity === "number" && used.has(f.ref.entity)).length;
  const ties = (world.ties ?? []).filter((t) => used.has(t.from as number) || used.has(t.to as number)).length;
  return { marks, ties };
}
