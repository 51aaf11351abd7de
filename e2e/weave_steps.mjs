// Steps the story weave's end-to-end files share: the 故事脉络 tab of one
// page of the main window, its frame, its save label and notice.
import path from "node:path";
import { after, before } from "node:test";
import { commandOk, invokeOk, startWithBook, WAIT } from "./app.mjs";
import { named, readRows, sql } from "./bookfile.mjs";

export const DAY = 1440;

/**
 * A book opened in the real host for the tests of one describe block: started before them and stopped
 * after them. Its app, host, path and page are read off it once started; `stored` reads its weave back.
 */
export function weaveBook(book, options = {}) {
  const opened = { app: null, host: null, bookPath: null, page: null, errors: [] };
  opened.stored = () => invokeOk(opened.host, opened.bookPath, "story_weave_read");
  before(async () => {
    Object.assign(opened, await startWithBook({ book, errors: opened.errors, ...options }));
  });
  after(async () => {
    await opened.app?.stop();
  });
  return opened;
}

/**
 * The catalogue's arcs on a book of four chapters: 远行篇 (with its sub-arc
 * 渡口) and 归乡篇; chapters 1–2 in 渡口, 3 in 归乡篇, 4 in none.
 */
export async function catalogueArcs({ host, bookPath, chapters }) {
  const arc = (title, parentId = null) => invokeOk(host, bookPath, "create_arc", { title, parentId });
  const top = await arc("远行篇");
  const ferry = await arc("渡口", top.id);
  const home = await arc("归乡篇");
  const [a, b, c] = chapters;
  await invokeOk(host, bookPath, "set_chapter_arcs", {
    changes: [
      { chapterId: a.id, arcId: ferry.id },
      { chapterId: b.id, arcId: ferry.id },
      { chapterId: c.id, arcId: home.id },
    ],
  });
}

/**
 * A blank screenplay draft "第一稿" of the book at `bookPath`, made current, whose episodes (one per entry of `sources`) are
 * adapted from those novel chapter ids. Answers { draft, companion, episodes }:
 * the draft id, the draft's own file and its episode chapter ids in order.
 */
export async function adaptedScreenplay(host, bookPath, sources) {
  const draft = await invokeOk(host, bookPath, "draft_create", {
    title: "第一稿",
    blank: true,
    copyDirad: false,
  });
  await invokeOk(host, bookPath, "draft_set_current", { draftId: draft });
  for (let k = 1; k < sources.length; k += 1)
    await commandOk(host, "create_chapter", {
      bookPath,
      activeDraftId: draft,
      draftId: draft,
    });
  const folder = path.join(path.dirname(bookPath), path.basename(bookPath, ".dirad") + ".稿件");
  const [companion] = await named(folder, ".dirad");
  const episodes = readRows(companion, `SELECT id FROM live_chapters WHERE draft_id=${draft} ORDER BY sort,id`).map(([id]) => id);
  sources.forEach((source, k) =>
    sql(companion, "INSERT INTO script_sources (chapter_id, source_draft_id, source_chapter_id) VALUES (?1, 1, ?2)", [episodes[k], source]),
  );
  return { draft, companion, episodes };
}

/** A fact on the story line "t1"; times in minutes. */
export const weaveFact = (id, title, start, end, extra = {}) => ({ id, title, track: "t1", start, end, startClock: false, endClock: false, note: "", beats: [], ...extra });

/** Saves the book's weave as one story line "主线" over twenty days holding `facts`. */
export async function saveWeaveFacts(host, bookPath, facts) {
  const first = await invokeOk(host, bookPath, "story_weave_read");
  const document = { ...first.document, axisRange: { start: 0, end: 20 * DAY }, tracks: [{ id: "t1", title: "主线", color: 0, hidden: false }], facts };
  await invokeOk(host, bookPath, "story_weave_save", { expectedRevision: first.revision, document });
}

/** The weave of `page`: its frame and the controls around it. */
export function weaveOf(page) {
  // A hidden tab of another draft keeps its own frame: the weave is the one shown.
  const shown = 'iframe[title="故事脉络"]:visible';
  const frame = () => page.frameLocator(shown);
  const rail = () => page.getByRole("navigation", { name: "书籍工作区" });
  const weave = {
    frame,
    rail,
    element: () => page.locator(shown),
    saveLabel: () => frame().locator("#weave-save-label"),
    notice: () => page.locator(".weave-notice"),
    /** Opens the tab from the rail and waits until the book holds what it shows. */
    open: async () => {
      await rail().getByRole("button", { name: "故事脉络", exact: true }).click();
      await weave.saveLabel().getByText("已保存").waitFor(WAIT);
    },
    /** Types into the inline box that opened focused (the inspector may show a field of the same name). */
    typeInto: async (label, text) => {
      const box = frame().locator(`input:focus[aria-label="${label}"]`);
      await box.fill(text);
      await box.press("Enter");
    },
    /** Adds a story line and names it. */
    addLine: async (title) => {
      await frame().getByRole("button", { name: "＋ 故事线" }).click();
      await frame().getByRole("button", { name: "修改故事线名称 · 新的故事线" }).click();
      await weave.typeInto("故事线名称", title);
    },
    renameLine: async (from, to) => {
      await frame().getByRole("button", { name: `修改故事线名称 · ${from}` }).click();
      await weave.typeInto("故事线名称", to);
    },
    lineShown: (title) => frame().getByRole("button", { name: `修改故事线名称 · ${title}` }),
    eventPage: () => frame().locator("#weave-event-page"),
    importDialog: () => page.getByRole("dialog", { name: "故事大概发生在什么时候？" }),
    toast: (text) => page.locator(".toast").filter({ hasText: text }),
    /**
     * Imports the catalogue's arcs through the open import dialog (the
     * toolbar's "从正文篇章导入" opens it unless `offered`): from 2020 over
     * `length`, the same-name arcs of `overwrite` overwritten.
     */
    importArcs: async ({ overwrite = [], length = "1 年", offered = false } = {}) => {
      if (!offered) await frame().getByRole("button", { name: "从正文篇章导入" }).click();
      const dialog = weave.importDialog();
      await dialog.waitFor(WAIT);
      await dialog.getByRole("spinbutton", { name: "起始年" }).fill("2020");
      await dialog.getByRole("combobox", { name: "预计时长" }).selectOption({ label: length });
      for (const title of overwrite) await dialog.locator(".weave-import-conflict", { hasText: title }).getByRole("checkbox", { name: "用正文覆盖" }).check();
      await dialog.getByRole("button", { name: "导入篇章" }).click();
      await dialog.waitFor({ state: "hidden", ...WAIT });
    },
    god: () => frame().getByRole("dialog", { name: "上帝模式" }),
    /** Opens the weave, the event page of the bar `fact` and god mode for its current scene, set to `total` beats between `start` and `end`. */
    openGod: async (fact, { total, start, end }) => {
      await weave.open();
      await frame().locator(`.sw-bar[data-fact="${fact}"]`).click();
      await weave.eventPage().waitFor({ state: "visible", ...WAIT });
      await weave.eventPage().getByRole("button", { name: "上帝模式 · 为当前场景推演节拍" }).click();
      const god = weave.god();
      await god.waitFor(WAIT);
      await god.getByRole("combobox", { name: "总拍数" }).selectOption(String(total));
      await god.getByRole("textbox", { name: "起点" }).fill(start);
      await god.getByRole("textbox", { name: "终点" }).fill(end);
    },
    /** A plain click on a bar opens its event page a moment later: waits for it and steps back. */
    backFromEventPage: async () => {
      await weave.eventPage().waitFor({ state: "visible", ...WAIT });
      await weave.eventPage().getByRole("button", { name: "返回上次位置" }).click();
      await weave.eventPage().waitFor({ state: "hidden", ...WAIT });
    },
  };
  return weave;
}
