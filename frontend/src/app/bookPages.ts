// The chunk behind the welcome page: importing it registers the book shell
// and the write page; the other book pages and the companion panel follow in
// a chunk of their own after the shell's first frame.
import { memo } from "react";
import { WritePage } from "../pages/write/WritePage";
import { holdStartReads } from "../bridge/startReads";
import { addBookPages, awaitBookPages } from "../shell/TabHost";
import { BookShell } from "../shell/BookShell";
import { currentPage, useAppStore, type AppState } from "../store/appStore";
import { providePages } from "./laterPages";

// Each chunk of pages that arrives renders every tab again; the write page renders only for its own page.
addBookPages({ write: memo(WritePage) });

providePages({ BookShell });

/**
 * Whether the start no longer needs the main thread for itself: the shown tab
 * is another page than the write page (which then waits for this chunk), or
 * the write page has its catalogue and has opened a chapter (or the
 * catalogue holds none).
 */
function startDone(s: AppState): boolean {
  if (!s.draftsReady || s.tabsRestoring) return false;
  const tab = s.tabs.find((t) => t.id === s.activeTabId);
  // A tab set up by hand may come without its history.
  const page = tab?.history ? currentPage(tab) : undefined;
  if (!page || page.view !== "write") return true;
  const catalogue = s.chapterCatalog[s.draftId];
  // A book without chapters has none to open.
  return catalogue !== undefined && (catalogue.length === 0 || typeof (page.chapter as { chapterId?: unknown } | undefined)?.chapterId === "number");
}

// The rest, and the reads of what the page draws after its text, come once the
// start is done (at the latest after a few seconds), after the next frame is drawn.
const START_WAIT_MS = 3000;
const firstFrame = new Promise<void>((started) => {
  if (startDone(useAppStore.getState())) return started();
  const timer = setTimeout(finish, START_WAIT_MS);
  const unwatch = useAppStore.subscribe((s) => startDone(s) && finish());
  function finish() {
    clearTimeout(timer);
    unwatch();
    started();
  }
}).then(() => new Promise((frame) => requestAnimationFrame(() => setTimeout(frame, 0))));
holdStartReads(firstFrame);
awaitBookPages(firstFrame.then(() => import("./restPages")));
