import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { attachRoot, detachRoot } from "../../test/domRoot";
import { useCursorDrag } from "./useCursorDrag";
import type { ChapterWindow } from "./windowModel";

// A 200 px row over chapters 1–10 of a 100-chapter axis: chapter n's cell starts at 20 × (n − 1) px.
const WIN: ChapterWindow = { first: 1, count: 10 };

function Row({ onCursor, onPan, onClick }: { onCursor: (n: number) => void; onPan: (d: number) => void; onClick: () => void }) {
  const press = useCursorDrag(WIN, 100, onCursor, onPan);
  return (
    <div className="row" onPointerDown={press} onClick={onClick}>
      <button type="button" className="bar" onClick={onClick} />
    </div>
  );
}

// jsdom has no PointerEvent: a mouse event carrying the pointer's members stands in.
// The main button is held from the press until the release unless `buttons` says otherwise.
const pointer = (type: string, clientX: number, buttons = type === "pointerup" ? 0 : 1) =>
  Object.assign(new MouseEvent(type, { bubbles: true, clientX, button: 0, buttons }), { pointerId: 1 }) as unknown as PointerEvent;

describe("dragging the chapter cursor from a row", () => {
  let container: HTMLElement;
  let root: Root | null = null;
  let row: HTMLElement;
  const onCursor = vi.fn();
  const onPan = vi.fn();
  const onClick = vi.fn();

  beforeEach(() => {
    vi.useFakeTimers();
    ({ container, root } = attachRoot());
    act(() => root?.render(<Row onCursor={onCursor} onPan={onPan} onClick={onClick} />));
    row = container.querySelector(".row") as HTMLElement;
    row.getBoundingClientRect = () => ({ left: 0, width: 200, top: 0, height: 30, right: 200, bottom: 30, x: 0, y: 0, toJSON: () => null });
    onCursor.mockClear();
    onPan.mockClear();
    onClick.mockClear();
  });
  afterEach(() => {
    detachRoot(root, container);
    root = null;
    vi.useRealTimers();
  });

  /** Presses on `from` (the bar or the row), moves through `xs`, and releases with the click that follows. */
  const drag = (from: HTMLElement, xs: number[], before?: () => void) => {
    act(() => {
      from.dispatchEvent(pointer("pointerdown", xs[0]));
      for (const x of xs.slice(1)) row.dispatchEvent(pointer("pointermove", x));
      before?.();
      row.dispatchEvent(pointer("pointerup", xs.at(-1) as number));
      from.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    });
  };

  it.each([
    { name: "under 4 px a press is a click", xs: [50, 53], cursor: [], clicks: 1 },
    { name: "past 4 px the cursor follows and the click is swallowed", xs: [50, 55, 110], cursor: [3, 6], clicks: 0 },
    { name: "a drag back reaches the first chapter", xs: [150, 140, 5], cursor: [8, 1], clicks: 0 },
  ])("$name", ({ xs, cursor, clicks }) => {
    drag(row, xs);
    expect(onCursor.mock.calls.map((c) => c[0])).toStrictEqual(cursor);
    expect(onClick).toHaveBeenCalledTimes(clicks);
  });

  it("starts from a bar of the row as well, whose click is swallowed too", () => {
    drag(container.querySelector(".bar") as HTMLElement, [30, 90]);
    expect(onCursor).toHaveBeenCalledWith(5);
    expect(onClick).not.toHaveBeenCalled();
  });

  it("scrolls the window while held near an edge, and stops on release", () => {
    act(() => {
      row.dispatchEvent(pointer("pointerdown", 100));
      row.dispatchEvent(pointer("pointermove", 198));
    });
    act(() => vi.advanceTimersByTime(1000));
    // Within 30 px of the right edge, nearly at it: about 8 chapters a second.
    const panned = onPan.mock.calls.reduce((sum, c) => sum + (c[0] as number), 0);
    expect(panned).toBeGreaterThanOrEqual(6);
    expect(panned).toBeLessThanOrEqual(8);
    act(() => row.dispatchEvent(pointer("pointerup", 198)));
    onPan.mockClear();
    act(() => vi.advanceTimersByTime(1000));
    expect(onPan).not.toHaveBeenCalled();
  });

  it("forgets a press released off the row before it became a drag", () => {
    act(() => {
      row.dispatchEvent(pointer("pointerdown", 50));
      row.dispatchEvent(pointer("pointermove", 51));
    });
    // The release happened elsewhere; the pointer comes back with no button held, then a later press-less move.
    act(() => {
      row.dispatchEvent(pointer("pointermove", 120, 0));
      row.dispatchEvent(pointer("pointermove", 140));
    });
    act(() => vi.advanceTimersByTime(1000));
    expect(onCursor).not.toHaveBeenCalled();
    expect(onPan).not.toHaveBeenCalled();
  });

  it("leaves no scroller running when the row goes away mid-drag", () => {
    act(() => {
      row.dispatchEvent(pointer("pointerdown", 100));
      row.dispatchEvent(pointer("pointermove", 198));
    });
    act(() => root?.render(<div />));
    onPan.mockClear();
    act(() => vi.advanceTimersByTime(1000));
    expect(onPan).not.toHaveBeenCalled();
  });

  it("stops on Escape where the cursor was, and the release after it is no click", () => {
    drag(row, [50, 70, 90], () => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      row.dispatchEvent(pointer("pointermove", 190));
    });
    expect(onCursor.mock.calls.map((c) => c[0])).toStrictEqual([4, 5]);
    expect(onClick).not.toHaveBeenCalled();
    // The next real click is not lost.
    act(() => vi.advanceTimersByTime(10));
    act(() => row.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});
