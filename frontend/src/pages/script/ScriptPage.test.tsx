import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AiKeyGate } from "../../shell/AiKeyGate";
import { installFakeIpc, settle, type FakeIpc, type Handler } from "../../test/fakeIpc";
import { s } from "../../test/storeFixture";
import { clickSettled, hideTab, showInTab } from "../../test/tabPage";
import { BOOK, episodeRows, openScriptDraft, REMINDERS, scriptHandlers, type EpisodeRow } from "./scriptPageFixture";
import { MOVED_TEXT, POLL_MS } from "./scriptSession";
import { ScriptPage } from "./ScriptPage";

let rows: EpisodeRow[];
let ipc: FakeIpc;
let page: HTMLElement;

beforeEach(() => {
  rows = episodeRows();
  openScriptDraft();
});
afterEach(hideTab);

async function open(over: Record<string, Handler> = {}, chapter?: { chapterId: number; start: number; end: number; sceneId?: string }) {
  ipc = installFakeIpc({ ...scriptHandlers(rows), ...over });
  // As the book's shell holds it, under the key check the paid panels ask.
  page = await showInTab({ view: "write", draftScope: 2, ...(chapter ? { chapter } : {}) }, (p, tabId) => (
    <AiKeyGate checkAtStart={false}>
      <ScriptPage page={p} tabId={tabId} />
    </AiKeyGate>
  ));
}

const button = (text: string) => [...page.querySelectorAll("button")].find((b) => b.textContent === text);
const lines = () => [...page.querySelectorAll<HTMLInputElement>(".script-line input")];
const settleAll = () => act(() => settle(30));

async function type(input: HTMLInputElement, text: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await settle(5);
  });
}

async function press(input: HTMLInputElement, init: KeyboardEventInit) {
  await act(async () => {
    input.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
    await settle(5);
  });
}

describe("opening the page", () => {
  it("lists the episodes, opens the first with its lines, the summary and the entry's label", async () => {
    await open();
    const catalogue = page.querySelector('[aria-label="分集和场次"]')!;
    expect([...catalogue.querySelectorAll(".catalogue-title")].map((b) => b.textContent)).toEqual(["第1集", "第2集"]);
    expect(lines().map((i) => i.value)).toEqual(["客栈 夜", "林照推门进来", "林照：有人吗"]);
    expect(page.querySelector(".script-line-h")).not.toBeNull();
    expect(button("继续转换（剩 1 章）")).toBeDefined();
    expect(page.querySelector(".script-summary")?.textContent).toBe(
      "已生成第 1–2 集 · 已同步小说设定 · 新增 1 个人物已自动整理 2 处质检 3 处提醒 · 查看撤销这次转换",
    );
  });

  it.each([
    { name: "AI off", prefs: { aiEnabled: false } },
    { name: "the module off", prefs: { aiEnabled: true, modules: { scriptAdapt: false } } },
  ])("with $name has no conversion entry and reads no progress", async ({ prefs }) => {
    s().setPrefs(prefs);
    await open();
    expect(button("从小说转换…")).toBeUndefined();
    expect(page.textContent).not.toContain("继续转换");
    expect(ipc.commands()).not.toContain("script_progress");
  });

  it("says what to do on an empty episode's one line, and nothing once there is text", async () => {
    rows[0] = { ...rows[0], content: "", scriptLines: ["a"] };
    await open();
    expect(lines().map((i) => i.placeholder)).toEqual(["写下第一行；场头、动作、台词用快捷键切换"]);
    await type(lines()[0], "雨夜");
    expect(lines()[0].placeholder).toBe("");
  });

  it("of two quick selections shows only the last", async () => {
    let release: () => void = () => {};
    const slow = new Promise<void>((r) => (release = r));
    await open({
      script_episode_get: async (a) => {
        if (a.episodeId === 12) await slow;
        return scriptHandlers(rows).script_episode_get(a);
      },
    });
    await clickSettled(button("第2集"));
    await clickSettled(button("第1集"));
    release();
    await settleAll();
    expect(page.querySelector(".script-episode-head h2")?.textContent).toBe("第1集");
  });

  it("an entry naming an episode's scene opens the episode at that scene's heading", async () => {
    rows[1] = {
      ...rows[1],
      content: "山门 日\n雪落\n崖边 夜\n风起",
      scriptLines: [{ k: "h", sid: "scene-1", cs: [] }, "a", { k: "h", sid: "scene-2", cs: [] }, "a"],
    };
    await open({}, { chapterId: 12, start: 0, end: 0, sceneId: "scene-2" });
    await settleAll();
    expect(page.querySelector(".script-episode-head h2")?.textContent).toBe("第2集");
    expect(document.activeElement).toBe(lines()[2]);
  });

  it("a failed read shows its text with 重试", async () => {
    await open({ script_episode_get: () => Promise.reject("无法读取这一集的剧本数据") });
    expect(page.querySelector(".script-episode [role=alert]")?.textContent).toContain("无法读取这一集的剧本数据");
    ipc.handlers.script_episode_get = scriptHandlers(rows).script_episode_get;
    await clickSettled(button("重试"));
    expect(page.querySelector(".script-episode-head h2")?.textContent).toBe("第1集");
  });
});

describe("the quality panel", () => {
  it("lists the reminders by episode, marks serious ones, offers 修正 where the editor can repair", async () => {
    await open();
    await clickSettled(button("质检 3 处提醒 · 查看"));
    const panel = page.querySelector(".script-quality")!;
    expect([...panel.querySelectorAll(".script-quality-episode")].map((e) => e.textContent)).toEqual(["第1集", "第2集"]);
    expect([...panel.querySelectorAll(".script-quality-item")].map((e) => e.textContent)).toEqual([
      "重点 · 一个动作行有多个画面修正忽略",
      "前三集缺少核心爽点忽略",
      "本场有出场人物未列入场头修正忽略",
    ]);
    // The open episode's reminders mark their lines: one its heading, one its second line.
    expect([...page.querySelectorAll<HTMLInputElement>(".script-line-marked input")].map((i) => i.value)).toEqual(["客栈 夜", "林照：有人吗"]);
  });

  it("修正 lists the scene's speakers in its heading and saves it; the speech lines offer the cast", async () => {
    const unlisted = { ...REMINDERS[0], key: "script_quality:11:00000000000000c1", block: null, message: "本场有出场人物未列入场头" };
    await open({ script_quality: () => [unlisted] });
    await clickSettled(button("质检 1 处提醒 · 查看"));
    await clickSettled(button("修正"));
    await act(() => s().flushPending());
    const saved = ipc.calls.filter((c) => c.cmd === "save_chapter").at(-1)!.args;
    expect((saved.scriptLines as { cs?: unknown[] }[])[0]).toMatchObject({ k: "h", sid: "scene-1", cs: ["林照"], m: 1 });
    const speech = lines()[2];
    const offered = document.getElementById(speech.getAttribute("list")!)!.querySelectorAll("option");
    expect([...offered].map((o) => o.getAttribute("value"))).toEqual(["店小二："]);
  });

  it("忽略 drops the reminder at once without asking for the list again", async () => {
    await open();
    await clickSettled(button("质检 3 处提醒 · 查看"));
    const asked = ipc.commands().filter((c) => c === "script_quality").length;
    await clickSettled(page.querySelectorAll(".script-quality-item")[1].querySelectorAll("button")[1]);
    expect(ipc.calls.find((c) => c.cmd === "script_quality_ignore")?.args).toMatchObject({ key: "script_quality:11:00000000000000a2" });
    expect(page.querySelectorAll(".script-quality-item")).toHaveLength(2);
    expect(ipc.commands().filter((c) => c === "script_quality").length).toBe(asked);
  });

  it("a reminder of the open episode takes the caret to its line, already in view", async () => {
    // A laid-out editor: the line is drawn and needs no scrolling.
    const height = vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
    try {
      await open();
      await clickSettled(button("质检 3 处提醒 · 查看"));
      await clickSettled(page.querySelector(".script-quality-item button"));
      await settleAll();
      expect(document.activeElement).toBe(lines()[2]);
    } finally {
      height.mockRestore();
    }
  });

  it("a reminder of another episode opens it at its line", async () => {
    await open();
    await clickSettled(button("质检 3 处提醒 · 查看"));
    await clickSettled(button("本场有出场人物未列入场头"));
    await settleAll();
    expect(page.querySelector(".script-episode-head h2")?.textContent).toBe("第2集");
    expect(document.activeElement).toBe(lines()[1]);
  });
});

describe("editing an episode", () => {
  it("saves the lines with their records; the shortcuts set a line's kind", async () => {
    await open();
    await type(lines()[1], "林照推门，雪灌进来");
    await press(lines()[2], { key: "1", code: "Digit1", ctrlKey: true });
    await act(() => s().flushPending());
    const saved = ipc.calls.filter((c) => c.cmd === "save_chapter").at(-1)!.args;
    expect(saved.content).toBe("客栈 夜\n林照推门，雪灌进来\n林照：有人吗");
    expect(saved.scriptLines).toMatchObject([{ k: "h", sid: "scene-1" }, "a", { k: "h", m: 1 }]);
    expect(rows[0].content).toBe("客栈 夜\n林照推门，雪灌进来\n林照：有人吗");
    expect(page.querySelector(".script-save")?.textContent).toBe("已保存");
  });

  it("an edit still waiting when the tab closes is written, and the store's flush waits for it", async () => {
    await open();
    await type(lines()[1], "关门");
    hideTab();
    await act(() => s().flushPending());
    expect(ipc.calls.filter((c) => c.cmd === "save_chapter").map((c) => c.args.content)).toEqual(["客栈 夜\n关门\n林照：有人吗"]);
  });

  it("Enter breaks a line and Backspace at its start joins it back", async () => {
    await open();
    const second = lines()[1];
    second.setSelectionRange(2, 2);
    await press(second, { key: "Enter" });
    expect(lines().map((i) => i.value)).toEqual(["客栈 夜", "林照", "推门进来", "林照：有人吗"]);
    expect(document.activeElement).toBe(lines()[2]);
    await press(lines()[2], { key: "Backspace" });
    expect(lines().map((i) => i.value)).toEqual(["客栈 夜", "林照推门进来", "林照：有人吗"]);
  });

  it("leaves the keys of an open composition to the input method", async () => {
    await open();
    const second = lines()[1];
    second.focus();
    second.setSelectionRange(0, 0);
    for (const key of ["Enter", "Backspace", "ArrowDown", "ArrowUp"]) await press(second, { key, keyCode: 229, isComposing: true });
    expect(lines().map((i) => i.value)).toEqual(["客栈 夜", "林照推门进来", "林照：有人吗"]);
    expect(document.activeElement).toBe(lines()[1]);
  });

  it.each([
    { name: "busy", refusal: "这一集正在生成，请等它结束或先取消" },
    { name: "changed elsewhere", refusal: "这一章已在别处改过，请先载入新的正文" },
  ])("a save refused as $name is not retried; the text stays and can be copied", async ({ refusal }) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await open({ save_chapter: () => Promise.reject(refusal) });
    await type(lines()[1], "新的一行");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(30_000);
    });
    expect(ipc.commands().filter((c) => c === "save_chapter")).toHaveLength(1);
    const notice = page.querySelector(".script-unsaved")!;
    expect(notice.textContent).toContain(refusal);
    expect(notice.querySelector("textarea")?.value).toBe("客栈 夜\n新的一行\n林照：有人吗");
    expect(lines()[1].value).toBe("新的一行");
    expect(button("复制内容")).toBeDefined();
    expect(button("载入新的正文") !== undefined).toBe(refusal === MOVED_TEXT);
  });

  it("载入新的正文 takes the stored lines on, the refused text still there to copy", async () => {
    await open();
    rows[0].content = "客栈 夜\n别处改过的一行\n林照：有人吗";
    await type(lines()[1], "我的一行");
    await act(() => s().flushPending());
    await clickSettled(button("载入新的正文"));
    expect(lines()[1].value).toBe("别处改过的一行");
    expect(page.querySelector<HTMLTextAreaElement>(".script-unsaved textarea")?.value).toBe("客栈 夜\n我的一行\n林照：有人吗");
  });
});

describe("the episode's conversion entries", () => {
  it("offers 重新生成本集 on a written outline and 重转这一场 once the caret is in a scene", async () => {
    const scenes = [{ id: "scene-1", heading: "客栈 夜", slug: null, cast: [], blocks: [], source: null, sourceProseHash: null, manualEdited: false }];
    const outline = [{ intExt: "内", location: "客栈", timeOfDay: "夜", startPara: 0, endPara: 1, summary: "夜谈" }];
    await open({ script_episode_get: (a) => ({ ...(scriptHandlers(rows).script_episode_get(a) as object), scenes, outline }) });
    expect(button("重新生成本集…")).toBeDefined();
    expect(button("重转这一场…")).toBeUndefined();
    await act(async () => {
      lines()[2].focus();
      await settle(5);
    });
    expect(button("重转这一场…")).toBeDefined();
  });

  it("an episode waiting for its outline offers the outline, not the export", async () => {
    await open({ script_episode_get: (a) => ({ ...(scriptHandlers(rows).script_episode_get(a) as object), status: "outline" }) });
    expect(button("确认场景大纲…")).toBeDefined();
    expect(button("导出本集")).toBeUndefined();
    expect(page.textContent).toContain("本集的场景大纲等你确认后再写正文。");
  });
});

describe("the storyboard of the open episode", () => {
  it.each([
    { name: "with the module on", prefs: { aiEnabled: true }, shown: true },
    { name: "with the module off", prefs: { aiEnabled: true, modules: { storyboard: false } }, shown: false },
    { name: "with AI off", prefs: { aiEnabled: false }, shown: false },
  ])("offers 分镜 $name, and the pressed toggle opens the panel of this episode", async ({ prefs, shown }) => {
    s().setPrefs(prefs);
    const scene = { id: "scene-1", heading: "客栈 夜", slug: null, cast: [], blocks: [], source: null, sourceProseHash: null, manualEdited: false };
    await open({
      script_episode_get: (a) => ({ ...(scriptHandlers(rows).script_episode_get(a) as object), scenes: [scene] }),
      storyboard_read: () => ({ title: "第1集", scenes: [], assets: null }),
    });
    expect(button("分镜") !== undefined).toBe(shown);
    if (!shown) return;
    await clickSettled(button("分镜"));
    // The panel reads on a timer of its own, once it is mounted.
    await act(() => new Promise((done) => setTimeout(done, 20)));
    expect(button("分镜")?.getAttribute("aria-pressed")).toBe("true");
    expect(ipc.calls.find((c) => c.cmd === "storyboard_read")?.args).toMatchObject({ bookPath: BOOK, episodeId: rows[0].id });
  });

  it("is not offered while the episode is generating", async () => {
    rows[0].status = "generating";
    rows[0].progress = { runId: 1, phase: "scene", done: 1, total: 3 };
    await open();
    expect(button("分镜")).toBeUndefined();
  });
});

describe("following a running generation", () => {
  it("polls the episode while it generates and stops once it is done", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    rows[0].status = "generating";
    rows[0].progress = { runId: 1, phase: "scene", done: 1, total: 3 };
    await open();
    expect(page.textContent).toContain("正在生成 1/3");
    expect(button("导出本集")).toBeUndefined();
    const reads = () => ipc.calls.filter((c) => c.cmd === "script_episode_get").length;
    const before = reads();
    rows[0].status = "ready";
    rows[0].progress = null;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(POLL_MS);
    });
    expect(reads()).toBe(before + 1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(POLL_MS * 3);
    });
    expect(reads()).toBe(before + 1);
    expect(button("导出本集")).toBeDefined();
  });

  it("an event naming a scene reloads the episode but not the progress", async () => {
    await open();
    const count = (cmd: string) => ipc.commands().filter((c) => c === cmd).length;
    const [progress, episode] = [count("script_progress"), count("script_episode_get")];
    await act(async () => {
      ipc.emit("script:progress", { bookPath: BOOK, draftId: 2, episodeId: 11, sceneId: "scene-1" });
      await settle(20);
    });
    expect([count("script_progress"), count("script_episode_get")]).toEqual([progress, episode + 1]);
    const textVersion = s().textVersion;
    await act(async () => {
      ipc.emit("script:progress", { bookPath: BOOK, draftId: 2, episodeId: 12 });
      await settle(20);
    });
    expect(count("script_progress")).toBe(progress + 1);
    // A written episode changes what the novel's catalogue marks as adapted.
    expect(s().textVersion).toBe(textVersion + 1);
  });
});

describe("export and undo", () => {
  it("exports the episode as Markdown to the chosen file, the extension added", async () => {
    await open({ "plugin:dialog|save": () => "/out/第1集", script_export: () => null });
    await clickSettled(button("导出本集"));
    await clickSettled(button("Markdown（.md）"));
    expect(ipc.calls.find((c) => c.cmd === "script_export")?.args).toMatchObject({
      episodeId: 11,
      path: "/out/第1集.md",
      format: "markdown",
      activeDraftId: 2,
    });
    expect(s().toast?.text).toBe("剧本已导出");
  });

  it("exports the whole draft from its dialog; a cancelled file dialog says nothing", async () => {
    await open({ "plugin:dialog|save": () => null, script_export: () => null });
    await clickSettled(button("导出整稿…"));
    expect(page.ownerDocument.querySelector(".script-export-dialog")?.textContent).toContain("导出整份剧本稿");
    await clickSettled([...document.querySelectorAll(".script-export-dialog button")].find((b) => b.textContent === "纯文本（.txt）"));
    expect(ipc.commands()).not.toContain("script_export");
    expect(s().toast).toBeNull();
  });

  it("prints the episode: its title, numbered scenes and marked lines, the cast by card name", async () => {
    let sheet: string[] = [];
    const printed = vi.fn(() => {
      sheet = [...document.querySelectorAll(".script-print h1, .script-print p")].map((p) => p.textContent ?? "");
    });
    window.print = printed;
    const scenes = [
      {
        id: "scene-1",
        heading: "客栈",
        slug: { time: "夜", place: "内" },
        cast: [4, "店小二"],
        blocks: [{ type: "action", text: "推门", entityId: null, source: null }],
        source: null,
        sourceProseHash: null,
        manualEdited: false,
      },
    ];
    await open({
      script_episode_get: (a) => ({ ...(scriptHandlers(rows).script_episode_get(a) as object), scenes }),
      list_entities: () => [{ id: 4, type: "person", name: "林照", aliases: [], source: "", parentId: null }],
    });
    await clickSettled(button("导出本集"));
    await clickSettled(button("打印 / PDF"));
    await act(async () => {
      await new Promise((r) => requestAnimationFrame(() => r(null)));
      await settle(10);
    });
    expect(printed).toHaveBeenCalledTimes(1);
    expect(sheet).toEqual(["第1集", "1-1 地点：客栈 夜 内", "人物：① 林照、② 店小二", "▲推门"]);
    // The sheet goes once the print dialog is done with it.
    expect(page.querySelector(".script-print")).toBeNull();
  });

  it.each([
    { name: "succeeds", answer: () => null, toast: "已撤销这次转换" },
    {
      name: "is refused",
      answer: () => Promise.reject("转换后的剧集、设定或故事脉络已改动，可手动删除生成的集"),
      toast: "转换后的剧集、设定或故事脉络已改动，可手动删除生成的集",
    },
  ])("撤销这次转换 that $name says so", async ({ answer, toast }) => {
    await open({ script_conversion_undo: answer });
    const progressReads = ipc.commands().filter((c) => c === "script_progress").length;
    await clickSettled(button("撤销这次转换"));
    expect(s().toast?.text).toBe(toast);
    const reread = ipc.commands().filter((c) => c === "script_progress").length > progressReads;
    expect(reread).toBe(toast === "已撤销这次转换");
  });
});
