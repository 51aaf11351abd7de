import { api } from "../bridge/api";
import { errorText, failureOffer } from "../bridge/errors";
import type { BookSummary } from "../bridge/wire";
import { useAppStore } from "./appStore";
import { runBookAction } from "./bookAction";
import { allowsSeveralTabs, chapterIdOf, hasSpecifics, isGlobalPage, moduleOf, normalizePage, type Page } from "./pages";
import { currentPage, newTab, pageAvailable, type Tab } from "./tabs";

const state = () => useAppStore.getState();

type Current = () => boolean;

/** Makes another draft current; false when it failed or the book moved on. */
export async function switchDraftNow(draftId: number, isCurrent: Current): Promise<boolean> {
  const s = state();
  if (draftId === s.draftId) return true;
  if (!s.book) return false;
  const answer = await api.setCurrentDraft(s.book.path, draftId);
  if (!isCurrent()) return false;
  state().setDraftState(answer);
  return state().draftId === draftId;
}

async function draftOfPage(page: Page, isCurrent: Current): Promise<number | undefined | false> {
  if (isGlobalPage(page)) return undefined;
  if (typeof page.draftScope === "number") return page.draftScope;
  const s = state();
  const chapter = page.view === "write" ? (page.chapter as { chapterId?: number } | undefined) : undefined;
  const chapterId = chapter?.chapterId ?? (page.view === "relations" ? ((page.anchorChapterId ?? page.cutoffChapterId) as number | undefined) : undefined);
  if (typeof chapterId === "number" && s.book) {
    const record = await api.getChapter(s.book.path, chapterId);
    if (!isCurrent()) return false;
    if (typeof record?.draftId === "number") return record.draftId;
  }
  return s.draftId;
}

function findTargetTab(page: Page, newTabAsked: boolean): Tab | null {
  const { tabs, activeTabId } = state();
  if (page.view === "write" && page.resume) {
    const id = chapterIdOf(page);
    const showing = tabs.filter((t) => {
      const p = currentPage(t);
      return p?.view === "write" && p.draftScope === page.draftScope && chapterIdOf(p) === id;
    });
    // Tabs do not record when they were used; the active one is the most recent, else the last.
    const found = showing.find((t) => t.id === activeTabId) ?? showing.at(-1);
    if (found) return found;
  }
  if (newTabAsked && allowsSeveralTabs(page)) return null;
  const sameKind = tabs.filter((t) => {
    const p = currentPage(t);
    if (!p || p.view !== page.view) return false;
    if (page.view === "tools" && p.tool !== page.tool) return false;
    return isGlobalPage(page) || p.draftScope === page.draftScope;
  });
  return sameKind.find((t) => t.id === activeTabId) ?? sameKind.at(-1) ?? null;
}

/** The body of openPage, for callers already inside a guarded step. */
async function openPageNow(raw: Page, newTabAsked: boolean, isCurrent: Current): Promise<boolean> {
  const draft = await draftOfPage(raw, isCurrent);
  if (draft === false) return false;
  const page: Page = draft === undefined ? raw : { ...raw, draftScope: draft };
  if (draft !== undefined && draft !== state().draftId) {
    if (!(await switchDraftNow(draft, isCurrent))) return false;
  }
  const target = findTargetTab(page, newTabAsked);
  const s = state();
  if (target) {
    s.activateTab(s.tabs, target.id);
    if (page.view === "write" && page.resume) {
      useAppStore.setState({ writeFocus: page.chapter ?? null });
      return true;
    }
    if (!hasSpecifics(page)) return true;
    const shown = currentPage(target);
    // A review request keeps the card the tab shows and adds the review.
    const visited = page.view === "lore" && page.review && shown && !page.entity ? { ...shown, review: page.review } : page;
    state().visitPage(visited);
    return true;
  }
  const tab = newTab(page);
  s.activateTab([...s.tabs, tab], tab.id);
  if (page.view === "write" && page.resume) useAppStore.setState({ writeFocus: page.chapter ?? null });
  return true;
}

export interface OpenOptions {
  newTab?: boolean;
}

/** Opens a page in the tab that fits it; Ctrl-, Meta- and middle clicks ask for a new tab. */
export function openPage(raw: Page, { newTab: newTabAsked = false }: OpenOptions = {}): Promise<boolean> {
  const page = normalizePage(raw);
  if (page.view === "tools" && page.tool === "script") {
    const s = state();
    const draft = (page.draftId as number | undefined) ?? s.recentScriptDraftId ?? undefined;
    if (draft === undefined) {
      return runBookAction(() => state().setDraftDialog("create"), { module: "scriptAdapt" });
    }
    const episode = page.episodeId as number | undefined;
    const write: Page = { view: "write", draftScope: draft };
    if (typeof episode === "number") write.chapter = { chapterId: episode };
    return runBookAction((isCurrent) => openPageNow(write, newTabAsked, isCurrent), { module: "scriptAdapt" });
  }
  return runBookAction((isCurrent) => openPageNow(page, newTabAsked, isCurrent), {
    module: moduleOf(page) ?? undefined,
  });
}

/** Goes to a kind of page as the rail's buttons do. */
export function goTo(kind: string, options: OpenOptions = {}): Promise<boolean> {
  if (kind === "settings") {
    // Settings reached from the shortcuts page it just opened: step back instead of stacking.
    const { history } = state();
    if (history?.entries[history.index]?.view === "shortcuts" && history.entries[history.index - 1]?.view === "settings") {
      return navigateHistory(-1);
    }
  }
  if (kind === "tools") return openPage({ view: "tools", tool: "foreshadow" }, options);
  return openPage({ view: kind }, options);
}

/** Back (-1) or forward (+1), switching drafts when the entry belongs to another. */
export function navigateHistory(direction: -1 | 1): Promise<boolean> {
  return runBookAction(async (isCurrent) => {
    const s = state();
    if (!s.book || s.manuscript) return false;
    const tab = s.tabs.find((t) => t.id === s.activeTabId);
    if (!tab) return false;
    let index = tab.history.index + direction;
    while (index >= 0 && index < tab.history.entries.length && !pageAvailable(s.prefs, tab.history.entries[index])) {
      index += direction;
    }
    const target = tab.history.entries[index];
    if (!target) return false;
    if (!isGlobalPage(target) && typeof target.draftScope === "number" && target.draftScope !== s.draftId) {
      if (!(await switchDraftNow(target.draftScope, isCurrent))) return false;
    }
    return state().stepHistory(direction);
  });
}

/** Makes another draft current and shows the same kind of page in it. */
export function switchDraft(draftId: number, toWriting = false): Promise<boolean> {
  return runBookAction(async (isCurrent) => {
    const before = currentPage(state().tabs.find((t) => t.id === state().activeTabId));
    if (!(await switchDraftNow(draftId, isCurrent))) return false;
    if (toWriting) return openPageNow({ view: "write", draftScope: draftId }, false, isCurrent);
    if (!before || isGlobalPage(before)) return true;
    const page: Page =
      before.view === "tools" && before.tool === "foreshadow"
        ? { view: "tools", tool: "foreshadow", draftScope: draftId }
        : { view: before.view, draftScope: draftId };
    return openPageNow(page, false, isCurrent);
  });
}

/**
 * The only way the open book changes. Waits for the guarded steps asked for
 * before it, refuses when the book moved on meanwhile, and holds
 * bookChanging from the flush to the install so no other step runs on a
 * half-switched window.
 */
export async function switchBook(revision: number, fetch: () => Promise<BookSummary | null>, allowNull = false): Promise<boolean> {
  const waited = await runBookAction(() => undefined, { shouldFlush: false });
  const s = state();
  if (!waited || s.bookChanging || s.bookRevision !== revision) return false;
  s.setBookChanging(true);
  try {
    await state().flushPending();
    const answer = await fetch();
    if (answer || allowNull) {
      state().setBook(answer);
      return true;
    }
    return false;
  } catch (failure) {
    state().showToast(errorText(failure), failureOffer(failure));
    return false;
  } finally {
    state().setBookChanging(false);
  }
}
