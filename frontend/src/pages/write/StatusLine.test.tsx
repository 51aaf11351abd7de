import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { ChapterSession, ChapterSessionState } from "./chapterSession";
import { StatusLine } from "./StatusLine";

/** A session that changes its state without telling while typed text waits for its rest, as it does within a keystroke. */
function quietSession(words: number) {
  let state = { chapterWords: words, stats: null, lost: null, saveState: "saved" } as unknown as ChapterSessionState;
  let typing = false;
  const listeners = new Set<() => void>();
  const session = {
    getState: () => state,
    subscribe: (listener: () => void) => (listeners.add(listener), () => listeners.delete(listener)),
    typingRests: () => typing,
  } as unknown as ChapterSession;
  const tell = () => listeners.forEach((l) => l());
  return {
    session,
    type: (n: number) => {
      state = { ...state, chapterWords: n };
      typing = true;
    },
    tell,
    rest: () => {
      typing = false;
      tell();
    },
  };
}

let root: Root | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

describe("status line", () => {
  it("holds the count while typing waits, shows it once the session says typing rested, and on any notice without typing", () => {
    const { session, type, tell, rest } = quietSession(3);
    const host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
    act(() => root!.render(<StatusLine session={session} />));
    const words = () => host.querySelector(".write-words")!.textContent;
    expect(words()).toBe("本章 3 字");
    for (const n of [4, 5]) {
      type(n);
      // A notice while typing waits (the save state turning) leaves the count.
      tell();
    }
    expect(words()).toBe("本章 3 字");
    rest();
    expect(words()).toBe("本章 5 字");
    type(12);
    rest();
    expect(words()).toBe("本章 12 字");
  });
});
