import { afterEach, describe, expect, it } from "vitest";
import { steppedEra, worldKeyAction } from "./worldKeys";

const press = (init: KeyboardEventInit, target: EventTarget = document.body) => {
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  Object.defineProperty(event, "target", { value: target });
  return event;
};

afterEach(() => {
  document.body.innerHTML = "";
});

describe("world keys", () => {
  it.each([
    [{ key: "ArrowLeft" }, {}, "previousEra"],
    [{ key: "ArrowRight" }, {}, "nextEra"],
    [{ key: "z", ctrlKey: true }, {}, "undo"],
    [{ key: "y", ctrlKey: true }, {}, "redo"],
    [{ key: "Z", ctrlKey: true, shiftKey: true }, {}, "redo"],
    [{ key: "ArrowLeft", shiftKey: true }, {}, null],
    [{ key: "F7" }, { worldNextEra: "F7" }, "nextEra"],
    [{ key: "ArrowRight" }, { worldNextEra: "F7", worldPreviousEra: "F6" }, null],
  ] as const)("%o with %o is %s", (init, overrides, action) => {
    expect(worldKeyAction(press(init), overrides)).toBe(action);
  });

  it("leaves keys alone in a field, a menu, an open dialog or an input method's composition", () => {
    const input = document.createElement("input");
    const menu = document.createElement("div");
    menu.setAttribute("role", "menu");
    const item = document.createElement("button");
    menu.append(item);
    document.body.append(input, menu);
    expect(worldKeyAction(press({ key: "ArrowLeft" }, input), {})).toBeNull();
    expect(worldKeyAction(press({ key: "ArrowLeft" }, item), {})).toBeNull();
    expect(worldKeyAction(press({ key: "ArrowLeft", isComposing: true }), {})).toBeNull();
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    dialog.setAttribute("aria-modal", "true");
    document.body.append(dialog);
    expect(worldKeyAction(press({ key: "ArrowLeft" }), {})).toBeNull();
  });

  it("steps one era and stops at either end", () => {
    const eras = [{ id: "a" }, { id: "b" }, { id: "c" }];
    expect([steppedEra(eras, "b", -1), steppedEra(eras, "b", 1), steppedEra(eras, "a", -1), steppedEra(eras, "c", 1), steppedEra(eras, "x", 1)]).toEqual([
      "a",
      "c",
      null,
      null,
      null,
    ]);
  });
});
