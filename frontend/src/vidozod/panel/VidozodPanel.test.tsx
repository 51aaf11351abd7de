import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { TurnAnswer } from "../../bridge/wireVidozod";
import { AiKeyGate } from "../../shell/AiKeyGate";
import { consentKey } from "../../shell/aiMoney";
import { clearQuoteCache } from "../../shell/CostButton";
import { initialAppState, useAppStore } from "../../store/appStore";
import { initialTourState, useTourStore } from "../../store/tours";
import { attachRoot, detachRoot } from "../../test/domRoot";
import { deferred, installFakeIpc, settle, type FakeIpc } from "../../test/fakeIpc";
import { openFixtureBook, s, write } from "../../test/storeFixture";
import { call, reply } from "../agent/testRig";
import { EXPANDED_KEY } from "./panelModel";
import { VidozodPanel } from "./VidozodPanel";

let root: Root | null = null;
let container: HTMLElement;
let ipc: FakeIpc;
let script: TurnAnswer[];
let saved: Record<string, unknown[]>;

const balance = { id: 7, spentYuan: 0, estimatedYuan: 0, limitYuan: 1 };
const entry = (id: number, text: string, kind = "user") => ({ id, turn: 1, kind, text });

/** The back end of the companion: a scripted model and a saved record per book. */
function backEnd(records: Record<string, unknown[]> = {}) {
  script = [];
  saved = { ...records };
  ipc = installFakeIpc({
    vidozod_open: () => balance,
    vidozod_turn: () => {
      const next = script.shift();
      if (!next) throw "脚本里没有更多回复";
      return next;
    },
    vidozod_cancel: () => balance,
    vidozod_history_read: (args) => saved[args.bookPath as string] ?? [],
    vidozod_history_save: (args) => {
      saved[args.bookPath as string] = args.history as unknown[];
      return null;
    },
    backup_now: () => ({ last: null }),
  });
}

/** The panel as the book shell would mount it: for the open book and its revision. */
function Shell() {
  const path = useAppStore((st) => st.book?.path);
  const revision = useAppStore((st) => st.bookRevision);
  return <AiKeyGate checkAtStart={false}>{path && <VidozodPanel bookPath={path} bookRevision={revision} />}</AiKeyGate>;
}

async function mount() {
  ({ container, root } = attachRoot());
  await act(async () => {
    root!.render(<Shell />);
    await settle();
  });
}

const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(null)));
const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const byLabel = <T extends Element = HTMLElement>(label: string) => q<T>(`[aria-label="${label}"]`);
const buttonNamed = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) ?? null;
const thread = () => byLabel("vu对话")?.textContent ?? "";
const box = () => byLabel<HTMLTextAreaElement>("给vu留言")!;

async function click(target: Element | null) {
  expect(target).not.toBeNull();
  await act(async () => {
    (target as HTMLElement).click();
    await settle(30);
  });
}

async function type(text: string) {
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    setter.call(box(), text);
    box().dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function expand() {
  await click(byLabel("打开 AI vu"));
  await act(async () => {
    await frame();
    await settle(30);
  });
}

/** Answers the open question with "取消" and sees it go. */
async function decline(question: string) {
  await click(buttonNamed("取消"));
  await act(async () => {
    await settle(40);
  });
  expect(byLabel(question)).toBeNull();
}

const turnCalls = () => ipc.calls.filter((c) => c.cmd === "vidozod_turn");

beforeEach(() => {
  useAppStore.setState(initialAppState, true);
  useTourStore.setState(initialTourState, true);
  localStorage.clear();
  clearQuoteCache();
  localStorage.setItem(consentKey("deepseek", "vidozod"), "yes");
  backEnd();
  openFixtureBook();
  s().setPrefs({ aiProvider: "deepseek" } as never);
});

afterEach(() => {
  detachRoot(root, container);
  root = null;
});

describe("expanding and collapsing", () => {
  it("remembers the state, shows the record once and moves the focus between launcher and box", async () => {
    saved["/books/长河.dirad"] = [entry(1, "上次的问题")];
    await mount();
    const launcher = byLabel("打开 AI vu")!;
    expect(launcher.dataset.tourId).toBe("vidozod.entry");
    expect(launcher.title).toBe("AI vu · Ctrl+J");
    await expand();
    expect(localStorage.getItem(EXPANDED_KEY)).toBe("yes");
    expect(document.activeElement).toBe(box());
    expect(thread()).toContain("你：上次的问题");
    expect(q(".vidozod-sub")?.textContent).toBe("DeepSeek · 小说");
    await click(byLabel("vu使用说明"));
    expect(useTourStore.getState().active?.id).toBe("vidozod");
    expect(useTourStore.getState().active?.steps[0].title).toBe("向vu下达任务");
    act(() => useTourStore.getState().finish());

    await act(async () => {
      box().dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      await frame();
    });
    expect(byLabel("AI vu")).toBeNull();
    expect(localStorage.getItem(EXPANDED_KEY)).toBe("no");
    expect(document.activeElement).toBe(byLabel("打开 AI vu"));

    await expand();
    await click(byLabel("收起vu"));
    await expand();
    expect(thread().match(/上次的问题/g)).toHaveLength(1);
  });

  it("shows its fixed texts while the record loads and once it is empty, and its tour step", async () => {
    const reading = deferred<unknown[]>();
    ipc.handlers.vidozod_history_read = () => reading.promise;
    await mount();
    await expand();
    expect(thread()).toBe("正在读取本机记录…");
    expect(q(".vidozod-drag")?.title).toBe("拖动vu浮窗");
    expect(byLabel("收起vu")?.title).toBe("收起 · Ctrl+J");
    expect(box()).toMatchObject({ placeholder: "跟vu说要做什么…", maxLength: 2400, rows: 2 });
    await act(async () => {
      reading.resolve([]);
      await settle(30);
    });
    expect(thread()).toContain("今天想让vu做什么？");
    expect([...document.querySelectorAll(".vidozod-suggestions button")].map((b) => b.textContent?.trim())).toEqual([
      "列出所有人物",
      "打开伏笔页",
      "切换深色模式",
    ]);
    await click(byLabel("vu使用说明"));
    expect(useTourStore.getState().active?.steps).toEqual([
      {
        target: "vidozod.entry",
        title: "向vu下达任务",
        body: "直接说「列出所有人物」或「打开伏笔页」。修改完成后可以在操作卡撤销。一次改动超过 5 个对象时，vu会先请你确认。",
        placement: "left",
      },
    ]);
  });

  it("starts expanded when the stored state says so, and the shortcut toggles it except on the shortcuts page or under a dialog", async () => {
    localStorage.setItem(EXPANDED_KEY, "yes");
    await mount();
    expect(byLabel("给vu留言")).not.toBeNull();
    const press = async () =>
      act(async () => {
        document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "j", ctrlKey: true, bubbles: true, cancelable: true }));
        await settle();
      });
    await press();
    expect(byLabel("给vu留言")).toBeNull();

    useAppStore.setState({ view: "shortcuts" });
    await press();
    expect(byLabel("给vu留言")).toBeNull();

    useAppStore.setState({ view: "write" });
    const dialog = document.createElement("div");
    dialog.setAttribute("aria-modal", "true");
    document.body.append(dialog);
    await press();
    expect(byLabel("给vu留言")).toBeNull();
    dialog.remove();
    await press();
    expect(byLabel("给vu留言")).not.toBeNull();
  });
});

describe("a message", () => {
  it("is sent with the provider and shows the author's line, the tool's card and the answer", async () => {
    await mount();
    await expand();
    expect(thread()).toContain("今天想让vu做什么？");
    script.push(reply("", [call("app_where")]), reply("这本书叫长河。"));
    await type("书名是什么");
    await click(buttonNamed("发送"));
    await act(async () => {
      await settle(60);
    });
    expect(box().value).toBe("");
    const lines = [...document.querySelectorAll(".vidozod-entry")].map((e) => e.textContent);
    expect(lines[0]).toBe("你：书名是什么");
    expect(lines.at(-1)).toBe("vu：这本书叫长河。");
    const card = q(".vidozod-action")!;
    expect(card.dataset.risk).toBe("read");
    expect(card.querySelector(".vidozod-action-icon")?.textContent).toBe("·");
    expect(card.querySelector("summary")?.textContent).toBe("查看发送的资料");
    expect(card.querySelector("pre")?.textContent).toContain("长河");
    expect(turnCalls()).toHaveLength(2);
    expect(ipc.calls.find((c) => c.cmd === "vidozod_open")?.args).toMatchObject({ bookPath: "/books/长河.dirad", provider: "deepseek" });
    expect(saved["/books/长河.dirad"].length).toBeGreaterThan(0);
  });

  it("asks for consent the first time; refusing keeps the text and sends nothing", async () => {
    localStorage.clear();
    await mount();
    await expand();
    await type("列出所有人物");
    await click(buttonNamed("发送"));
    const bubble = byLabel("确认 AI 操作")!;
    expect(bubble.textContent).toContain("¥0.01–0.06");
    expect(bubble.textContent).toContain("消息、当前位置和查到的资料会发给 DeepSeek。");
    await click(buttonNamed("取消"));
    expect(box().value).toBe("列出所有人物");
    expect(ipc.commands()).not.toContain("vidozod_open");

    script.push(reply("好的"));
    await click(buttonNamed("发送"));
    await click(buttonNamed("同意并开始") ?? buttonNamed("开始"));
    await act(async () => {
      await settle(60);
    });
    expect(localStorage.getItem(consentKey("deepseek", "vidozod"))).toBe("yes");
    expect(thread()).toContain("vu：好的");

    // Within the limit and agreed once: the next message goes without a question.
    script.push(reply("又好了"));
    await type("再来一次");
    await click(buttonNamed("发送"));
    await act(async () => {
      await settle(60);
    });
    expect(byLabel("确认 AI 操作")).toBeNull();
    expect(thread()).toContain("vu：又好了");
  });
});

/** The open chapter 7, renamed by the real `chapter_rename`; its undo renames it back. */
function renameBackEnd() {
  const renames: string[] = [];
  let title = "雨夜";
  ipc.handlers.get_chapter = () => ({ id: 7, draftId: 1, title, content: "" });
  ipc.handlers.list_volumes = () => [{ id: 3, title: "第一卷", chapters: [{ id: 7, title, wordCount: 10, arcId: null, changeStatus: "clean", volumeId: 3 }] }];
  ipc.handlers.rename_chapter = (args) => {
    title = args.title as string;
    renames.push(title);
    return title;
  };
  useAppStore.setState({ view: "write" });
  s().visitPage(write(1, 7));
  return renames;
}

const renameCalls = (names: string[]) => names.map((name) => call("chapter_rename", { title: name }));
const SIX = ["甲", "乙", "丙", "丁", "戊", "己"];

async function sendText(text: string) {
  await type(text);
  await click(buttonNamed("发送"));
  await act(async () => {
    await settle(80);
  });
}

describe("other ways to send", () => {
  const key = (init: KeyboardEventInit) =>
    act(async () => {
      box().dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
      await settle(60);
    });

  it("sends on Enter but not on Shift+Enter, and sends a suggestion as it stands", async () => {
    await mount();
    await expand();
    script.push(reply("人物有三位"));
    await click([...document.querySelectorAll(".vidozod-suggestions button")].find((b) => b.textContent?.includes("列出所有人物")) ?? null);
    await act(async () => {
      await settle(60);
    });
    expect(thread()).toContain("你：列出所有人物");
    expect(thread()).toContain("vu：人物有三位");

    await type("第二句");
    await key({ key: "Enter", shiftKey: true });
    expect(turnCalls()).toHaveLength(1);
    script.push(reply("收到第二句"));
    await key({ key: "Enter" });
    expect(turnCalls()).toHaveLength(2);
    expect(thread()).toContain("vu：收到第二句");
    expect(box().value).toBe("");
  });

  it("shows a failed read of the record and still takes messages", async () => {
    ipc.handlers.vidozod_history_read = () => {
      throw "磁盘读不出来";
    };
    await mount();
    await expand();
    expect(q(".vidozod-error")?.textContent).toBe("读取记录失败：磁盘读不出来");
    script.push(reply("照常回答"));
    await sendText("还能用吗");
    expect(thread()).toContain("vu：照常回答");
    expect(ipc.commands()).not.toContain("vidozod_history_save");
  });
});

describe("a message in progress", () => {
  it("shows the busy dot on the launcher and stops when asked", async () => {
    await mount();
    await expand();
    let answer!: (value: TurnAnswer) => void;
    ipc.handlers.vidozod_turn = () => new Promise<TurnAnswer>((resolve) => (answer = resolve));
    await sendText("慢慢想");
    expect(thread()).toContain("vu正在处理…");
    expect(box().disabled).toBe(true);
    await act(async () => {
      q(".vidozod-panel")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      await frame();
    });
    expect(byLabel("vu正在工作")).not.toBeNull();
    await expand();
    await click(buttonNamed("停止"));
    answer(reply("太晚了"));
    await act(async () => {
      await settle(60);
    });
    expect(ipc.commands()).toContain("vidozod_cancel");
    expect(thread()).toContain("已停止，完成的操作可以在记录里查看。");
    expect(thread()).not.toContain("太晚了");
    expect(buttonNamed("发送")).not.toBeNull();
  });

  it("asks about the budget; declining ends the message without extending it", async () => {
    await mount();
    await expand();
    script.push({ ...reply(""), reply: null, budgetExceeded: true });
    await sendText("继续写");
    const question = byLabel("对话预算")!;
    expect(question.textContent).toContain("本次对话余额不足，下一步已暂停。");
    expect(buttonNamed("增加 1 元继续")).not.toBeNull();
    await decline("对话预算");
    expect(ipc.commands()).not.toContain("vidozod_extend");
    expect(box().disabled).toBe(false);
  });
});

describe("questions and undo", () => {
  it("asks before a sixth write in one message: declining ends the message and nothing is written", async () => {
    const renames = renameBackEnd();
    await mount();
    await expand();
    script.push(reply("", renameCalls(SIX)));
    await sendText("把这章改六次名");
    const question = byLabel("操作确认")!;
    expect(question.textContent).toContain("《雨夜》改为《甲》");
    expect(buttonNamed("停止")).not.toBeNull();
    await decline("操作确认");
    expect(thread()).toContain("已取消 · 《雨夜》改为《甲》");
    expect(renames).toEqual([]);
    expect(ipc.commands()).not.toContain("backup_now");
  });

  it("runs accepted writes after one backup, undoes the last by phrase without asking, and the rest with the button", async () => {
    const renames = renameBackEnd();
    await mount();
    await expand();
    script.push(reply("", renameCalls(SIX)), reply("改好了"));
    await sendText("把这章改六次名");
    for (let i = 0; i < SIX.length; i++) {
      expect(byLabel("操作确认")?.textContent).toContain("改为《" + SIX[i] + "》");
      await click(buttonNamed("确认执行"));
      await act(async () => {
        await settle(40);
      });
    }
    expect(renames).toEqual(SIX);
    expect(ipc.commands().filter((c) => c === "backup_now")).toHaveLength(1);
    expect(thread()).toContain("vu：改好了");
    expect([...document.querySelectorAll(".vidozod-action")].every((card) => (card as HTMLElement).dataset.outcome === "done")).toBe(true);

    // No consent stored and no key: an undo phrase must still not ask anything nor reach the model.
    localStorage.clear();
    ipc.handlers.ai_key_status = () => ({ provider: "deepseek", status: "missing" });
    const turns = turnCalls().length;
    const calls = ipc.calls.length;
    await sendText("撤销。");
    expect(byLabel("确认 AI 操作")).toBeNull();
    expect(document.querySelector("[role=dialog]")).toBeNull();
    expect(ipc.commands().slice(calls)).not.toContain("ai_key_status");
    expect(turnCalls()).toHaveLength(turns);
    expect(box().value).toBe("");
    expect(renames.at(-1)).toBe("戊");
    expect(q('.vidozod-action[data-outcome="undone"]')?.textContent).toContain("已撤销");

    // While the undo's writes are on their way the panel says so, and says nothing once they land.
    const held = deferred();
    const rename = ipc.handlers.rename_chapter;
    ipc.handlers.rename_chapter = async (args) => {
      await held.promise;
      return rename(args);
    };
    await click(buttonNamed("撤销本次改动"));
    expect(q(".vidozod-status")?.textContent).toBe("正在撤销改动…");
    await act(async () => {
      held.resolve();
      await settle(80);
    });
    expect(q(".vidozod-status")).toBeNull();
    expect(renames.at(-1)).toBe("雨夜");
    expect(document.querySelectorAll('.vidozod-action[data-outcome="undone"]')).toHaveLength(6);
    expect(buttonNamed("撤销本次改动")!.hasAttribute("disabled")).toBe(true);
  });

  it("follows the record another window saved, keeping its own change undoable", async () => {
    const renames = renameBackEnd();
    await mount();
    await expand();
    script.push(reply("", renameCalls(["甲"])), reply("改好了"));
    await sendText("改个名");
    const path = "/books/长河.dirad";
    const mine = saved[path] as { id: number }[];
    // The other window read this record, then talked to vu on its own.
    saved[path] = [...mine, entry(mine.length + 1, "另一个窗口的问题"), entry(mine.length + 2, "另一个窗口的回答", "assistant")];
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
      await settle(40);
    });
    expect(thread()).toContain("你：另一个窗口的问题");
    expect(thread()).toContain("vu：改好了");

    // This window's rename can still be undone, and its next save keeps the other window's entries.
    await sendText("撤销。");
    expect(renames.at(-1)).toBe("雨夜");
    const after = (saved[path] as { id: number; text: string }[]).map((e) => e.text);
    expect(after).toContain("另一个窗口的回答");
    expect(new Set((saved[path] as { id: number }[]).map((e) => e.id)).size).toBe(after.length);

    // A record the other window did not touch is left as this window has it.
    const reads = ipc.commands().filter((c) => c === "vidozod_history_read").length;
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
      await settle(40);
    });
    expect(ipc.commands().filter((c) => c === "vidozod_history_read").length).toBe(reads + 1);
    expect(thread()).toContain("已撤销");
  });

  it("clears the record only after its own confirmation", async () => {
    saved["/books/长河.dirad"] = [entry(1, "旧问题"), entry(2, "旧回答", "assistant")];
    await mount();
    await expand();
    await click(buttonNamed("清空记录"));
    expect(thread()).toContain("旧问题");
    expect(box().disabled).toBe(true);
    expect(buttonNamed("新对话")!.hasAttribute("disabled")).toBe(true);
    await click(buttonNamed("取消"));
    expect(byLabel("清空记录")).toBeNull();
    expect(saved["/books/长河.dirad"]).toHaveLength(2);

    await click(buttonNamed("清空记录"));
    expect(q(".vidozod-decision")?.textContent).toContain("清空本书在这台电脑上的对话记录？");
    await click(buttonNamed("清空本书记录"));
    expect(saved["/books/长河.dirad"]).toEqual([]);
    expect(thread()).toContain("今天想让vu做什么？");
    expect(buttonNamed("清空记录")!.hasAttribute("disabled")).toBe(true);
  });
});

describe("another book", () => {
  it("gets its own agent: the record shown and the messages sent are the new book's", async () => {
    saved["/books/长河.dirad"] = [entry(1, "长河的问题")];
    saved["/books/雪夜.dirad"] = [entry(1, "雪夜的问题")];
    await mount();
    await expand();
    expect(thread()).toContain("长河的问题");
    await act(async () => {
      s().setBook({ path: "/books/雪夜.dirad", title: "雪夜", draftId: 1 });
      s().setDraftState({ drafts: [{ id: 1, kind: "novel", title: "小说" }], currentDraftId: 1 });
      await settle(30);
    });
    expect(thread()).toContain("雪夜的问题");
    expect(thread()).not.toContain("长河的问题");
    script.push(reply("雪夜收到"));
    await sendText("你好");
    expect(ipc.calls.find((c) => c.cmd === "vidozod_open")?.args).toMatchObject({ bookPath: "/books/雪夜.dirad" });
    expect((saved["/books/雪夜.dirad"] as { text: string }[]).map((e) => e.text)).toContain("雪夜收到");
    expect(saved["/books/长河.dirad"]).toHaveLength(1);
  });
});

describe("the selection", () => {
  const pointerDown = (target: Element) => target.dispatchEvent(Object.assign(new MouseEvent("pointerdown", { bubbles: true }), { pointerType: "mouse" }));

  async function captureIn(chapter: HTMLElement) {
    const range = document.createRange();
    range.selectNodeContents(chapter);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    await act(async () => {
      pointerDown(byLabel("打开 AI vu")!);
    });
    await expand();
  }

  it.each([
    ["is sent while its chapter is still open", 7, true],
    ["is not sent once another chapter is open", 8, false],
  ])("%s", async (_name, openedAfter, sent) => {
    ipc.handlers.list_volumes = () => [];
    useAppStore.setState({ view: "write" });
    s().visitPage(write(1, 7));
    const editor = document.createElement("div");
    editor.className = "chapter-editor";
    editor.textContent = "雪落在河面上";
    document.body.append(editor);
    await mount();
    await captureIn(editor);
    if (openedAfter !== 7) s().visitPage(write(1, openedAfter));
    script.push(reply("", [call("app_where", { includeSelection: true })]), reply("看到了"));
    await sendText("看看选中的这段");
    const preview = q(".vidozod-action pre")?.textContent ?? "";
    expect(preview.includes("雪落在河面上")).toBe(sent);
    editor.remove();
  });
});

describe("dragging", () => {
  const pointer = (type: string, x: number, y: number) =>
    Object.assign(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y, button: 0 }), { pointerType: "mouse", pointerId: 1 });

  it("keeps the panel inside the window and pulls it back after the window shrank", async () => {
    await mount();
    await expand();
    const handle = q(".vidozod-drag")!;
    const panel = () => byLabel("AI vu")!;
    await act(async () => {
      handle.dispatchEvent(pointer("pointerdown", 100, 100));
      handle.dispatchEvent(pointer("pointermove", 100 + window.innerWidth * 2, 50));
    });
    expect(panel().style.left).toBe(window.innerWidth - 8 + "px");
    expect(panel().style.top).toBe("8px");
    const width = window.innerWidth;
    await act(async () => {
      handle.dispatchEvent(pointer("pointerup", 0, 0));
      Object.defineProperty(window, "innerWidth", { configurable: true, value: 500 });
      window.dispatchEvent(new Event("resize"));
    });
    expect(panel().style.left).toBe("492px");
    Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
  });
});
