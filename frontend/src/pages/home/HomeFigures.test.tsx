import { act, createRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { BookHeader } from "./HomeFigures";

let root: Root;
let box: HTMLElement;

beforeEach(() => {
  vi.useFakeTimers();
  // jsdom lays nothing out, so it has no resize observer either.
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      disconnect() {}
    },
  );
  box = document.createElement("main");
  document.body.append(box);
  root = createRoot(box);
  const ref = createRef<HTMLElement>();
  (ref as { current: HTMLElement }).current = box;
  act(() => root.render(<BookHeader title="长河——上部" draftTitle="小说稿" boxRef={ref} view="last" unit="章" written={3} words={52} pins={0} />));
});

afterEach(() => {
  act(() => root.unmount());
  vi.unstubAllGlobals();
});

const button = () => box.querySelector("button")!;
const tooltip = () => document.querySelector("[role=tooltip]");
const pointer = (type: string, target: Element) =>
  act(() => {
    // jsdom has no PointerEvent; React reads the pointer type off the event.
    target.dispatchEvent(Object.assign(new MouseEvent(type, { bubbles: true }), { pointerType: "mouse" }));
  });

it("names the book and previews the full title after a pause of the pointer", () => {
  expect(button().getAttribute("aria-label")).toBe("当前作品：长河——上部");
  expect(button().textContent).toBe("长河——上部小说 · 已写 3 章 · 52 字");
  pointer("pointerover", button());
  act(() => vi.advanceTimersByTime(200));
  expect(tooltip()).toBeNull();
  act(() => vi.advanceTimersByTime(30));
  expect(tooltip()!.textContent).toBe("长河——上部小说 · 已写 3 章 · 52 字小说稿");
  pointer("pointerout", button());
  act(() => vi.advanceTimersByTime(150));
  expect(tooltip()).toBeNull();
});

it("pins on a click and closes on Escape or a press outside", () => {
  act(() => button().click());
  expect(tooltip()).not.toBeNull();
  // A pinned popover stays when the pointer leaves.
  pointer("pointerout", button());
  act(() => vi.advanceTimersByTime(500));
  expect(tooltip()).not.toBeNull();
  act(() => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
  });
  expect(tooltip()).toBeNull();
  act(() => button().click());
  pointer("pointerdown", document.body);
  expect(tooltip()).toBeNull();
  act(() => button().click());
  act(() => button().click());
  expect(tooltip()).toBeNull();
});
