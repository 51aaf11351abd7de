import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ChapterSession } from "../chapterSession";
import { useRestingText } from "./useRestingText";

/** A session with only what the hook reads: its live text, whether typing waits for its rest, and the notifications. */
function fakeSession(text: string) {
  const listeners = new Set<() => void>();
  let state = { liveText: text };
  let typing = false;
  const session = {
    subscribe: (l: () => void) => (listeners.add(l), () => listeners.delete(l)),
    getState: () => state,
    typingRests: () => typing,
  } as unknown as ChapterSession;
  /** A notification with the text as it is now, while typed text waits for its rest or not. */
  const change = (liveText: string, waiting = false) => {
    state = { liveText };
    typing = waiting;
    act(() => listeners.forEach((l) => l()));
  };
  /** Typed text the session holds back from its listeners. */
  const typeQuietly = (liveText: string) => {
    state = { liveText };
    typing = true;
  };
  return { session, change, typeQuietly };
}

let root: Root | null = null;
let host: HTMLElement;
const shown: string[] = [];

function Probe({ session, snapshot }: { session: ChapterSession; snapshot: object }) {
  shown.push(useRestingText(session, snapshot));
  return (
    <div className="fs-layer">
      <span className="fs-note">注</span>
    </div>
  );
}

beforeEach(() => {
  shown.length = 0;
  host = document.body.appendChild(document.createElement("div"));
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  host.remove();
});

const last = () => shown[shown.length - 1];
const mount = (session: ChapterSession, snapshot: object = {}) => {
  root ??= createRoot(host);
  act(() => root!.render(<Probe session={session} snapshot={snapshot} />));
};

describe("the margin's text", () => {
  it("follows typing when the session says it rested, and any other change at once", () => {
    const { session, change, typeQuietly } = fakeSession("甲");
    mount(session);
    const renders = shown.length;
    typeQuietly("甲乙");
    // A notification while typing waits (a save's state) keeps the text shown.
    change("甲乙丙", true);
    expect(shown.length).toBe(renders);
    change("甲乙丙");
    expect(last()).toBe("甲乙丙");
    // An undo or a paste comes with no wait: shown at once.
    typeQuietly("甲乙丙丁");
    change("甲乙");
    expect(last()).toBe("甲乙");
  });

  it("takes the current text at once with a new registry snapshot, and when a note is reached for while typing waits", () => {
    const { session, change, typeQuietly } = fakeSession("甲");
    mount(session);
    change("甲乙", true);
    expect(last()).toBe("甲");
    mount(session);
    expect(last()).toBe("甲乙");
    typeQuietly("甲乙丙");
    act(() => {
      host.querySelector(".fs-note")!.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    });
    expect(last()).toBe("甲乙丙");
  });
});
