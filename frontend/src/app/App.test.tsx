import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store/appStore";
import { installFakeIpc, settle, type Handler } from "../test/fakeIpc";
import { App, resetStartup } from "./App";

let root: Root | null = null;
let container: HTMLElement;

beforeEach(() => resetStartup());

afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

async function mount() {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => {
    root!.render(<App />);
    await settle(30);
  });
}

const book = { path: "/w/长河.dirad", title: "长河", draftId: 1, chapterCount: 1, wordCount: 0 };
const draftState = { drafts: [{ id: 1, kind: "novel", title: "小说" }], currentDraftId: 1, primaryDraftId: 1 };

function shell(handlers: Record<string, Handler> = {}) {
  return installFakeIpc({
    orb_pending_close: () => null,
    get_prefs: () => ({ recent: [] }),
    current_book: () => Promise.reject("还没有打开任何书"),
    drafts_list: () => draftState,
    ...handlers,
  });
}

const button = (text: string) =>
  [...container.querySelectorAll("button")].find((b) => b.textContent?.trim() === text || b.querySelector("strong")?.textContent === text) as
    HTMLButtonElement | undefined;

async function click(el: HTMLElement | undefined) {
  await act(async () => {
    el!.click();
    await settle(30);
  });
}

describe("start-up", () => {
  it.each([
    { status: "missing", asks: true },
    { status: "invalid", asks: true },
    { status: "valid", asks: false },
    { status: "noBalance", asks: false },
  ])("checks the key once without a permit and asks for one only when it does not work ($status)", async ({ status, asks }) => {
    const ipc = shell({ ai_check_key: () => ({ provider: "deepseek", source: status === "missing" ? null : "saved", status, message: null, permit: null }) });
    await mount();
    expect(ipc.calls.filter((c) => c.cmd === "ai_check_key").map((c) => c.args)).toEqual([{ issuePermit: false }]);
    const dialog = container.querySelector('[role=dialog][aria-label="配置 AI 服务"]');
    expect(dialog !== null).toBe(asks);
    if (asks) expect(dialog!.textContent).toContain("配置服务商和 API Key 后，可以用 AI 整理正文。");
  });

  it("outside the shell shows the welcome page with the no-book rail and opens nothing", async () => {
    await mount();
    expect(container.querySelector("h1")?.textContent).toBe("砚川");
    expect(container.querySelector("nav")?.getAttribute("aria-label")).toBe("砚川导航");
    expect(button("写小说")).toBeDefined();
    expect(container.textContent).not.toContain("正在打开作品…");
  });

  it("shows the book that is already open on its write page, with its drafts", async () => {
    const ipc = shell({ current_book: () => book });
    await mount();
    expect(container.querySelector("nav")?.getAttribute("aria-label")).toBe("书籍工作区");
    expect(useAppStore.getState().view).toBe("write");
    expect(ipc.commands()).toContain("drafts_list");
    expect(ipc.calls.find((c) => c.cmd === "drafts_list")?.args).toEqual({ bookPath: book.path, activeDraftId: 1 });
    expect(container.querySelector("[role=tab]")?.textContent).toContain("正文");
  });

  it("opens the newest recent book when none is open", async () => {
    const ipc = shell({
      get_prefs: () => ({
        recent: [
          { path: book.path, title: "长河" },
          { path: "/w/旧.dirad", title: "旧" },
        ],
      }),
      book_main_path: ({ path }) => path,
      open_book: () => book,
    });
    await mount();
    expect(ipc.calls.find((c) => c.cmd === "open_book")?.args).toEqual({ path: book.path });
    expect(useAppStore.getState().book?.path).toBe(book.path);
  });

  it("falls back to the welcome page when the recent book cannot be opened", async () => {
    shell({
      get_prefs: () => ({ recent: [{ path: book.path, title: "长河" }] }),
      book_main_path: () => Promise.reject("找不到这个文件：" + book.path),
    });
    await mount();
    expect(useAppStore.getState().book).toBeNull();
    expect(button("《长河》")?.title).toBe(book.path);
  });

  it("checks for a waiting close at mount and on every close request", async () => {
    const ipc = shell();
    await mount();
    expect(ipc.commands().filter((c) => c === "orb_pending_close")).toHaveLength(1);
    expect(ipc.calls.filter((c) => c.cmd === "plugin:event|listen").flatMap((c) => c.args.events ?? [c.args.event])).toContain("quillstead:close-main");
    for (let i = 0; i < 2; i++) {
      await act(async () => {
        ipc.emit("quillstead:close-main", null);
        await settle();
      });
    }
    expect(ipc.commands().filter((c) => c === "orb_pending_close")).toHaveLength(3);
  });

  it("shows the orb's notices and reloads the preferences when the orb changed them", async () => {
    let prefsAsked = 0;
    const ipc = shell({ get_prefs: () => ({ recent: [], backupMinutes: ++prefsAsked }) });
    await mount();
    const before = prefsAsked;
    await act(async () => {
      ipc.emit("inspiration-notice", { text: "已收录到灵感库" });
      ipc.emit("inspiration-prefs", null);
      await settle(20);
    });
    expect(useAppStore.getState().toast?.text).toBe("已收录到灵感库");
    expect(useAppStore.getState().prefs?.backupMinutes).toBe(before + 1);
  });

  it("tells the author when a damaged materials file was replaced", async () => {
    const ipc = shell({});
    await mount();
    const text = "素材库文件已损坏，已另存为 materials-7.broken，并新建了素材库（今日 AI 花费从零记起）";
    await act(async () => {
      ipc.emit("materials-notice", { text });
      await settle(20);
    });
    expect(useAppStore.getState().toast?.text).toBe(text);
  });
});

describe("the welcome page", () => {
  it("creates a screenplay book after asking for a title and a file", async () => {
    const ipc = shell({
      update_prefs: ({ patch }) => ({ recent: [], ...(patch as object) }),
      "plugin:dialog|save": () => "/w/夜行",
      create_book: () => ({ ...book, path: "/w/夜行.dirad", title: "夜行", draftId: 2 }),
      drafts_list: () => ({ drafts: [{ id: 1 }, { id: 2, kind: "script", title: "剧本" }], currentDraftId: 2 }),
    });
    await mount();
    await click(button("写剧本"));
    expect(ipc.calls.find((c) => c.cmd === "update_prefs")?.args).toEqual({ patch: { lastNewKind: "script" } });
    await click(button("开始写"));
    expect(container.querySelector("[role=alert]")?.textContent).toBe("先给剧本起个名字");
    const input = container.querySelector("input")!;
    expect(input.placeholder).toBe("剧名");
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input, "  夜行 ");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(button("开始写"));
    expect(ipc.calls.find((c) => c.cmd === "create_book")?.args).toEqual({ path: "/w/夜行.dirad", title: "夜行", kind: "script" });
    expect(useAppStore.getState().book?.title).toBe("夜行");
    expect(useAppStore.getState().draftId).toBe(2);
    expect(container.querySelector("nav")?.getAttribute("aria-label")).toBe("书籍工作区");
  });

  it("shows a failed open under the buttons and forgets a missing recent book", async () => {
    const ipc = shell({
      get_prefs: () => ({ recent: [{ path: "/w/没了.dirad", title: "没了" }] }),
      book_main_path: () => Promise.reject("找不到这个文件：/w/没了.dirad"),
      forget_recent: () => ({ recent: [] }),
    });
    await mount();
    await click(button("《没了》"));
    expect(container.querySelector("[role=alert]")?.textContent).toBe("找不到这个文件：/w/没了.dirad");
    expect(ipc.calls.filter((c) => c.cmd === "forget_recent").at(-1)?.args).toEqual({ path: "/w/没了.dirad" });
    expect(button("《没了》")).toBeUndefined();
  });
});

describe("the book shell", () => {
  it("closes the book from the book menu and returns to the welcome page", async () => {
    const ipc = shell({ current_book: () => book, close_book: () => null });
    await mount();
    await click(container.querySelector<HTMLButtonElement>(".rail-menu-button")!);
    expect(button("关闭这本书")).toBeDefined();
    expect(button("在文件夹中显示")).toBeUndefined();
    await click(button("关闭这本书"));
    expect(ipc.commands()).toContain("close_book");
    expect(useAppStore.getState().book).toBeNull();
    expect(button("写小说")).toBeDefined();
  });

  it("lists every book opened meanwhile when the welcome page is shown again", async () => {
    let recent = [{ path: book.path, title: "长河" }];
    shell({ current_book: () => book, close_book: () => null, get_prefs: () => ({ recent, backupMinutes: 5 }) });
    await mount();
    // Two more books were opened from inside the book since the settings were read.
    recent = [{ path: "/w/雾港.dirad", title: "雾港" }, { path: "/w/潮声.dirad", title: "潮声" }, ...recent];
    await click(container.querySelector<HTMLButtonElement>(".rail-menu-button")!);
    await click(button("关闭这本书"));
    expect([...container.querySelectorAll(".welcome-recent li button")].map((b) => b.textContent)).toEqual(["《雾港》", "《潮声》", "《长河》"]);
    expect(useAppStore.getState().prefs?.backupMinutes).toBe(5);
  });

  it("ticks the backup every backupMinutes and tells a failure once", async () => {
    vi.useFakeTimers();
    let fail = true;
    const ipc = shell({
      current_book: () => book,
      get_prefs: () => ({ recent: [], backupMinutes: 2 }),
      backup_tick: () => (fail ? Promise.reject("磁盘满了") : {}),
    });
    await mount();
    const ticks = () => ipc.commands().filter((c) => c === "backup_tick").length;
    // Each advance also runs the tour layer's 200 ms check (4,800 times in all): that, not a wait, is where this test's time goes.
    const tick = async () =>
      act(async () => {
        vi.advanceTimersByTime(120_000);
        await settle();
      });
    await tick();
    expect(ticks()).toBe(1);
    expect(ipc.calls.find((c) => c.cmd === "backup_tick")?.args).toEqual({ bookPath: book.path, activeDraftId: 1 });
    expect(useAppStore.getState().toast?.text).toBe("自动备份没成功：磁盘满了");
    await tick();
    expect(ticks()).toBe(2);
    // The toast has gone by now and a second failure stays silent.
    expect(useAppStore.getState().toast).toBeNull();
    fail = false;
    await tick();
    expect(ticks()).toBe(3);
    await act(async () => useAppStore.getState().setPrefs({ recent: [], backupMinutes: 2, backupEnabled: false }));
    await act(async () => {
      vi.advanceTimersByTime(600_000);
      await settle();
    });
    expect(ticks()).toBe(3);
  });
});

describe("the toast", () => {
  it.each([
    { name: "a plain toast", withAction: false, ms: 6000 },
    { name: "a toast with an action", withAction: true, ms: 12000 },
  ])("hides $name after $ms ms", async ({ withAction, ms }) => {
    vi.useFakeTimers();
    await mount();
    let ran = 0;
    await act(async () => {
      useAppStore.getState().showToast("已保存", withAction ? { label: "撤销", run: () => (ran += 1) } : undefined);
    });
    await act(async () => void vi.advanceTimersByTime(ms - 1));
    expect(useAppStore.getState().toast?.text).toBe("已保存");
    await act(async () => void vi.advanceTimersByTime(1));
    expect(useAppStore.getState().toast).toBeNull();
    expect(ran).toBe(0);
  });

  it("hides itself before running its action", async () => {
    await mount();
    let seen: unknown = "not run";
    await act(async () => {
      useAppStore.getState().showToast("已关闭", { label: "撤销", run: () => (seen = useAppStore.getState().toast) });
    });
    await click(container.querySelector<HTMLButtonElement>(".toast-action")!);
    expect(seen).toBeNull();
  });
});
