import { Selection } from "@tiptap/pm/state";
import { act, createRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FRAME_WAIT_MS } from "./afterFrame";
import { ChapterEditor, type ChapterEditorHandle } from "./ChapterEditor";

let root: Root;
let host: HTMLDivElement;
let onText: ReturnType<typeof vi.fn>;
const handle = createRef<ChapterEditorHandle>();

const view = () => handle.current!.view!()!;
const reported = () => onText.mock.calls.map(([text]) => text as string);

/** A keystroke as the browser brings it: its input events around the change the view reads from the page. */
function typeKey(letter: string) {
  const dom = view().dom;
  dom.dispatchEvent(new InputEvent("beforeinput", { inputType: "insertText", data: letter, bubbles: true, cancelable: true }));
  view().dispatch(view().state.tr.insertText(letter));
  dom.dispatchEvent(new InputEvent("input", { inputType: "insertText", data: letter, bubbles: true }));
}

const frame = () => act(() => vi.advanceTimersByTimeAsync(FRAME_WAIT_MS));

beforeEach(async () => {
  vi.useFakeTimers();
  onText = vi.fn();
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(<ChapterEditor initialText="雾" onText={onText} onBlur={() => {}} handle={handle} />));
  view().dispatch(view().state.tr.setSelection(Selection.atEnd(view().state.doc)));
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

describe("the editor's report of typed text", () => {
  it("tells typed letters once their frame is drawn, one report for the keys before it", async () => {
    typeKey("起");
    typeKey("航");
    await act(async () => {});
    expect(reported()).toEqual([]);
    await frame();
    expect(reported()).toEqual(["雾起航"]);
    expect(onText.mock.calls[0][1]).toMatchObject({ letters: 3 });
  });

  it("tells at once what is typed before the handle edits or is asked to flush, and an edit not typed", async () => {
    typeKey("起");
    handle.current!.flushText!();
    expect(reported()).toEqual(["雾起"]);
    typeKey("航");
    handle.current!.insertAt!(0, "晨");
    expect(reported()).toEqual(["雾起", "雾起航", "晨雾起航"]);
    // A later task: the keystroke's input event is over.
    await act(async () => {});
    view().dispatch(view().state.tr.insertText("了"));
    expect(reported().at(-1)).toBe("晨了雾起航");
    await frame();
    expect(reported()).toHaveLength(4);
  });

  it("hands on the text as it stood when a composition began, never the letters being composed", async () => {
    typeKey("起");
    expect(reported()).toEqual([]);
    view().dom.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true }));
    view().dispatch(view().state.tr.insertText("hang"));
    await frame();
    expect(reported()).toEqual(["雾起"]);
  });

  it("tells what was typed when the editor goes", async () => {
    typeKey("起");
    expect(reported()).toEqual([]);
    act(() => root.unmount());
    expect(reported()).toEqual(["雾起"]);
    root = createRoot(host);
  });
});
