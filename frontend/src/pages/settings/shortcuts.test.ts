import { describe, expect, it, vi } from "vitest";
import { recordKey } from "./ShortcutsPage";
import { acceleratorOf, listedShortcuts, patchConflicts, resolveShortcuts, shortcutConflict, spareRedo, type KeyLike } from "./shortcuts";

const key = (k: string, mods: Partial<KeyLike> = {}): KeyLike => ({ key: k, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });

describe("resolveShortcuts", () => {
  it("binds every action to its first default without overrides", () => {
    const b = resolveShortcuts({});
    expect(Object.keys(b)).toHaveLength(38);
    expect(b.redo).toBe("Ctrl+Y");
    expect(b.toggleVidozod).toBe("Ctrl+J");
  });

  it("moves a default aside when an override takes it, and ignores empty overrides", () => {
    const b = resolveShortcuts({ undo: "Ctrl+J", redo: "" });
    expect(b.undo).toBe("Ctrl+J");
    expect(b.toggleVidozod).toBe("Ctrl+Shift+J");
    expect(b.redo).toBe("Ctrl+Y");
  });

  it("answers the same frozen table for equal overrides, and a new one once they change", () => {
    const overrides: Record<string, string> = { undo: "Ctrl+J" };
    const first = resolveShortcuts(overrides);
    expect(resolveShortcuts({ undo: "Ctrl+J" })).toBe(first);
    expect(Object.isFrozen(first)).toBe(true);
    overrides.undo = "Ctrl+K";
    expect(resolveShortcuts(overrides).undo).toBe("Ctrl+K");
    expect(resolveShortcuts({})).toBe(resolveShortcuts());
  });

  it("answers the same overrides object again without writing it out, and follows a change made to it in place", () => {
    const overrides: Record<string, string> = { redo: "Ctrl+Alt+Y" };
    const first = resolveShortcuts(overrides);
    const written = vi.spyOn(JSON, "stringify");
    expect(resolveShortcuts(overrides)).toBe(first);
    expect(written).not.toHaveBeenCalled();
    overrides.undo = "Ctrl+Alt+Z";
    expect(resolveShortcuts(overrides).undo).toBe("Ctrl+Alt+Z");
    delete overrides.undo;
    expect(resolveShortcuts(overrides)).toBe(first);
  });
});

describe("the companion's shortcut", () => {
  it.each([
    [{}, "Ctrl+J"],
    [{ undo: "Ctrl+J" }, "Ctrl+Shift+J"],
    [{ undo: "Ctrl+J", redo: "Ctrl+Shift+J" }, "Ctrl+Alt+J"],
    [{ undo: "Ctrl+J", redo: "Ctrl+Shift+J", tabNext: "Ctrl+Alt+J" }, "Alt+Shift+J"],
  ])("with %o takes the first free default, %s", (overrides, expected) => {
    expect(resolveShortcuts(overrides).toggleVidozod).toBe(expected);
  });

  it("is listed on the shortcut page with its label, and so is every screenplay key", () => {
    const labels = listedShortcuts(null).map((a) => a.label);
    expect(labels).toContain("打开或收起 AI vu");
    const script = labels.filter((l) => l.startsWith("剧本 · "));
    expect(script).toEqual([
      "剧本 · 场景标题",
      "剧本 · 动作",
      "剧本 · 对白",
      "剧本 · VO（内心独白）",
      "剧本 · OS（画外音）",
      "剧本 · 转场",
      "剧本 · 闪回",
      "剧本 · 闪出",
      "剧本 · 普通",
      "剧本 · 新起一场",
    ]);
    expect(listedShortcuts({ modules: { memes: false } }).map((a) => a.label)).not.toContain("查梗");
    expect(listedShortcuts({}).map((a) => a.label)).toContain("查梗");
  });
});

describe("acceleratorOf", () => {
  it.each([
    [key("z", { ctrlKey: true }), undefined, "Ctrl+Z"],
    [key("q", { ctrlKey: true, shiftKey: true }), undefined, "Ctrl+Shift+Q"],
    [key("+", { ctrlKey: true }), undefined, "Ctrl+Plus"],
    [key(" ", { altKey: true }), undefined, "Alt+Space"],
    [key("F5", { shiftKey: true }), undefined, "Shift+F5"],
    [key("F24"), undefined, "F24"],
    [key("ArrowLeft", { ctrlKey: true, altKey: true, shiftKey: true, metaKey: true }), undefined, "Ctrl+Alt+Shift+Meta+ArrowLeft"],
    [key("a"), undefined, null],
    [key("A", { shiftKey: true }), undefined, null],
    [key("Enter"), "undo", null],
    [key("Enter"), "editPlanDirection", "Enter"],
    [key("Delete"), "deleteStorySegment", "Delete"],
    [key("Delete", { shiftKey: true }), "deleteStorySegment", null],
    [key(" ", { shiftKey: true }), "toggleStorySelection", "Shift+Space"],
    [key("ArrowLeft"), "worldNextEra", "ArrowLeft"],
    [key("ArrowLeft", { shiftKey: true }), "worldNextEra", null],
    [key("ArrowUp"), "worldNextEra", null],
    [key("é", { ctrlKey: true }), undefined, null],
    [key("Escape", { ctrlKey: true }), undefined, null],
    [key("j", { ctrlKey: true, isComposing: true }), undefined, null],
    [key("Process", { ctrlKey: true }), undefined, null],
    [key("j", { ctrlKey: true, keyCode: 229 }), undefined, null],
    [key("q", { ctrlKey: true, altKey: true, getModifierState: (m: string) => m === "AltGraph" }), undefined, null],
  ])("%o for %s → %s", (event, action, text) => {
    expect(acceleratorOf(event, action)).toBe(text);
  });
});

describe("conflicts", () => {
  it.each([
    // [overrides, action, text, conflicting action]
    [{}, "undo", "Ctrl+J", "toggleVidozod"],
    [{}, "undo", "Ctrl+Q", null],
    [{ toggleVidozod: "Ctrl+Q" }, "undo", "Ctrl+J", null],
    [{}, "undo", "Ctrl+Z", null],
    // The spare redo default is free: nothing is bound to it.
    [{}, "undo", "Ctrl+Shift+Z", null],
    [{ tabClose: "Ctrl+Q" }, "undo", "Ctrl+Q", "tabClose"],
  ])("%o: %s to %s conflicts with %s", (overrides, action, text, other) => {
    expect(shortcutConflict(overrides, action, text)).toBe(other);
  });

  it.each([
    [{}, { undo: "Ctrl+J" }, true],
    [{}, { undo: "Ctrl+J", toggleVidozod: null }, false],
    [{}, { undo: "Ctrl+Q", redo: "Ctrl+Q" }, true],
    [{}, { notAnAction: "Ctrl+J" }, false],
    [{}, { undo: null }, false],
  ])("patch %o on %o conflicts: %s", (overrides, patch, conflicts) => {
    expect(patchConflicts(overrides, patch)).toBe(conflicts);
  });

  it("offers the spare redo default only while redo has no override and it is unbound", () => {
    expect(spareRedo({})).toBe("Ctrl+Shift+Z");
    expect(spareRedo({ redo: "Ctrl+Q" })).toBeNull();
    expect(spareRedo({ undo: "Ctrl+Shift+Z" })).toBeNull();
  });
});

describe("recordKey", () => {
  it.each([
    [key("Control", { ctrlKey: true }), "undo", {}, { kind: "ignore" }],
    [{ ...key("q", { ctrlKey: true }), repeat: true }, "undo", {}, { kind: "ignore" }],
    [key("a"), "undo", {}, { kind: "message", text: "请按功能键，或按住 Ctrl、Alt 或 Meta 再按一个键。" }],
    [key("a"), "worldNextEra", {}, { kind: "message", text: "请按左右方向键或功能键，或按住 Ctrl、Alt 或 Meta 再按一个键。" }],
    [key("a"), "deleteStorySegment", {}, { kind: "message", text: "请按Delete 或功能键，或按住 Ctrl、Alt 或 Meta 再按一个键。" }],
    [key("j", { ctrlKey: true }), "undo", {}, { kind: "message", text: "Ctrl+J 已用于“打开或收起 AI vu”，请换一个组合键。" }],
    [key("ArrowLeft", { ctrlKey: true }), "undo", {}, { kind: "message", text: "Ctrl+← 已用于“转至上一页面”，请换一个组合键。" }],
    [key("z", { ctrlKey: true }), "undo", {}, { kind: "same" }],
    [key("q", { ctrlKey: true }), "undo", {}, { kind: "send", text: "Ctrl+Q" }],
  ])("%o while recording %s", (event, action, overrides, outcome) => {
    expect(recordKey(event, action, overrides)).toEqual(outcome);
  });
});
