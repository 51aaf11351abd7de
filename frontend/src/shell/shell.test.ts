import { describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store/appStore";
import type { Prefs } from "../bridge/wire";
import type { BookSummary } from "../bridge/wireBook";
import { installTabShortcuts, keyMatches, resolveAction } from "./keys";
import { clampRailWidth, titlePhrases } from "./Rail";

describe("rail width", () => {
  it.each([
    [140, 1280, 140],
    [40, 1280, 100],
    [400, 1280, 260],
    [200, 900, 180],
    [200, 700, 100],
  ])("%d px in a %d px window → %d", (wanted, windowWidth, width) => {
    expect(clampRailWidth(wanted, windowWidth)).toBe(width);
  });

  it("breaks a title into phrases at punctuation", () => {
    expect(titlePhrases("长河，落日·远山")).toEqual(["长河，", "落日·", "远山"]);
  });
});

describe("tab keys", () => {
  it.each<[string, Record<string, string> | undefined, string | null]>([
    ["Ctrl+Tab", undefined, "tabNext"],
    ["Ctrl+PageDown", undefined, "tabNext"],
    ["Ctrl+Shift+Tab", undefined, "tabPrevious"],
    ["Ctrl+W", undefined, "tabClose"],
    ["Alt+3", undefined, "tabSelect3"],
    ["Ctrl+ArrowLeft", undefined, "navigateBack"],
    ["Ctrl+Q", { tabClose: "Ctrl+Q" }, "tabClose"],
    ["Ctrl+W", { tabClose: "Ctrl+Q" }, null],
    // An own key for tabNext retires both of its defaults.
    ["Ctrl+PageDown", { tabNext: "Alt+N" }, null],
    // A default that another action claims goes to that action.
    ["Ctrl+PageDown", { tabReopen: "Ctrl+PageDown" }, "tabReopen"],
    ["Ctrl+K", undefined, null],
  ])("%s with %j → %s", (key, own, action) => {
    expect(resolveAction(key, own)).toBe(action);
  });

  it("answers a key from the table made once for the same bindings, and follows a change made to them in place", () => {
    const own: Record<string, string> = { tabClose: "Ctrl+Q" };
    expect(resolveAction("Ctrl+Q", own)).toBe("tabClose");
    const read = vi.spyOn(Object, "entries");
    expect(resolveAction("A", own)).toBeNull();
    expect(resolveAction("Ctrl+Q", own)).toBe("tabClose");
    expect(read).not.toHaveBeenCalled();
    own.tabClose = "Ctrl+E";
    expect(resolveAction("Ctrl+E", own)).toBe("tabClose");
    expect(resolveAction("Ctrl+Q", own)).toBeNull();
  });
});

describe("typing past the shortcut handlers", () => {
  it.each<[KeyboardEventInit, string, boolean]>([
    [{ key: "f" }, "Ctrl+Shift+F", false],
    [{ key: "F", shiftKey: true }, "Ctrl+Shift+F", false],
    [{ key: "F", ctrlKey: true, shiftKey: true }, "Ctrl+Shift+F", true],
    [{ key: "m", ctrlKey: true, altKey: true }, "Ctrl+Alt+M", true],
    [{ key: "j", metaKey: true }, "Meta+J", true],
    // A binding without Ctrl, Alt or Meta is still heard from a typed key.
    [{ key: "q" }, "Q", true],
    [{ key: "!", code: "Digit1", shiftKey: true }, "Shift+1", true],
    [{ key: "F2" }, "F2", true],
    // Space and "+" are named the way the shortcut settings record them.
    [{ key: " ", shiftKey: true }, "Shift+Space", true],
    [{ key: " ", ctrlKey: true }, "Ctrl+Space", true],
    [{ key: "+", ctrlKey: true, shiftKey: true }, "Ctrl+Shift+Plus", true],
  ])("%j against %s → %s", (init, binding, matches) => {
    expect(keyMatches(new KeyboardEvent("keydown", init), binding)).toBe(matches);
  });

  it("reads no key text of a typed key that no tab binding can take, and still runs one that can", () => {
    useAppStore.setState({ book: { path: "/b.dirad" } as BookSummary, tabsRestoring: false, activeTabId: null });
    const stop = installTabShortcuts(window);
    const press = (init: KeyboardEventInit) => {
      const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
      let reads = 0;
      Object.defineProperty(event, "code", { get: () => (reads++, "KeyQ") });
      window.dispatchEvent(event);
      return { reads, taken: event.defaultPrevented };
    };
    try {
      expect(press({ key: "q" })).toEqual({ reads: 0, taken: false });
      expect(press({ key: "w", ctrlKey: true }).taken).toBe(true);
      useAppStore.setState({ prefs: { ...useAppStore.getState().prefs, shortcuts: { tabClose: "Q" } } as Prefs });
      expect(press({ key: "q" }).taken).toBe(true);
    } finally {
      stop();
      useAppStore.setState({ book: null, prefs: null });
    }
  });
});
