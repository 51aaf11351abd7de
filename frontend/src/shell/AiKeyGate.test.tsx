import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { KeyStatus } from "../bridge/wire";
import { initialAppState, useAppStore } from "../store/appStore";
import { attachRoot, detachRoot } from "../test/domRoot";
import { deferred, installFakeIpc, settle, type FakeIpc, type Handler } from "../test/fakeIpc";
import { AiKeyGate, requestPermit, useAiKeyGate, type AiKeyGateValue } from "./AiKeyGate";

let root: Root | null = null;
let container: HTMLElement;
let gate: AiKeyGateValue;
let ipc: FakeIpc;

const BOOK = { path: "/w/长河.dirad", title: "长河", draftId: 1 };

const status = (over: Partial<KeyStatus>): KeyStatus => ({ provider: "deepseek", source: null, status: "missing", message: null, permit: null, ...over });

function Probe() {
  gate = useAiKeyGate();
  return null;
}

async function mount(handlers: Record<string, Handler>, checkAtStart = false) {
  ipc = installFakeIpc(handlers);
  ({ container, root } = attachRoot());
  await act(async () => {
    root!.render(
      <AiKeyGate checkAtStart={checkAtStart}>
        <Probe />
      </AiKeyGate>,
    );
    await settle();
  });
}

const dialog = () => document.querySelector('[aria-label="配置 AI 服务"]');
const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement | undefined;

async function click(text: string) {
  await act(async () => {
    button(text)!.click();
    await settle();
  });
}

async function typeKey(text: string) {
  const field = document.querySelector('input[type="password"]') as HTMLInputElement;
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function submit() {
  await act(async () => {
    document.querySelector("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    await settle();
  });
}

beforeEach(() => {
  useAppStore.setState(initialAppState, true);
  useAppStore.setState({ book: BOOK, prefs: { aiEnabled: true, aiProvider: "deepseek" } });
});

afterEach(() => {
  detachRoot(root, container);
  root = null;
});

describe("the key dialog from the settings", () => {
  it("saves a trimmed key for the chosen service without asking for a permit", async () => {
    await mount({
      ai_key_status: () => status({}),
      ai_save_key: (args) => status({ provider: args.provider as "openai", source: "saved", status: "valid" }),
    });
    act(() => gate.configure());
    await act(settle);
    expect(dialog()?.textContent).toContain("尚未配置 API Key。");
    expect(dialog()?.querySelector('[role="alert"]')).toBeNull();
    await act(async () => {
      const select = document.querySelector("select")!;
      select.value = "openai";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(dialog()?.textContent).toContain("需要网络能直接访问 OpenAI。");
    await typeKey("  sk-typed\t");
    await submit();
    expect(ipc.calls.find((c) => c.cmd === "ai_save_key")?.args).toMatchObject({ provider: "openai", key: "sk-typed", issuePermit: false });
    expect(dialog()).toBeNull();
    expect(gate.keyStatus?.status).toBe("valid");
    expect(useAppStore.getState().prefs?.aiProvider).toBe("openai");
    expect(useAppStore.getState().toast?.text).toBe("OpenAI API Key 已保存");
  });

  it("keeps the dialog and the last status when the service refuses the key", async () => {
    await mount({
      ai_key_status: () => status({ source: "saved", status: "unchecked" }),
      ai_save_key: () => status({ source: "saved", status: "invalid", message: "DeepSeek 无法识别这个 API Key，请检查或更换" }),
    });
    act(() => gate.configure());
    await act(settle);
    expect(dialog()?.textContent).toContain("正在使用 DeepSeek，API Key 已保存在本机。");
    await submit();
    expect(ipc.commands()).not.toContain("ai_save_key");
    await typeKey("sk-wrong");
    await submit();
    expect(dialog()?.querySelector('[role="alert"]')?.textContent).toBe("DeepSeek 拒绝了该 API Key，请检查后重新输入。");
    expect(gate.keyStatus?.status).toBe("unchecked");
    expect(useAppStore.getState().toast).toBeNull();
  });

  it.each([
    ["regionBlocked", "OpenAI 不支持当前网络所在的地区，请检查网络或换用其他服务商。"],
    ["invalid", "OpenAI 拒绝了该 API Key，请检查后重新输入。"],
    ["networkError", "暂时无法连接 OpenAI，请检查网络后重试。"],
  ] as const)("names the service the author chose when its key fails with %s", async (failure, text) => {
    // The answer keeps the service in use (DeepSeek): the failed key never became current.
    await mount({
      ai_key_status: () => status({ source: "saved", status: "unchecked" }),
      ai_save_key: () => status({ source: "saved", status: failure }),
      ai_check_key: () => status({ source: "saved", status: "networkError" }),
    });
    act(() => gate.configure());
    await act(settle);
    await act(async () => {
      const select = document.querySelector("select")!;
      select.value = "openai";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await typeKey("sk-openai");
    await submit();
    expect(dialog()?.querySelector('[role="alert"]')?.textContent).toBe(text);
    expect(dialog()?.textContent).toContain("正在使用 DeepSeek，API Key 已保存在本机。");
    // A re-check is about the key in use again (a refused key offers none).
    if (failure === "invalid") return expect(button("重新检查")).toBeUndefined();
    await click("重新检查");
    expect(dialog()?.querySelector('[role="alert"]')?.textContent).toBe("暂时无法连接 DeepSeek，请检查网络后重试。");
  });

  it("says that the desktop has no key store instead of asking for a retry", async () => {
    await mount({ ai_key_status: () => status({}), ai_save_key: () => status({ status: "noKeyStore" }) });
    act(() => gate.configure());
    await act(settle);
    await typeKey("sk-typed");
    await submit();
    const alert = dialog()?.querySelector('[role="alert"]')?.textContent ?? "";
    expect(alert).toContain("没有密钥环");
    expect(alert).toContain("DEEPSEEK_API_KEY");
    expect(alert).not.toContain("请重试");
  });

  it("cannot be closed while a save is under way, and a lost save shows the storage text", async () => {
    const saving = deferred<KeyStatus>();
    await mount({ ai_key_status: () => status({}), ai_save_key: () => saving.promise });
    act(() => gate.configure());
    await act(settle);
    await typeKey("sk-typed");
    await submit();
    expect(button("正在检查…")).toBeDefined();
    await click("取消");
    expect(dialog()).not.toBeNull();
    await act(async () => {
      saving.reject("连接断开");
      await settle();
    });
    expect(dialog()?.querySelector('[role="alert"]')?.textContent).toBe("无法读取或保存 API Key，请重试。");
    await click("取消");
    expect(dialog()).toBeNull();
  });
});

describe("the key check before a paid call", () => {
  it("resumes with the permit of a valid key at once", async () => {
    await mount({ ai_check_key: () => status({ source: "saved", status: "valid", permit: 4 }) });
    const resume = vi.fn();
    await act(async () => {
      gate.request(BOOK.path, resume);
      await settle();
    });
    expect(ipc.calls).toEqual([{ cmd: "ai_check_key", args: { issuePermit: true } }]);
    expect(resume).toHaveBeenCalledWith(4, "deepseek");
    expect(dialog()).toBeNull();
  });

  it("asks for a key on a problem, and resumes once the author's re-check gives a permit", async () => {
    const answers = [status({ source: "saved", status: "networkError" }), status({ source: "saved", status: "valid", permit: 9 })];
    await mount({ ai_check_key: () => answers.shift() });
    let got: unknown;
    await act(async () => {
      void requestPermit(gate.request, BOOK.path, undefined, "分析第三章").then((r) => (got = r));
      await settle();
    });
    expect(dialog()?.textContent).toContain("验证通过后会继续分析第三章。");
    expect(dialog()?.querySelector('[role="alert"]')?.textContent).toBe("暂时无法连接 DeepSeek，请检查网络后重试。");
    expect(button("更换 API Key")).toBeDefined();
    expect(document.activeElement).toBe(button("重新检查"));
    await click("重新检查");
    expect(ipc.calls.map((c) => c.args)).toEqual([{ issuePermit: true }, { issuePermit: true }]);
    expect(got).toEqual({ permit: 9, provider: "deepseek" });
    expect(dialog()).toBeNull();
  });

  it("opens the dialog for a valid key without a permit, and cancels when the author puts it off", async () => {
    await mount({ ai_check_key: () => status({ source: "environment", status: "valid" }) });
    let got: unknown = "pending";
    await act(async () => {
      void requestPermit(gate.request, BOOK.path).then((r) => (got = r));
      await settle();
    });
    expect(dialog()?.textContent).toContain("正在使用 DeepSeek（本机配置）。");
    await click("稍后再说");
    expect(got).toBeNull();
    expect(dialog()).toBeNull();
  });

  it.each([
    { name: "the page changed meanwhile", change: () => useAppStore.setState({ pageRevision: 5 }) },
    { name: "another book was opened", change: () => useAppStore.setState({ bookRevision: 3 }) },
  ])("drops a late answer when $name", async ({ change }) => {
    const check = deferred<KeyStatus>();
    await mount({ ai_check_key: () => check.promise });
    const onCancel = vi.fn();
    const resume = vi.fn();
    act(() => gate.request(BOOK.path, resume, { onCancel }));
    expect(gate.checking).toBe(true);
    change();
    await act(async () => {
      check.resolve(status({ status: "valid", permit: 2 }));
      await settle();
    });
    expect(resume).not.toHaveBeenCalled();
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(dialog()).toBeNull();
    expect(gate.checking).toBe(false);
  });

  it.each([
    { name: "AI is switched off", setup: () => useAppStore.setState({ prefs: { aiEnabled: false } }), book: BOOK.path },
    { name: "another book is asked for", setup: () => undefined, book: "/w/别的.dirad" },
    { name: "a manuscript is under review", setup: () => useAppStore.setState({ manuscript: { fileName: "a.docx" } }), book: BOOK.path },
  ])("cancels without a check when $name", async ({ setup, book }) => {
    await mount({ ai_check_key: () => status({ status: "valid", permit: 1 }) });
    setup();
    const onCancel = vi.fn();
    act(() => gate.request(book, vi.fn(), { onCancel }));
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(ipc.commands()).toEqual([]);
  });

  it("cancels on a switched-off answer without a dialog", async () => {
    await mount({ ai_check_key: () => status({ status: "disabled", message: "AI 整理设定已在设置里关闭" }) });
    const onCancel = vi.fn();
    await act(async () => {
      gate.request(BOOK.path, vi.fn(), { onCancel });
      await settle();
    });
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(dialog()).toBeNull();
  });
});

describe("the check at start", () => {
  it("asks for a key when the saved one does not work", async () => {
    await mount({ ai_check_key: () => status({}) }, true);
    expect(ipc.calls).toEqual([{ cmd: "ai_check_key", args: { issuePermit: false } }]);
    expect(dialog()?.textContent).toContain("配置服务商和 API Key 后，可以用 AI 整理正文。");
  });

  it("stays quiet for a working key", async () => {
    await mount({ ai_check_key: () => status({ source: "saved", status: "noBalance" }) }, true);
    expect(dialog()).toBeNull();
    expect(gate.keyStatus?.status).toBe("noBalance");
  });
});

it("refuses to be used outside its provider", () => {
  expect(() => act(() => createRoot(document.createElement("div")).render(<Probe />))).toThrow("缺少 AI 配置入口");
});
