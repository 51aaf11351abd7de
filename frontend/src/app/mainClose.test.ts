import { describe, expect, it } from "vitest";
import { withOffer } from "../bridge/errors";
import { useAppStore } from "../store/appStore";
import { deferred, installFakeIpc, settle, type Handler } from "../test/fakeIpc";
import { COPY_FAILED_TEXT, createMainCloser } from "./mainClose";
import { unkeptContinuations } from "../pages/write/continue/unkept";

it("does nothing when no close is waiting", async () => {
  const ipc = installFakeIpc({ orb_pending_close: () => null });
  let flushed = false;
  useAppStore.getState().setFlushPending(async () => void (flushed = true));
  await createMainCloser()();
  expect(ipc.commands()).toEqual(["orb_pending_close"]);
  expect(flushed).toBe(false);
});

it.each([true, false])("writes pending text, then closes with quit %s", async (quit) => {
  const log: string[] = [];
  const ipc = installFakeIpc({
    orb_pending_close: () => quit,
    close_main_window: () => void log.push("close"),
  });
  const flush = deferred();
  useAppStore.getState().setFlushPending(async () => {
    log.push("flush start");
    await flush.promise;
    log.push("flush end");
  });
  const closing = createMainCloser()();
  await settle();
  expect(log).toEqual(["flush start"]);
  flush.resolve();
  await closing;
  expect(log).toEqual(["flush start", "flush end", "close"]);
  expect(ipc.calls.at(-1)).toEqual({ cmd: "close_main_window", args: { quit } });
});

it.each<[string, Record<string, Handler>, string]>([
  ["the check", { orb_pending_close: () => Promise.reject("灵感球没有回应") }, "灵感球没有回应"],
  ["the close", { orb_pending_close: () => true, close_main_window: () => Promise.reject(new Error("窗口关不上")) }, "窗口关不上"],
])("shows a failure of %s as a toast", async (_name, handlers, text) => {
  installFakeIpc(handlers);
  await createMainCloser()();
  const toast = useAppStore.getState().toast;
  expect({ text: toast?.text, action: toast?.action }).toEqual({ text, action: undefined });
});

it("runs one close at a time, and a request made meanwhile runs afterwards", async () => {
  const answers = [deferred<boolean | null>(), deferred<boolean | null>()];
  let asked = 0;
  let open = 0;
  let maxOpen = 0;
  const ipc = installFakeIpc({
    orb_pending_close: async () => {
      open += 1;
      maxOpen = Math.max(maxOpen, open);
      try {
        return await answers[asked++].promise;
      } finally {
        open -= 1;
      }
    },
    close_main_window: () => null,
  });
  const close = createMainCloser();
  const first = close();
  const second = close();
  const third = close();
  await settle();
  expect(asked).toBe(1);

  answers[0].resolve(null);
  await settle();
  expect(asked).toBe(2);
  answers[1].resolve(true);
  await Promise.all([first, second, third]);

  expect(maxOpen).toBe(1);
  expect(ipc.commands()).toEqual(["orb_pending_close", "orb_pending_close", "close_main_window"]);
});

describe("a save that fails before the close", () => {
  const failingFlush = () => useAppStore.getState().setFlushPending(() => Promise.reject("章节没保存"));

  it.each<[string, Record<string, unknown>, string]>([
    ["the orb stays", { modules: {}, inspiration: { showOrb: true } }, "关闭写作窗口"],
    ["the orb stays in the tray", { inspiration: { showOrb: false, trayOnly: true } }, "关闭写作窗口"],
    ["the orb is off", { modules: { inspiration: false } }, "退出"],
    ["the orb is hidden", { inspiration: { showOrb: false } }, "退出"],
  ])("warns once, then a second close within 15 s goes ahead (%s)", async (_name, prefs, what) => {
    const ipc = installFakeIpc({ orb_pending_close: () => false, close_main_window: () => null });
    useAppStore.getState().setPrefs(prefs);
    failingFlush();
    let t = 1000;
    const close = createMainCloser(() => t);
    await close();
    expect(useAppStore.getState().toast?.text).toBe(`有内容还没保存成功。再点一次会${what}，没保存的内容会丢失。`);
    expect(ipc.commands()).not.toContain("close_main_window");
    t += 15_000;
    await close();
    expect(ipc.calls.at(-1)).toEqual({ cmd: "close_main_window", args: { quit: false } });
    expect(useAppStore.getState().bookChanging).toBe(true);
  });

  const clipboard = (write: (text: string) => Promise<void>) =>
    Object.defineProperty(navigator, "clipboard", { value: { writeText: write }, configurable: true });

  it.each<[string, (close: () => Promise<void>) => Promise<void>]>([
    ["a second close", (close) => close()],
    ["the warning's button", async () => useAppStore.getState().toast?.action?.run()],
  ])("copies the unsaved text out before %s drops it", async (_name, again) => {
    const copied: string[] = [];
    clipboard(async (text) => void copied.push(text));
    const ipc = installFakeIpc({ orb_pending_close: () => false, close_main_window: () => null });
    useAppStore.setState({ unsavedText: () => "没存下的一段" });
    failingFlush();
    const close = createMainCloser(() => 0);
    await close();
    expect(useAppStore.getState().toast?.action?.label).toBe("复制后关闭");
    await again(close);
    await settle();
    expect(copied).toEqual(["没存下的一段"]);
    expect(ipc.calls.at(-1)).toEqual({ cmd: "close_main_window", args: { quit: false } });
  });

  it("takes a continuation the book could not keep for unsaved text", async () => {
    const copied: string[] = [];
    clipboard(async (text) => void copied.push(text));
    const ipc = installFakeIpc({ orb_pending_close: () => false, close_main_window: () => null });
    useAppStore.setState({ unsavedText: () => "" });
    useAppStore.getState().setFlushPending(async () => {});
    unkeptContinuations.put(
      "/b.qs",
      5,
      { requestId: "r", text: "没存下的续写", guard: { replay: null, length: { kind: "ok" }, cutAt: null }, receipt: { used: [], omitted: [] }, mode: "frame" },
      "",
    );
    const close = createMainCloser(() => 0);
    await close();
    expect(useAppStore.getState().toast?.text).toMatch(/^有内容还没保存成功/);
    expect(ipc.commands()).not.toContain("close_main_window");
    await close();
    await settle();
    expect(copied).toEqual(["没存下的续写"]);
    expect(ipc.calls.at(-1)).toEqual({ cmd: "close_main_window", args: { quit: false } });
    unkeptContinuations.clear();
  });

  it("keeps the window when the unsaved text cannot be copied", async () => {
    clipboard(() => Promise.reject(new Error("denied")));
    const ipc = installFakeIpc({ orb_pending_close: () => false, close_main_window: () => null });
    useAppStore.setState({ unsavedText: () => "没存下的一段" });
    failingFlush();
    const close = createMainCloser(() => 0);
    await close();
    await close();
    expect(useAppStore.getState().toast?.text).toBe(COPY_FAILED_TEXT);
    expect(ipc.commands()).not.toContain("close_main_window");
  });

  it("warns again when the second close comes more than 15 s later", async () => {
    const ipc = installFakeIpc({ orb_pending_close: () => false, close_main_window: () => null });
    failingFlush();
    let t = 0;
    const close = createMainCloser(() => t);
    await close();
    t = 15_001;
    useAppStore.getState().hideToast();
    await close();
    expect(useAppStore.getState().toast?.text).toMatch(/^有内容还没保存成功/);
    expect(ipc.commands()).not.toContain("close_main_window");
  });

  it.each<[string, boolean, () => void]>([
    ["a quit", true, () => {}],
    ["the finishing dialog", false, () => useAppStore.setState({ finishOpen: true })],
    ["the story weave page", false, () => useAppStore.setState({ view: "storyWeave" })],
    ["the world page", false, () => useAppStore.setState({ view: "world" })],
  ])("stops with the failure itself for %s", async (_name, quit, arrange) => {
    const ipc = installFakeIpc({ orb_pending_close: () => quit, close_main_window: () => null });
    arrange();
    failingFlush();
    const close = createMainCloser(() => 0);
    await close();
    await close();
    expect(useAppStore.getState().toast?.text).toBe("章节没保存");
    expect(ipc.commands()).not.toContain("close_main_window");
  });

  it("offers the way on that a refused save carries, and closes once it was taken", async () => {
    const ipc = installFakeIpc({ orb_pending_close: () => false, close_main_window: () => null });
    useAppStore.setState({ view: "storyWeave" });
    let given = false;
    const offer = { label: "复制此页草稿后放弃", run: () => (given = true) };
    useAppStore.getState().setFlushPending(() => (given ? Promise.resolve() : Promise.reject(withOffer("书拒绝了这份草稿", offer))));
    const close = createMainCloser(() => 0);
    await close();
    expect(useAppStore.getState().toast).toMatchObject({ text: "书拒绝了这份草稿", action: { label: "复制此页草稿后放弃" } });
    expect(ipc.commands()).not.toContain("close_main_window");
    useAppStore.getState().toast?.action?.run();
    await close();
    expect(ipc.commands()).toContain("close_main_window");
  });

  it("clears the book-changing mark when the close fails, and starts no close during a switch", async () => {
    const ipc = installFakeIpc({ orb_pending_close: () => true, close_main_window: () => Promise.reject("关不上") });
    await createMainCloser()();
    expect(useAppStore.getState().bookChanging).toBe(false);
    useAppStore.getState().setBookChanging(true);
    await createMainCloser()();
    expect(ipc.commands().filter((c) => c === "orb_pending_close")).toHaveLength(1);
  });
});
