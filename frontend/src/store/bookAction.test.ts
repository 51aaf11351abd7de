import { beforeEach, describe, expect, it, vi } from "vitest";
import type { BookSummary } from "../bridge/wire";
import type { ModuleKey } from "../modules";
import { useAppStore } from "./appStore";
import { deferred, settle } from "../test/fakeIpc";
import { runBookAction } from "./bookAction";

const bookA: BookSummary = { path: "/books/a.dirad", title: "长河" };
const bookB: BookSummary = { path: "/books/b.dirad", title: "远山" };

beforeEach(() => {
  useAppStore.getState().setBook(bookA);
});

describe("runBookAction with modules", () => {
  it.each<[ModuleKey, string]>([
    ["foreshadow", "伏笔已在设置里关闭"],
    ["storyWeave", "故事脉络已在设置里关闭"],
    ["structure", "章节结构与续写已在设置里关闭"],
  ])("refuses %s while it is switched off, offering to open settings", async (module, text) => {
    useAppStore.getState().setPrefs({ modules: { [module]: false } });
    const action = vi.fn();

    await expect(runBookAction(action, { module })).resolves.toBe(false);
    expect(action).not.toHaveBeenCalled();
    const toast = useAppStore.getState().toast;
    expect(toast?.text).toBe(text);
    expect(toast?.action?.label).toBe("去打开");

    expect(useAppStore.getState().pendingSettingsModules).toBe(false);
    toast?.action?.run();
    expect(useAppStore.getState().pendingSettingsModules).toBe(true);
  });

  it.each([
    ["no prefs", null],
    ["no module map", {}],
    ["a missing key", { modules: { world: false } }],
    ["a key set to true", { modules: { relations: true } }],
  ])("treats a module as on with %s", async (_name, prefs) => {
    useAppStore.getState().setPrefs(prefs);
    const action = vi.fn();
    await expect(runBookAction(action, { module: "relations" })).resolves.toBe(true);
    expect(action).toHaveBeenCalledTimes(1);
  });

  it("never runs real-world materials actions", async () => {
    const action = vi.fn();
    await expect(runBookAction(action, { module: "materials" })).resolves.toBe(false);
    expect(action).not.toHaveBeenCalled();
    expect(useAppStore.getState().toast).toBeNull();
  });
});

describe("runBookAction order and staleness", () => {
  it("flushes first, then runs steps strictly one after another", async () => {
    const log: string[] = [];
    const flushGate = deferred();
    useAppStore.getState().setFlushPending(async () => {
      log.push("flush");
      await flushGate.promise;
    });
    const first = deferred();
    const one = runBookAction(async () => {
      log.push("first start");
      await first.promise;
      log.push("first end");
    });
    const two = runBookAction(
      () => {
        log.push("second");
      },
      { shouldFlush: false },
    );

    await settle();
    expect(log).toEqual(["flush"]);
    flushGate.resolve();
    await settle();
    expect(log).toEqual(["flush", "first start"]);
    first.resolve();
    await expect(Promise.all([one, two])).resolves.toEqual([true, true]);
    expect(log).toEqual(["flush", "first start", "first end", "second"]);
  });

  it.each([
    ["another book was opened", () => useAppStore.getState().setBook(bookB)],
    ["the same book was reopened", () => useAppStore.getState().setBook(bookA)],
    ["the book is changing", () => useAppStore.getState().setBookChanging(true)],
    ["its module was switched off", () => useAppStore.getState().setPrefs({ modules: { world: false } })],
  ])("skips a waiting step when %s", async (_name, change) => {
    const gate = deferred();
    const earlier = runBookAction(() => gate.promise);
    const later = vi.fn();
    const waiting = runBookAction(later, { module: "world" });

    await settle();
    change();
    gate.resolve();

    await expect(earlier).resolves.toBe(true);
    await expect(waiting).resolves.toBe(false);
    expect(later).not.toHaveBeenCalled();
  });

  it("skips the action when the book changes while flushing", async () => {
    useAppStore.getState().setFlushPending(async () => {
      useAppStore.getState().setBook(bookB);
    });
    const action = vi.fn();
    await expect(runBookAction(action)).resolves.toBe(false);
    expect(action).not.toHaveBeenCalled();
  });

  it("lets the action see whether it is still current", async () => {
    const seen: boolean[] = [];
    await runBookAction(async (isCurrent) => {
      seen.push(isCurrent());
      useAppStore.getState().setBook(bookB);
      seen.push(isCurrent());
    });
    expect(seen).toEqual([true, false]);
  });

  it.each([
    ["false", false, false],
    ["undefined", undefined, true],
    ["a value", { id: 1 }, true],
    ["0", 0, true],
  ])("answers from an action that returned %s", async (_name, returned, answer) => {
    await expect(runBookAction(async () => returned)).resolves.toBe(answer);
  });
});

describe("runBookAction failures", () => {
  it.each([
    ["the action", () => useAppStore.getState().setFlushPending(null), "写入失败", 1],
    [
      "the flush",
      () =>
        useAppStore.getState().setFlushPending(() => {
          throw new Error("章节无法保存");
        }),
      "章节无法保存",
      0,
    ],
  ])("shows a failure of %s as a toast and answers false", async (_name, arrange, text, actionRuns) => {
    arrange();
    const ran = vi.fn();
    const ok = await runBookAction(() => {
      ran();
      throw "写入失败";
    });
    expect(ok).toBe(false);
    expect(ran).toHaveBeenCalledTimes(actionRuns);
    const toast = useAppStore.getState().toast;
    expect({ text: toast?.text, action: toast?.action }).toEqual({ text, action: undefined });
  });

  it("keeps quiet about a failure once the book has changed", async () => {
    const ok = await runBookAction(() => {
      useAppStore.getState().setBook(bookB);
      throw "写入失败";
    });
    expect(ok).toBe(false);
    expect(useAppStore.getState().toast).toBeNull();
  });

  it("a failed step does not block the next one", async () => {
    await runBookAction(() => Promise.reject("坏了"));
    await expect(runBookAction(() => undefined)).resolves.toBe(true);
  });
});
