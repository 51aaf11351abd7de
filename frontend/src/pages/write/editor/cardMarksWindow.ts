/**
 * The stretch of the chapter whose underlines are drawn: the paragraphs on
 * screen, a screen below and a quarter of one above. Every drawn underline is
 * an element the browser styles and lays out again on each keystroke, so in a
 * long chapter full of names only the paragraphs near the reader carry them.
 * After each key the browser also reads the text from the chapter's start to
 * the caret, to tell the input method where it stands, and each underline
 * before the caret lengthens that read: those above the screen always stand
 * before it, those below it after, so the stretch reaches less far up.
 */
import type { EditorView } from "@tiptap/pm/view";
import { afterNextFrame } from "./afterFrame";

/** A range of document positions. */
export type Span = readonly [number, number];

/** Screens drawn above and below the one shown. */
const ABOVE = 0.25;
const BELOW = 1;
/** The drawn stretch is moved once less than half of its margin remains beyond the edge shown. */
const SLACK = 0.5;

/** The lowest index whose block passes `test`, the blocks being in reading order; `blocks.length` if none does. */
function firstWhere(blocks: HTMLCollection, test: (box: DOMRect) => boolean): number {
  let low = 0;
  let high = blocks.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (test(blocks[mid].getBoundingClientRect())) high = mid;
    else low = mid + 1;
  }
  return low;
}

function posAt(view: EditorView, node: Node, offset: number): number | null {
  try {
    return view.posAtDOM(node, offset);
  } catch {
    return null;
  }
}

/**
 * The positions of the paragraphs lying between `top` and `bottom` (pixels
 * from the top of the window), read from the page with a binary search over
 * the editor's blocks. Null while the editor has no layout (hidden, or not in
 * a page).
 */
export function blocksBetween(view: EditorView, top: number, bottom: number): Span | null {
  const blocks = view.dom.children;
  if (blocks.length === 0 || view.dom.getBoundingClientRect().height === 0) return null;
  const first = Math.min(
    firstWhere(blocks, (b) => b.bottom > top),
    blocks.length - 1,
  );
  const last = Math.max(firstWhere(blocks, (b) => b.top >= bottom) - 1, first);
  const from = posAt(view, blocks[first], 0);
  const to = posAt(view, blocks[last], blocks[last].childNodes.length);
  return from === null || to === null ? null : [Math.max(0, from - 1), Math.max(from, to)];
}

const screen = (view: EditorView) => view.dom.ownerDocument.defaultView?.innerHeight ?? 0;

/** The stretch to draw now: the screen shown with its margins. */
export const drawnSpan = (view: EditorView): Span | null => blocksBetween(view, -ABOVE * screen(view), (1 + BELOW) * screen(view));

/** Whether `span` still reaches far enough beyond the screen shown. */
export function spanHolds(view: EditorView, span: Span | null): boolean {
  if (!span) return false;
  const need = blocksBetween(view, -ABOVE * SLACK * screen(view), (1 + BELOW * SLACK) * screen(view));
  return !need || (span[0] <= need[0] && span[1] >= need[1]);
}

/**
 * Calls `moved` a frame after the page scrolls or the editor changes size, at
 * most once a frame; answers the stop.
 */
export function watchViewport(view: EditorView, moved: () => void): () => void {
  const win = view.dom.ownerDocument.defaultView;
  let cancel: (() => void) | null = null;
  const onMove = () => {
    cancel ??= afterNextFrame(() => {
      cancel = null;
      moved();
    });
  };
  // Scrolls of any box holding the editor, seen while they pass the document.
  view.dom.ownerDocument.addEventListener("scroll", onMove, { capture: true, passive: true });
  win?.addEventListener("resize", onMove);
  const sized = typeof ResizeObserver === "function" ? new ResizeObserver(onMove) : null;
  sized?.observe(view.dom);
  return () => {
    view.dom.ownerDocument.removeEventListener("scroll", onMove, { capture: true });
    win?.removeEventListener("resize", onMove);
    sized?.disconnect();
    cancel?.();
  };
}
