import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it } from "vitest";
import { initialAppState, useAppStore } from "../../store/appStore";
import { attachRoot, detachRoot } from "../../test/domRoot";
import { installFakeIpc, settle, type FakeIpc } from "../../test/fakeIpc";
import { resetPrefsSaves } from "./savePrefs";
import { SHORTCUT_ACTIONS } from "./shortcuts";
import { ShortcutRows } from "./ShortcutsPage";

let root: Root | null = null;
let container: HTMLElement;

beforeEach(() => {
  resetPrefsSaves();
  useAppStore.setState({ ...initialAppState, prefs: { recent: [], shortcuts: {} } } as never, true);
});

afterEach(() => {
  detachRoot(root, container);
  root = null;
});

const TAKEN = "这个组合被其他软件占用了，换一个吧。";
const GLOBAL = SHORTCUT_ACTIONS.filter((a) => a.id.startsWith("inspiration"));

async function mount(conflicts: Record<string, string>): Promise<FakeIpc> {
  const ipc = installFakeIpc({
    orb_status: () => ({ bindings: {}, conflicts, autostartError: null }),
    orb_record_shortcut: () => null,
    update_prefs: (args) => ({ recent: [], shortcuts: (args.patch as { shortcuts: object }).shortcuts }),
  });
  ({ container, root } = attachRoot());
  await act(async () => {
    root!.render(<ShortcutRows actions={GLOBAL} />);
    await settle(20);
  });
  return ipc;
}

const key = (label: string) => container.querySelector<HTMLButtonElement>(`button[aria-label="${label} 的快捷键"]`)!;

it("shows a taken global key as taken, with its reason, until the status clears it", async () => {
  const ipc = await mount({ inspirationScreen: TAKEN });
  expect(key("区域截图收录").textContent).toBe("已占用 · 改键");
  expect(key("区域截图收录").title).toBe(TAKEN);
  expect(container.textContent).toContain(TAKEN);
  expect(key("收录剪贴板").textContent).toBe("Ctrl+Alt+C");
  await act(async () => {
    ipc.emit("inspiration-status", { bindings: {}, conflicts: {}, autostartError: null });
    await settle();
  });
  expect(key("区域截图收录").textContent).toBe("Ctrl+Alt+X");
  expect(container.textContent).not.toContain(TAKEN);
});

it("lets the orb's keys go while a global key is recorded and saves the new one", async () => {
  const ipc = await mount({ inspirationScreen: TAKEN });
  await act(async () => {
    key("区域截图收录").click();
    await settle();
  });
  expect(key("区域截图收录").textContent).toBe("按下快捷键…");
  expect(ipc.calls.filter((c) => c.cmd === "orb_record_shortcut").map((c) => c.args)).toEqual([{ recording: true }]);
  const press = async (letter: string) =>
    act(async () => {
      const upper = letter.toUpperCase();
      key("区域截图收录").dispatchEvent(
        new KeyboardEvent("keydown", { key: letter, code: "Key" + upper, keyCode: upper.charCodeAt(0), ctrlKey: true, altKey: true, bubbles: true }),
      );
      await settle(20);
    });
  // A key another action holds is refused; the next free one is taken and the refusal goes.
  await press("c");
  expect(container.textContent).toContain("已用于“收录剪贴板”");
  await press("y");
  expect(container.textContent).not.toContain("已用于");
  expect(ipc.calls.filter((c) => c.cmd === "orb_record_shortcut").map((c) => c.args)).toEqual([{ recording: true }, { recording: false }]);
  expect(ipc.calls.find((c) => c.cmd === "update_prefs")?.args.patch).toEqual({ shortcuts: { inspirationScreen: "Ctrl+Alt+Y" } });
});

it("ends the recording when the page goes in the middle of it", async () => {
  const ipc = await mount({});
  await act(async () => {
    key("随手记").click();
    await settle();
  });
  detachRoot(root, container);
  root = null;
  await settle();
  expect(ipc.calls.filter((c) => c.cmd === "orb_record_shortcut").map((c) => c.args)).toEqual([{ recording: true }, { recording: false }]);
});
