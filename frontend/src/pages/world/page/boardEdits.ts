// The edits a save sends and the history entries it leaves, from the board the page holds.
import type { CardEditAnswer, NewCard, WorldBoardState, WorldDocument, WorldEdit, WorldImage, WorldSim } from "../../../bridge/wireWorld";
import { onlyMovedEras, rebaseSim, type History, type HistoryEntry } from "../board";

/** What a step made of the held document. */
export interface Made {
  world: WorldDocument | null;
  sim?: WorldSim | null;
  create?: NewCard[];
  image?: WorldImage;
  next?: string | null;
}

/** The edit that saves a step's result over the held board. */
export function stepEdit(held: WorldBoardState, made: Made) {
  const create = made.create ?? [];
  const sim = made.sim !== undefined ? made.sim : held.sim;
  const changes = JSON.stringify(made.world) !== JSON.stringify(held.world);
  const edit: WorldEdit = { revision: held.revision, stamp: held.stamp, draftStamp: held.draftStamp, world: made.world, sim };
  if (create.length) edit.create = create;
  if (made.image) edit.image = made.image;
  return { edit, create, sim, changes };
}

/** The history entry of a saved step. */
export function stepEntry(held: WorldBoardState, made: Made, saved: ReturnType<typeof stepEdit>, era: string | null, next: string | null): HistoryEntry {
  const { create, sim, changes } = saved;
  return {
    before: { world: held.world, sim: held.sim, remove: create },
    after: { world: made.world, sim, restore: create },
    beforeRevision: held.revision,
    afterRevision: held.revision + (changes ? 1 : 0),
    keepEra: onlyMovedEras(held.world, made.world),
    era,
    next,
  };
}

/** The edit that takes the board back to one side of a history entry. */
export function replayStepEdit(held: WorldBoardState, entry: HistoryEntry, direction: "undo" | "redo"): WorldEdit {
  const side = direction === "undo" ? entry.before : entry.after;
  const changes = JSON.stringify(side.world) !== JSON.stringify(held.world);
  const base = direction === "undo" ? entry.beforeRevision : entry.afterRevision;
  const edit: WorldEdit = {
    revision: held.revision,
    stamp: held.stamp,
    draftStamp: held.draftStamp,
    world: side.world,
    sim: rebaseSim(side.sim, base, held.revision, changes),
  };
  if (direction === "undo" && entry.before.remove.length) edit.remove = entry.before.remove;
  if (direction === "redo" && entry.after.restore.length) edit.restore = entry.after.restore;
  return edit;
}

/** The history once an entry was undone or redone; `moved` is the entry as it now stands. */
export function steppedHistory<T>(h: History<T>, moved: T, direction: "undo" | "redo"): History<T> {
  return direction === "undo" ? { undo: h.undo.slice(0, -1), redo: [...h.redo, moved] } : { undo: [...h.undo, moved], redo: h.redo.slice(0, -1) };
}

/** A card edit whose answer shows the board moved on meanwhile: the history no longer applies. */
export const movedUnderneath = (answer: CardEditAnswer, before: WorldBoardState) =>
  answer.state.revision !== before.revision || answer.state.draftStamp !== before.draftStamp;
