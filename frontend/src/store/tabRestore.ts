import { api } from "../bridge/api";
import { errorText } from "../bridge/errors";
import type { Draft } from "../bridge/wire";
import { useAppStore } from "./appStore";
import { switchDraftNow } from "./navigation";
import { chapterIdOf, isValidPage, normalizePage, type Page } from "./pages";
import { currentPage, newTab, pageAvailable, tabDraft, TABS_KEY_PREFIX, type Tab } from "./tabs";

const state = () => useAppStore.getState();

function liveDraft(id: number): boolean {
  return state().drafts.some((d) => d.id === id && !d.missing);
}

const TAB_ID = /^tab-[A-Za-z0-9-]+$/;

interface StoredTab {
  id: string;
  history: { entries: Page[]; index: number };
  pinned?: boolean;
}

/** Reads the stored tabs of a book; anything unreadable is left out. */
export function readStoredTabs(bookPath: string): { tabs: StoredTab[]; activeTabId: unknown } {
  let raw: unknown;
  try {
    raw = JSON.parse(localStorage.getItem(TABS_KEY_PREFIX + bookPath) ?? "null");
  } catch {
    raw = null;
  }
  const record = raw as { tabs?: unknown; activeTabId?: unknown } | null;
  const list = Array.isArray(record?.tabs) ? record!.tabs : [];
  const seen = new Set<string>();
  const tabs: StoredTab[] = [];
  for (const item of list as Record<string, unknown>[]) {
    const history = item?.history as { entries?: unknown; index?: unknown } | undefined;
    if (typeof item?.id !== "string" || !TAB_ID.test(item.id) || seen.has(item.id)) continue;
    if (!Array.isArray(history?.entries) || !Number.isInteger(history?.index)) continue;
    const entries = (history!.entries as Page[]).map((p) => (p && typeof p === "object" ? normalizePage(p) : p));
    const index = history!.index as number;
    if (!isValidPage(entries[index])) continue;
    seen.add(item.id);
    tabs.push({ id: item.id, history: { entries, index }, pinned: item.pinned === true ? true : undefined });
  }
  return { tabs: [...tabs.filter((t) => t.pinned), ...tabs.filter((t) => !t.pinned)], activeTabId: record?.activeTabId };
}

/** Drops entries that fail `keep`; the index follows its entry. Null when the current one goes. */
function pruneHistory(tab: StoredTab, keep: (page: Page) => boolean): StoredTab | null {
  const current = tab.history.entries[tab.history.index];
  if (!isValidPage(current) || !keep(current)) return null;
  const entries = tab.history.entries.filter((p) => isValidPage(p) && keep(p));
  return { ...tab, history: { entries, index: entries.indexOf(current) } };
}

/** Whether the author can write on a page: the write page of a draft (novel or screenplay) whose file is there. */
export function writesOn(page: Page | undefined, drafts: Draft[]): boolean {
  if (page?.view !== "write") return false;
  const draft = drafts.find((d) => d.id === page.draftScope);
  return !!draft && !draft.missing;
}

/** The draft a book opens to write in: the current one while its file is there, else another that is. */
export function writingDraft(drafts: Draft[], draftId: number): number {
  if (writesOn({ view: "write", draftScope: draftId }, drafts)) return draftId;
  return drafts.find((d) => writesOn({ view: "write", draftScope: d.id }, drafts))?.id ?? draftId;
}

/**
 * The tab a reopened book shows, so it opens where the author writes: the
 * stored active tab when it is a write page, else a write tab of the current
 * draft, else one of another novel draft. Null when no tab is a write page.
 */
export function landingTab(tabs: Tab[], storedActiveId: unknown, drafts: Draft[], draftId: number): Tab | null {
  const writing = tabs.filter((t) => writesOn(currentPage(t), drafts));
  return writing.find((t) => t.id === storedActiveId) ?? writing.find((t) => tabDraft(t) === draftId) ?? writing[0] ?? null;
}

function withoutChapter(page: Page): Page {
  const { chapter: _chapter, ...rest } = page;
  return rest;
}

/** Brings back the tabs stored for a book, once its drafts are known. */
export async function restoreTabs(bookPath: string, revision: number): Promise<void> {
  const still = () => {
    const s = state();
    return s.book?.path === bookPath && s.bookRevision === revision;
  };
  if (!still()) return;
  const first = state();
  // Without stored tabs the first tab stays, unless its draft's file is gone and another is there.
  const landed = writesOn(currentPage(first.tabs.find((t) => t.id === first.activeTabId)), first.drafts);
  if (!first.tabsRestoring && (landed || writingDraft(first.drafts, first.draftId) === first.draftId)) return;
  try {
    const stored = readStoredTabs(bookPath);
    const prefs = state().prefs;
    let tabs = stored.tabs.map((t) => pruneHistory(t, (p) => pageAvailable(prefs, p))).filter((t): t is StoredTab => !!t);

    // Look up the chapters and cards the entries name, per draft.
    const chapterDrafts = new Set<number>();
    const cardDrafts = new Set<number>();
    for (const tab of tabs) {
      for (const p of tab.history.entries) {
        if (typeof p.draftScope !== "number") continue;
        if (p.view === "write" && chapterIdOf(p) !== undefined) chapterDrafts.add(p.draftScope);
        if (p.view === "lore" && typeof p.entity === "number") cardDrafts.add(p.draftScope);
      }
    }
    const chapters = new Map<number, Set<number>>();
    for (const draft of chapterDrafts) {
      if (!liveDraft(draft)) continue;
      const volumes = await api.listVolumes(bookPath, draft);
      if (!still()) return;
      const list = (volumes ?? []).flatMap((v) => v.chapters ?? []);
      state().setChapterCatalog(
        draft,
        list.map((c) => ({ id: c.id, title: String(c.title ?? "") })),
      );
      chapters.set(draft, new Set(list.map((c) => c.id)));
    }
    const cards = new Map<number, Set<number>>();
    for (const draft of cardDrafts) {
      if (!liveDraft(draft)) continue;
      // The start's held reads wait for the restore to end: this one cannot wait with them.
      const list = await api.listEntities(bookPath, draft, { unheld: true });
      if (!still()) return;
      state().setCardCatalog(
        draft,
        (list ?? []).map((c) => ({ id: c.id, name: String(c.name ?? "") })),
      );
      cards.set(draft, new Set((list ?? []).map((c) => c.id)));
    }
    const exists = (p: Page) => {
      if (typeof p.draftScope !== "number") return true;
      const chapterId = p.view === "write" ? chapterIdOf(p) : undefined;
      if (chapterId !== undefined && !chapters.get(p.draftScope)?.has(chapterId)) return false;
      if (p.view === "lore" && typeof p.entity === "number" && !cards.get(p.draftScope)?.has(p.entity)) return false;
      return true;
    };
    // A screenplay tab whose episode is gone still opens its draft, at the draft's first episode.
    const screenplay = (id: unknown) => state().drafts.some((d) => d.id === id && d.kind === "script");
    const episodeGone = (p: Page) => p.view === "write" && screenplay(p.draftScope) && !exists(p);
    tabs = tabs.map((t) => ({ ...t, history: { ...t.history, entries: t.history.entries.map((p) => (episodeGone(p) ? withoutChapter(p) : p)) } }));
    tabs = tabs.map((t) => pruneHistory(t, exists)).filter((t): t is StoredTab => !!t);

    const s = state();
    let list: Tab[] = tabs.map((t) => ({ id: t.id, history: t.history, ...(t.pinned ? { pinned: true } : {}) }));
    let active = landingTab(list, stored.activeTabId, s.drafts, s.draftId);
    if (!active) {
      active = newTab({ view: "write", draftScope: writingDraft(s.drafts, s.draftId) });
      list = [...list, active];
    }
    const draft = tabDraft(active);
    if (draft !== undefined && draft !== s.draftId) {
      const ok = await switchDraftNow(draft, still).catch((failure) => {
        if (still()) state().showToast(errorText(failure));
        return false;
      });
      if (!still()) return;
      if (!ok) {
        const now = state();
        active =
          landingTab(
            list,
            null,
            now.drafts.filter((d) => d.id === now.draftId),
            now.draftId,
          ) ?? newTab({ view: "write", draftScope: now.draftId });
        if (!list.includes(active)) list = [...list, active];
      }
    }
    if (!still()) return;
    state().activateTab(list, active.id);
  } catch (failure) {
    if (!still()) return;
    state().endTabsRestoring();
    state().showToast(errorText(failure));
  } finally {
    if (still() && state().tabsRestoring) state().endTabsRestoring();
  }
}
