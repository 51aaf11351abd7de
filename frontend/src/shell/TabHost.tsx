import { useRef, useState, useSyncExternalStore, type ComponentType } from "react";
import { currentPage, useAppStore, type Tab } from "../store/appStore";
import { tabLabel } from "../store/tabActions";
import type { Page } from "../store/pages";
import { LaterPage, ScreenplayLater } from "./LaterPage";
import { useReadOnlyGuard } from "./readOnlyGuard";
import "./tabHost.css";

/**
 * The pages of the book shell by kind. A kind appears here once its page
 * exists; until then its tab says in one line that it comes later. A
 * screenplay draft's write tab shows the page under "screenplay".
 */
export const BOOK_PAGES: Record<string, ComponentType<{ page: Page; tabId: string }>> = {};

// Pages come in more than one chunk: a tab whose page is still on its way waits for it.
let pagesAdded = 0;
let pagesComing = false;
const pageListeners = new Set<() => void>();
const listenPages = (listener: () => void) => {
  pageListeners.add(listener);
  return () => void pageListeners.delete(listener);
};

/** Registers pages that a chunk brought; tabs showing them draw them now. */
export function addBookPages(pages: Record<string, ComponentType<{ page: Page; tabId: string }>>): void {
  Object.assign(BOOK_PAGES, pages);
  pagesAdded += 1;
  pageListeners.forEach((listener) => listener());
}

/** Notes a chunk of pages on its way: until it settles a tab of a page not yet here shows that it is loading. */
export function awaitBookPages(loading: Promise<unknown>): void {
  pagesComing = true;
  const settled = () => {
    pagesComing = false;
    pagesAdded += 1;
    pageListeners.forEach((listener) => listener());
  };
  loading.then(settled, (failure) => {
    console.error(failure);
    settled();
  });
}

function TabPanel({ tab, active }: { tab: Tab; active: boolean }) {
  const draftsReady = useAppStore((s) => s.draftsReady);
  const page = currentPage(tab);
  const screenplay = useAppStore((s) => page?.view === "write" && s.drafts.find((d) => d.id === page.draftScope)?.kind === "script");
  // The novel's write page keeps its own read-only state, with its rescue of unsaved text.
  const elsewhere = useAppStore((s) => s.bookElsewhere !== null) && !(page?.view === "write" && !screenplay);
  const ref = useRef<HTMLElement>(null);
  useReadOnlyGuard(ref, elsewhere, tab.pageGeneration);
  useSyncExternalStore(listenPages, () => pagesAdded);
  if (!page) return null;
  const waitsForDrafts = (page.view === "home" || page.view === "write") && !draftsReady;
  const Component = page.view === "materials" ? undefined : BOOK_PAGES[page.view];
  let body;
  if (waitsForDrafts) body = <p className="tab-wait">正在读取稿件…</p>;
  else if (screenplay)
    body = BOOK_PAGES.screenplay ? (
      <BOOK_PAGES.screenplay page={page} tabId={tab.id} />
    ) : pagesComing ? (
      <p className="tab-wait">正在载入…</p>
    ) : (
      <ScreenplayLater />
    );
  else if (Component) body = <Component page={page} tabId={tab.id} />;
  else if (pagesComing) body = <p className="tab-wait">正在载入…</p>;
  else body = <LaterPage view={page.view} />;
  return (
    <section
      ref={ref}
      role="tabpanel"
      className="tab-panel"
      aria-label={tabLabel(tab)}
      data-read-only={elsewhere || undefined}
      hidden={!active}
      data-view={page.view}
      key={tab.pageGeneration ?? 0}
    >
      {body}
    </section>
  );
}

/** Keeps each tab's page once built, so a hidden tab keeps its state; home is built only while shown. */
export function TabHost() {
  const tabs = useAppStore((s) => s.tabs);
  const activeTabId = useAppStore((s) => s.activeTabId);
  const restoring = useAppStore((s) => s.tabsRestoring);
  const [built, setBuilt] = useState<Set<string>>(() => new Set());
  if (activeTabId && !built.has(activeTabId)) setBuilt(new Set(built).add(activeTabId));
  const active = tabs.find((t) => t.id === activeTabId);
  if (restoring || !active)
    return (
      <div className="tab-host">
        <p className="tab-wait">正在打开标签…</p>
      </div>
    );
  return (
    <div className="tab-host">
      {tabs
        .filter((t) => t.id === activeTabId || (built.has(t.id) && currentPage(t)?.view !== "home"))
        .map((t) => (
          <TabPanel key={t.id} tab={t} active={t.id === activeTabId} />
        ))}
    </div>
  );
}
