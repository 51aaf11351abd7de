import type { CatalogueChapter, CatalogueVolume } from "../../bridge/api";

/**
 * The catalogue panel's rules as plain functions over the catalogue the page
 * holds: book order, selection, folding, drag reordering and the chapter menu.
 */

export interface ArcInfo {
  id: number;
  parentId: number | null;
  title: string;
  color: number;
}

export type ArcMap = Record<number, ArcInfo>;

export const foldStorageKey = (bookPath: string) => "quillstead:chapter-folded:" + bookPath;

export const volumeFoldKey = (volumeId: number | null) => (volumeId === null ? "v:none" : `v:${volumeId}`);
export const arcFoldKey = (arcId: number) => `a:${arcId}`;

/** Every chapter in catalogue order: volumes in order, the unassigned group last. */
export function flatChapters(volumes: readonly CatalogueVolume[]): CatalogueChapter[] {
  return volumes.flatMap((v) => v.chapters);
}

/** An entry that cannot be read counts as nothing folded. */
export function readFolded(key: string | undefined): Set<string> {
  if (!key) return new Set();
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(key) ?? "[]");
    return new Set(Array.isArray(parsed) ? parsed.filter((k): k is string => typeof k === "string") : []);
  } catch {
    return new Set();
  }
}

export function writeFolded(key: string | undefined, folded: Set<string>): void {
  if (!key) return;
  try {
    localStorage.setItem(key, JSON.stringify([...folded]));
  } catch {
    // Storage full or off: the folds just are not remembered.
  }
}

// ---- selection ----------------------------------------------------------------

export interface Selection {
  /** The explicit selection; empty means the active chapter alone. */
  ids: number[];
  anchor: number | null;
}

export const emptySelection: Selection = { ids: [], anchor: null };

export function selectedIds(selection: Selection, activeId: number | null): number[] {
  if (selection.ids.length > 0) return selection.ids;
  return activeId === null ? [] : [activeId];
}

/** Keeps ids in catalogue order, dropping those the catalogue no longer has. */
function inOrder(order: number[], ids: Iterable<number>): number[] {
  const wanted = new Set(ids);
  return order.filter((id) => wanted.has(id));
}

export function clickSelection(id: number): Selection {
  return { ids: [id], anchor: id };
}

export function toggleSelection(selection: Selection, order: number[], activeId: number | null, id: number): Selection {
  const ids = new Set(selectedIds(selection, activeId));
  if (ids.has(id)) ids.delete(id);
  else ids.add(id);
  return { ids: inOrder(order, ids), anchor: id };
}

export function rangeSelection(selection: Selection, order: number[], activeId: number | null, id: number): Selection {
  const from = selection.anchor ?? activeId;
  const start = from === null ? -1 : order.indexOf(from);
  const end = order.indexOf(id);
  if (end < 0) return selection;
  if (start < 0) return { ids: [id], anchor: selection.anchor };
  const [lo, hi] = start <= end ? [start, end] : [end, start];
  return { ids: order.slice(lo, hi + 1), anchor: selection.anchor ?? from };
}

export function selectAll(order: number[], activeId: number | null): Selection {
  const anchor = activeId !== null && order.includes(activeId) ? activeId : (order[0] ?? null);
  return { ids: order.slice(), anchor };
}

/** The chapters a menu opened on `clicked` acts on, and the selection that follows. */
export function menuTargets(selection: Selection, order: number[], activeId: number | null, clicked: number): { ids: number[]; selection: Selection } {
  const current = selectedIds(selection, activeId);
  if (current.length >= 2 && current.includes(clicked)) return { ids: inOrder(order, current), selection };
  return { ids: [clicked], selection: { ids: [clicked], anchor: clicked } };
}

// ---- ordering -----------------------------------------------------------------

/**
 * The volume's new order after dropping `dragged` before or after `target`,
 * or null when the chapter would stay where it is.
 */
export function dropOrder(chapterIds: number[], dragged: number, target: number, after: boolean): number[] | null {
  const from = chapterIds.indexOf(dragged);
  if (from < 0 || dragged === target) return null;
  const rest = chapterIds.filter((id) => id !== dragged);
  const at = rest.indexOf(target);
  if (at < 0) return null;
  const to = at + (after ? 1 : 0);
  if (to === from) return null;
  rest.splice(to, 0, dragged);
  return rest;
}

export interface MoveEntry {
  label: string;
  volumeId: number;
  toStart: boolean;
}

/**
 * The two move entries: to the end of the previous real volume and to the
 * start of the next one, only when every chosen chapter is in one real volume.
 */
export function moveEntries(volumes: CatalogueVolume[], ids: number[]): MoveEntry[] {
  const real = volumes.filter((v): v is CatalogueVolume & { id: number } => v.id !== null);
  const homes = new Set(ids.map((id) => volumes.find((v) => v.chapters.some((c) => c.id === id))?.id));
  if (ids.length === 0 || homes.size !== 1) return [];
  const home = [...homes][0];
  const at = real.findIndex((v) => v.id === home);
  if (home === null || home === undefined || at < 0) return [];
  const entries: MoveEntry[] = [];
  const previous = real[at - 1];
  const next = real[at + 1];
  if (previous) entries.push({ label: `移到「${previous.title}」末尾`, volumeId: previous.id, toStart: false });
  if (next) entries.push({ label: `移到「${next.title}」开头`, volumeId: next.id, toStart: true });
  return entries;
}

/** Moving several chapters one by one keeps their order only when the start-bound ones go last first. */
export function moveSequence(ids: number[], toStart: boolean): number[] {
  return toStart ? ids.slice().reverse() : ids.slice();
}

// ---- arcs ---------------------------------------------------------------------

export function topArcOf(arcs: ArcMap, arcId: number | null): ArcInfo | null {
  const arc = arcId === null ? undefined : arcs[arcId];
  if (!arc) return null;
  if (arc.parentId === null) return arc;
  return arcs[arc.parentId] ?? arc;
}

/** A top arc's title; a sub-arc's top arc title, " · " and its own; the empty text for no arc. */
export function arcLabel(arcs: ArcMap, arcId: number | null): string {
  const arc = arcId === null ? undefined : arcs[arcId];
  if (!arc) return "";
  const top = topArcOf(arcs, arcId);
  return top && top.id !== arc.id ? `${top.title} · ${arc.title}` : arc.title;
}

export function arcTooltip(arcs: ArcMap, arcId: number | null): string | undefined {
  const label = arcLabel(arcs, arcId);
  return label === "" ? undefined : `篇章：${label}`;
}

/** A title's tooltip: its arc, and the whole title first when the row cuts it. */
export function titleTooltip(title: string, arcTip: string | undefined, cut: boolean): string {
  if (!cut) return arcTip ?? "";
  return arcTip ? `${title}\n${arcTip}` : title;
}

export interface ArcRun {
  arc: ArcInfo | null;
  chapters: CatalogueChapter[];
}

export interface ArcGroup {
  top: ArcInfo | null;
  runs: ArcRun[];
}

/** Consecutive chapters under one top-level arc form a group; inside it, consecutive chapters of one arc a run. */
/** Whether the map holds any arc: a book without arcs skips the per-chapter lookups. */
function anyArc(arcs: ArcMap): boolean {
  for (const _ in arcs) return true;
  return false;
}

export function groupByArc(chapters: CatalogueChapter[], arcs: ArcMap): ArcGroup[] {
  if (chapters.length === 0) return [];
  if (!anyArc(arcs)) return [{ top: null, runs: [{ arc: null, chapters: chapters.slice() }] }];
  const groups: ArcGroup[] = [];
  for (const chapter of chapters) {
    const arc = chapter.arcId === null ? null : (arcs[chapter.arcId] ?? null);
    const top = topArcOf(arcs, chapter.arcId);
    let group = groups.at(-1);
    if (!group || (group.top?.id ?? null) !== (top?.id ?? null)) {
      group = { top, runs: [] };
      groups.push(group);
    }
    let run = group.runs.at(-1);
    if (!run || (run.arc?.id ?? null) !== (arc?.id ?? null)) {
      run = { arc, chapters: [] };
      group.runs.push(run);
    }
    run.chapters.push(chapter);
  }
  return groups;
}

export function unusedArcs(volumes: CatalogueVolume[], arcs: ArcMap): ArcInfo[] {
  if (!anyArc(arcs)) return [];
  const used = new Set<number>();
  for (const chapter of flatChapters(volumes)) {
    const arc = chapter.arcId === null ? undefined : arcs[chapter.arcId];
    if (!arc) continue;
    used.add(arc.id);
    if (arc.parentId !== null) used.add(arc.parentId);
  }
  return Object.values(arcs).filter((a) => !used.has(a.id));
}

/** The volumes and top-level arcs that must be unfolded to show these chapters. */
export function revealKeys(volumes: CatalogueVolume[], arcs: ArcMap, ids: number[]): string[] {
  const keys = new Set<string>();
  for (const volume of volumes) {
    for (const chapter of volume.chapters) {
      if (!ids.includes(chapter.id)) continue;
      keys.add(volumeFoldKey(volume.id));
      const top = topArcOf(arcs, chapter.arcId);
      if (top) keys.add(arcFoldKey(top.id));
    }
  }
  return [...keys];
}

// ---- the chapter menu -----------------------------------------------------------

export type MenuAction =
  | { kind: "newTab" }
  | { kind: "history" }
  | { kind: "pickArc" }
  | { kind: "clearArc" }
  | { kind: "analyze" }
  | { kind: "foreshadow" }
  | { kind: "adaptations" }
  | { kind: "renameEpisode" }
  | { kind: "move"; volumeId: number; toStart: boolean }
  | { kind: "delete" };

export interface MenuEntry {
  label: string;
  action: MenuAction;
  danger?: boolean;
  disabled?: boolean;
}

export interface MenuContext {
  volumes: CatalogueVolume[];
  ids: number[];
  screenplay: boolean;
  aiEnabled: boolean;
  aiRunning: boolean;
  foreshadowOn: boolean;
  scriptModuleOn: boolean;
  /** Which optional handlers the page supplied. */
  has: { history: boolean; pickArc: boolean; clearArc: boolean; analyze: boolean; foreshadow: boolean; adaptations: boolean; renameEpisode: boolean };
  /** The cost quote shown beside the analysis entry, when there is one. */
  analyzeQuote?: string;
}

export function chapterMenuEntries(ctx: MenuContext): MenuEntry[] {
  const { ids, has } = ctx;
  const one = ids.length === 1;
  const chapters = flatChapters(ctx.volumes).filter((c) => ids.includes(c.id));
  const entries: MenuEntry[] = [];
  if (one) entries.push({ label: "在新标签打开", action: { kind: "newTab" } });
  if (ctx.screenplay) {
    if (one && has.renameEpisode) entries.push({ label: "改集名…", action: { kind: "renameEpisode" } });
    if (one && has.history) entries.push({ label: "历史版本…", action: { kind: "history" } });
    entries.push({ label: one ? "删除这一集" : `删除这 ${ids.length} 集`, action: { kind: "delete" }, danger: true });
    return entries;
  }
  if (one && has.history) entries.push({ label: "历史版本", action: { kind: "history" } });
  if (has.pickArc) entries.push({ label: "设篇章…", action: { kind: "pickArc" } });
  if (has.clearArc && chapters.some((c) => c.arcId !== null)) entries.push({ label: "去掉篇章", action: { kind: "clearArc" } });
  if (ctx.aiEnabled && has.analyze) {
    const label = (one ? "重新分析该篇章" : `重新分析这 ${ids.length} 章`) + (ctx.analyzeQuote ? ` ${ctx.analyzeQuote}` : "");
    entries.push({ label, action: { kind: "analyze" }, disabled: ctx.aiRunning });
  }
  if (ctx.foreshadowOn && has.foreshadow) entries.push({ label: "伏笔扫描", action: { kind: "foreshadow" } });
  if (ctx.scriptModuleOn && has.adaptations && one && chapters[0]?.hasAdaptations === true) {
    entries.push({ label: "对应剧本…", action: { kind: "adaptations" } });
  }
  for (const move of moveEntries(ctx.volumes, ids)) {
    entries.push({ label: move.label, action: { kind: "move", volumeId: move.volumeId, toStart: move.toStart } });
  }
  entries.push({ label: one ? "删除这一章" : `删除这 ${ids.length} 章`, action: { kind: "delete" }, danger: true });
  return entries;
}

export interface VolumeMenuEntry {
  label: string;
  action: "rename" | "create" | "createVolume" | "numbering" | "delete";
  danger?: boolean;
}

export function volumeMenuEntries(volume: CatalogueVolume, numberingOffered: boolean): VolumeMenuEntry[] {
  const entries: VolumeMenuEntry[] = [
    { label: "改卷名", action: "rename" },
    { label: "在这一卷新建一章", action: "create" },
    { label: "新建一卷", action: "createVolume" },
  ];
  if (numberingOffered) entries.push({ label: "智能排列章节", action: "numbering" });
  if (volume.chapters.length === 0) entries.push({ label: "删除这一卷", action: "delete", danger: true });
  return entries;
}

export { formatWords } from "./formatWords";

export function sceneLabel(episodeOrdinal: number, sceneOrdinal: number, title: string): string {
  return `${episodeOrdinal}-${sceneOrdinal} ${title.trim() === "" ? "场景" : title}`;
}
