import { api } from "../bridge/api";
import { runBookAction } from "./bookAction";
import { errorText } from "../bridge/errors";
import type { BookSummary } from "../bridge/wire";
import { useAppStore } from "./appStore";
import { currentPage, newTab, pageAvailable, TABS_KEY_PREFIX, type Tab } from "./tabs";
import { allowsSeveralTabs, hasSpecifics, isGlobalPage, isValidPage, kindTitle, moduleOf, normalizePage, type Page } from "./pages";

const state = () => useAppStore.getState();
const CLOSED_KEPT = 10;

type Current = () => boolean;

function liveDraft(id: number): boolean {
  return state().drafts.some((d) => d.id === id && !d.missing);
}

/** Makes another draft current; false when it failed or the book moved on. */
async function switchDraftNow(draftId: number, isCurrent: Current): Promise<boolean> {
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
  const chapterId =
    chapter?.chapterId ?? (page.view === "relations" ? ((page.anchorChapterId ?? page.cutoffChapterId) as number | undefined) : undefined);
  if (typeof chapterId === "number" && s.book) {
    const record = await api.getChapter(s.book.path, chapterId);
    if (!isCurrent()) return false;
    if (typeof record?.draftId === "number") return record.draftId;
  }
  return s.draftId;
}

function chapterIdOf(page: Page | undefined): number | undefined {
  return (page?.chapter as { chapterId?: number } | undefined)?.chapterId;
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
export async function switchBook(
  revision: number,
  fetch: () => Promise<BookSummary | null>,
  allowNull = false,
  startView: "home" | "write" = "write",
): Promise<boolean> {
  const waited = await runBookAction(() => undefined, { shouldFlush: false });
  const s = state();
  if (!waited || s.bookChanging || s.bookRevision !== revision) return false;
  s.setBookChanging(true);
  try {
    await state().flushPending();
    const answer = await fetch();
    if (answer || allowNull) {
      state().setBook(answer, startView);
      return true;
    }
    return false;
  } catch (failure) {
    state().showToast(errorText(failure));
    return false;
  } finally {
    state().setBookChanging(false);
  }
}

// ---- tabs -----------------------------------------------------------------

function tabDraft(tab: Tab): number | undefined {
  const page = currentPage(tab);
  return page && !isGlobalPage(page) ? page.draftScope : undefined;
}

/** Activates a tab, switching its draft first; only a real change flushes. */
export async function selectTab(id: string): Promise<boolean> {
  const s = state();
  if (id === s.activeTabId) return true;
  const tab = s.tabs.find((t) => t.id === id);
  const page = currentPage(tab);
  if (!tab || !page) return false;
  return runBookAction(
    async (isCurrent) => {
      const draft = tabDraft(tab);
      if (draft !== undefined && draft !== state().draftId && !(await switchDraftNow(draft, isCurrent))) return false;
      const now = state();
      if (!now.tabs.some((t) => t.id === id)) return false;
      now.activateTab(now.tabs, id);
      return true;
    },
    { module: moduleOf(page) ?? undefined },
  );
}

/** Moves a tab before or after another of the same group (pinned or not). */
export function moveTab(id: string, targetId: string, place: "before" | "after"): void {
  const s = state();
  const tab = s.tabs.find((t) => t.id === id);
  const target = s.tabs.find((t) => t.id === targetId);
  if (!tab || !target || tab === target || !!tab.pinned !== !!target.pinned) return;
  const rest = s.tabs.filter((t) => t.id !== id);
  const at = rest.indexOf(target) + (place === "after" ? 1 : 0);
  useAppStore.setState({ tabs: [...rest.slice(0, at), tab, ...rest.slice(at)] });
}

export function togglePin(id: string): void {
  const s = state();
  const tab = s.tabs.find((t) => t.id === id);
  if (!tab) return;
  const flipped: Tab = { ...tab, pinned: tab.pinned ? undefined : true };
  if (!flipped.pinned) delete flipped.pinned;
  const rest = s.tabs.filter((t) => t.id !== id);
  const pinnedCount = rest.filter((t) => t.pinned).length;
  // Pinning puts it last among the pinned, unpinning first among the others.
  const tabs = [...rest.slice(0, pinnedCount), flipped, ...rest.slice(pinnedCount)];
  const history = tabs.find((t) => t.id === s.activeTabId)?.history ?? s.history;
  useAppStore.setState({ tabs, history });
}

export function tabLabel(tab: Tab): string {
  const s = state();
  const page = currentPage(tab);
  if (!page) return "";
  const draft = s.drafts.find((d) => d.id === page.draftScope);
  const script = draft?.kind === "script";
  let label: string;
  if (page.view === "write") {
    const chapterId = chapterIdOf(page);
    const chapters = page.draftScope !== undefined ? s.chapterCatalog[page.draftScope] : undefined;
    const at = chapters?.findIndex((c) => c.id === chapterId) ?? -1;
    if (chapterId !== undefined && at >= 0) {
      label = `第 ${at + 1} ${script ? "集" : "章"} · ${chapters![at].title}`;
    } else {
      label = script ? "剧本正文" : "正文";
    }
  } else if (page.view === "lore" && typeof page.entity === "number" && page.draftScope !== undefined) {
    label = s.cardCatalog[page.draftScope]?.find((c) => c.id === page.entity)?.name ?? kindTitle("lore");
  } else if (page.view === "relations") {
    const identity = page.pairIdentity as { a?: { name?: string }; b?: { name?: string } } | undefined;
    const names = [identity?.a?.name, identity?.b?.name].filter((n): n is string => !!n);
    label = names.length > 0 ? "关系 · " + names.join("—") : kindTitle("relations");
  } else {
    label = page.view === "shortcuts" ? "设置" : kindTitle(page.view);
  }
  const liveDrafts = s.drafts.filter((d) => !d.missing);
  if (liveDrafts.length > 1 && draft && page.draftScope !== s.draftId && draft.title) {
    label = draft.title + " · " + label;
  }
  return label;
}

/** Closes tabs; the last remaining tab never closes. */
export function closeTabs(ids: string[]): Promise<boolean> {
  const s = state();
  const closing = s.tabs.filter((t) => ids.includes(t.id));
  const remaining = s.tabs.filter((t) => !ids.includes(t.id));
  if (remaining.length === 0 || closing.length === 0) return Promise.resolve(false);
  const activeCloses = closing.some((t) => t.id === s.activeTabId);
  return runBookAction(
    async (isCurrent) => {
      const now = state();
      const oldIndex = now.tabs.findIndex((t) => t.id === now.activeTabId);
      const left = now.tabs.filter((t) => !ids.includes(t.id));
      const closed = now.tabs.filter((t) => ids.includes(t.id));
      if (left.length === 0 || closed.length === 0) return false;
      let next = left.find((t) => t.id === now.activeTabId);
      if (!next) next = now.tabs.slice(oldIndex + 1).find((t) => !ids.includes(t.id)) ?? left.at(-1)!;
      const draft = tabDraft(next);
      if (draft !== undefined && draft !== now.draftId && !(await switchDraftNow(draft, isCurrent))) return false;
      const after = state();
      const closedTabs = [...after.closedTabs, ...closed].slice(-CLOSED_KEPT);
      after.activateTab(left, next.id, closedTabs);
      const revision = after.bookRevision;
      const text = closed.length > 1 ? `已关闭 ${closed.length} 个标签` : "已关闭 · " + tabLabel(closed[0]);
      after.showToast(text, {
        label: "撤销",
        run: () => {
          if (state().bookRevision === revision) void reopenTabs(closed.map((t) => t.id));
        },
      });
      return true;
    },
    { shouldFlush: activeCloses },
  );
}

/** Reopens closed tabs: the given ones, or the newest. */
export function reopenTabs(ids?: string[]): Promise<boolean> {
  return runBookAction(async (isCurrent) => {
    const s = state();
    const openGlobals = new Set(s.tabs.map(currentPage).filter((p): p is Page => !!p && isGlobalPage(p)).map((p) => p.view));
    const candidates = s.closedTabs.filter((t) => {
      const page = currentPage(t);
      return page && pageAvailable(s.prefs, page) && !(isGlobalPage(page) && openGlobals.has(page.view));
    });
    const chosen = ids ? candidates.filter((t) => ids.includes(t.id)) : candidates.slice(-1);
    if (chosen.length === 0) return false;
    const last = chosen.at(-1)!;
    const draft = tabDraft(last);
    if (draft !== undefined && draft !== s.draftId && !(await switchDraftNow(draft, isCurrent))) return false;
    const now = state();
    const pinned = [...now.tabs.filter((t) => t.pinned), ...chosen.filter((t) => t.pinned)];
    const others = [...now.tabs.filter((t) => !t.pinned), ...chosen.filter((t) => !t.pinned)];
    const tabs = keepOneForeshadowTab([...pinned, ...others], last.id);
    const closedTabs = now.closedTabs.filter((t) => !chosen.includes(t));
    now.activateTab(tabs, tabs.some((t) => t.id === last.id) ? last.id : now.activeTabId!, closedTabs);
    return true;
  });
}

function keepOneForeshadowTab(tabs: Tab[], activeId: string): Tab[] {
  const keep = new Map<number, string>();
  for (const tab of tabs) {
    const page = currentPage(tab);
    if (page?.view !== "tools" || page.tool !== "foreshadow" || typeof page.draftScope !== "number") continue;
    const held = keep.get(page.draftScope);
    if (held === undefined || tab.id === activeId) keep.set(page.draftScope, tab.id);
  }
  return tabs.filter((tab) => {
    const page = currentPage(tab);
    if (page?.view !== "tools" || page.tool !== "foreshadow" || typeof page.draftScope !== "number") return true;
    return keep.get(page.draftScope) === tab.id;
  });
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

/** Brings back the tabs stored for a book, once its drafts are known. */
export async function restoreTabs(bookPath: string, revision: number): Promise<void> {
  const still = () => {
    const s = state();
    return s.book?.path === bookPath && s.bookRevision === revision;
  };
  if (!still() || !state().tabsRestoring) return;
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
      state().setChapterCatalog(draft, list.map((c) => ({ id: c.id, title: String(c.title ?? "") })));
      chapters.set(draft, new Set(list.map((c) => c.id)));
    }
    const cards = new Map<number, Set<number>>();
    for (const draft of cardDrafts) {
      if (!liveDraft(draft)) continue;
      const list = await api.listEntities(bookPath, draft);
      if (!still()) return;
      state().setCardCatalog(draft, (list ?? []).map((c) => ({ id: c.id, name: String(c.name ?? "") })));
      cards.set(draft, new Set((list ?? []).map((c) => c.id)));
    }
    const exists = (p: Page) => {
      if (typeof p.draftScope !== "number") return true;
      const chapterId = p.view === "write" ? chapterIdOf(p) : undefined;
      if (chapterId !== undefined && !chapters.get(p.draftScope)?.has(chapterId)) return false;
      if (p.view === "lore" && typeof p.entity === "number" && !cards.get(p.draftScope)?.has(p.entity)) return false;
      return true;
    };
    tabs = tabs.map((t) => pruneHistory(t, exists)).filter((t): t is StoredTab => !!t);

    const s = state();
    const onHome = s.view === "home";
    let list: Tab[] = tabs.map((t) => ({ id: t.id, history: t.history, ...(t.pinned ? { pinned: true } : {}) }));
    if (list.length === 0) list = [newTab(onHome ? { view: "home" } : { view: "write", draftScope: s.draftId })];
    const showable = (t: Tab) => {
      const page = currentPage(t)!;
      return isGlobalPage(page) || liveDraft(page.draftScope as number);
    };
    let active = list.find((t) => t.id === stored.activeTabId && showable(t)) ?? list.find(showable);
    if (!active) {
      active = newTab({ view: "write", draftScope: s.draftId });
      list = [...list, active];
    }
    if (onHome) {
      const home = list.find((t) => currentPage(t)?.view === "home");
      active = home ?? newTab({ view: "home" });
      if (!home) list = [...list, active];
    }
    const draft = tabDraft(active);
    if (draft !== undefined && draft !== s.draftId) {
      const ok = await switchDraftNow(draft, still).catch((failure) => {
        if (still()) state().showToast(errorText(failure));
        return false;
      });
      if (!still()) return;
      if (!ok) {
        active = list.find((t) => tabDraft(t) === undefined || tabDraft(t) === state().draftId) ?? newTab({ view: "write", draftScope: state().draftId });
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
