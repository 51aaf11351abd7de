import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { deferred, installFakeIpc, settle, type Deferred } from "../../test/fakeIpc";
import type { Prefs } from "../../bridge/wire";
import { initialAppState, useAppStore } from "../../store/appStore";
import { mergePatch, resetPrefsSaves, savePrefsPatch, SHORTCUT_CONFLICT_TEXT } from "./savePrefs";
import { fenFromYuan, spendText, splitBlockedApps, wholeInRange } from "./settingsModel";

describe("mergePatch", () => {
  it.each<[string, Prefs, Record<string, unknown>, Prefs]>([
    ["plain keys replace", { theme: "dark", look: "pure" }, { theme: "light" }, { theme: "light", look: "pure" }],
    ["null and absent leave a key", { theme: "dark" }, { theme: null }, { theme: "dark" }],
    [
      "modules keep only switched-off entries",
      { modules: { memes: false, world: false } },
      { modules: { memes: true, relations: false } },
      { modules: { world: false, relations: false } },
    ],
    [
      "shortcuts merge and null removes",
      { shortcuts: { undo: "Ctrl+Q", redo: "Ctrl+E" } },
      { shortcuts: { undo: null, tabClose: "Ctrl+K" } },
      { shortcuts: { redo: "Ctrl+E", tabClose: "Ctrl+K" } },
    ],
    [
      "inspiration lies over defaults and the current block",
      { inspiration: { showOrb: false, trayOnly: true } },
      { inspiration: { autostart: true } },
      { inspiration: { showOrb: false, trayOnly: true, autostart: true, doubleCopy: false, copyScreenshot: false, blockedApps: [] } },
    ],
  ])("%s", (_, prefs, patch, merged) => {
    expect(mergePatch(prefs, patch)).toEqual(merged);
  });
});

describe("settings fields", () => {
  it.each([
    ["1.234", 100, 123],
    ["2", 100, 200],
    ["1", 100, null],
    ["-1", 100, null],
    ["42949672.96", 100, null],
    ["42949672.95", 100, 4294967295],
    ["", 100, null],
    ["abc", 100, null],
  ])("yuan %s with %s stored sends %s", (text, stored, fen) => {
    expect(fenFromYuan(text, stored)).toBe(fen);
  });

  it.each([
    ["8", 8],
    ["1", 1],
    ["99", 99],
    ["0", null],
    ["100", null],
    ["2.5", null],
    ["", null],
  ])("chapters %s → %s", (text, n) => {
    expect(wholeInRange(text, 1, 99)).toBe(n);
  });

  it("splits the blocked programs at both widths of comma and semicolon and line breaks", () => {
    expect(splitBlockedApps(" a.exe，b.exe;c.exe；\n d.exe ,, ")).toEqual(["a.exe", "b.exe", "c.exe", "d.exe"]);
  });

  it("shows today's spend in yuan with two decimals", () => {
    expect(spendText(1_234_000_000)).toBe("¥1.23");
    expect(spendText(null)).toBe("¥0.00");
  });
});

describe("savePrefsPatch", () => {
  let answers: Deferred<unknown>[];
  let sent: Record<string, unknown>[];

  beforeEach(() => {
    resetPrefsSaves();
    useAppStore.setState(initialAppState, true);
    useAppStore.getState().setPrefs({ theme: "auto", look: "pure" });
    answers = [];
    sent = [];
    installFakeIpc({
      update_prefs: (args) => {
        sent.push(args);
        const d = deferred<unknown>();
        answers.push(d);
        return d.promise;
      },
    });
  });
  afterEach(() => resetPrefsSaves());

  it("shows two quick changes at once and sends them in order", async () => {
    const first = savePrefsPatch({ theme: "dark" });
    const second = savePrefsPatch({ look: "glass" });
    expect(useAppStore.getState().prefs).toMatchObject({ theme: "dark", look: "glass" });
    await settle();
    expect(sent).toEqual([{ patch: { theme: "dark" } }]);
    answers[0].resolve({ theme: "dark", look: "pure" });
    await settle();
    expect(sent[1]).toEqual({ patch: { look: "glass" } });
    answers[1].resolve({ theme: "dark", look: "glass" });
    expect(await first).toBe(true);
    expect(await second).toBe(true);
    expect(useAppStore.getState().prefs).toEqual({ theme: "dark", look: "glass" });
  });

  it("after a failed first save shows the second on the last confirmed settings and tells why", async () => {
    const first = savePrefsPatch({ theme: "dark" });
    const second = savePrefsPatch({ look: "glass" });
    await settle();
    answers[0].reject("磁盘满了");
    expect(await first).toBe(false);
    expect(useAppStore.getState().prefs).toEqual({ theme: "auto", look: "glass" });
    expect(useAppStore.getState().toast?.text).toBe("设置没存上：磁盘满了");
    await settle();
    answers[1].resolve({ theme: "auto", look: "glass" });
    expect(await second).toBe(true);
  });

  it("passes a failure to the caller when it gave expected, and stays quiet when asked", async () => {
    const guarded = savePrefsPatch({ theme: "dark" }, { expected: { theme: "auto" } });
    await settle();
    expect(sent[0]).toEqual({ patch: { theme: "dark" }, expected: { theme: "auto" } });
    answers[0].reject("设置已被修改，请重新查看");
    await expect(guarded).rejects.toBe("设置已被修改，请重新查看");
    const quiet = savePrefsPatch({ look: "cards" }, { quiet: true });
    await settle();
    answers[1].reject("坏了");
    expect(await quiet).toBe(false);
    expect(useAppStore.getState().toast).toBeNull();
  });

  it("refuses a conflicting shortcut patch without calling the back end", async () => {
    expect(await savePrefsPatch({ shortcuts: { undo: "Ctrl+J" } })).toBe(false);
    expect(sent).toEqual([]);
    expect(useAppStore.getState().toast?.text).toBe("设置没存上：" + SHORTCUT_CONFLICT_TEXT);
    expect(useAppStore.getState().prefs?.shortcuts).toBeUndefined();
  });

  it("skips the save when the caller's check says no", async () => {
    expect(await savePrefsPatch({ theme: "dark" }, { check: () => false })).toBe(false);
    expect(sent).toEqual([]);
    expect(useAppStore.getState().prefs?.theme).toBe("auto");
  });
});
