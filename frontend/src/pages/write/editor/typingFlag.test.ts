import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { typingFlag } from "./typingFlag";

let text: HTMLElement;
let elsewhere: HTMLElement;
let flag: ReturnType<typeof typingFlag>;
beforeEach(() => {
  text = document.body.appendChild(document.createElement("div"));
  elsewhere = document.body.appendChild(document.createElement("input"));
  flag = typingFlag(() => text);
});
afterEach(() => {
  flag.stop();
  text.remove();
  elsewhere.remove();
});

// As the typing path hears them on the window.
const input = (on: EventTarget) => {
  const event = new InputEvent("input", { inputType: "insertText", bubbles: true });
  on.dispatchEvent(event);
  flag.heard(event);
};
const event = (type: string) => () => text.dispatchEvent(new Event(type, { bubbles: true }));

describe("typing in the text", () => {
  it.each([
    ["an input event in the text", [() => input(text)], true],
    ["nothing since the last take", [], false],
    ["an input event elsewhere on the page", [() => input(elsewhere)], false],
    ["a key after typing (an undo)", [() => input(text), event("keydown")], false],
    ["a paste after typing", [() => input(text), event("paste")], false],
    ["a cut after typing", [() => input(text), event("cut")], false],
    ["a drop after typing", [() => input(text), event("drop")], false],
    ["typing after a key", [event("keydown"), () => input(text)], true],
  ])("%s", (_name, steps, typed) => {
    for (const step of steps) step();
    expect(flag.take()).toBe(typed);
    expect(flag.take()).toBe(false);
  });
});
