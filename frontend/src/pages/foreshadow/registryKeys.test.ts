import { expect, it } from "vitest";
import { installFakeIpc, settle } from "../../test/fakeIpc";
import { book, openFixtureBook, s } from "../../test/storeFixture";
import { useAppStore } from "../../store/appStore";
import { registryPageKey } from "./registryKeys";
import { resetForeshadowUndo, runForeshadowEdit } from "./undoStack";

it.each<[string, string, () => EventTarget, boolean]>([
  ["the page itself", "tools", () => document.body, true],
  ["a search field", "tools", () => document.body.appendChild(document.createElement("input")), false],
  ["a check box", "tools", () => document.body.appendChild(Object.assign(document.createElement("input"), { type: "checkbox" })), true],
  ["another page", "lore", () => document.body, false],
  [
    "under a modal dialog",
    "tools",
    () => {
      const d = document.body.appendChild(document.createElement("div"));
      d.setAttribute("role", "dialog");
      d.setAttribute("aria-modal", "true");
      return document.body;
    },
    false,
  ],
])("the registry page's undo key on %s", async (_name, view, target, taken) => {
  resetForeshadowUndo();
  openFixtureBook();
  const ipc = installFakeIpc({ foreshadow_undo: () => null });
  await runForeshadowEdit(book.path, () => Promise.resolve({ result: null, undo: { id: 3 } }));
  useAppStore.setState({ view });
  const event = new KeyboardEvent("keydown", { key: "z", ctrlKey: true, cancelable: true, bubbles: true });
  Object.defineProperty(event, "target", { value: target() });
  expect(registryPageKey(event)).toBe(taken);
  expect(event.defaultPrevented).toBe(taken);
  await settle();
  expect(ipc.commands()).toEqual(taken ? ["foreshadow_undo"] : []);
  expect(s().toast?.text).toBe(taken ? "已撤销伏笔操作" : undefined);
});
