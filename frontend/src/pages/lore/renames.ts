import type { Draft, RenameApplyAnswer, RenameHit, RenamePick, RenameUndoResult } from "../../bridge/api";

/**
 * The rename panel as plain data: which places are ticked, which are shown,
 * and the texts of its heading and of the notices after an apply or an undo.
 * A book can hold tens of thousands of places, so nothing here walks more
 * than the hits it is given, and the panel builds only the shown ones.
 */

/** How many places the panel shows at first and adds with each "再显示一些". */
export const RENAME_PAGE = 200;

export const hitKey = (hit: RenamePick) => `${hit.chapterId}:${hit.start}`;

/** "章或集" with several drafts, "集" when the only draft is a screenplay, else "章". */
export function chapterUnit(drafts: readonly Draft[]): string {
  if (drafts.length > 1) return "章或集";
  return drafts[0]?.kind === "script" ? "集" : "章";
}

export const renameHeading = (from: string, to: string) => `「${from}」改成了「${to}」`;

export const renameSummary = (count: number, chapters: number, from: string, unit: string) =>
  `正文里还有 ${count} 处「${from}」，在 ${chapters} ${unit}里。勾选要一起改的位置。`;

export const moreHitsText = (left: number) => `还有 ${left} 处，再显示一些`;

/**
 * The ticks: every place starts ticked, so the panel keeps the exceptions
 * to "all" (or to "none" once everything was unticked) rather than a set
 * as large as the book.
 */
export interface Ticks {
  all: boolean;
  except: ReadonlySet<string>;
}

export const ALL_TICKED: Ticks = { all: true, except: new Set() };

export const isTicked = (ticks: Ticks, key: string) => ticks.all !== ticks.except.has(key);

export const tickedCount = (ticks: Ticks, total: number) => (ticks.all ? total - ticks.except.size : ticks.except.size);

export function toggleTick(ticks: Ticks, key: string): Ticks {
  const except = new Set(ticks.except);
  if (!except.delete(key)) except.add(key);
  return { all: ticks.all, except };
}

/** "全部勾上" while nothing is ticked, else "全部不勾"; it acts on every draft, whatever the filter. */
export const tickAllLabel = (ticks: Ticks, total: number) => (tickedCount(ticks, total) === 0 ? "全部勾上" : "全部不勾");

export const toggleAllTicks = (ticks: Ticks, total: number): Ticks => (tickedCount(ticks, total) === 0 ? ALL_TICKED : { all: false, except: new Set() });

/** The picks to send: the ticked ones among every place of the preview (needed only while `ticks.all` holds). */
export function tickedPicks(ticks: Ticks, places: readonly RenamePick[]): RenamePick[] {
  if (!ticks.all)
    return [...ticks.except].map((key) => {
      const [chapterId, start] = key.split(":").map(Number);
      return { chapterId, start };
    });
  return places.filter((p) => !ticks.except.has(hitKey(p))).map(({ chapterId, start }) => ({ chapterId, start }));
}

export interface HitGroup {
  chapterId: number;
  title: string;
  /** The draft's title where the draft changes, with several drafts only. */
  draftTitle: string | null;
  hits: RenameHit[];
}

/** The first `limit` of `hits` grouped by chapter, headed by their draft's title where it changes when `severalDrafts`. */
export function hitGroups(hits: readonly RenameHit[], limit: number, severalDrafts: boolean): HitGroup[] {
  const groups: HitGroup[] = [];
  let draft: number | null = null;
  for (const hit of hits.slice(0, limit)) {
    const last = groups[groups.length - 1];
    if (last && last.chapterId === hit.chapterId) {
      last.hits.push(hit);
      continue;
    }
    const draftTitle = severalDrafts && hit.draftId !== draft ? hit.draftTitle : null;
    draft = hit.draftId;
    groups.push({ chapterId: hit.chapterId, title: hit.chapterTitle, draftTitle, hits: [hit] });
  }
  return groups;
}

/**
 * The old name to preview after the card went from `oldName` to `newName`:
 * two renames in a row of the same card are one, from the first name; null
 * when that comes back to the new name (nothing to offer).
 */
export function previewFrom(open: { cardId: number; from: string; to: string } | null, cardId: number, oldName: string, newName: string): string | null {
  const from = open && open.cardId === cardId && open.to === oldName ? open.from : oldName;
  return from === newName ? null : from;
}

export const renamedText = (answer: RenameApplyAnswer) =>
  `已把 ${answer.chapters} 章里的 ${answer.replaced} 处「${answer.undo.from}」改成「${answer.undo.to}」`;

export function renameUndoneText(result: RenameUndoResult, from: string, to: string): string {
  const name = result.nameRestored ? `：「${to}」改回了「${from}」` : "";
  const text = result.skipped.length > 0 ? `。${result.skipped.map((t) => `「${t}」`).join("")}改名后又改过，没有动` : "，正文恢复原样";
  return `已撤销${name}${text}`;
}
