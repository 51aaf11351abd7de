import type { ModuleKey } from "../../modules";
import { useAppStore } from "../../store/appStore";
import type { Page } from "../../store/pages";
import { featureOn } from "./model";

// The pages and tours the companion may move the main window to, and the
// feature module each belongs to.

export const PAGE_IDS = [
  "home",
  "write",
  "lore",
  "overview",
  "relations",
  "storyWeave",
  "world",
  "foreshadow",
  "tools",
  "settings",
  "shortcuts",
  "inspiration",
  "memes",
  "materials",
] as const;

export const PAGE_FEATURE: Record<string, ModuleKey> = {
  overview: "appearance",
  relations: "relations",
  world: "world",
  storyWeave: "storyWeave",
  memes: "memes",
  materials: "materials",
  inspiration: "inspiration",
  foreshadow: "foreshadow",
  tools: "foreshadow",
};

/** The AI scan works on the novel only. */
const NOVEL_DRAFT = 1;

/** The pages that may be opened now, in their listed order. */
export function offeredPages(): string[] {
  const { prefs, draftId } = useAppStore.getState();
  return PAGE_IDS.filter((view) => featureOn(PAGE_FEATURE[view], prefs) && (view !== "foreshadow" || draftId === NOVEL_DRAFT));
}

export const TOUR_IDS = ["write", "lore", "overview", "relations", "story-weave", "foreshadow-registry", "foreshadow-scan", "vidozod"] as const;

export const TOUR_FEATURE: Record<string, ModuleKey> = {
  overview: "appearance",
  relations: "relations",
  "story-weave": "storyWeave",
  "foreshadow-registry": "foreshadow",
  "foreshadow-scan": "foreshadow",
};

/** The page a tour runs on; the companion's own tour runs on whatever page is open. */
export const TOUR_PAGE: Record<string, string> = {
  write: "write",
  lore: "lore",
  overview: "overview",
  relations: "relations",
  "story-weave": "storyWeave",
  "foreshadow-registry": "tools",
  "foreshadow-scan": "foreshadow",
};

export function offeredTours(): string[] {
  const { prefs, draftId } = useAppStore.getState();
  return TOUR_IDS.filter((tour) => featureOn(TOUR_FEATURE[tour], prefs) && (tour !== "foreshadow-scan" || draftId === NOVEL_DRAFT));
}

export function isNovelDraft(draftId: number | null): boolean {
  return draftId === NOVEL_DRAFT;
}

export interface PlaceIds {
  chapterId?: number;
  entityId?: number;
  clueId?: number;
  pairKey?: string;
  memeId?: number;
}

/** Leaves out the fields that were not given, so the page sees only what was asked for. */
function page(fields: Record<string, unknown>): Page {
  return Object.fromEntries(Object.entries(fields).filter(([, v]) => v !== undefined)) as Page;
}

/** The navigation target of a page with the ids the model gave. */
export function pageTarget(view: string, ids: PlaceIds = {}): Page {
  switch (view) {
    case "write":
      return ids.chapterId === undefined ? { view } : { view, chapter: { chapterId: ids.chapterId, start: 0, end: 0 } };
    case "lore":
      return page({ view, entity: ids.entityId });
    case "relations":
      return page({ view, entityId: ids.entityId, cutoffChapterId: ids.chapterId, pairKey: ids.pairKey });
    case "tools":
      return page({ view, tool: "foreshadow", chapterId: ids.chapterId, clueId: ids.clueId });
    case "foreshadow":
      return page({ view, chapterIds: ids.chapterId === undefined ? undefined : [ids.chapterId] });
    case "memes":
      return page({ view, memeId: ids.memeId });
    default:
      return { view };
  }
}
