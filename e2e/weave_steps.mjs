// Steps the story weave's end-to-end files share: the 故事脉络 tab of one
// page of the main window, its frame, its save label and notice.
import { after, before } from "node:test";
import { invokeOk, startWithBook, WAIT } from "./app.mjs";

export const DAY = 1440;

/** A fact of the weave on the story line "t1". */
export const lineFact = (id, title, start, end, extra = {}) => ({
  id,
  title,
  track: "t1",
  start,
  end,
  startClock: false,
  endClock: false,
  note: "",
  beats: [],
  ...extra,
});

/** Saves into the book a weave of one story line "主线" over twenty days that holds `facts`. */
export async function saveLineFacts(host, bookPath, facts) {
  const first = await invokeOk(host, bookPath, "story_weave_read");
  const document = { ...first.document, axisRange: { start: 0, end: 20 * DAY }, tracks: [{ id: "t1", title: "主线", color: 0, hidden: false }], facts };
  await invokeOk(host, bookPath, "story_weave_save", { expectedRevision: first.revision, document });
}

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

/** The weave of `page`: its frame and the controls around it. */
export function weaveOf(page) {
  const frame = () => page.frameLocator('iframe[title="故事脉络"]');
  const rail = () => page.getByRole("navigation", { name: "书籍工作区" });
  const weave = {
    frame,
    rail,
    element: () => page.locator('iframe[title="故事脉络"]'),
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
    /** A plain click on a bar opens its event page a moment later: waits for it and steps back. */
    backFromEventPage: async () => {
      await weave.eventPage().waitFor({ state: "visible", ...WAIT });
      await weave.eventPage().getByRole("button", { name: "返回上次位置" }).click();
      await weave.eventPage().waitFor({ state: "hidden", ...WAIT });
    },
  };
  return weave;
}
