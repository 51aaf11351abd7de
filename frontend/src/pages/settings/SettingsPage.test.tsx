import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, expect, it, vi } from "vitest";
import { App, resetStartup } from "../../app/App";
import { openPage } from "../../store/navigation";
import { currentPage, initialAppState, newTab, useAppStore } from "../../store/appStore";
import { attachRoot, detachRoot } from "../../test/domRoot";
import { installFakeIpc, settle, type Handler } from "../../test/fakeIpc";
import { renderedUntil } from "../../test/until";
import { spendSettled } from "../../shell/aiMoney";
import { resetProbe } from "./AiProbePanel";
import { resetPrefsSaves } from "./savePrefs";

let root: Root | null = null;
let container: HTMLElement;
const scrolled = vi.fn();

beforeAll(() => {
  Element.prototype.scrollIntoView = function (this: Element) {
    scrolled(this.id);
  };
});

beforeEach(() => {
  resetStartup();
  resetPrefsSaves();
  resetProbe();
  useAppStore.setState(initialAppState, true);
  scrolled.mockClear();
  localStorage.clear();
});

afterEach(() => {
  detachRoot(root, container);
  root = null;
});

const book = { path: "/w/长河.dirad", title: "长河", draftId: 1 };

async function mount(withBook: boolean, handlers: Record<string, Handler> = {}) {
  installFakeIpc({
    orb_pending_close: () => null,
    get_prefs: () => ({ recent: [], modules: { appearance: false } }),
    current_book: () => (withBook ? book : Promise.reject("还没有打开任何书")),
    drafts_list: () => ({ drafts: [{ id: 1, kind: "novel", title: "小说" }], currentDraftId: 1, primaryDraftId: 1 }),
    ai_spend_today: () => 0,
    // A working key, so the start asks nothing.
    ai_check_key: () => ({ provider: "deepseek", source: "saved", status: "valid", message: null, permit: null }),
    backup_status: () => ({ folder: "/备份", last: null }),
    ...handlers,
  });
  ({ container, root } = attachRoot());
  await act(async () => {
    root!.render(<App />);
    await settle(30);
  });
}

it.each([
  { withBook: true, shows: () => useAppStore.getState().view === "settings" },
  { withBook: false, shows: () => useAppStore.getState().welcomeView === "settings" },
])("a switched-off module's page is not opened; 去打开 shows the module list (book open: $withBook)", async ({ withBook, shows }) => {
  await mount(withBook);
  let opened: boolean | undefined;
  await act(async () => {
    opened = await openPage({ view: "overview" });
  });
  expect(opened).toBe(false);
  const toast = useAppStore.getState().toast;
  expect(toast?.text).toBe("人物出场已在设置里关闭");
  expect(toast?.action?.label).toBe("去打开");
  await act(async () => {
    toast!.action!.run();
    await settle(30);
  });
  expect(shows()).toBe(true);
  await renderedUntil(() => expect(scrolled).toHaveBeenCalledWith("settings-modules"));
  expect(useAppStore.getState().pendingSettingsModules).toBe(false);
  const modules = container.querySelector("#settings-modules");
  expect(modules?.querySelector('[role=switch][aria-label="人物出场"]')?.getAttribute("aria-checked")).toBe("false");
});

it("puts the settings' appearance on the root and remembers theme and look", async () => {
  await mount(false);
  await act(async () => {
    useAppStore.getState().setPrefs({ theme: "dark", look: "cards", fontSize: "s", proseFont: "sans" });
  });
  expect({ ...document.documentElement.dataset }).toMatchObject({ theme: "dark", look: "cards", proseSize: "small", proseFont: "sans" });
  expect(localStorage.getItem("quillstead:theme")).toBe("dark");
  expect(localStorage.getItem("quillstead:look")).toBe("cards");
  await act(async () => {
    useAppStore.getState().setPrefs({ theme: "sepia", look: "neon", fontSize: "xl" });
  });
  expect({ ...document.documentElement.dataset }).toMatchObject({ themeChoice: "auto", look: "pure", proseSize: "normal", proseFont: "serif" });
  expect(localStorage.getItem("quillstead:theme")).toBe("auto");
});

it("a failed module switch-off gives the closed tabs back in their places", async () => {
  await mount(true, {
    get_prefs: () => ({ recent: [] }),
    update_prefs: () => Promise.reject("磁盘满了"),
  });
  const pinned = { ...newTab({ view: "overview", draftScope: 1 }), pinned: true };
  const settings = newTab({ view: "settings", draftScope: 1 });
  await act(async () => {
    const s = useAppStore.getState();
    s.activateTab([pinned, ...s.tabs, settings], settings.id);
    await settle(30);
  });
  const views = () => useAppStore.getState().tabs.map((t) => currentPage(t)?.view);
  expect(views()).toEqual(["overview", "write", "settings"]);
  const toggle = container.querySelector('#settings-modules [role=switch][aria-label="人物出场"]') as HTMLElement;
  await act(async () => {
    toggle.click();
    await settle(30);
  });
  expect(useAppStore.getState().toast?.text).toBe("设置没存上：磁盘满了");
  expect(views()).toEqual(["overview", "write", "settings"]);
  expect(useAppStore.getState().tabs[0].pinned).toBe(true);
  expect(useAppStore.getState().activeTabId).toBe(settings.id);
  expect(toggle.getAttribute("aria-checked")).toBe("true");
});

it("a number field keeps what is being typed until the stored value changes", async () => {
  await mount(false);
  await act(async () => {
    useAppStore.setState({ welcomeView: "settings" });
    useAppStore.getState().setPrefs({ aiConfirmAboveFen: 100 });
  });
  const field = container.querySelector('input[aria-label="单次花费上限"]') as HTMLInputElement;
  expect(field.value).toBe("1.00");
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "7");
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await act(async () => {
    useAppStore.getState().setPrefs({ aiConfirmAboveFen: 100, theme: "dark" });
  });
  expect(field.value).toBe("7");
  await act(async () => {
    useAppStore.getState().setPrefs({ aiConfirmAboveFen: 250, theme: "dark" });
  });
  expect(field.value).toBe("2.50");
});

it("配置 opens the key dialog with the status the back end knows", async () => {
  await mount(true, {
    ai_key_status: () => ({ provider: "openai", source: "saved", status: "rateLimited", message: "OpenAI 的请求较多，请稍后再试", permit: null }),
  });
  await act(async () => {
    await openPage({ view: "settings" });
    await settle(30);
  });
  const open = [...container.querySelectorAll("button")].find((b) => b.textContent === "配置")!;
  expect(open.disabled).toBe(false);
  await act(async () => {
    open.click();
    await settle(30);
  });
  const dialog = document.querySelector('[aria-label="配置 AI 服务"]');
  expect(dialog?.textContent).toContain("正在使用 OpenAI，API Key 已保存在本机。");
  // From the settings there is no lead line, and no empty paragraph in its place.
  expect([...dialog!.querySelectorAll("p")].map((p) => p.textContent)).not.toContain("");
  expect(dialog?.querySelector('[role="alert"]')?.textContent).toBe("OpenAI 请求过于频繁，请稍后重新检查。");
  const cancel = [...dialog!.querySelectorAll("button")].find((b) => b.textContent === "取消")!;
  await act(async () => cancel.click());
  expect(document.querySelector('[aria-label="配置 AI 服务"]')).toBeNull();
});

it("reads today's spend again each time a paid start has settled", async () => {
  let spent = 0;
  await mount(false, { ai_spend_today: () => spent });
  await act(async () => {
    useAppStore.setState({ welcomeView: "settings" });
    await settle(30);
  });
  const header = () => container.querySelector(".settings-header")?.textContent;
  expect(header()).toContain("今天已花 ¥0.00");
  spent = 2_000_040_000;
  await act(async () => {
    spendSettled();
    await settle(30);
  });
  expect(header()).toContain("今天已花 ¥2.00");
});

it.each([
  { probe: undefined, shown: false },
  { probe: () => true, shown: true },
])("shows the AI test panel only when the back end has the probe ($shown)", async ({ probe, shown }) => {
  await mount(false, probe ? { probe_llm_enabled: probe } : {});
  await act(async () => {
    useAppStore.setState({ welcomeView: "settings" });
    await settle(30);
  });
  const panel = container.querySelector('section[aria-label="AI 测试"]');
  expect(panel !== null).toBe(shown);
  if (panel) expect([...panel.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["流式对话", "工具轮"]);
});
