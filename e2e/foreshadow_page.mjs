// What every foreshadow test of the real page shares: a small book of given
// chapters opened on the write page, and the page's foreshadow parts found the
// way a person sees them (the editor, the selection bubble, the margin, the
// toast), passages selected in the editor, and the registry read back from
// the host.
import { eventually, invokeOk, startWithBook, WAIT } from "./app.mjs";

/**
 * Starts the app on a book `file` titled `title` with `chapters` ([{ title,
 * content }]) and waits for the editor of the first chapter. The rest of
 * `options` (`prepare`, `errors`, `server`, `key`) go to startWithBook, whose
 * { app, host, bookPath, chapters, page } it answers.
 */
export async function startForeshadowBook({ file, title = "铜铃", chapters, ...options }) {
  const started = await startWithBook({ book: { file, title, chapters }, ...options });
  await started.page.getByRole("textbox", { name: "章节正文" }).waitFor(WAIT);
  return started;
}

/** A registry passage of `quote` as it first stands in `text`. */
export const passageIn = (chapterId, text, quote) => ({ chapterId, quote, start: text.indexOf(quote) });

/**
 * The page's foreshadow parts. `page`, `host` and `bookPath` are read at each
 * use, so a test that restarts the host or opens a new page keeps them.
 */
export function foreshadowPage({ page, host, bookPath }) {
  const editor = () => page().getByRole("textbox", { name: "章节正文" });
  const bubble = () => page().getByRole("toolbar", { name: "选中文字" });
  const lane = () => page().getByRole("region", { name: "伏笔与揭示" });
  const registry = () => invokeOk(host(), bookPath(), "foreshadow_registry");

  /** The screen box of the first occurrence of `quote` in the editor's text. */
  const passageBox = (quote) =>
    page().evaluate((quote) => {
      // The editor of the tab on screen; other tabs keep theirs, hidden.
      const root = [...document.querySelectorAll(".chapter-editor-text")].find((el) => !el.closest("[hidden]"));
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const at = node.data.indexOf(quote);
        if (at < 0) continue;
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + quote.length);
        const r = range.getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      }
      return null;
    }, quote);

  const library = () => page().locator(".fl-page");
  const libraryList = () => library().locator(".fl-list");

  return {
    editor,
    bubble,
    lane,
    note: (quote) => lane().getByRole("group", { name: `伏笔：${quote}` }),
    toast: () =>
      page()
        .getByRole("status")
        .filter({ has: page().locator(".toast-text") }),
    registry,
    waitForRegistry: (check, what) => eventually(registry, check, what),
    passageBox,

    // The foreshadow library: its list, a reveal's card, a chapter's cell, a mode tab.
    library,
    libraryList,
    card: (title) => libraryList().getByRole("article", { name: `揭示：${title}` }),
    chapterCell: (n) => library().getByRole("button", { name: new RegExp(`^第 ${n} 章`) }),
    libraryMode: (name) => library().getByRole("tab", { name: new RegExp(`^${name}`) }),

    /** Opens the library from the rail ("伏笔") and waits for it. */
    async openLibrary() {
      await page().getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "伏笔", exact: true }).click();
      await library().waitFor(WAIT);
    },

    /** Opens a chapter from the catalogue and waits for its text. */
    async openChapter(title, text) {
      await page().getByRole("button", { name: title, exact: true }).click();
      await editor().filter({ hasText: text }).waitFor(WAIT);
    },

    /** Drags the mouse over `quote` (one line of the editor), as a person selects; the bubble shows. */
    async selectWithMouse(quote) {
      const p = page();
      const first = await passageBox(quote.slice(0, 1));
      const last = await passageBox(quote);
      const area = await editor().boundingBox();
      // A press inside an earlier selection would drag it; a click elsewhere lets it go first
      // (at the foot's left: the companion's launcher floats over the right).
      await p.mouse.click(area.x + 4, area.y + area.height - 4);
      const y = first.y + first.height / 2;
      await p.mouse.move(first.x + 1, y);
      await p.mouse.down();
      await p.mouse.move(last.x + last.width - 1, y, { steps: 5 });
      await p.mouse.up();
      await bubble().waitFor(WAIT);
    },

    /** The passage selected in the editor at once, as a person's drag would leave it; the bubble shows. */
    async selectText(quote) {
      await editor().click();
      await page().evaluate((quote) => {
        const root = [...document.querySelectorAll(".chapter-editor-text")].find((el) => !el.closest("[hidden]"));
        const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const at = node.data.indexOf(quote);
          if (at < 0) continue;
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + quote.length);
          const selection = document.getSelection();
          selection.removeAllRanges();
          selection.addRange(range);
          return;
        }
      }, quote);
      await bubble().waitFor(WAIT);
    },
  };
}
