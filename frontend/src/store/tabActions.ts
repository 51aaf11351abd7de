import { parseChapterNumber } from "../manuscript/split";
import { useAppStore } from "./appStore";
import { runBookAction } from "./bookAction";
import { switchDraftNow } from "./navigation";
import { chapterIdOf, isGlobalPage, kindTitle, moduleOf, type Page } from "./pages";
import { currentPage, pageAvailable, tabDraft, type Tab } from "./tabs";

const state = () => useAppStore.getState();
const CLOSED_KEPT = 10;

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

const SEPARATORS = "\\s·．.、:：\\-—–";
const OWN_NUMBER = (unit: string) =>
  new RegExp(`^\\s*第\\s*([0-9０-９零〇一二两三四五六七八九十百千万壹贰叁肆伍陆柒捌玖拾佰仟]+)\\s*${unit}[${SEPARATORS}]*`, "u");

/**
 * "第 n 章 · title"; a title that itself begins with this very number
 * ("第1章 雾港" at place 1, as imported manuscripts have them) does not say it twice.
 */
export function chapterTabLabel(place: number, title: string, unit: "章" | "集"): string {
  const head = `第 ${place} ${unit}`;
  const own = OWN_NUMBER(unit).exec(title);
  if (!own || parseChapterNumber(own[1]) !== place) return `${head} · ${title}`;
  const rest = title.slice(own[0].length).trim();
  return rest ? `${head} · ${rest}` : head;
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
      label = chapterTabLabel(at + 1, chapters![at].title, script ? "集" : "章");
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
    const openGlobals = new Set(
      s.tabs
        .map(currentPage)
        .filter((p): p is Page => !!p && isGlobalPage(p))
        .map((p) => p.view),
    );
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
