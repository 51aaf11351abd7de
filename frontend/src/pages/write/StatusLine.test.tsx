import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { ChapterSession, ChapterSessionState } from "./chapterSession";
import { StatusLine } from "./StatusLine";

/** A session that changes its state without telling, as it does within a keystroke. */
function quietSession(words: number) {
  let state = { chapterWords: words, stats: null, lost: null, saveState: "saved" } as unknown as ChapterSessionState;
  const listeners = new Set<() => void>();
  const session = {
    getState: () => state,
    subscribe: (listener: () => void) => (listeners.add(listener), () => listeners.delete(listener)),
  } as unknown as ChapterSession;
  return { session, type: (n: number) => (state = { ...state, chapterWords: n }), tell: () => listeners.forEach((l) => l()) };
}

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
let root: Root | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

describe("status line", () => {
  it("shows the count in the frame of the keystroke's input, and on the session's notice without one", async () => {
    const { session, type, tell } = quietSession(3);
    const reader = document.body.appendChild(document.createElement("section"));
    reader.className = "write-reader";
    const editor = reader.appendChild(document.createElement("div"));
    const host = reader.appendChild(document.createElement("div"));
    root = createRoot(host);
    act(() => root!.render(<StatusLine session={session} />));
    const words = () => host.querySelector(".write-words")!.textContent;
    expect(words()).toBe("本章 3 字");

    type(4);
    editor.dispatchEvent(new Event("input", { bubbles: true }));
    expect(words()).toBe("本章 3 字");
    await frame();
    expect(words()).toBe("本章 4 字");

    type(12);
    tell();
    expect(words()).toBe("本章 12 字");
  });
});
