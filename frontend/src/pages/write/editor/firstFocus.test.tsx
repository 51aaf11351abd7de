import { act, createRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { renderedUntil } from "../../../test/until";
import { ChapterEditor, type ChapterEditorHandle } from "./ChapterEditor";

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.replaceChildren();
});

/** An editor mounted on `text`, with the focus asked for in the same task as the mount, before any frame. */
function mountFocused(text: string, start: number, end: number) {
  const handle = createRef<ChapterEditorHandle>();
  const host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  act(() => {
    root!.render(<ChapterEditor initialText={text} onText={() => {}} onBlur={() => {}} handle={handle} />);
  });
  handle.current!.focusRange(start, end);
  const shown = host.querySelector<HTMLElement>('[aria-label="章节正文"]')!;
  return { handle: handle.current!, text: shown };
}

describe("the focus asked for as the editor mounts", () => {
  it("places the caret at once and focuses the text after its first frame", async () => {
    const { handle, text } = mountFocused("江上起了雾。\n船到了。", 3, 3);
    expect(handle.cursorOffset()).toBe(3);
    // No focus yet: focusing reads the layout, which waits for the frame.
    expect(document.activeElement).not.toBe(text);
    await renderedUntil(() => expect(document.activeElement).toBe(text));
    expect(handle.cursorOffset()).toBe(3);
  });
});
