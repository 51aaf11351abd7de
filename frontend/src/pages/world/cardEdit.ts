// Editing a card from the board: its name with the chapter text, its notes and
// aliases. A card edit is an entry of the board's history beside the saves,
// undone and redone through `world_card` with the record it answered.
import type { EntityCard, RenameHit, RenamePick } from "../../bridge/wireLore";
import type { CardEditAnswer, CardEditRequest } from "../../bridge/wireWorld";
import type { HistoryEntry } from "./board";

/** One card edit in the history: the card before, as answered after, and what reverts it. */
export interface CardEntry {
  kind: "card";
  card: EntityCard;
  after: EntityCard;
  undo: unknown;
  picks: RenamePick[];
}

export type BoardHistoryEntry = HistoryEntry | CardEntry;

export const isCardEntry = (entry: BoardHistoryEntry): entry is CardEntry => "kind" in entry && entry.kind === "card";

/** The old name is kept as an alias only when it has more than one character. */
export const offersKeepOld = (name: string): boolean => [...name].length > 1;

/**
 * The aliases a rename sends: the card's own without the new name, and the
 * old name added when it is kept, changed, long enough and not there yet.
 */
export function renamedAliases(card: Pick<EntityCard, "name" | "aliases">, newName: string, keepOld: boolean): string[] {
  const aliases = card.aliases.filter((a) => a !== newName);
  if (keepOld && newName !== card.name && offersKeepOld(card.name) && !aliases.includes(card.name)) aliases.push(card.name);
  return aliases;
}

/** The weave events whose title or note holds the card's name. */
export const weaveEventsNaming = (facts: readonly { id: string; title: string; note?: string | null }[], name: string) =>
  name ? facts.filter((f) => f.title.includes(name) || (f.note ?? "").includes(name)) : [];

/** The text after a failed edit, when the card turned out renamed elsewhere. */
export const renamedElsewhere = (now: string, typed: string) => `另一窗口已改为「${now}」，这里写的是「${typed}」。重读后可以选择保留哪一个名字。`;

/** The edit that submits a typed name and notes. */
export function submitEdit(card: EntityCard, name: string, notes: string, keepOld: boolean, picks: RenameHit[]): CardEditRequest {
  const trimmed = name.trim();
  const chosen = picks.map(({ chapterId, start }) => ({ chapterId, start }));
  return { expected: card, name: trimmed, notes, aliases: renamedAliases(card, trimmed, keepOld), picks: chosen };
}

/** Undo sends the card back as it was; redo sends the edit again with its picks. */
export function replayEdit(entry: CardEntry, direction: "undo" | "redo"): CardEditRequest {
  if (direction === "undo") {
    const { name, notes, aliases } = entry.card;
    return { expected: entry.after, name, notes, aliases, picks: [], ...(entry.undo == null ? {} : { undo: entry.undo }) };
  }
  const { name, notes, aliases } = entry.after;
  return { expected: entry.card, name, notes, aliases, picks: entry.picks };
}

/** The entry after a replay: redo keeps the answer's new undo record and card. */
export function replayed(entry: CardEntry, direction: "undo" | "redo", answer: CardEditAnswer): CardEntry {
  if (direction === "undo") return { ...entry, card: answer.card };
  return { ...entry, after: answer.card, undo: answer.undo };
}

/** The notice of a replay: the chapters it skipped replace "已撤销" / "已重做". */
export function replayNotice(direction: "undo" | "redo", skipped: readonly string[], reread: boolean): string {
  const head = skipped.length ? `正文后来又改过，保留了 ${skipped.join("、")}` : direction === "undo" ? "已撤销" : "已重做";
  return reread ? `${head}。另一窗口改过地图，已按最新版重读。` : head;
}

export const editNotice = (replaced: boolean) => (replaced ? "设定与勾选的正文已更新" : "设定已更新，正文没有改动");
