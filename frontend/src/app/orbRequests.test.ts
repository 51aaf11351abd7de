import { expect, it, vi } from "vitest";
import { useAppStore } from "../store/appStore";
import { installFakeIpc } from "../test/fakeIpc";
import { avoidCaretLine, followMainRequest, keepCaret, restoreCaret } from "./orbRequests";

const ready = () => Promise.resolve();

it.each<[string, Record<string, unknown> | null, object | null]>([
  ["the library at an item", { route: "library", shortcut: null, id: 7, sequence: 2 }, { view: "inspiration", itemId: 7 }],
  [
    "the settings at a shortcut",
    { route: "settings", shortcut: "inspirationNote", id: null, sequence: 3 },
    { view: "inspiration", settings: true, shortcut: "inspirationNote" },
  ],
])("without a book shows %s, then acknowledges it", async (_name, request, page) => {
  const ipc = installFakeIpc({ orb_main_request: () => request });
  useAppStore.getState().setPrefs({});
  await followMainRequest(ready);
  expect(useAppStore.getState().welcomeView).toBe("inspiration");
  expect(useAppStore.getState().libraryPage).toEqual(page);
  expect(ipc.calls.map((c) => c.args)).toEqual([{}, { acknowledged: request?.sequence }]);
});

it("acknowledges without going anywhere while the library is switched off, and does nothing without a request", async () => {
  const ipc = installFakeIpc({ orb_main_request: () => ({ route: "library", shortcut: null, id: 1, sequence: 1 }) });
  useAppStore.getState().setPrefs({ modules: { inspiration: false } });
  await followMainRequest(ready);
  expect(useAppStore.getState().welcomeView).toBe("welcome");
  expect(ipc.calls.map((c) => c.args)).toEqual([{}, { acknowledged: 1 }]);

  const none = installFakeIpc({ orb_main_request: () => null });
  await followMainRequest(ready);
  expect(none.calls).toHaveLength(1);
});

it("stops without acknowledging when the pending saves fail", async () => {
  const ipc = installFakeIpc({ orb_main_request: () => ({ route: "library", shortcut: null, id: 1, sequence: 4 }) });
  useAppStore.getState().setPrefs({});
  useAppStore.getState().setFlushPending(() => Promise.reject("没保存"));
  await followMainRequest(ready);
  expect(ipc.calls).toHaveLength(1);
  expect(useAppStore.getState().welcomeView).toBe("welcome");
});

it("sends the focused field's line in physical pixels, and nothing without the focus", () => {
  const ipc = installFakeIpc({ orb_avoid_line: () => null });
  const field = document.createElement("textarea");
  document.body.append(field);
  field.focus();
  field.getBoundingClientRect = () => new DOMRect(0, 10.4, 100, 20.2);
  const focus = vi.spyOn(document, "hasFocus").mockReturnValue(true);
  avoidCaretLine(document, 2);
  expect(ipc.calls).toEqual([{ cmd: "orb_avoid_line", args: { line: [20, 62] } }]);
  focus.mockReturnValue(false);
  avoidCaretLine(document, 2);
  expect(ipc.calls).toHaveLength(1);
});

it("puts a kept caret back only while the field still holds the same text", () => {
  const field = document.createElement("input");
  document.body.append(field);
  field.value = "江上起了雾";
  field.focus();
  field.setSelectionRange(2, 3);
  const kept = keepCaret()!;
  field.blur();
  field.setSelectionRange(0, 0);
  restoreCaret(kept);
  expect([document.activeElement, field.selectionStart, field.selectionEnd]).toEqual([field, 2, 3]);

  field.blur();
  field.value = "别的字";
  restoreCaret(kept);
  expect(document.activeElement).not.toBe(field);
});
