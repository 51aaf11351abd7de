import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { InspirationCatalog, InspirationItem, InspirationQuery } from "../../bridge/wireInspiration";
import { useAppStore } from "../../store/appStore";
import { attachRoot, detachRoot } from "../../test/domRoot";
import { installFakeIpc, settle, type FakeIpc } from "../../test/fakeIpc";
import { openFixtureBook } from "../../test/storeFixture";
import { item } from "./inspirationFixture";
import { InspirationPage } from "./InspirationPage";

let root: Root;
let container: HTMLElement;
let ipc: FakeIpc;

const CATALOG: InspirationCatalog = {
  books: [{ uid: "u1", title: "长河" }],
  currentBook: { uid: "u1", title: "长河" },
  inbox: 0,
  tags: ["海"],
  recovered: null,
};

/** A library of `count` items of the open book, or elsewhere when `elsewhere`; the list answers by scope and page. */
function library(count: number, { elsewhere = false, catalogs = [CATALOG] }: { elsewhere?: boolean; catalogs?: InspirationCatalog[] } = {}) {
  const items: InspirationItem[] = Array.from({ length: count }, (_, i) => item({ id: i + 1, body: "第" + (i + 1) + "条", bookUid: elsewhere ? "u9" : "u1" }));
  let catalogReads = 0;
  ipc = installFakeIpc({
    inspiration_catalog: () => catalogs[Math.min(catalogReads++, catalogs.length - 1)],
    inspiration_list: (args) => {
      const q = args.query as InspirationQuery;
      const shown = items.filter((i) => (q.scope === "current" ? i.bookUid === "u1" : true) && i.body.includes(q.text));
      const from = q.offset ?? 0;
      return shown.slice(from, from + q.limit);
    },
    inspiration_get: (args) => {
      const found = items.find((i) => i.id === args.id);
      if (!found) throw "找不到这条灵感，它可能已被删除。";
      return found;
    },
  });
}

const render = (page: Record<string, unknown> = {}) =>
  act(async () => {
    root.render(<InspirationPage page={{ view: "inspiration", ...page }} tabId="t1" />);
    await settle(20);
  });
const tick = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
    await settle(20);
  });
const text = () => container.textContent ?? "";
const button = (label: string) =>
  [...container.querySelectorAll("button")].find((b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label);
const lists = () => ipc.calls.filter((c) => c.cmd === "inspiration_list").map((c) => c.args.query as InspirationQuery);
const cardCount = () => container.querySelectorAll(".insp-card").length;
const click = (el: Element | undefined) =>
  act(async () => {
    (el as HTMLElement).click();
    await settle(20);
  });
async function type(field: HTMLInputElement, value: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
    await settle(5);
  });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  openFixtureBook();
  ({ root, container } = attachRoot());
});
afterEach(() => {
  detachRoot(root, container);
  vi.useRealTimers();
});

describe("the inspiration page", () => {
  it.each([
    [{}, "本书和收件箱", null],
    [{ itemId: 2 }, "全部", "第2条"],
  ])("opened with %o shows %s", async (page, scope, shown) => {
    library(3);
    await render(page);
    await tick(0);
    expect(button(scope)?.getAttribute("aria-pressed")).toBe("true");
    const pane = container.querySelector<HTMLTextAreaElement>(".insp-pane textarea");
    expect(pane?.value ?? null).toBe(shown);
  });

  it("waits 140 ms after typing before it searches, and reloads at once when the search is cleared", async () => {
    library(3);
    await render();
    await tick(0);
    const asked = lists().length;
    const search = container.querySelector<HTMLInputElement>('input[type="search"]')!;
    await type(search, "第2");
    await tick(139);
    expect(lists().length).toBe(asked);
    await tick(1);
    expect(lists().at(-1)?.text).toBe("第2");
    expect(cardCount()).toBe(1);
    await type(search, "");
    await tick(0);
    expect(lists().at(-1)?.text).toBe("");
    expect(cardCount()).toBe(3);
  });

  it.each([
    [60, true, 0],
    [61, true, 1],
    [59, false, 0],
  ])("with %i items offers more: %s", async (count, more, next) => {
    library(count);
    await render();
    await tick(0);
    expect(cardCount()).toBe(Math.min(count, 60));
    expect(!!button("加载更多")).toBe(more);
    if (!more) return;
    await click(button("加载更多"));
    expect(lists().at(-1)).toMatchObject({ offset: 60, limit: 60 });
    expect(cardCount()).toBe(60 + next);
    expect(button("加载更多")).toBeUndefined();
  });

  it("tells an empty scope while items exist elsewhere, and leads to them", async () => {
    library(2, { elsewhere: true });
    await render();
    await tick(0);
    expect(lists().at(-1)).toMatchObject({ scope: "all", bookUid: "", limit: 1 });
    expect(text()).toContain("「本书和收件箱」里还没有灵感。");
    await click(button("去全部里看"));
    await tick(0);
    expect(button("全部")?.getAttribute("aria-pressed")).toBe("true");
    expect(cardCount()).toBe(2);
    expect(document.activeElement?.getAttribute("aria-label")).toBe("搜索灵感");
  });

  it("keeps the recovered notice for the whole run", async () => {
    library(1, { catalogs: [{ ...CATALOG, recovered: "/data/灵感/inspiration.db.broken" }, CATALOG] });
    await render();
    await tick(0);
    expect(text()).toContain("已新建灵感库。原文件保存在 /data/灵感/inspiration.db.broken");
    await act(async () => {
      ipc.emit("inspiration-changed", null);
      await settle(20);
    });
    await tick(0);
    expect(ipc.calls.filter((c) => c.cmd === "inspiration_catalog").length).toBe(2);
    expect(text()).toContain("已新建灵感库。");
  });

  it("clears the selection with a toast when the item cannot be read", async () => {
    library(1);
    await render({ itemId: 99 });
    await tick(0);
    expect(container.querySelector(".insp-pane")).toBeNull();
    expect(useAppStore.getState().toast?.text).toBe("找不到这条灵感，它可能已被删除。");
  });

  it("lists the catalogue's books and tags; a tag narrows all items and a second press clears it", async () => {
    library(2);
    await render();
    await tick(0);
    const filters = container.querySelector(".insp-filters")!;
    expect([...filters.querySelectorAll("button")].map((b) => b.textContent)).toEqual([
      "全部",
      "收件箱 0",
      "本书和收件箱",
      "未使用",
      "已用",
      "星标",
      "回收站",
      "长河",
      "#海",
    ]);
    await click(button("#海"));
    await tick(0);
    expect(container.querySelector(".insp-range")?.textContent).toBe("搜索范围 全部 · #海");
    expect(lists().at(-1)).toMatchObject({ scope: "all", tag: "海" });
    await click(button("#海"));
    await tick(0);
    expect(lists().at(-1)).toMatchObject({ tag: "" });
  });

  it("assigns a card dropped on its own book again, closes its pane and reloads", async () => {
    library(2);
    ipc.handlers.inspiration_assign = () => null;
    await render({ itemId: 1 });
    await tick(0);
    const asked = lists().length;
    const data = { types: ["application/x-quillstead-inspiration"], getData: () => "1", dropEffect: "" };
    const drop = (type: string) => Object.assign(new Event(type, { bubbles: true, cancelable: true }), { dataTransfer: data });
    const book = button("长河")!;
    await act(async () => {
      book.dispatchEvent(drop("dragover"));
      book.dispatchEvent(drop("drop"));
      await settle(20);
    });
    await tick(0);
    expect(ipc.calls.filter((c) => c.cmd === "inspiration_assign").map((c) => c.args)).toEqual([{ id: 1, bookUid: "u1" }]);
    expect(container.querySelector(".insp-pane")).toBeNull();
    expect(lists().length).toBeGreaterThan(asked);
  });

  it("saves the whole entry 650 ms after the last edit against the note it was read with", async () => {
    library(1);
    ipc.handlers.inspiration_update = () => null;
    await render({ itemId: 1 });
    await tick(0);
    const fields = [...container.querySelectorAll<HTMLTextAreaElement | HTMLInputElement>(".insp-pane textarea, .insp-pane input")];
    const [, note, tags] = fields;
    const edit = async (field: HTMLTextAreaElement | HTMLInputElement, value: string) => {
      const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      await act(async () => {
        Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(field, value);
        field.dispatchEvent(new Event("input", { bubbles: true }));
        await settle(5);
      });
    };
    const updates = () => ipc.calls.filter((c) => c.cmd === "inspiration_update").map((c) => c.args);
    await edit(note, "新备注");
    await edit(tags, "#海，夜,,");
    await tick(649);
    expect(updates()).toEqual([]);
    await tick(1);
    expect(updates()).toEqual([
      {
        id: 1,
        entry: { body: "第1条", note: "新备注", bookUid: "u1", private: false, starred: false, tags: ["海", "夜"] },
        base: { note: "", bookUid: "u1" },
      },
    ]);
    expect(container.querySelector(".insp-save-state")?.textContent).toBe("已保存");
    await edit(note, "再改");
    await tick(650);
    expect(updates()[1].base).toEqual({ note: "新备注", bookUid: "u1" });
  });

  it("sends an edit still waiting when the pane closes", async () => {
    library(2);
    ipc.handlers.inspiration_update = () => null;
    // Something else holds the window's flush, without the pane in it.
    await render({ itemId: 1 });
    await tick(0);
    useAppStore.getState().setFlushPending(async () => {});
    const note = container.querySelectorAll<HTMLTextAreaElement>(".insp-pane textarea")[1];
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(note, "快写完了");
      note.dispatchEvent(new Event("input", { bubbles: true }));
      await settle(5);
    });
    await click(button("关闭详情"));
    await tick(0);
    expect(container.querySelector(".insp-pane")).toBeNull();
    expect(ipc.calls.filter((c) => c.cmd === "inspiration_update").map((c) => (c.args.entry as { note: string }).note)).toEqual(["快写完了"]);
  });
});
