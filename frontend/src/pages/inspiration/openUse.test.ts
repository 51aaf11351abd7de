import { beforeEach, describe, expect, it } from "vitest";
import { currentPage } from "../../store/tabs";
import { installFakeIpc } from "../../test/fakeIpc";
import { book, openFixtureBook, s } from "../../test/storeFixture";
import { openUse } from "./openUse";

beforeEach(openFixtureBook);

const shown = () => currentPage(s().tabs.find((t) => t.id === s().activeTabId));
const use = (target: string, bookPath = book.path) => ({ id: 1, bookPath, draftId: 1, target, label: "第五章" });

describe("opening where an item was used", () => {
  it("opens the chapter of the open book at its start", async () => {
    const ipc = installFakeIpc({ get_chapter: () => ({ id: 5, draftId: 1 }) });
    await expect(openUse(use("chapter:5"))).resolves.toBe(true);
    expect(shown()).toEqual({ view: "write", draftScope: 1, chapter: { chapterId: 5, start: 0, end: 0 } });
    expect(ipc.commands()).not.toContain("open_book");
  });

  it("switches to the use's book first, and stops when the switch does not happen", async () => {
    const ipc = installFakeIpc({ book_main_path: () => null, open_book: () => null });
    await expect(openUse(use("chapter:5", "/books/别的.dirad"))).resolves.toBe(false);
    expect(ipc.calls.find((c) => c.cmd === "open_book")?.args).toEqual({ path: "/books/别的.dirad" });
    expect(s().book?.path).toBe(book.path);
  });

  it.each(["plan:ev1", "nothing", "chapter:"])("opens nothing for the target %s", async (target) => {
    installFakeIpc();
    const before = shown();
    await expect(openUse(use(target))).resolves.toBe(false);
    expect(shown()).toEqual(before);
  });
});
