import { useEffect, useState } from "react";
import { api, errorText, inShell, subscribe } from "../bridge";
import type { BookSummary } from "../bridge/wire";
import type { Manuscript } from "../manuscript/read";
import { WelcomePage } from "../pages/welcome/WelcomePage";
import { saveGeneration } from "../pages/settings/savePrefs";
import { applyEditorFonts, applyPrefsAppearance, type AppearancePrefs } from "../appearance";
import { AiKeyGate } from "../shell/AiKeyGate";
import { useTabKeys } from "../shell/keys";
import { useForeshadowRegistryKeys } from "../pages/foreshadow/registryKeys";
import { NoBookRail } from "../shell/Rail";
import { Toast } from "../shell/Toast";
import { TourLayer } from "../shell/TourLayer";
import { currentPage, isModuleOn, useAppStore } from "../store/appStore";
import { askCatalogueEarly, forgetEarlyCatalogue } from "../store/earlyCatalogue";
import { readWritingPosition } from "../pages/write/editor/writingPosition";
import { goTo } from "../store/navigation";
import { restoreTabs } from "../store/tabRestore";
import { useLaterPages } from "./laterPages";
import { FAILURE_TEXT } from "../loader";
import { CLOSE_MAIN_EVENT, closeMainWindow } from "./mainClose";
import { listenToOrb } from "./orbRequests";
import type { Page } from "../store/pages";
import "./app.css";

const chunksLoaded = new Map<string, Promise<unknown>>();

/** Fetches a chunk of later pages once; a failure lets the next call try again. */
function loadChunk(name: string, load: () => Promise<unknown>): void {
  if (chunksLoaded.has(name)) return;
  chunksLoaded.set(
    name,
    load().catch((failure) => {
      chunksLoaded.delete(name);
      console.error(FAILURE_TEXT, failure);
      useAppStore.getState().showToast(FAILURE_TEXT);
    }),
  );
}

/** The book shell and its write page. */
const loadLaterPages = () => loadChunk("book", () => import("./bookPages"));
/** The pages shown without a book: import, settings, library. */
const loadSidePages = () => loadChunk("side", () => import("./sidePages"));

let prefsLoaded: Promise<void> | null = null;

/** Loads the preferences once per window; a failure only logs. */
function loadPrefs(): Promise<void> {
  const startedAt = saveGeneration();
  prefsLoaded ??= api.getPrefs().then(
    (prefs) => {
      // A save queued meanwhile knows better than this answer.
      if (saveGeneration() === startedAt) useAppStore.getState().setPrefs(prefs);
    },
    (failure) => console.warn("读取设置失败：" + errorText(failure)),
  );
  return prefsLoaded;
}

const APPEARANCE_KEYS = ["theme", "look", "fontSize", "proseFont"] as const;

// The page root follows the settings' appearance whenever one of its keys changes.
useAppStore.subscribe((state, previous) => {
  const prefs = state.prefs;
  if (!prefs || prefs === previous.prefs) return;
  if (previous.prefs && APPEARANCE_KEYS.every((k) => prefs[k] === previous.prefs?.[k])) return;
  applyPrefsAppearance(prefs as AppearancePrefs);
});

/** For tests: the next window start loads the preferences again. */
export function resetStartup(): void {
  prefsLoaded = null;
  bookAsked = null;
  nothingToOpen = false;
}

let bookAsked: Promise<BookSummary | null> | null = null;
// The start's answers came before the first render: no book open, none recent.
let nothingToOpen = false;

/**
 * Asks for the preferences and the open book before the first render, so that
 * the answers are on their way while the page builds its first frame; resolves
 * once both have answered.
 */
export async function askAtStart(): Promise<void> {
  if (!inShell()) return;
  const prefs = loadPrefs();
  bookAsked ??= api.currentBook().catch(() => null);
  const book = await bookAsked;
  // A book is open: its pages come first, so their chunk loads while the first frame is built.
  if (book) loadLaterPages();
  await prefs;
  nothingToOpen = !book && !useAppStore.getState().prefs?.recent?.length;
}

/** Finds the book to show at start: the open one, else the newest recent book. */
async function openAtStart(): Promise<void> {
  const asked = bookAsked ?? api.currentBook().catch(() => null);
  bookAsked = null;
  let book = await asked;
  if (!book) {
    await loadPrefs();
    const newest = useAppStore.getState().prefs?.recent?.[0];
    if (newest) book = await api.openBook(newest.path).catch(() => null);
  }
  if (book && !useAppStore.getState().book) {
    loadLaterPages();
    useAppStore.getState().setBook(book);
    // The write page's first read goes out beside the drafts' and the page's code.
    if (landsOnNovelWrite()) askCatalogueEarly(book.path, rememberedChapter(book.path));
  }
}

/** The chapter the write page opens when nothing asks for another: the remembered writing position's, else (null) the first. */
function rememberedChapter(bookPath: string): number | null {
  return readWritingPosition(bookPath, useAppStore.getState().draftId)?.chapterId ?? null;
}

/** Whether the shown tab is the write page of a novel draft, which reads its catalogue first. */
function landsOnNovelWrite(): boolean {
  const s = useAppStore.getState();
  const tab = s.tabs.find((t) => t.id === s.activeTabId);
  const page = tab?.history ? currentPage(tab) : undefined;
  return page?.view === "write" && s.drafts.find((d) => d.id === s.draftId)?.kind !== "script";
}

/** Drafts first, then the stored tabs, each time a book is installed. */
async function loadBookState(revision: number): Promise<void> {
  const s = useAppStore.getState();
  const book = s.book;
  if (!book || s.bookRevision !== revision) return;
  const current = () => useAppStore.getState().bookRevision === revision;
  try {
    const state = await api.drafts(book.path);
    if (!current()) return;
    const before = useAppStore.getState();
    const previousFolder = before.renameFolderTo;
    before.setDraftState(state);
    const after = useAppStore.getState();
    if (state.renameFolderTo && state.renameFolderTo !== previousFolder) {
      after.showToast({
        text: "已找到稿件文件夹 " + (state.companionFolder ?? ""),
        action: { label: "管理稿件", run: () => useAppStore.getState().setDraftDialog("manage") },
      });
    }
    await loadPrefs();
    if (!current()) return;
    await restoreTabs(book.path, revision);
    // The start's early read is for the write page it lands on; elsewhere nobody takes it.
    if (current() && !landsOnNovelWrite()) forgetEarlyCatalogue();
  } catch (failure) {
    if (!current()) return;
    useAppStore.setState({ draftsReady: true, tabsRestoring: false });
    useAppStore.getState().showToast(errorText(failure));
  }
}

const NO_BOOK_LIBRARY = { view: "inspiration" };

export function App() {
  const book = useAppStore((s) => s.book);
  const revision = useAppStore((s) => s.bookRevision);
  const manuscript = useAppStore((s) => s.manuscript) as Manuscript | null;
  const [opening, setOpening] = useState(() => inShell() && !nothingToOpen);
  // The library without a book exists only while its module is on.
  const welcomeView = useAppStore((s) => (s.welcomeView === "inspiration" && !isModuleOn(s.prefs, "inspiration") ? "welcome" : s.welcomeView));
  const settingsAsked = useAppStore((s) => s.pendingSettingsModules);
  const libraryPage = useAppStore((s) => (s.libraryPage as Page | null) ?? NO_BOOK_LIBRARY);
  const pages = useLaterPages();

  useTabKeys();
  useForeshadowRegistryKeys();

  useEffect(() => {
    if (!inShell()) return;
    void loadPrefs();
    void openAtStart().finally(() => setOpening(false));
    void closeMainWindow();
    const ends = [
      subscribe(CLOSE_MAIN_EVENT, () => void closeMainWindow()),
      ...["inspiration-notice", "materials-notice"].map((event) =>
        subscribe<{ text?: unknown }>(event, (payload) => {
          if (typeof payload?.text === "string") useAppStore.getState().showToast(payload.text);
        }),
      ),
      subscribe("inspiration-prefs", () => {
        prefsLoaded = null;
        void loadPrefs();
      }),
      ...listenToOrb(loadPrefs),
    ];
    return () => ends.forEach((end) => end());
  }, []);

  useEffect(() => {
    if (book) void loadBookState(revision);
  }, [book, revision]);

  // Anything but the welcome page needs its pages and the editor fonts at
  // once; the welcome page takes them only after its first frame.
  const needsSide = !pages.SettingsPage && (!!manuscript || (!book && welcomeView !== "welcome"));
  const needsShell = !pages.BookShell && !manuscript && !!book;
  const needsPages = needsSide || needsShell;
  const hasBook = !!book;
  useEffect(() => {
    const after = () => {
      applyEditorFonts();
      if (needsSide) return loadSidePages();
      loadLaterPages();
      // With a book the shell asks for the side pages itself, after its first frame.
      if (!hasBook) loadSidePages();
    };
    if (needsPages) return after();
    if (opening) return;
    const frame = requestAnimationFrame(() => setTimeout(after, 0));
    return () => cancelAnimationFrame(frame);
  }, [needsPages, needsSide, hasBook, opening]);

  // "去打开" on a switched-off module: show the settings page; the page scrolls to its modules.
  useEffect(() => {
    if (!settingsAsked) return;
    if (useAppStore.getState().book) void goTo("settings");
    else useAppStore.setState({ welcomeView: "settings" });
  }, [settingsAsked]);

  let content;
  if (needsPages)
    content = (
      <p className="studio-opening" role="status">
        {book ? "正在打开作品…" : "正在打开页面…"}
      </p>
    );
  else if (manuscript && pages.ImportPage) content = <pages.ImportPage key={manuscript.fileName + ":" + manuscript.bytes.length} manuscript={manuscript} />;
  else if (book && pages.BookShell) content = <pages.BookShell key={revision} VidozodPanel={pages.VidozodPanel} />;
  else if (opening)
    content = (
      <p className="studio-opening" role="status">
        正在打开作品…
      </p>
    );
  else
    content = (
      <div className="no-book">
        <NoBookRail />
        {welcomeView !== "welcome" && pages.SettingsPage && pages.InspirationPage && pages.ShortcutsPage ? (
          <main className="no-book-page">
            {welcomeView === "settings" ? (
              <pages.SettingsPage />
            ) : welcomeView === "inspiration" ? (
              <pages.InspirationPage
                key={JSON.stringify(libraryPage)}
                page={libraryPage}
                tabId="no-book"
                onBack={() => useAppStore.setState({ welcomeView: "welcome", libraryPage: null })}
              />
            ) : (
              <pages.ShortcutsPage />
            )}
          </main>
        ) : (
          <WelcomePage />
        )}
      </div>
    );
  return (
    <AiKeyGate>
      <div className="studio-frame">
        {content}
        <Toast />
        <TourLayer />
      </div>
    </AiKeyGate>
  );
}
