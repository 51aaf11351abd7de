import type { EntityMoveDestination, EntityMoveResult, EntityMoveSource, EntityMoveUndo, EntitySummary } from "../../bridge/api";

/**
 * Moves of cards as plain data: where a drop on a row lands, what a drag
 * sends, and the page's history of moves with their undo records, which the
 * back end hands out and takes back unchanged.
 */

/** A drop on the top 36 % of a row puts the card above that row's card; lower down, under it. */
export const ABOVE_SHARE = 0.36;

export function dropSide(offsetY: number, rowHeight: number): "above" | "below" {
  return offsetY < rowHeight * ABOVE_SHARE ? "above" : "below";
}

/** What a drag carries: one card alone places it in its own tree; several (or another type) put them under a card. */
export function dropOnCard(
  dragged: readonly EntitySummary[],
  target: EntitySummary,
  side: "above" | "below",
  solo: boolean,
): { destination: EntityMoveDestination; converts: boolean } | null {
  if (dragged.some((c) => c.id === target.id)) return null;
  if (dragged.length === 1 && dragged[0].type === target.type)
    return { destination: { kind: "hierarchy", placement: { kind: side, targetId: target.id }, solo }, converts: false };
  const converts = dragged.some((c) => c.type !== target.type);
  return { destination: { kind: "parent", parentId: target.id, type: target.type, allowTypeChange: converts }, converts };
}

/** Out of the hierarchy: one card by itself (its subtree along unless solo), several to the top level. */
export function dropOnTop(dragged: readonly EntitySummary[], solo: boolean): EntityMoveDestination {
  return dragged.length === 1 ? { kind: "hierarchy", placement: { kind: "remove" }, solo } : { kind: "top" };
}

export const sourcesOf = (cards: readonly EntitySummary[]): EntityMoveSource[] => cards.map(({ id, type }) => ({ id, type }));

export interface MoveEntry {
  sources: EntityMoveSource[];
  destination: EntityMoveDestination;
  undo: EntityMoveUndo;
  canSwitchMode: boolean;
  /** The parents that the cards a move can touch had before it, for the views to open up after an undo. */
  parentsBefore: ReadonlyMap<number, number | null>;
}

/** Only an answer that moved something and gave a record goes into the history. */
export function entryOf(
  sources: EntityMoveSource[],
  destination: EntityMoveDestination,
  answer: EntityMoveResult,
  parentsBefore: ReadonlyMap<number, number | null>,
): MoveEntry | null {
  if (answer.undo === null || answer.movedIds.length === 0) return null;
  return { sources, destination, undo: answer.undo, canSwitchMode: answer.canSwitchMode === true, parentsBefore };
}

/**
 * The parents of the cards a move of `sources` can change: a move stays
 * within the sources' types, except for the children a type change detaches.
 */
export function parentsBefore(sources: readonly EntityMoveSource[], cards: Iterable<EntitySummary>): Map<number, number | null> {
  const types = new Set(sources.map((s) => s.type));
  const ids = new Set(sources.map((s) => s.id));
  const found = new Map<number, number | null>();
  for (const c of cards) if (types.has(c.type) || (c.parentId !== null && ids.has(c.parentId))) found.set(c.id, c.parentId);
  return found;
}

/** The parents that the cards an undo put back had before their move: the views open them up. */
export function parentsOf(entry: MoveEntry, ids: readonly number[]): number[] {
  return [...new Set(ids.map((id) => entry.parentsBefore.get(id)).filter((p): p is number => typeof p === "number"))];
}

/** The same hierarchy move with "solo" flipped; null for other destinations. */
export function switchedDestination(destination: EntityMoveDestination): EntityMoveDestination | null {
  return destination.kind === "hierarchy" ? { ...destination, solo: !destination.solo } : null;
}

/**
 * The page's moves of one book and revision: an undo side and a redo side.
 * A new move empties the redo side; an undo moves the newest entry over, a
 * redo back with the record its answer gave.
 */
export class MoveHistory {
  private undoSide: MoveEntry[] = [];
  private redoSide: MoveEntry[] = [];

  constructor(readonly owner: string) {}

  get canUndo(): boolean {
    return this.undoSide.length > 0;
  }

  get canRedo(): boolean {
    return this.redoSide.length > 0;
  }

  newestUndo(): MoveEntry | null {
    return this.undoSide[this.undoSide.length - 1] ?? null;
  }

  newestRedo(): MoveEntry | null {
    return this.redoSide[this.redoSide.length - 1] ?? null;
  }

  moved(entry: MoveEntry): void {
    this.undoSide.push(entry);
    this.redoSide = [];
  }

  /** A mode switch answers a new record for the newest move, which it replaces. */
  switched(entry: MoveEntry): void {
    this.undoSide[this.undoSide.length - 1] = entry;
  }

  undone(entry: MoveEntry): void {
    if (this.newestUndo() !== entry) return;
    this.undoSide.pop();
    this.redoSide.push(entry);
  }

  redone(entry: MoveEntry, again: MoveEntry): void {
    if (this.newestRedo() !== entry) return;
    this.redoSide.pop();
    this.undoSide.push(again);
  }
}

export const undoneText = (count: number) => `已撤销 ${count} 个设定的调整`;

/** The notice of a move, naming what the author dragged and how many links the new type could not keep. */
export function movedText(
  entry: { sources: EntityMoveSource[]; destination: EntityMoveDestination },
  answer: EntityMoveResult,
  name: (id: number) => string,
  typeLabel: (type: string) => string,
): string {
  const { sources, destination } = entry;
  const what = sources.length === 1 ? `「${name(sources[0].id)}」` : ` ${sources.length} 个设定`;
  let text: string;
  if (destination.kind === "type") text = `已把${what}改成${typeLabel(destination.type)}`;
  else if (destination.kind === "top") text = `已把${what}移到列表顶层`;
  else if (destination.kind === "parent") text = `已把${what}放到「${name(destination.parentId)}」下`;
  else if (destination.placement.kind === "remove") text = destination.solo ? `已把${what}移出层级，下级留在原处` : `已把${what}连同下级移出层级`;
  else {
    const where = destination.placement.kind === "above" ? "上级" : "下级";
    text = `已把${what}${destination.solo ? "" : "连同下级"}移为「${name(destination.placement.targetId)}」的${where}`;
  }
  if (answer.backlinksRemoved > 0) text += `，别的设定指向它的 ${answer.backlinksRemoved} 条关联已去掉`;
  return text;
}

/** The action that offers the other mode of a hierarchy drag. */
export const switchLabel = (destination: EntityMoveDestination) =>
  destination.kind === "hierarchy" && destination.solo ? "改为连同下级一起移" : "改为只移这一个";
