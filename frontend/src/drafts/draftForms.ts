import type { DraftWordStats, SaveDraftAsRequest } from "../bridge/api";
import type { Draft } from "../bridge/wire";

export const TITLE_LIMIT = 60;

export interface CreateChoices {
  title: string;
  /** The book lists a novel draft. */
  hasNovel: boolean;
  /** "从小说改编" was chosen and adaptation is still on. */
  adapting: boolean;
  copyTicked: boolean;
}

export interface CreateRequest {
  title: string;
  fidelity: "balanced";
  blank: boolean;
  copyDirad: boolean;
}

export function createDraftRequest({ title, hasNovel, adapting, copyTicked }: CreateChoices): CreateRequest {
  return {
    title: title.trim() || "剧本",
    fidelity: "balanced",
    blank: !adapting,
    copyDirad: !adapting && hasNovel && copyTicked,
  };
}

export function hasKind(drafts: Draft[], kind: string): boolean {
  return drafts.some((d) => d.kind === kind);
}

export function currentDraft(drafts: Draft[], draftId: number): Draft {
  return drafts.find((d) => d.id === draftId) ?? { id: 1, kind: "dirad", title: "小说", fidelity: null };
}

export function draftWords(kind: string | undefined): { unit: string; whole: string } {
  return kind === "script" ? { unit: "集", whole: "剧集" } : { unit: "章", whole: "章节" };
}

/** Which draft entries the book-title menu offers for this listing. */
export function draftMenu(drafts: Draft[], draftId: number) {
  const current = drafts.find((d) => d.id === draftId);
  return {
    newNovel: !hasKind(drafts, "dirad"),
    saveAs: current?.kind === "script" ? { disabled: current.missing === true } : null,
    stats: hasKind(drafts, "script"),
  };
}

export function saveAsDefaultName(bookTitle: string | undefined, draftTitle: string | undefined): string {
  const name = draftTitle === "剧本" ? (bookTitle ?? "") + " · 剧本" : (draftTitle ?? "");
  return name.slice(0, TITLE_LIMIT);
}

export interface SaveAsChoices {
  draftId: number;
  name: string;
  path: string;
  moveOutChosen: boolean;
  isPrimary: boolean;
  keepSource: boolean;
}

export function saveAsRequest(c: SaveAsChoices): SaveDraftAsRequest {
  return {
    draftId: c.draftId,
    title: c.name.trim(),
    path: c.path,
    moveOut: c.moveOutChosen && !c.isPrimary,
    keepSource: c.keepSource,
  };
}

export function saveAsNotice(name: string, moveError: string | null | undefined): string {
  return moveError ? "已另存为《" + name + "》。原稿移出失败：" + moveError : "已另存为《" + name + "》。原作品在最近打开里。";
}

export interface RemovedDraft {
  id: number;
  title?: string;
  movedTo?: string | null;
  movedPath?: string | null;
}

export function removedLabel(d: RemovedDraft): string {
  return (d.title ?? "") + (d.movedTo ? " · 已另存为《" + d.movedTo + "》" : " · 已删除");
}

export interface StatsRow {
  id: number;
  title: string;
  bookWords: number;
  todayWords: number;
}

export function statsRows(drafts: Draft[], answer: DraftWordStats[]): StatsRow[] {
  const figures = new Map(answer.map(([id, f]) => [id, f]));
  return drafts.map((d) => ({
    id: d.id,
    title: d.title ?? "",
    bookWords: figures.get(d.id)?.bookWords ?? 0,
    todayWords: figures.get(d.id)?.todayWords ?? 0,
  }));
}

/** What a stats cell shows when there is nothing to count. */
export const NO_FIGURE = "—";

/**
 * The cells of a stats line in column order (稿件, 总字数, 今日净增, 场次, 预估时长).
 * No draft has scene or running-time figures yet, so those read NO_FIGURE
 * rather than a blank that looks like a failed load.
 */
export function statsCells(row: StatsRow): string[] {
  return [row.title || NO_FIGURE, String(row.bookWords), String(row.todayWords), NO_FIGURE, NO_FIGURE];
}
