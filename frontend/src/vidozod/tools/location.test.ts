import { describe, expect, it } from "vitest";
import { installFakeIpc } from "../../test/fakeIpc";
import { openFixtureBook, s, write } from "../../test/storeFixture";
import { currentLocation, currentPageId, openChapterId } from "./location";

describe("the open chapter and the current page", () => {
  it.each([
    ["the write page with a chapter", () => s().visitPage(write(1, 7)), 7, "write"],
    ["the write page without one", () => undefined, null, "write"],
    ["another page after a chapter", () => (s().visitPage(write(1, 7)), s().visitPage({ view: "lore" })), null, "lore"],
    ["the foreshadow page", () => s().visitPage({ view: "tools", tool: "foreshadow" }), null, "tools"],
    ["the foreshadow page's scan", () => s().visitPage({ view: "tools", tool: "foreshadow", scan: { chapterIds: [] } }), null, "foreshadow"],
  ])("%s", (_, go, chapterId, page) => {
    openFixtureBook();
    go();
    expect(openChapterId()).toBe(chapterId);
    expect(currentPageId()).toBe(page);
  });
});

describe("the location record", () => {
  it("leaves out a chapter the catalogue does not hold and a draft the store does not know", async () => {
    const ipc = installFakeIpc({ list_volumes: () => [{ id: 1, title: "卷", chapters: [] }] });
    openFixtureBook();
    s().visitPage(write(1, 7));
    s().setDraftState({ drafts: [{ id: 2, kind: "script" }], currentDraftId: 1 });
    expect(await currentLocation("/books/长河.dirad")).toEqual({ book: "长河", space: "写作" });
    expect(ipc.commands()).toEqual(["list_volumes"]);
  });

  it("reads no catalogue when no chapter is open", async () => {
    const ipc = installFakeIpc();
    openFixtureBook();
    s().visitPage({ view: "settings" });
    expect(await currentLocation("/books/长河.dirad")).toEqual({ book: "长河", draft: { id: 1, title: "小说", kind: "novel" }, space: "设置" });
    expect(ipc.commands()).toEqual([]);
  });
});
