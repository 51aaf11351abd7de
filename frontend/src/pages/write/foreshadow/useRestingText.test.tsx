import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChapterSession } from "../chapterSession";
import { MARGIN_FOLLOW_MS, useRestingText } from "./useRestingText";

/** A session with only what the hook reads: its live text and the notifications of it. */
function fakeSession(text: string) {
  const listeners = new Set<() => void>();
  let state = { liveText: text };
  const session = {
    subscribe: (l: () => void) => (listeners.add(l), () => listeners.delete(l)),
    getState: () => state,
  } as unknown as ChapterSession;
  const change = (liveText: string) => {
    state = { liveText };
    act(() => listeners.forEach((l) => l()));
  };
  return { session, change };
}

let root: Root | null = null;
let host: HTMLElement;
let editor: HTMLElement;
const shown: string[] = [];

function Probe({ session, snapshot }: { session: ChapterSession; snapshot: object }) {
  shown.push(useRestingText(session, () => editor, snapshot));
  return null;
}

beforeEach(() => {
  vi.useFakeTimers();
  shown.length = 0;
  host = document.body.appendChild(document.createElement("div"));
  editor = document.body.appendChild(document.createElement("div"));
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  host.remove();
  editor.remove();
  vi.useRealTimers();
});

const type = (into: HTMLElement) => into.dispatchEvent(new Event("input", { bubbles: true }));
const last = () => shown[shown.length - 1];

describe("the margin's text", () => {
  it("follows typing once it rests, and any other change at once", () => {
    const { session, change } = fakeSession("甲");
    const snapshot = {};
    root = createRoot(host);
    act(() => root!.render(<Probe session={session} snapshot={snapshot} />));
    const renders = shown.length;
    type(editor);
    change("甲乙");
    type(editor);
    change("甲乙丙");
    expect(shown.length).toBe(renders);
    act(() => vi.advanceTimersByTime(MARGIN_FOLLOW_MS - 1));
    expect(last()).toBe("甲");
    act(() => vi.advanceTimersByTime(1));
    expect(last()).toBe("甲乙丙");
    // An undo comes with no input: shown at once, even while typing waits.
    type(editor);
    change("甲乙丙丁");
    type(editor);
    change("甲乙丙丁戊");
    expect(last()).toBe("甲乙丙");
    change("甲乙丙丁");
    expect(last()).toBe("甲乙丙丁");
    // Typing elsewhere on the page is no typing in the editor.
    type(host);
    change("甲");
    expect(last()).toBe("甲");
  });

  it("takes the current text at once with a new registry snapshot", () => {
    const { session, change } = fakeSession("甲");
    root = createRoot(host);
    act(() => root!.render(<Probe session={session} snapshot={{}} />));
    type(editor);
    change("甲乙");
    expect(last()).toBe("甲");
    act(() => root!.render(<Probe session={session} snapshot={{}} />));
    expect(last()).toBe("甲乙");
  });
});
