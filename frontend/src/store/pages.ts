import type { ModuleKey } from "../modules";

/**
 * A page is the unit of navigation: plain data kept in tab histories and in
 * local storage, so everything here must survive a JSON round trip.
 */
export interface Page {
  view: string;
  draftScope?: number;
  [field: string]: unknown;
}

export interface History {
  entries: Page[];
  index: number;
}

interface KindInfo {
  title: string;
  several: boolean;
  module: ModuleKey | null;
  global: boolean;
}

export const PAGE_KINDS: Record<string, KindInfo> = {
  home: { title: "首页", several: false, module: null, global: true },
  write: { title: "写作", several: true, module: null, global: false },
  lore: { title: "设定", several: true, module: null, global: false },
  overview: { title: "人物出场", several: false, module: "appearance", global: false },
  relations: { title: "角色关系", several: true, module: "relations", global: false },
  world: { title: "世界观", several: false, module: "world", global: false },
  storyWeave: { title: "故事脉络", several: false, module: "storyWeave", global: false },
  inspiration: { title: "灵感库", several: false, module: "inspiration", global: true },
  tools: { title: "伏笔", several: false, module: "foreshadow", global: false },
  memes: { title: "梗词库", several: false, module: "memes", global: true },
  materials: { title: "现实素材", several: false, module: "materials", global: true },
  settings: { title: "设置", several: false, module: null, global: false },
  shortcuts: { title: "设置", several: false, module: null, global: false },
};

/** The kind a page is rendered and grouped as. */
export function pageKind(page: Page): string {
  return page.view === "shortcuts" ? "settings" : page.view;
}

export function kindTitle(view: string): string {
  return PAGE_KINDS[view]?.title ?? view;
}

export function moduleOf(page: Page): ModuleKey | null {
  if (page.view === "tools") return page.tool === "script" ? "scriptAdapt" : "foreshadow";
  return PAGE_KINDS[page.view]?.module ?? null;
}

export function isGlobalPage(page: Page): boolean {
  return PAGE_KINDS[page.view]?.global ?? false;
}

export function allowsSeveralTabs(page: Page): boolean {
  return PAGE_KINDS[page.view]?.several ?? false;
}

/** Reads older stored forms as the current ones. */
export function normalizePage(page: Page): Page {
  if (page.view !== "foreshadow") return page;
  const { chapterIds, ...rest } = page;
  const next: Page = { ...rest, view: "tools", tool: "foreshadow" };
  if (Array.isArray(chapterIds)) next.scan = { chapterIds };
  return next;
}

const isInt = (v: unknown) => typeof v === "number" && Number.isInteger(v);
const optional = (v: unknown, test: (v: unknown) => boolean) => v === undefined || v === null || test(v);
const isText = (v: unknown) => typeof v === "string";
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function validChapter(v: unknown): boolean {
  return isRecord(v) && isInt(v.chapterId) && optional(v.start, isInt) && optional(v.end, isInt) && optional(v.sceneId, isText);
}

const FIELD_CHECKS: Record<string, (page: Page) => boolean> = {
  write: (p) => optional(p.chapter, validChapter),
  lore: (p) => optional(p.entity, isInt) && optional(p.mode, isText),
  overview: (p) => optional(p.hidden, (v) => typeof v === "boolean"),
  relations: (p) =>
    optional(p.entityId, isInt) &&
    optional(p.cutoffChapterId, isInt) &&
    optional(p.anchorChapterId, isInt) &&
    optional(p.pairKey, isText) &&
    optional(p.personKey, isText),
  storyWeave: (p) => optional(p.occurrenceId, isText) && optional(p.eventId, isText) && optional(p.planNodeId, isText),
  inspiration: (p) => optional(p.itemId, (v) => isInt(v) || isText(v)) && optional(p.settings, (v) => typeof v === "boolean") && optional(p.shortcut, isText),
  tools: (p) =>
    (p.tool === "foreshadow" || p.tool === "script") &&
    optional(p.chapterId, isInt) &&
    optional(p.draftId, isInt) &&
    optional(p.scan, (v) => isRecord(v) && Array.isArray(v.chapterIds)),
  memes: (p) => optional(p.newTitle, (v) => isText(v) && [...(v as string)].length <= 320),
};

/** Whether a page read back from storage can be shown; materials never can. */
export function isValidPage(value: unknown): value is Page {
  if (!isRecord(value) || typeof value.view !== "string") return false;
  const page = value as Page;
  const info = PAGE_KINDS[page.view];
  if (!info || page.view === "materials") return false;
  if (!info.global && !isInt(page.draftScope)) return false;
  return FIELD_CHECKS[page.view]?.(page) ?? true;
}

export function chapterIdOf(page: Page | undefined): number | undefined {
  return (page?.chapter as { chapterId?: number } | undefined)?.chapterId;
}

function chapterOf(page: Page): Record<string, unknown> | undefined {
  return isRecord(page.chapter) ? page.chapter : undefined;
}

const same = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
const sameFields = (a: Record<string, unknown>, b: Record<string, unknown>, keys: string[]) => keys.every((k) => same(a[k], b[k]));

/** Two pages that show the same place: visiting one from the other records nothing. */
export function samePlace(a: Page, b: Page): boolean {
  if (a.view !== b.view || (a.draftScope ?? null) !== (b.draftScope ?? null)) return false;
  switch (a.view) {
    case "write":
      return same(chapterOf(a)?.chapterId, chapterOf(b)?.chapterId);
    case "lore":
      return same(a.entity, b.entity) && !!a.review === !!b.review && (a.mode ?? "cards") === (b.mode ?? "cards");
    case "storyWeave":
      return sameFields(a, b, ["occurrenceId", "eventId", "planNodeId"]);
    case "inspiration":
      return same(a.itemId, b.itemId) && !!a.settings === !!b.settings;
    case "overview":
      return !!a.hidden === !!b.hidden;
    case "memes":
      return sameFields(a, b, ["memeId", "newTitle"]);
    case "relations":
      return (
        sameFields(a, b, ["entityId", "personKey", "cutoffChapterId", "pairKey", "chartRange", "anchorChapterId", "changeId", "evidenceId"]) &&
        same((a.pairIdentity as { key?: unknown } | undefined)?.key, (b.pairIdentity as { key?: unknown } | undefined)?.key)
      );
    case "tools":
      if (a.tool !== b.tool) return false;
      if (a.tool === "script") return sameFields(a, b, ["draftId", "episodeId"]);
      return (
        sameFields(a, b, ["chapterId", "sceneId", "clueId", "mode"]) &&
        same((a.scan as { chapterIds?: unknown } | undefined)?.chapterIds, (b.scan as { chapterIds?: unknown } | undefined)?.chapterIds)
      );
    default:
      return true;
  }
}

/** Records a visit: the same place changes nothing, except a new selection in the same chapter. */
export function visitHistory(history: History, page: Page): History {
  const current = history.entries[history.index];
  if (current && samePlace(current, page)) {
    if (page.view !== "write") return history;
    const a = chapterOf(current);
    const b = chapterOf(page);
    if (!b || sameFields(a ?? {}, b, ["start", "end", "sceneId"])) return history;
    const entries = history.entries.slice();
    entries[history.index] = page;
    return { entries, index: history.index };
  }
  const entries = [...history.entries.slice(0, history.index + 1), page];
  return { entries, index: entries.length - 1 };
}

/** Index of the nearest entry in a direction that passes `usable`, or null. */
export function historyStep(history: History, direction: -1 | 1, usable: (page: Page) => boolean): number | null {
  for (let i = history.index + direction; i >= 0 && i < history.entries.length; i += direction) {
    if (usable(history.entries[i])) return i;
  }
  return null;
}

/** Whether a page names something beyond its kind (a chapter, card, pair …). */
export function hasSpecifics(page: Page): boolean {
  return Object.entries(page).some(
    ([key, value]) => !["view", "draftScope", "tool", "resume", "revealForeshadow"].includes(key) && value !== undefined && value !== null,
  );
}
