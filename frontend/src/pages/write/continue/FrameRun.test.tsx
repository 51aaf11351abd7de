import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { FrameNote } from "../../../bridge/wireFrames";
import { NotePanel } from "../frames/NotePanel";
import { ContinueContext, spotOf } from "./continueLink";
import type { ContinueState } from "./continueController";
import type { ContinuePanelController } from "./panelController";

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

const note: FrameNote = {
  frameId: "f",
  slotKey: null,
  title: "夜",
  position: null,
  noteText: "两人吵架",
  noteScope: "full",
  targetChars: 900,
  reserveRows: null,
  noteOpen: true,
};
const IDLE: ContinueState = { candidate: null, cardAt: null, replaced: null, running: null, recovery: null, details: {}, lastQuote: null };

function mount(written: number) {
  const panel = { subscribe: () => () => {}, getState: () => IDLE, generate: vi.fn(async () => {}), stop: vi.fn(), undoDetail: vi.fn() };
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  const nothing = () => {};
  act(() =>
    root!.render(
      <ContinueContext.Provider value={{ panel: panel as unknown as ContinuePanelController, spotOf, hint: nothing }}>
        <NotePanel
          note={note}
          written={written}
          measure={{ perLine: 30, indent: 2, rowHeight: 24 }}
          frameElement={() => null}
          stale={null}
          onChange={nothing}
          onLength={nothing}
          onClose={nothing}
          onKeepMine={nothing}
          onTakeTheirs={nothing}
        />
      </ContinueContext.Provider>,
    ),
  );
  const button = (text: string) => [...container.querySelectorAll("button")].find((b) => b.textContent === text);
  return { panel, container, button };
}

describe("the note panel's generation", () => {
  it.each([
    ["续写", "prose"],
    ["重写", "rewrite"],
    ["生成结构细节", "detail"],
  ])("%s runs the frame as %s", (label, kind) => {
    const { panel, button } = mount(300);
    act(() => button(label)!.click());
    expect(panel.generate).toHaveBeenCalledWith(kind, spotOf(note));
  });

  it("offers no rewrite for a frame with nothing written", () => {
    expect(mount(0).button("重写")).toBeUndefined();
  });

  it("continues the frame on Ctrl+Enter in the note", () => {
    const { panel, container } = mount(0);
    const area = container.querySelector("textarea")!;
    act(() => void area.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true })));
    expect(panel.generate).toHaveBeenCalledWith("prose", spotOf(note));
  });
});
