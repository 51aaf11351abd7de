import { describe, expect, it, vi } from "vitest";
import type { DragEvent } from "react";
import { freshNote } from "./frameModel";
import { FRAME_NOTE_DRAG, frameDropTarget } from "./FrameDock";

/** A drop carrying `data` by type, as the browser hands it over. */
function drop(data: Record<string, string>) {
  const event = {
    dataTransfer: { types: Object.keys(data), getData: (type: string) => data[type] ?? "" },
    preventDefault: vi.fn(),
  };
  return event as unknown as DragEvent & { preventDefault: ReturnType<typeof vi.fn> };
}

describe("dropping on a frame", () => {
  const lost = { ...freshNote("gone", "起", null, null), noteText: "孤儿" };
  const planned = freshNote("p1", "第 2 段", null, 3);

  it.each([
    ["a listed detached note moves there", { [FRAME_NOTE_DRAG]: "gone" }, true, ["gone"]],
    ["ordinary text does nothing", { "text/plain": "gone" }, false, []],
    ["a note no longer listed does nothing", { [FRAME_NOTE_DRAG]: "elsewhere" }, true, []],
  ])("%s", (_case, data, accepted, moved) => {
    const move = vi.fn();
    const target = frameDropTarget([lost], planned, move);
    const over = drop(data);
    target.onDragOver(over);
    expect(over.preventDefault).toHaveBeenCalledTimes(accepted ? 1 : 0);
    target.onDrop(drop(data));
    expect(move.mock.calls).toEqual(moved.map((id) => [id, planned]));
  });
});
