import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { useAppStore } from "../../store/appStore";
import { deferred, settle } from "../../test/fakeIpc";
import { fingerprint, positionKey } from "../write/editor/writingPosition";
import { viewMemoryKey } from "./homeModel";
import { BOOK, mountHome, pageNow, summaryOf, type Mounted } from "./homeTestKit";

let mounted: Mounted | null = null;
afterEach(() => {
  mounted?.unmount();
  mounted = null;
});

const sheet = () => document.querySelector("main[aria-label='首页']") as HTMLElement;
const CONTENT = "第一段。\n他推开门，走了进去，屋里没有人。\n";
const chapter = { id: 7, ordinal: 3, title: "第三章 夜航", content: CONTENT, lastLine: "他推开门，走了进去，屋里没有人。" };

describe("the home page", () => {
  it.each([
    [1, "第一章"],
    [2, "第一集"],
  ])("starts a new draft %i at its first unit, and 开始写 opens its write page", async (draftId, label) => {
    mounted = await mountHome({ home_summary: () => summaryOf() }, { draftId });
    expect(sheet().dataset.homeView).toBe("blank");
    expect(mounted.text()).toContain("《长河——上部》");
    expect(mounted.text()).toContain(label);
    expect(mounted.text()).toContain("第一句");
    expect(mounted.button("导入旧稿")).toBeDefined();
    await mounted.click("开始写");
    expect(pageNow()).toEqual({ view: "write", draftScope: draftId });
  });

  it.each([
    ["chapter text", () => useAppStore.getState().bumpTextVersion()],
    ["a card", () => useAppStore.getState().cardSaved(BOOK.path)],
    ["an arc", () => useAppStore.getState().arcsChanged(BOOK.path)],
  ])("reads the summary again when %s changes elsewhere while it is shown", async (_what, change) => {
    let written = 3;
    mounted = await mountHome({ home_summary: () => summaryOf({ written, chapter: { ...chapter, ordinal: written } }) });
    expect(mounted.text()).toContain("已写 3 章");
    written = 4;
    await act(async () => {
      change();
      await settle(20);
    });
    expect(mounted.ipc.calls.filter((c) => c.cmd === "home_summary")).toHaveLength(2);
    expect(mounted.text()).toContain("已写 4 章");
  });

  it("quotes the remembered line up to the caret and resumes there", async () => {
    const normal = CONTENT;
    const at = normal.indexOf("走");
    localStorage.setItem(positionKey(BOOK.path, 1), JSON.stringify({ chapterId: 7, offset: at, fingerprint: fingerprint(normal) }));
    mounted = await mountHome({ home_summary: () => summaryOf({ written: 3, chapter }) }, { prefs: { modules: { foreshadow: false } } });
    const sent = mounted.ipc.calls.find((c) => c.cmd === "home_summary")!.args;
    expect(sent).toMatchObject({ bookPath: BOOK.path, chapterId: 7, view: "auto", includeForeshadow: false, activeDraftId: 1 });
    expect(sheet().dataset.homeView).toBe("last");
    expect(sheet().querySelector(".home-sr")!.textContent).toBe("他推开门，");
    expect(sheet().querySelector(".home-words-ending")!.textContent).toBe("开门，");
    expect(mounted.text()).toContain("第 3 章 · 夜航");
    expect(mounted.text()).toContain("小说 · 已写 3 章 · 12,345 字");
    await mounted.click("接着写");
    expect(pageNow()).toMatchObject({ view: "write", draftScope: 1, chapter: { chapterId: 7, start: at, end: at }, resume: true });
  });

  it("goes to the end and quotes the last line when the chapter changed elsewhere", async () => {
    localStorage.setItem(positionKey(BOOK.path, 1), JSON.stringify({ chapterId: 7, offset: 3, fingerprint: "99:1" }));
    mounted = await mountHome({ home_summary: () => summaryOf({ written: 3, chapter }) });
    expect(sheet().querySelector(".home-sr")!.textContent).toBe(chapter.lastLine);
    await mounted.click("接着写");
    expect(pageNow()).toMatchObject({ chapter: { chapterId: 7, start: CONTENT.length, end: CONTENT.length } });
  });

  it("announces the automatic move to the chart once, and 换回来 fixes the setting", async () => {
    const people = [
      { id: 1, name: "林舟", mentioned: [15, 16], lastMention: 16 },
      { id: 2, name: "沈砚", mentioned: [14], lastMention: 14 },
    ];
    let written = 15;
    const handlers = {
      home_summary: () => summaryOf({ written, chapter: { ...chapter, ordinal: written }, columns: [14, 15, 16], people: written > 15 ? people : [] }),
    };
    mounted = await mountHome(handlers);
    expect(sheet().dataset.homeView).toBe("last");
    mounted.unmount();
    written = 16;
    mounted = await mountHome(handlers);
    expect(sheet().dataset.homeView).toBe("cast");
    const footer = sheet().querySelector("footer")!.textContent!;
    expect(footer).toContain("写到 16 章，首页换成了人物线 · 换回来");
    expect(sheet().querySelector("figure")!.textContent).toContain("人物线");
    expect(sheet().querySelectorAll(".home-chart-person")).toHaveLength(2);
    mounted.unmount();
    mounted = await mountHome(handlers);
    expect(sheet().querySelector("footer")!.textContent).not.toContain("换回来");
    // Shown again over a cleared memory: the link sets the previous view.
    localStorage.setItem(viewMemoryKey(BOOK.path, 1), JSON.stringify({ previous: "last", shown: [] }));
    mounted.unmount();
    mounted = await mountHome(handlers);
    await mounted.click("换回来");
    expect(mounted.ipc.calls.find((c) => c.cmd === "update_prefs")!.args.patch).toEqual({ homeView: "last" });
    expect(useAppStore.getState().prefs?.homeView).toBe("last");
  });

  it("shows the wall's pins around the chapter", async () => {
    const clues = [
      { title: "信里的那句话", kind: "clue" },
      { title: "林舟", kind: "person" },
      { title: "听雨楼", kind: "custom:楼阁" },
    ];
    mounted = await mountHome({ home_summary: () => summaryOf({ written: 40, chapter, clues }) }, { prefs: { homeView: "wall" } });
    expect(sheet().dataset.homeView).toBe("wall");
    const pins = [...sheet().querySelectorAll(".home-pin")];
    expect(pins.map((p) => p.textContent)).toEqual(["信里的那句话还没揭示", "林舟人物", "听雨楼设定"]);
    expect(pins.map((p) => (p as HTMLElement).style.left)).toEqual(["13%", "77%", "15%"]);
    const threads = [...sheet().querySelectorAll(".home-wall-threads path")];
    expect(threads.map((t) => t.getAttribute("stroke-dasharray"))).toEqual(["6 6", null, null]);
    expect(sheet().querySelector(".home-wall-centre")!.textContent).toContain("第 3 章 · 夜航");
    expect(mounted.text()).toContain("40 章 · 3 条线索");
  });

  it("shows the note saved since the book opened over the summary's", async () => {
    mounted = await mountHome({ home_summary: () => summaryOf({ written: 1, chapter, note: "旧的话" }) });
    expect(sheet().querySelector("aside")!.textContent).toBe("上次留的话旧的话");
    act(() => useAppStore.setState({ homeNote: "明天写到码头" }));
    expect(sheet().querySelector("aside")!.textContent).toBe("上次留的话明天写到码头");
    expect(mounted.ipc.commands().filter((c) => c === "home_summary")).toHaveLength(1);
  });

  it("shows a failure with 重试, and leaves out the word total when only that failed", async () => {
    let fail = true;
    mounted = await mountHome({
      home_summary: () => (fail ? Promise.reject("读写书籍文件时出错：disk I/O error") : summaryOf({ written: 2, chapter })),
      word_stats: () => Promise.reject("no"),
    });
    expect(mounted.text()).toContain("读写书籍文件时出错：disk I/O error");
    expect(sheet().dataset.homeView).toBeUndefined();
    fail = false;
    await mounted.click("重试");
    expect(sheet().dataset.homeView).toBe("last");
    expect(mounted.text()).toContain("小说 · 已写 2 章");
    expect(mounted.text()).not.toContain(" 字");
  });

  it("drops an answer that arrives after the page was left", async () => {
    const late = deferred<unknown>();
    mounted = await mountHome({ home_summary: () => late.promise });
    mounted.unmount();
    mounted = null;
    await act(async () => {
      late.resolve(summaryOf({ written: 20 }));
      await settle(20);
    });
    expect(localStorage.getItem(viewMemoryKey(BOOK.path, 1))).toBeNull();
  });
});
