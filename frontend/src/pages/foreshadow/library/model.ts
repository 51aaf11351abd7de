// The library page's model: the registry view of the whole draft regrouped
// as reveals with the clue rows that lead to them, the pending rows, and the
// marks of the chapter table. Built from the loaded data only; it never reads
// a chapter's text, so it stays cheap with many chapters.
import type { TitledVolume } from "../../../bridge/wireChapters";
import type { AnchorView, ClueView, LinkKind, LinkView, RegistrySelection, RegistryView, RevealKind, RevealView } from "../../../bridge/wireForeshadow";

export type ListMode = "fulfilled" | "pending";

export interface Units {
  /** One chapter: "章" or "集". */
  unit: string;
  /** The set: "章节" or "剧集". */
  entries: string;
}

export const NOVEL_UNITS: Units = { unit: "章", entries: "章节" };
export const SCRIPT_UNITS: Units = { unit: "集", entries: "剧集" };

export interface ChapterCell {
  id: number;
  title: string;
  number: number;
  volumeIndex: number;
  /** Anchor ids of live passages of fulfilled reveals in this chapter. */
  fulfilled: Set<number>;
  pending: number;
  scenes: Set<number>;
}

export interface ClueEntry {
  entry: ClueView;
  passages: AnchorView[];
}

export interface ClueRow {
  clue: ClueEntry;
  link: LinkView | null;
  key: RegistrySelection;
}

export interface Scene {
  entry: RevealView;
  passage: AnchorView | null;
  clues: ClueRow[];
}

export interface VolumeBlock {
  title: string;
  chapters: ChapterCell[];
}

export interface LibraryModel {
  chapters: Map<number, ChapterCell>;
  /** Chapters in catalogue order. */
  order: ChapterCell[];
  volumes: VolumeBlock[];
  anchors: Map<number, AnchorView>;
  clues: Map<number, ClueEntry>;
  scenes: Map<number, Scene>;
  fulfilled: Scene[];
  planned: Scene[];
  pending: ClueRow[];
}

const LAST = Number.MAX_SAFE_INTEGER;

export const rowKeyText = (key: RegistrySelection) => `${key.clueId}:${key.revealId ?? "none"}`;

export function buildLibraryModel(volumes: TitledVolume[], registry: RegistryView): LibraryModel {
  const chapters = new Map<number, ChapterCell>();
  const order: ChapterCell[] = [];
  const blocks: VolumeBlock[] = [];
  volumes.forEach((v, volumeIndex) => {
    if (v.chapters.length === 0) return;
    const block: VolumeBlock = { title: v.title, chapters: [] };
    for (const c of v.chapters) {
      const cell: ChapterCell = { id: c.id, title: c.title, number: order.length + 1, volumeIndex, fulfilled: new Set(), pending: 0, scenes: new Set() };
      chapters.set(c.id, cell);
      order.push(cell);
      block.chapters.push(cell);
    }
    blocks.push(block);
  });
  const anchors = new Map(registry.anchors.map((a) => [a.id, a]));
  const clues = new Map<number, ClueEntry>();
  for (const entry of registry.clues) {
    const passages = entry.anchorIds.map((id) => anchors.get(id)).filter((a): a is AnchorView => a !== undefined);
    if (passages.length > 0) clues.set(entry.id, { entry, passages });
  }
  const scenes = new Map<number, Scene>();
  for (const entry of registry.reveals) {
    scenes.set(entry.id, { entry, passage: entry.anchorId === null ? null : (anchors.get(entry.anchorId) ?? null), clues: [] });
  }
  const pending: ClueRow[] = [];
  const linked = new Set<number>();
  for (const link of registry.links) {
    const clue = clues.get(link.clueId);
    const scene = scenes.get(link.revealId);
    if (!clue || !scene) continue;
    linked.add(link.clueId);
    const row: ClueRow = { clue, link, key: { clueId: link.clueId, revealId: link.revealId } };
    if (link.live && scene.passage?.live) scene.clues.push(row);
    else pending.push(row);
  }
  for (const clue of clues.values()) {
    if (!linked.has(clue.entry.id)) pending.push({ clue, link: null, key: { clueId: clue.entry.id, revealId: null } });
  }
  const numberOf = (chapterId: number) => chapters.get(chapterId)?.number ?? LAST;
  const byPlace = (a: AnchorView, b: AnchorView) => numberOf(a.chapterId) - numberOf(b.chapterId) || a.start - b.start;
  const all = [...scenes.values()];
  const fulfilled = all.filter((s) => s.passage?.live).sort((a, b) => byPlace(a.passage!, b.passage!));
  const planned = all.filter((s) => !s.passage?.live);
  pending.sort((a, b) => byPlace(a.clue.passages[0], b.clue.passages[0]));

  for (const scene of fulfilled) {
    const passages = [scene.passage!, ...scene.clues.flatMap((r) => r.clue.passages)];
    for (const p of passages) {
      const cell = chapters.get(p.chapterId);
      if (!cell) continue;
      cell.scenes.add(scene.entry.id);
      if (p.live) cell.fulfilled.add(p.id);
    }
  }
  for (const row of pending) {
    for (const id of new Set(row.clue.passages.map((p) => p.chapterId))) {
      const cell = chapters.get(id);
      if (cell) cell.pending += 1;
    }
  }
  return { chapters, order, volumes: blocks, anchors, clues, scenes, fulfilled, planned, pending };
}

const LEADING_NUMBER = /^第\s*[0-9０-９零〇一二三四五六七八九十百千万两]+\s*/;

/** The catalogue's label of a chapter: "第 n 章", with its title when that says more than the numbering. */
export function chapterLabel(cell: { number: number; title: string }, units: Units): string {
  const lead = new RegExp(LEADING_NUMBER.source + units.unit + "\\s*");
  const rest = cell.title.replace(lead, "").trim();
  return rest ? `第 ${cell.number} ${units.unit} · ${cell.title}` : `第 ${cell.number} ${units.unit}`;
}

export const KIND_LABEL: Record<RevealKind, string> = { twist: "反转", reveal: "揭示", payoff: "揭示" };
export const LINK_LABEL: Record<LinkKind, string> = { direct: "直接呼应", possible: "可能呼应", manual: "作者登记" };

// Search.

/** The search text as its parts: lower-cased, split at white space. */
export const searchParts = (text: string) => text.toLowerCase().split(/\s+/).filter(Boolean);

const matches = (parts: string[], texts: string[]) => {
  if (parts.length === 0) return true;
  const hay = texts.join("\n").toLowerCase();
  return parts.every((p) => hay.includes(p));
};

const passageTexts = (p: AnchorView | null) => (p ? [p.quote, p.chapterTitle] : []);

export const sceneMatches = (scene: Scene, parts: string[]) =>
  matches(parts, [scene.entry.title, ...passageTexts(scene.passage), ...scene.clues.flatMap((r) => r.clue.passages.flatMap(passageTexts))]);

export function rowMatches(model: LibraryModel, row: ClueRow, parts: string[]): boolean {
  const scene = row.key.revealId === null ? null : model.scenes.get(row.key.revealId);
  return matches(parts, [...row.clue.passages.flatMap(passageTexts), ...(scene ? [scene.entry.title, scene.passage?.quote ?? ""] : [])]);
}

export const plannedMatches = (scene: Scene, parts: string[]) => matches(parts, [scene.entry.title, ...passageTexts(scene.passage)]);

// The lists.

export interface Focus {
  sceneId: number | null;
  clueId: number | null;
}

export interface ListQuery {
  chapterId: number | null;
  parts: string[];
  focus: Focus | null;
}

const isFocusScene = (q: ListQuery, id: number) => q.focus?.sceneId === id;
const isFocusRow = (q: ListQuery, row: ClueRow) =>
  q.focus !== null && q.focus.clueId === row.key.clueId && (q.focus.sceneId === null || q.focus.sceneId === row.key.revealId);

export function fulfilledList(model: LibraryModel, q: ListQuery): Scene[] {
  return model.fulfilled.filter(
    (s) => (q.chapterId === null || model.chapters.get(q.chapterId)?.scenes.has(s.entry.id) || isFocusScene(q, s.entry.id)) && sceneMatches(s, q.parts),
  );
}

export interface PendingGroup {
  sceneId: number | null;
  scene: Scene | null;
  rows: ClueRow[];
}

export function pendingList(model: LibraryModel, q: ListQuery): PendingGroup[] {
  const groups = new Map<number | null, PendingGroup>();
  const list: PendingGroup[] = [];
  const group = (sceneId: number | null) => {
    let g = groups.get(sceneId);
    if (!g) {
      g = { sceneId, scene: sceneId === null ? null : (model.scenes.get(sceneId) ?? null), rows: [] };
      groups.set(sceneId, g);
      list.push(g);
    }
    return g;
  };
  for (const s of model.planned) {
    const here = q.chapterId === null || s.passage?.chapterId === q.chapterId || isFocusScene(q, s.entry.id);
    if (here && plannedMatches(s, q.parts)) group(s.entry.id);
  }
  for (const row of model.pending) {
    const scene = row.key.revealId === null ? null : model.scenes.get(row.key.revealId);
    const here =
      q.chapterId === null || row.clue.passages.some((p) => p.chapterId === q.chapterId) || scene?.passage?.chapterId === q.chapterId || isFocusRow(q, row);
    if (here && rowMatches(model, row, q.parts)) group(row.key.revealId).rows.push(row);
  }
  return list;
}

/**
 * Whether the chapter's "未揭示" list has a card: a planned reveal with its
 * passage there, or a pending row with a passage of its own or of its reveal there.
 */
export function chapterHasPending(model: LibraryModel, chapterId: number): boolean {
  return pendingList(model, { chapterId, parts: [], focus: null }).length > 0;
}

export const modeCounts = (model: LibraryModel) => ({
  fulfilled: model.fulfilled.reduce((n, s) => n + s.clues.length, 0),
  pending: model.pending.length,
});

/** The chapters that hold a clue or a reveal passage of what the list shows: clue marks and reveal marks. */
export function chapterMarks(scenes: Scene[], rows: ClueRow[], model: LibraryModel): { clue: Set<number>; reveal: Set<number> } {
  const clue = new Set<number>();
  const reveal = new Set<number>();
  const markRow = (row: ClueRow, revealLive: boolean) => {
    if (!(row.link?.live || !revealLive)) return;
    for (const p of row.clue.passages) if (p.live) clue.add(p.chapterId);
  };
  for (const s of scenes) {
    if (s.passage?.live) reveal.add(s.passage.chapterId);
    for (const row of s.clues) markRow(row, !!s.passage?.live);
  }
  for (const row of rows) {
    const scene = row.key.revealId === null ? null : model.scenes.get(row.key.revealId);
    markRow(row, !!scene?.passage?.live);
  }
  return { clue, reveal };
}

// The passage check banner.

export interface PassageCheck {
  deleted: number;
  changed: number;
  /** Changed passages that can be located: what "全部用现在的文字" would accept. */
  acceptable: number;
  first: AnchorView | null;
}

export function passageCheck(registry: RegistryView): PassageCheck {
  const check: PassageCheck = { deleted: 0, changed: 0, acceptable: 0, first: null };
  for (const a of registry.anchors) {
    if (!(a.clue || a.reveal) || a.state === "normal") continue;
    if (a.state === "deleted") check.deleted += 1;
    else {
      check.changed += 1;
      if (a.live) check.acceptable += 1;
    }
    check.first ??= a;
  }
  return check;
}

export function passageCheckText(check: PassageCheck): { title: string; detail: string | null } | null {
  const total = check.deleted + check.changed;
  if (total === 0) return null;
  if (check.deleted > 0 && check.changed > 0) return { title: `${total} 处原文要核对`, detail: `${check.deleted} 处已删除，${check.changed} 处已改动` };
  return { title: check.deleted > 0 ? `${check.deleted} 处原文已删除` : `${check.changed} 处原文已改动`, detail: null };
}

/** Where the page goes for an anchor: the reveal whose passage it is, else a row of the clue that holds it. */
export function placeOfAnchor(model: LibraryModel, anchorId: number): { mode: ListMode; sceneId: number | null; clueId: number | null } | null {
  for (const s of model.scenes.values()) {
    if (s.passage?.id === anchorId) return { mode: s.passage.live ? "fulfilled" : "pending", sceneId: s.entry.id, clueId: null };
  }
  for (const clue of model.clues.values()) {
    if (!clue.passages.some((p) => p.id === anchorId)) continue;
    for (const s of model.fulfilled) {
      if (s.clues.some((r) => r.key.clueId === clue.entry.id)) return { mode: "fulfilled", sceneId: s.entry.id, clueId: clue.entry.id };
    }
    const row = model.pending.find((r) => r.key.clueId === clue.entry.id);
    if (row) return { mode: "pending", sceneId: row.key.revealId, clueId: clue.entry.id };
  }
  return null;
}

/** The focus that a page entry asks for, with its mode; null when the entry names nothing the model has. */
export function entryFocus(
  model: LibraryModel,
  entry: { clueId?: number; sceneId?: number; mode?: ListMode },
): { focus: Focus; mode: ListMode; chapterId: number | null } | null {
  if (typeof entry.clueId === "number") {
    const clue = model.clues.get(entry.clueId);
    if (!clue) return null;
    const sceneId = typeof entry.sceneId === "number" ? entry.sceneId : null;
    const firstLive = clue.passages.find((p) => p.live) ?? clue.passages[0];
    const chapterId = firstLive?.chapterId ?? null;
    const lone = model.pending.find((r) => r.key.clueId === clue.entry.id && r.key.revealId === null);
    if (sceneId === null && entry.mode === "pending" && lone) return { focus: { clueId: clue.entry.id, sceneId: null }, mode: "pending", chapterId };
    const scene = model.fulfilled.find((s) => (sceneId === null || s.entry.id === sceneId) && s.clues.some((r) => r.key.clueId === clue.entry.id));
    if (scene) return { focus: { clueId: clue.entry.id, sceneId: scene.entry.id }, mode: "fulfilled", chapterId };
    const row = model.pending.find((r) => r.key.clueId === clue.entry.id && (sceneId === null || r.key.revealId === sceneId));
    if (row) return { focus: { clueId: clue.entry.id, sceneId: row.key.revealId }, mode: "pending", chapterId };
    return null;
  }
  if (typeof entry.sceneId === "number") {
    const scene = model.scenes.get(entry.sceneId);
    if (!scene) return null;
    const hasRow = model.pending.some((r) => r.key.revealId === scene.entry.id);
    const mode: ListMode = (entry.mode === "pending" && hasRow) || !scene.passage?.live ? "pending" : "fulfilled";
    return { focus: { clueId: null, sceneId: scene.entry.id }, mode, chapterId: scene.passage?.chapterId ?? null };
  }
  return null;
}
