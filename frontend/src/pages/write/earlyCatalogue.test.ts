import { beforeEach, describe, expect, it } from "vitest";
import { CHAPTER_TEXT_CHANGED } from "../../bridge/wireChapters";
import { useAppStore } from "../../store/appStore";
import { answeredEarlyArcs, askCatalogueEarly as askEarly, forgetEarlyCatalogue, takeEarlyArcs } from "../../store/earlyCatalogue";
import { chapterReads, type ChapterRow } from "../../test/chapterFixture";
import { installFakeIpc, settle, type FakeIpc } from "../../test/fakeIpc";
import { ChapterSession } from "./chapterSession";

const bookPath = "/w/潮声.dirad";
const book = { path: bookPath, title: "潮声", draftId: 1 };
const s = () => useAppStore.getState();

let ipc: FakeIpc;
let rows: ChapterRow[];

function openBook() {
  rows = [
    { id: 1, title: "第一章", content: "江上起了雾。" },
    { id: 2, title: "第二章", content: "船到了渡口。" },
  ];
  ipc = installFakeIpc({
    ...chapterReads(rows),
    word_stats: () => ({ bookWords: rows.length, todayWords: 0 }),
    list_arcs: () => [{ id: 5, name: "渡江" }],
  });
  s().setBook(book);
  s().setDraftState({ drafts: [{ id: 1, kind: "dirad", title: "小说" }], currentDraftId: 1 });
}

/** The page's first read, as the write page makes it once mounted. */
async function firstRead() {
  const session = new ChapterSession({ tabId: s().activeTabId!, editor: () => null });
  session.follow(bookPath, true);
  await session.load(undefined);
  return session.getState();
}

/** The start's read, of the first chapter unless another is remembered. */
const askCatalogueEarly = (path: string, remembered: number | null = null) => askEarly(path, remembered);

const listed = () => ipc.calls.filter((c) => c.cmd === "list_catalogue_columns").length;
const titles = (state: Awaited<ReturnType<typeof firstRead>>) => state.volumes.flatMap((v) => v.chapters.map((c) => c.title));

beforeEach(() => {
  forgetEarlyCatalogue();
  openBook();
});

describe("the catalogue read sent at start", () => {
  it("is the page's first read when nothing changed since it was sent, and is taken once", async () => {
    askCatalogueEarly(bookPath);
    await settle();
    const state = await firstRead();
    expect(listed()).toBe(1);
    expect(titles(state)).toEqual(["第一章", "第二章"]);
    expect(state.stats).toEqual({ bookWords: 2, todayWords: 0 });
    await firstRead();
    expect(listed()).toBe(2);
  });

  it.each([
    ["chapter text written", () => ipc.emit(CHAPTER_TEXT_CHANGED, { bookPath, chapterIds: [1] })],
    ["the book installed again", () => s().setBook(book)],
    ["chapter text changed in this window", () => s().bumpTextVersion()],
    ["arcs written", () => s().arcsChanged(bookPath)],
  ])("is dropped when a change came between its sending and its use: %s", async (_label, change) => {
    askCatalogueEarly(bookPath);
    await settle();
    rows[0].title = "第一章 雾";
    change();
    await settle();
    const state = await firstRead();
    expect(listed()).toBe(2);
    expect(titles(state)).toEqual(["第一章 雾", "第二章"]);
  });

  it("is kept when chapter text of another book was written", async () => {
    askCatalogueEarly(bookPath);
    await settle();
    ipc.emit(CHAPTER_TEXT_CHANGED, { bookPath: "/w/别的书.dirad", chapterIds: [1] });
    await firstRead();
    expect(listed()).toBe(1);
  });

  it("is not taken for another draft", async () => {
    askCatalogueEarly(bookPath);
    await settle();
    s().setDraftState({
      drafts: [
        { id: 1, kind: "dirad", title: "小说" },
        { id: 2, kind: "dirad", title: "二稿" },
      ],
      currentDraftId: 2,
    });
    await firstRead();
    expect(listed()).toBe(2);
    expect(ipc.calls.filter((c) => c.cmd === "list_catalogue_columns").map((c) => c.args.activeDraftId)).toEqual([1, 2]);
  });

  it("hands its arcs out once, and not after the arcs changed", async () => {
    askCatalogueEarly(bookPath);
    expect(await takeEarlyArcs(bookPath)).toEqual([{ id: 5, name: "渡江" }]);
    expect(takeEarlyArcs(bookPath)).toBeNull();
    askCatalogueEarly(bookPath);
    s().arcsChanged(bookPath);
    expect(takeEarlyArcs(bookPath)).toBeNull();
    expect(ipc.calls.filter((c) => c.cmd === "list_arcs")).toHaveLength(2);
  });

  it("shows its answered arcs to a page mounting now, as the very list it then hands out", async () => {
    askCatalogueEarly(bookPath);
    expect(answeredEarlyArcs(bookPath)).toBeNull();
    await settle();
    const shown = answeredEarlyArcs(bookPath);
    expect(shown).toEqual([{ id: 5, name: "渡江" }]);
    expect(await takeEarlyArcs(bookPath)).toBe(shown);
    expect(answeredEarlyArcs(bookPath)).toBeNull();
    askCatalogueEarly(bookPath);
    await settle();
    s().arcsChanged(bookPath);
    expect(answeredEarlyArcs(bookPath)).toBeNull();
  });

  const chapterReadsSent = () => ipc.calls.filter((c) => c.cmd === "get_chapter").length;

  it.each([
    ["the first chapter, which the page opens, nothing changed", null, () => {}, 1, "江上起了雾。"],
    ["the remembered chapter, which the page opens, nothing changed", 1, () => {}, 1, "江上起了雾。"],
    ["another chapter than the page opens", 2, () => {}, 2, "江上起了雾。"],
    [
      "the chapter written after it was read",
      null,
      () => {
        rows[0].content = "雾散了。";
        ipc.emit(CHAPTER_TEXT_CHANGED, { bookPath, chapterIds: [1] });
      },
      2,
      "雾散了。",
    ],
  ])("reads a chapter beside the catalogue, which the page opens only as read: %s", async (_label, remembered, change, reads, text) => {
    askCatalogueEarly(bookPath, remembered);
    await settle();
    expect(chapterReadsSent()).toBe(1);
    change();
    const state = await firstRead();
    expect(chapterReadsSent()).toBe(reads);
    expect(state.chapter?.id).toBe(1);
    expect(state.liveText).toBe(text);
  });

  it.each([
    ["the first chapter", null, { first: true }],
    ["the remembered chapter", 2, { chapterId: 2 }],
  ])("asks for %s at once, not after the catalogue's answer", (_label, remembered, asked) => {
    askCatalogueEarly(bookPath, remembered);
    const sent = ipc.calls.filter((c) => c.cmd === "get_chapter");
    expect(sent).toHaveLength(1);
    expect(sent[0].args).toMatchObject(asked);
  });
});
