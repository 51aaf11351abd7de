import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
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
  it("holds the count while keys come, shows it once typing rests, and on the session's notice without typing", async () => {
    const { session, type, tell } = quietSession(3);
    const reader = document.body.appendChild(document.createElement("section"));
    reader.className = "write-reader";
    const editor = reader.appendChild(document.createElement("div"));
    const host = reader.appendChild(document.createElement("div"));
    root = createRoot(host);
    act(() => root!.render(<StatusLine session={session} />));
    const words = () => host.querySelector(".write-words")!.textContent;
    expect(words()).toBe("本章 3 字");

    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      for (const n of [4, 5]) {
        type(n);
        editor.dispatchEvent(new Event("input", { bubbles: true }));
        await frame();
        tell();
        vi.advanceTimersByTime(100);
      }
      expect(words()).toBe("本章 3 字");
      vi.advanceTimersByTime(1000);
      expect(words()).toBe("本章 5 字");
    } finally {
      vi.useRealTimers();
    }

    type(12);
    tell();
    expect(words()).toBe("本章 12 字");
  });
});
