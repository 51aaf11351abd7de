import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MemeView } from "../../bridge/wireMemes";
import { useAppStore } from "../../store/appStore";
import { installFakeIpc, settle, type FakeIpc } from "../../test/fakeIpc";
import { openFixtureBook } from "../../test/storeFixture";
import { MemesPage } from "./MemesPage";
import { fakeCatalogue, view } from "./memesFixture";
import { STALE_KEY } from "./memesModel";

let root: Root;
let container: HTMLElement;
let ipc: FakeIpc;
const s = () => useAppStore.getState();

function mount(entries: MemeView[] = [], arriving: MemeView[] = []) {
  const catalogue = fakeCatalogue(entries, arriving);
  ipc = installFakeIpc(catalogue.handlers);
  return { db: catalogue.db, render: (page: Record<string, unknown> = { view: "memes" }) => render(page) };
}

async function render(page: Record<string, unknown>) {
  await act(async () => {
    root.render(<MemesPage page={{ view: "memes", ...page }} tabId="t1" />);
    await settle(30);
  });
}

const tick = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
    await settle(30);
  });
const press = async (el: Element | undefined | null) => {
  expect(el, "the control is there").toBeTruthy();
  await act(async () => {
    (el as HTMLElement).click();
    await settle(30);
  });
};
const button = (text: string, within: ParentNode = document.body) =>
  [...within.querySelectorAll("button")].find((b) => b.textContent?.trim() === text || b.getAttribute("aria-label") === text) as HTMLButtonElement | undefined;
const text = () => container.textContent ?? "";
const calls = (cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

async function typeInto(field: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
    await settle(10);
  });
}
const labelled = (label: string) =>
  [...container.querySelectorAll("label")].find((l) => l.querySelector("span")?.textContent === label)?.querySelector("input, textarea, select") as
    HTMLInputElement | HTMLTextAreaElement;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  openFixtureBook();
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

describe("the catalogue sync", () => {
  it("downloads into an empty catalogue, counting, and shows the list once the run is idle", async () => {
    const { render } = mount([], [view({ id: 1, title: "打工人" }), view({ id: 2, title: "破防" })]);
    await render();
    expect(text()).toContain("先下载目录，或建一个词条");
    expect(container.querySelector('[aria-label="搜索词库"]')).toBeNull();

    await press(button("下载目录"));
    expect(calls("meme_sync_start")).toEqual([{ mode: "auto" }]);
    expect(container.querySelector('[aria-label="目录下载进度"]')).not.toBeNull();
    expect(text()).toContain("正在读取目录，已读 0 条。");
    expect(button("下载目录")?.disabled).toBe(true);

    await tick(1000);
    expect(text()).toContain("已读 30 条。");
    await tick(1000);
    expect(text()).toContain("已读 60 条。");
    await tick(1000);
    expect(text()).toContain("目录已更新 · 新增 2 条，改动 0 条，下架 0 条");
    expect(text()).toContain("2 个词条");
    expect(button("打工人")).toBeUndefined();
    expect([...container.querySelectorAll(".meme-hit b")].map((b) => b.textContent)).toEqual(["打工人", "破防"]);
    expect(button("更新目录")).toBeTruthy();

    // No more reads once idle.
    const polled = calls("meme_sync_status").length;
    await tick(5000);
    expect(calls("meme_sync_status").length).toBe(polled);
    await press(button("关闭更新结果"));
    expect(container.querySelector(".meme-sync-notice")).toBeNull();
  });

  it("cancels a run, showing the cancel at once, and starts another", async () => {
    const { db, render } = mount([view()]);
    db.pages = 50;
    await render();
    await press(button("更新目录"));
    await tick(1000);
    await press(button("取消"));
    expect(calls("meme_sync_cancel")).toHaveLength(1);
    expect(text()).toContain("正在取消下载…");
    await tick(1000);
    expect(text()).toContain("目录更新已取消");
    expect(button("重试")).toBeUndefined();

    await press(button("更新目录"));
    expect(calls("meme_sync_start")).toHaveLength(2);
    expect(text()).toContain("正在读取目录，已读 0 条。");
  });

  it("offers a retry after a failed run and a toast for a refused start", async () => {
    const { db, render } = mount([view()]);
    db.status = { ...db.status, message: "连不上梗维基，请检查网络后重试", failed: true };
    await render();
    expect(text()).toContain("连不上梗维基，请检查网络后重试");
    db.status = { ...db.status, phase: "list" };
    await press(button("重试"));
    expect(s().toast?.text).toBe("目录正在更新");
  });

  it("hides the stale notice for 30 days once dismissed", async () => {
    const { db, render } = mount([view()]);
    db.staleDays = 31;
    await render();
    expect(text()).toContain("词库已有 31 天未更新。");
    await press(button("关闭更新提醒"));
    expect(text()).not.toContain("天未更新");
    expect(Number(localStorage.getItem(STALE_KEY))).toBe(Date.now() + 2_592_000_000);
    act(() => root.unmount());
    root = createRoot(container);
    await render();
    expect(text()).not.toContain("天未更新");
  });
});

describe("the list", () => {
  it("waits 140 ms after typing, goes back to the first page, and offers to add what was not found", async () => {
    const { render } = mount([view()]);
    await render();
    const before = calls("meme_search").length;
    await typeInto(container.querySelector('[aria-label="搜索词库"]') as HTMLInputElement, "  没有的梗 ");
    await tick(100);
    expect(calls("meme_search").length).toBe(before);
    await tick(40);
    expect(calls("meme_search").at(-1)).toEqual({ filters: { scope: "all", query: "  没有的梗 ", limit: 60 }, forAi: false });
    expect(text()).toContain("没找到「没有的梗」");
    await press(button("自己添加一条"));
    expect((labelled("标题") as HTMLInputElement).value).toBe("没有的梗");
  });

  it("leaves high-risk hits and the top risk choice out while they are blocked, keeping the total", async () => {
    const { render } = mount([view({ id: 1, title: "安全梗" }), view({ id: 2, title: "敏感梗", risk: 3 })]);
    useAppStore.setState({ prefs: { memeBlockHigh: true } as never });
    await render();
    expect([...container.querySelectorAll(".meme-hit b")].map((b) => b.textContent)).toEqual(["安全梗"]);
    expect(text()).toContain("2 个词条");
    const risk = labelled("敏感度") as unknown as HTMLSelectElement;
    expect([...risk.options].map((o) => o.textContent)).toEqual(["全部敏感度", "安全", "注意", "慎用"]);
  });

  it("keeps a new-entry form with text when a hit is chosen", async () => {
    const { render } = mount([view()]);
    await render({ newTitle: "新梗" });
    await typeInto(labelled("释义"), "写了一半");
    await press(container.querySelector(".meme-hit"));
    expect(s().toast?.text).toBe("请先保存或取消这条新词条");
    expect(labelled("释义").value).toBe("写了一半");
  });
});

describe("an entry", () => {
  it("downloads the detail of a never-opened entry once", async () => {
    const { render } = mount([view({ detailState: "none" })]);
    await render({ memeId: 7 });
    expect(calls("meme_get")).toEqual([{ id: 7 }, { id: 7, load: true }]);
    expect(text()).toContain("下载来的用法");
    await act(async () => {
      s().bumpMemesVersion();
      await settle(30);
    });
    expect(calls("meme_get")).toEqual([{ id: 7 }, { id: 7, load: true }, { id: 7 }]);
  });

  it("shows a failed download with the stored text and retries it on request", async () => {
    const { db, render } = mount([view({ detailState: "failed", detailError: "梗维基暂时找不到此内容" })]);
    await render({ memeId: 7 });
    expect(calls("meme_get")).toEqual([{ id: 7 }]);
    expect(text()).toContain("梗维基暂时找不到此内容。已显示本机摘要。");
    db.fail.detail = "梗维基现在比较忙，请稍后重试";
    await press(button("重试"));
    expect(calls("meme_get").at(-2)).toEqual({ id: 7, retry: true });
    expect(text()).toContain("梗维基现在比较忙，请稍后重试。已显示本机摘要。");
  });

  it("autosaves only what changed, 750 ms after the last change", async () => {
    const { render } = mount([view()]);
    await render({ memeId: 7 });
    await press(button("编辑"));
    await typeInto(labelled("释义"), "改过");
    await typeInto(labelled("释义"), "上班的人");
    await tick(800);
    expect(calls("meme_update")).toEqual([]);
    await typeInto(labelled("释义"), "上班的人自嘲");
    await tick(749);
    expect(calls("meme_update")).toEqual([]);
    await tick(1);
    expect(calls("meme_update")).toEqual([{ id: 7, patch: { edits: { summary: "上班的人自嘲" }, note: "", risk: null, expected: view().author } }]);
    expect(text()).toContain("已保存");
    await press(button("完成"));
    expect(text()).toContain("上班的人自嘲");
    expect(calls("meme_update")).toHaveLength(1);
  });

  it("saves no letters an input method is still composing, and the chosen text once it ends", async () => {
    const { render } = mount([view()]);
    await render({ memeId: 7 });
    await press(button("编辑"));
    const summary = labelled("释义");
    await act(async () => void summary.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true })));
    await typeInto(summary, "da'gong");
    await tick(1500);
    expect(calls("meme_update")).toEqual([]);
    await typeInto(summary, "打工");
    await act(async () => void summary.dispatchEvent(new CompositionEvent("compositionend", { bubbles: true, data: "打工" })));
    await tick(750);
    expect(calls("meme_update").map((c) => (c.patch as { edits: unknown }).edits)).toEqual([{ summary: "打工" }]);
  });

  it("stops saving on a change made elsewhere, keeps the typed text, and lets it be copied out then dropped", async () => {
    const { db, render } = mount([view()]);
    const clipboard = vi.fn(async () => undefined);
    Object.assign(navigator, { clipboard: { writeText: clipboard } });
    await render({ memeId: 7 });
    await press(button("编辑"));
    db.entries.set(7, { ...view(), author: { ...view().author, note: "别处写的" } });
    await typeInto(labelled("释义"), "我的新释义");
    await tick(750);
    expect(text()).toContain("这些改动没能保存：词条已被修改，请重新打开再操作");
    await typeInto(labelled("用法"), "还在打字");
    await tick(2000);
    expect(calls("meme_update")).toHaveLength(1);
    expect(labelled("释义").value).toBe("我的新释义");
    await expect(s().flushPending()).rejects.toBeTruthy();

    await press(button("复制内容"));
    expect(clipboard).toHaveBeenCalledWith(expect.stringContaining("释义：我的新释义"));
    await expect(s().flushPending()).resolves.toBeUndefined();
    await press(button("放弃这些改动"));
    expect(container.querySelector(".meme-form")).toBeNull();
    expect(text()).toContain("别处写的");
  });

  it("shows the wiki's newer version and takes it, with an undo that puts the edits back", async () => {
    const author = { edits: { summary: "我的释义" }, note: "记", risk: 1, starred: true, hidden: false };
    const { db, render } = mount([view({ summary: "我的释义", author, wikiChanged: true })]);
    await render({ memeId: 7 });
    expect(text()).toContain("梗维基有新版本 · 看看差别");
    expect(container.querySelector(".meme-compare dd")?.textContent).toBe("梗维基的释义");
    await press(button("用梗维基的版本"));
    expect(calls("meme_update").at(-1)).toEqual({ id: 7, patch: { edits: { summary: null }, expected: author } });
    expect(s().toast?.text).toBe("已采用梗维基的版本");
    await act(async () => {
      s().toast!.action!.run();
      await settle(30);
    });
    expect(db.entries.get(7)!.author).toEqual(author);
  });

  it("hides an entry, clearing the selection, and its undo unhides it", async () => {
    const { db, render } = mount([view()]);
    await render({ memeId: 7 });
    await press(button("隐藏"));
    expect(calls("meme_set_hidden")).toEqual([{ id: 7, hidden: true, expected: false }]);
    expect(text()).toContain("选择词条查看释义");
    await act(async () => {
      s().toast!.action!.run();
      await settle(30);
    });
    expect(calls("meme_set_hidden").at(-1)).toEqual({ id: 7, hidden: false, expected: true });
    expect(db.entries.get(7)!.author.hidden).toBe(false);
  });

  it("creates an entry without a risk when the risk is left to the tags, then deletes it", async () => {
    const { render } = mount([view()]);
    await render({ newTitle: "" });
    await typeInto(labelled("标题"), "  新梗 ");
    await typeInto(labelled("别名"), "甲, 乙、丙，丁,,");
    await press(button("保存词条"));
    expect(calls("meme_create")).toEqual([
      { fields: { title: "新梗", summary: "", origin: "", usage: "", other: "", aliases: ["甲", "乙", "丙", "丁"], tags: [], era: "" }, note: "" },
    ]);
    expect(container.querySelector(".meme-detail h3")?.textContent).toBe("新梗");
    await press(button("删除"));
    expect(s().toast?.text).toBe("已删除自建词条");
    expect(text()).toContain("选择词条查看释义");
  });

  it("disables inserting into the text without a writing position", async () => {
    const { render } = mount([view()]);
    await render({ memeId: 7 });
    expect(button("插入正文")?.disabled).toBe(true);
    expect(text()).toContain("先打开一章正文");
  });
});

describe("the level and the restore", () => {
  it("sets the book's level", async () => {
    const { render } = mount([view()]);
    await render();
    const level = container.querySelector('[aria-label="本书玩梗档位"]') as HTMLSelectElement;
    await act(async () => {
      level.value = "open";
      level.dispatchEvent(new Event("change", { bubbles: true }));
      await settle(30);
    });
    expect(calls("meme_set_level")).toEqual([{ bookPath: "/books/长河.dirad", level: "open", activeDraftId: 1 }]);
    expect(level.value).toBe("open");
  });

  it("asks once before restoring and undoes with the name the restore answered", async () => {
    const { db, render } = mount([view()]);
    await render();
    await press(button("⋯"));
    await press(button("关于词库"));
    await press(button("回到上次更新前"));
    expect(db.restored).toEqual([]);
    expect(document.body.textContent).toContain("可以撤销。");
    await press(button("确认还原"));
    expect(db.restored).toEqual([undefined]);
    expect(s().toast?.text).toBe("词库已还原");
    await act(async () => {
      s().toast!.action!.run();
      await settle(30);
    });
    expect(db.restored).toEqual([undefined, "memes-20261228-193000.db"]);
  });
});
