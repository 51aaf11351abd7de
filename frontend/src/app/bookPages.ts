// The chunk behind the welcome page: importing it registers the book shell,
// the write page and the pages the shell itself opens; the other book pages
// follow in a chunk of their own after the shell's first frame.
import { HomePage } from "../pages/home/HomePage";
import { ImportPage } from "../pages/import/ImportPage";
import { SettingsPage } from "../pages/settings/SettingsPage";
import { ShortcutsPage } from "../pages/settings/ShortcutsPage";
import { WritePage } from "../pages/write/WritePage";
import { InspirationPage } from "../pages/inspiration/InspirationPage";
import { addBookPages, awaitBookPages } from "../shell/TabHost";
import { BookShell } from "../shell/BookShell";
import { providePages } from "./laterPages";

addBookPages({
  home: HomePage,
  settings: SettingsPage,
  shortcuts: ShortcutsPage,
  write: WritePage,
  inspiration: InspirationPage,
});

providePages({ BookShell, ImportPage, SettingsPage, ShortcutsPage, InspirationPage });

// After the next frame is drawn: a task queued from the frame runs once it is painted.
awaitBookPages(
  new Promise<unknown>((loaded) =>
    requestAnimationFrame(() => {
      setTimeout(() => loaded(import("./restPages")), 0);
    }),
  ),
);
