import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { TitleChange } from "../../bridge/api";
import { CHAPTER_TEXT_CHANGED } from "../../bridge/wire";
import { installFakeIpc, settle, type FakeIpc, type Handler } from "../../test/fakeIpc";
import { s } from "../../test/storeFixture";
import { clickSettled, hideTab, showInTab, typeInto } from "../../test/tabPage";
import { liveScenes } from "./episodeScenes";
import { BOOK, episodeRows, openScriptDraft, scriptHandlers, type EpisodeRow } from "./scriptPageFixture";
import { ScriptPage } from "./ScriptPage";

let rows: EpisodeRow[];
let ipc: FakeIpc;
let page: HTMLElement;

/** The catalogue commands over `rows`, with the deleted ones kept aside for a restore. */
function catalogueHandlers(): Record<string, Handler> {
  const gone: EpisodeRow[] = [];
  const find = (id: unknown) => rows.find((r) => r.id === id) ?? Promise.reject("找不到这一章，它可能已被删除");
  return {
    // Without a draft the command adds a chapter to the novel.
    create_chapter: (a) => {
      if (a.draftId !== 2) return { id: 99, volumeId: 1, title: "第二章", wordCount: 0, changeStatus: "new", arcId: null };
      const row = { id: 13, title: `第${rows.length + 1}集`, content: "", scriptLines: [{ k: "h", sid: "scene-1", cs: [] }] };
      rows.push(row);
      return { id: row.id, volumeId: null, title: row.title, wordCount: 0, changeStatus: "new", arcId: null, scriptScenes: [] };
    },
    rename_chapter: async (a) => {
      const row = await find(a.chapterId);
      if (a.expectedTitle !== row.title) throw "章名已变化，请刷新后再试";
      row.title = (a.title as string).trim();
      return row.title;
    },
    reorder_chapters: (a) => {
      const ids = a.orderedIds as number[];
      rows.sort((x, y) => ids.indexOf(x.id) - ids.indexOf(y.id));
      return null;
    },
    chapter_setting_impact: () => [],
    delete_chapters: (a) => {
      for (const id of a.chapterIds as number[])
        gone.push(
          ...rows.splice(
            rows.findIndex((r) => r.id === id),
            1,
          ),
        );
      return null;
    },
    restore_chapters: () => {
      rows.push(...gone.splice(0));
      rows.sort((x, y) => x.id - y.id);
      return null;
    },
    list_chapter_snapshots: () => [{ id: 7, createdAt: "2026-05-01T08:30:00Z", reason: "auto", excerpt: "客栈 夜" }],
    restore_chapter_snapshot: async (a) => {
      const row = await find(a.chapterId);
      row.content = "客栈 夜\n旧的一行";
      row.scriptLines = [{ k: "h", sid: "scene-1", cs: [] }, "a"];
      return null;
    },
  };
}

beforeEach(() => {
  rows = episodeRows();
  openScriptDraft();
});
afterEach(hideTab);

async function open(over: Record<string, Handler> = {}) {
  ipc = installFakeIpc({ ...scriptHandlers(rows), ...catalogueHandlers(), ...over });
  page = await showInTab({ view: "write", draftScope: 2 }, (p, tabId) => <ScriptPage page={p} tabId={tabId} />);
}

const byLabel = (text: string) => document.querySelector<HTMLElement>(`[aria-label="${text}"]`);
const button = (text: string, within: ParentNode = document) => [...within.querySelectorAll("button")].find((b) => b.textContent === text);
const titles = () => [...byLabel("分集和场次")!.querySelectorAll(".catalogue-title")].map((b) => b.textContent);
const heading = () => page.querySelector(".script-episode-head h2")?.textContent;
const lines = () => [...page.querySelectorAll<HTMLInputElement>(".script-line input")].map((i) => i.value);
const sent = (cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const toast = () => s().toast;
const menuEntry = async (episode: string, entry: string) => {
  await clickSettled(byLabel(`${episode}：更多操作`));
  await clickSettled(
    [...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent === entry),
    entry,
  );
};

describe("the screenplay page's catalogue", () => {
  it("is the catalogue panel in screenplay mode: header, flat episodes, the open one's scenes, the footer", async () => {
    await open();
    const panel = byLabel("分集和场次")!;
    expect(page.querySelector(".script-page > .script-catalogue-side > .catalogue-panel")).toBe(panel);
    expect(panel.querySelector(".catalogue-script-head")?.textContent).toBe("剧本短剧智能排列集数");
    expect(titles()).toEqual(["第1集", "第2集"]);
    expect([...byLabel("第1集的场次")!.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["1-1 客栈 夜"]);
    expect(byLabel("第2集的场次")).toBeNull();
    expect([...panel.querySelectorAll("footer button")].map((b) => b.textContent)).toEqual(["+ 新的一集", "继续转换（剩 1 章）", "导出整稿…", "回到小说稿"]);
    expect(panel.querySelector(".catalogue-words")?.textContent).toBe(`整稿 ${rows[0].content.length + rows[1].content.length} 字`);
    await menuEntry("第2集", "在新标签打开");
    expect(s().tabs.length).toBe(2);
  });

  it("opens a scene of another episode from its scene list, and marks the scene the caret is in", async () => {
    await open();
    await clickSettled(byLabel("展开「第2集」"));
    await clickSettled(button("2-1 山门 日"));
    expect(heading()).toBe("第2集");
    expect(byLabel("第2集的场次")!.querySelector('[aria-current="true"]')?.textContent).toBe("2-1 山门 日");
  });

  it("+ 新的一集 adds an episode at the end and opens it", async () => {
    await open();
    await clickSettled(button("+ 新的一集"));
    expect(sent("create_chapter")).toEqual([{ bookPath: BOOK, volumeId: null, draftId: 2, activeDraftId: 2 }]);
    expect(titles()).toEqual(["第1集", "第2集", "第3集"]);
    expect(heading()).toBe("第3集");
  });

  it("改集名… renames from the title shown; a title changed elsewhere is refused and the catalogue catches up", async () => {
    await open();
    await menuEntry("第2集", "改集名…");
    const field = byLabel("集名") as HTMLInputElement;
    expect(field.value).toBe("第2集");
    await typeInto(field, " 第2集 雪夜 ");
    await clickSettled(button("保存"));
    expect(sent("rename_chapter")).toEqual([{ bookPath: BOOK, chapterId: 12, title: " 第2集 雪夜 ", expectedTitle: "第2集", activeDraftId: 2 }]);
    expect(byLabel("改集名")).toBeNull();
    expect(titles()).toEqual(["第1集", "第2集 雪夜"]);

    await menuEntry("第1集", "改集名…");
    rows[0].title = "第1集 另一个标签页改的";
    await typeInto(byLabel("集名") as HTMLInputElement, "序幕");
    await clickSettled(button("保存"));
    expect(byLabel("改集名")?.querySelector("[role=alert]")?.textContent).toBe("章名已变化，请刷新后再试");
    expect(titles()).toEqual(["第1集 另一个标签页改的", "第2集 雪夜"]);
    await clickSettled(button("取消", byLabel("改集名")!));
    expect(rows[0].title).toBe("第1集 另一个标签页改的");
  });

  it("reorders by drag and drop, with the move's notice and its undo; an order changed elsewhere is not overwritten", async () => {
    await open();
    const title = (text: string) => button(text, byLabel("分集和场次")!)!;
    const drop = (dragged: string, target: string) =>
      act(async () => {
        title(dragged).dispatchEvent(new MouseEvent("dragstart", { bubbles: true }));
        const row = title(target).closest("li")!;
        // The row measures 0 px in jsdom: a positive y is its lower half.
        row.dispatchEvent(new MouseEvent("dragover", { bubbles: true, cancelable: true, clientY: 5 }));
        row.dispatchEvent(new MouseEvent("drop", { bubbles: true, cancelable: true, clientY: 5 }));
        await settle(20);
      });
    await drop("第1集", "第2集");
    expect(sent("reorder_chapters")).toEqual([{ bookPath: BOOK, volumeId: null, orderedIds: [12, 11], activeDraftId: 2 }]);
    expect(titles()).toEqual(["第2集", "第1集"]);
    expect(toast()?.text).toBe("已把「第1集」移到「第2集」之后");
    await act(async () => {
      toast()!.action!.run();
      await settle(20);
    });
    expect(titles()).toEqual(["第1集", "第2集"]);

    rows.reverse();
    await drop("第1集", "第2集");
    expect(sent("reorder_chapters")).toHaveLength(2);
    expect(titles()).toEqual(["第2集", "第1集"]);
    expect(toast()?.text).toBe("章节顺序已经变了，请重试");
  });

  it("deletes the open episode with the screenplay words, opens the first left, and 撤销 restores it", async () => {
    await open();
    await clickSettled(button("第2集"));
    await menuEntry("第2集", "删除这一集");
    expect(sent("delete_chapters")).toEqual([{ bookPath: BOOK, chapterIds: [12], activeDraftId: 2 }]);
    expect(titles()).toEqual(["第1集"]);
    expect(heading()).toBe("第1集");
    expect(toast()?.text).toBe("已删除这一集");
    await act(async () => {
      toast()!.action!.run();
      await settle(20);
    });
    expect(sent("restore_chapters")).toEqual([{ bookPath: BOOK, chapterIds: [12], activeDraftId: 2 }]);
    expect(titles()).toEqual(["第1集", "第2集"]);
  });

  it("deletes a selection of episodes through 批量操作", async () => {
    rows.push({ id: 13, title: "第3集", content: "", scriptLines: ["a"] });
    await open();
    await clickSettled(button("第2集"));
    await act(async () => {
      button("第3集", byLabel("分集和场次")!)!.dispatchEvent(new MouseEvent("click", { bubbles: true, ctrlKey: true }));
      await settle(5);
    });
    expect(page.querySelector(".catalogue-status")?.textContent).toBe("已选 2 集批量操作取消");
    await clickSettled(button("批量操作"));
    await clickSettled([...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent === "删除这 2 集"));
    expect(sent("delete_chapters")).toEqual([{ bookPath: BOOK, chapterIds: [12, 13], activeDraftId: 2 }]);
    expect(titles()).toEqual(["第1集"]);
    expect(heading()).toBe("第1集");
    expect(toast()?.text).toBe("已删除 2 集");
  });

  it("历史版本… restores an earlier version: the open episode shows it, with the screenplay notice", async () => {
    await open();
    await menuEntry("第1集", "历史版本…");
    const dialog = byLabel("历史版本 · 第1集")!;
    await clickSettled(button("恢复此版本", dialog));
    expect(sent("restore_chapter_snapshot")).toEqual([{ bookPath: BOOK, chapterId: 11, snapshotId: 7, activeDraftId: 2 }]);
    expect(byLabel("历史版本 · 第1集")).toBeNull();
    expect(lines()).toEqual(["客栈 夜", "旧的一行"]);
    expect(toast()?.text).toBe("已恢复这个版本，恢复前的正文也已留存");
  });

  it("智能排列集数 renumbers the titles, reads catalogue and open episode again, and 撤销 takes it back", async () => {
    rows[0].title = "第3集";
    const change: TitleChange = { chapterId: 11, before: "第3集", after: "第1集" };
    await open({
      preview_chapter_numbering: () => (rows[0].title === "第3集" ? [change] : []),
      apply_chapter_numbering: (a) => {
        rows[0].title = a.undo ? change.before : change.after;
        return null;
      },
    });
    await clickSettled(button("智能排列集数"));
    const dialog = byLabel("智能排列集数")!;
    expect(dialog.querySelector('[aria-label="改名清单"]')?.textContent).toBe("第3集 → 第1集");
    const reads = sent("script_episode_get").length;
    await clickSettled(button("确认改名", dialog));
    expect(sent("apply_chapter_numbering")).toEqual([{ bookPath: BOOK, changes: [change], undo: false, activeDraftId: 2 }]);
    expect(titles()).toEqual(["第1集", "第2集"]);
    expect(sent("script_episode_get").length).toBeGreaterThan(reads);
    expect(toast()?.text).toBe("已更新 1 个剧集标题");
    await act(async () => {
      toast()!.action!.run();
      await settle(20);
    });
    expect(titles()).toEqual(["第3集", "第2集"]);
    expect(toast()?.text).toBe("已撤销智能排列");
  });
});

describe("following other writers", () => {
  it("a commit of the open episode's text elsewhere shows the stored lines; the page's own save does not read again", async () => {
    await open();
    rows[0].content = "客栈 夜\n别处写的一行";
    rows[0].scriptLines = [{ k: "h", sid: "scene-1", cs: [] }, "a"];
    await act(async () => {
      ipc.emit(CHAPTER_TEXT_CHANGED, { bookPath: BOOK, chapters: [{ id: 11, contentHash: "h:" + rows[0].content }] });
      await settle(30);
    });
    expect(lines()).toEqual(["客栈 夜", "别处写的一行"]);
    const reads = sent("get_chapter").length;
    await act(async () => {
      ipc.emit(CHAPTER_TEXT_CHANGED, { bookPath: BOOK, chapters: [{ id: 11, contentHash: "h:" + rows[0].content }] });
      await settle(30);
    });
    expect(sent("get_chapter").length).toBe(reads);
  });

  it("shown again after another tab, it lists what that tab renamed, deleted or reordered", async () => {
    await open();
    await act(async () => {
      s().activateTab([...s().tabs, { id: "tab-2", history: { entries: [{ view: "home" }], index: 0 } }], "tab-2");
      await settle(10);
    });
    rows.reverse();
    rows[0].title = "第2集 改过";
    await act(async () => {
      s().activateTab(s().tabs, "tab-1");
      await settle(20);
    });
    expect(titles()).toEqual(["第2集 改过", "第1集"]);
  });
});

describe("the open episode's scenes as typed", () => {
  it("label a heading by its time and place marks where it carries them, else by its text", () => {
    expect(
      liveScenes([
        { text: "客栈", line: { k: "h", sid: "s1", hf: 1, tm: "夜", ie: "内外" } },
        { text: "林照进门", line: "a" },
        { text: "", line: { k: "h", sid: "s2", hf: 1 } },
        { text: "码头", line: { k: "h", sid: "s3", hf: 1, tm: "午" } },
        { text: "山道", line: "h" },
      ]),
    ).toEqual([
      { id: "s1", title: "夜/内/外 客栈" },
      { id: "s2", title: "日/内" },
      { id: "s3", title: "码头" },
      { id: "line-5", title: "山道" },
    ]);
  });
});
