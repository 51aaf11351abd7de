import type { ArcAssignment, ArcChange, ArcMergeUndo, ArcNode, CatalogueChapter, CatalogueVolume } from "../../bridge/api";
import { arcLabel, flatChapters, topArcOf, type ArcInfo, type ArcMap } from "./catalogue";
import { childList, type LayoutList } from "./catalogueLayout";

/**
 * The write page's rules for story arcs as plain functions: the palette,
 * selecting arc heads, the arc menu, the picker's choices, the texts of the
 * notices, and the strict reading of the undo records the page holds.
 */

/** The ten palette names, by colour index. */
export const ARC_COLOR_NAMES = ["珊瑚", "雾蓝", "草绿", "琥珀", "藤紫", "蔷薇", "青碧", "沙褐", "岩灰", "麦黄"] as const;

export const ARC_TITLE_MAX = 20;

/** The palette index an arc is drawn with; the page never trusts the range. */
export const arcColorIndex = (arc: Pick<ArcInfo, "color">) => ((arc.color % 10) + 10) % 10;

export type ArcNodeMap = Record<number, ArcNode>;

export const arcMapOf = (list: ArcNode[]): ArcNodeMap => Object.fromEntries(list.map((a) => [a.id, a]));

export const isTopArc = (arc: ArcInfo) => arc.parentId === null;

const sameLevel = (a: ArcInfo, b: ArcInfo) => isTopArc(a) === isTopArc(b);

/** The tooltip of a head row. */
export const arcHeadTooltip = (arc: ArcInfo) => `${isTopArc(arc) ? "大篇章" : "分篇"} · ${arc.title}（Ctrl 多选，Shift 连选）`;

// ---- selecting arcs -------------------------------------------------------------

export interface ArcSelection {
  /** In the order the author chose them: a merge and a delete keep it. */
  ids: number[];
  /** The head clicked last. */
  anchor: number | null;
}

export const noArcs: ArcSelection = { ids: [], anchor: null };

export const clickArc = (id: number): ArcSelection => ({ ids: [id], anchor: id });

/** Ctrl or Cmd: adds or removes the arc and keeps only the selected arcs of its level. */
export function toggleArc(selection: ArcSelection, arcs: ArcMap, id: number): ArcSelection {
  const arc = arcs[id];
  if (!arc) return selection;
  const kept = selection.ids.filter((other) => other !== id && arcs[other] !== undefined && sameLevel(arcs[other], arc));
  const ids = selection.ids.includes(id) ? kept : [...kept, id];
  return { ids, anchor: id };
}

/** Shift: the shown heads of the arc's level from the last clicked head to this one. */
export function rangeOfArcs(selection: ArcSelection, arcs: ArcMap, heads: number[], id: number): ArcSelection {
  const arc = arcs[id];
  if (!arc) return selection;
  const level = heads.filter((h) => arcs[h] !== undefined && sameLevel(arcs[h], arc));
  const end = level.indexOf(id);
  const start = selection.anchor === null ? -1 : level.indexOf(selection.anchor);
  if (end < 0 || start < 0) return clickArc(id);
  const [lo, hi] = start <= end ? [start, end] : [end, start];
  const run = level.slice(lo, hi + 1);
  return { ids: start <= end ? run : run.reverse(), anchor: id };
}

/** The arcs a menu opened on `clicked` acts on: the selection when it holds the arc, else the arc alone. */
export function arcMenuTargets(selection: ArcSelection, clicked: number): ArcSelection {
  return selection.ids.includes(clicked) ? selection : clickArc(clicked);
}

/**
 * The arc heads the catalogue shows, in their order, each once: group heads
 * and the sub-arc heads of unfolded groups, then the unused arcs. Folded
 * volumes and groups hide what is inside them.
 */
export function shownArcHeads(layout: LayoutList, unused: ArcInfo[]): number[] {
  const heads: number[] = [];
  const seen = new Set<number>();
  const add = (id: number) => {
    if (seen.has(id)) return;
    seen.add(id);
    heads.push(id);
  };
  for (const volume of layout.nodes) {
    for (const n of childList(volume).nodes) {
      if (n.item.kind !== "arc") continue;
      add(n.item.arc.id);
      for (const inner of n.children) if (inner.item.kind === "run") add(inner.item.arc.id);
    }
  }
  for (const arc of unused) add(arc.id);
  return heads;
}

// ---- the arc menu ---------------------------------------------------------------

export type ArcMenuAction = "analyze" | "merge" | "edit" | "delete";

export interface ArcMenuEntry {
  label: string;
  action: ArcMenuAction;
  disabled?: boolean;
  danger?: boolean;
}

export interface ArcMenuContext {
  count: number;
  /** The chapters an analysis of these arcs would take. */
  analysisChapters: number;
  aiEnabled: boolean;
  aiRunning: boolean;
  canAnalyze: boolean;
  analyzeQuote?: string;
}

export function arcMenuEntries(ctx: ArcMenuContext): ArcMenuEntry[] {
  const entries: ArcMenuEntry[] = [];
  if (ctx.aiEnabled && ctx.canAnalyze) {
    const label = "重新分析该篇章" + (ctx.analyzeQuote ? ` ${ctx.analyzeQuote}` : "");
    entries.push({ label, action: "analyze", disabled: ctx.aiRunning || ctx.analysisChapters === 0 });
  }
  entries.push({ label: "合并篇章…", action: "merge", disabled: ctx.count < 2 });
  entries.push({ label: "编辑篇章", action: "edit", disabled: ctx.count !== 1 });
  entries.push({ label: "删除篇章", action: "delete", danger: true });
  return entries;
}

/** The chapters whose arc is one of `ids` or sits under one of them, in reading order. */
export function chaptersOfArcs(volumes: CatalogueVolume[], arcs: ArcMap, ids: number[]): number[] {
  const chosen = new Set(ids);
  return flatChapters(volumes)
    .filter((c) => c.arcId !== null && arcs[c.arcId] !== undefined && (chosen.has(c.arcId) || chosen.has(topArcOf(arcs, c.arcId)!.id)))
    .map((c) => c.id);
}

// ---- the picker -----------------------------------------------------------------

/**
 * How many chapters right after `chapterId` (in reading order) share its arc,
 * counted up to the first with another arc; 0 when the chapter has none.
 */
export function followingInSameArc(chapters: CatalogueChapter[], chapterId: number): number {
  const at = chapters.findIndex((c) => c.id === chapterId);
  const arcId = at < 0 ? null : chapters[at].arcId;
  if (arcId === null) return 0;
  let n = 0;
  while (at + 1 + n < chapters.length && chapters[at + 1 + n].arcId === arcId) n++;
  return n;
}

/** The ids of those following chapters. */
export function followingIds(chapters: CatalogueChapter[], chapterId: number): number[] {
  const n = followingInSameArc(chapters, chapterId);
  const at = chapters.findIndex((c) => c.id === chapterId);
  return chapters.slice(at + 1, at + 1 + n).map((c) => c.id);
}

/** One assignment per chapter; no `author`, so the author's hand is recorded. */
export const assignments = (ids: number[], arcId: number | null): ArcAssignment[] => ids.map((chapterId) => ({ chapterId, arcId }));

/** The place choices of a new arc: a top arc, or a sub-arc of any top arc. */
export function arcPlaces(list: ArcInfo[]): { parentId: number | null; label: string }[] {
  return [{ parentId: null, label: "大篇章" }, ...list.filter(isTopArc).map((a) => ({ parentId: a.id, label: `「${a.title}」的分篇` }))];
}

/** The picker's title: one chapter or several. */
export const pickerTitle = (count: number) => (count > 1 ? `给 ${count} 章设篇章` : "选择篇章");

// ---- the edit dialog ------------------------------------------------------------

export const editDialogTitle = (arcs: ArcMap, arc: ArcInfo) => {
  const top = topArcOf(arcs, arc.id);
  return isTopArc(arc) || !top ? "编辑大篇章" : `编辑「${top.title}」的分篇`;
};

/** What a save sends: only the fields that changed, or null when nothing did. */
export function arcEdit(arc: ArcInfo, title: string, color: number): { title: string | null; color: number | null } | null {
  const trimmed = title.trim();
  const edit = { title: trimmed !== arc.title ? trimmed : null, color: color !== arc.color ? color : null };
  return edit.title === null && edit.color === null ? null : edit;
}

// ---- the merge dialog -----------------------------------------------------------

export const mergeNote = (arcs: ArcMap, ids: number[]) =>
  `其余所选篇章的${ids.every((id) => arcs[id] && isTopArc(arcs[id])) ? "章节和分篇" : "章节"}将移入这里。正文和章节顺序会保留。`;

// ---- notices ----------------------------------------------------------------------

export const assignedNotice = (count: number, arcs: ArcMap, arcId: number | null) =>
  arcId === null ? `已去掉 ${count} 章的篇章` : `已把 ${count} 章设为「${arcLabel(arcs, arcId)}」`;

export const mergedNotice = (count: number, label: string) => `已将 ${count} 个篇章合并为「${label}」`;

export const deletedNotice = (titles: string[]) => `已删除${titles.length === 1 ? `篇章「${titles[0]}」` : `${titles.length} 个篇章`}，正文已保留`;

export const savedNotice = (title: string) => `已保存「${title}」`;

// ---- the undo records the page holds ------------------------------------------------

const isId = (v: unknown): v is number => typeof v === "number" && Number.isSafeInteger(v);

function isRecord(v: unknown, keys: string[]): v is Record<string, unknown> {
  if (typeof v !== "object" || v === null || Array.isArray(v)) return false;
  const own = Object.keys(v);
  return own.length === keys.length && keys.every((k) => own.includes(k));
}

function readChange(v: unknown): ArcChange | null {
  if (!isRecord(v, ["chapterId", "arcId", "author"])) return null;
  const { chapterId, arcId, author } = v;
  if (!isId(chapterId) || !(arcId === null || isId(arcId)) || typeof author !== "boolean") return null;
  return { chapterId, arcId, author };
}

/**
 * The answer of an assignment, kept for its undo only when it is exactly one
 * record per chapter sent, in the order sent; anything else is no undo.
 */
export function readAssignmentUndo(answer: unknown, sent: ArcAssignment[]): ArcChange[] | null {
  if (!Array.isArray(answer) || answer.length !== sent.length) return null;
  const changes: ArcChange[] = [];
  for (const [i, item] of answer.entries()) {
    const change = readChange(item);
    if (!change || change.chapterId !== sent[i].chapterId) return null;
    changes.push(change);
  }
  return changes;
}

/**
 * The answer of a merge, kept for its undo only when it names the kept arc
 * and the folded arcs the page sent, in that order, and every part has its
 * declared form; anything else is no undo.
 */
export function readMergeUndo(answer: unknown, targetId: number, sourceIds: number[]): ArcMergeUndo | null {
  if (!isRecord(answer, ["targetId", "sources"]) || answer.targetId !== targetId) return null;
  const { sources } = answer;
  if (!Array.isArray(sources) || sources.length !== sourceIds.length) return null;
  const read: ArcMergeUndo = { targetId, sources: [] };
  for (const [i, source] of sources.entries()) {
    if (!isRecord(source, ["id", "chapters", "children"]) || source.id !== sourceIds[i]) return null;
    const { chapters, children } = source;
    if (!Array.isArray(chapters) || !Array.isArray(children) || !children.every(isId)) return null;
    const changes = chapters.map(readChange);
    if (changes.some((c) => c === null)) return null;
    read.sources.push({ id: sourceIds[i], chapters: changes as ArcChange[], children: children.slice() });
  }
  return read;
}
