import { Plugin, type EditorState, type Transaction } from "@tiptap/pm/state";
import { ReplaceStep } from "@tiptap/pm/transform";
import type { EditorView } from "@tiptap/pm/view";

const CLIPS = /\b(auto|scroll|hidden|clip|overlay)\b/;

/** The boxes around `from` that clip or scroll it, `from` included, innermost first. */
export function clippingBoxes(from: HTMLElement): HTMLElement[] {
  const boxes: HTMLElement[] = [];
  const view = from.ownerDocument.defaultView;
  for (let at: HTMLElement | null = from; at && at !== at.ownerDocument.body; at = at.parentElement) {
    const style = view?.getComputedStyle(at);
    if (style && CLIPS.test(`${style.overflow} ${style.overflowX} ${style.overflowY}`)) boxes.push(at);
  }
  return boxes;
}

/** The most characters one insertion may hold and still move the caret down by at most a line. */
const SHORT = 8;

/** Where the caret stands in the boxes that clip it: the room below it, and its height and the text's edges. */
export interface CaretPlace {
  below: number;
  height: number;
  /** The caret's right edge on screen. */
  right: number;
  /** Whether the whole width of the text lies in view, so typing along a line stays in view. */
  textInView: boolean;
}

/**
 * The caret's place when it stands inside every box that clips the editor
 * and inside the window; null when it is out of view (or has no place on
 * screen). Each box read is a layout read.
 */
export function caretPlace(view: EditorView, boxes: readonly HTMLElement[]): CaretPlace | null {
  const win = view.dom.ownerDocument.defaultView;
  if (!win || boxes.length === 0) return null;
  let caret: { top: number; bottom: number; left: number; right: number };
  try {
    caret = view.coordsAtPos(view.state.selection.head, 1);
  } catch {
    return null;
  }
  let top = 0;
  let bottom = win.innerHeight;
  let left = 0;
  let right = win.innerWidth;
  for (const box of boxes) {
    if (box.clientHeight === 0) return null;
    const shown = box.getBoundingClientRect();
    top = Math.max(top, shown.top + box.clientTop);
    bottom = Math.min(bottom, shown.top + box.clientTop + box.clientHeight);
    left = Math.max(left, shown.left + box.clientLeft);
    right = Math.min(right, shown.left + box.clientLeft + box.clientWidth);
  }
  if (caret.top < top || caret.bottom > bottom || caret.left < left || caret.right > right) return null;
  const text = view.dom.getBoundingClientRect?.();
  return { below: bottom - caret.bottom, height: caret.bottom - caret.top, right: caret.right, textInView: !!text && text.left >= left && text.right <= right };
}

/**
 * How many UTF-16 units `tr` only put in at a collapsed caret, as one short
 * text, the caret standing right after them; 0 for any other transaction.
 * Such an insertion moves the caret on within its line or, at most, to the
 * start of the next one, and moves nothing above it.
 */
export function typedAtCaret(tr: Transaction, before: EditorState, after: EditorState): number {
  if (tr.steps.length !== 1 || !before.selection.empty || !after.selection.empty) return 0;
  const step = tr.steps[0];
  if (!(step instanceof ReplaceStep) || step.from !== step.to || step.from !== before.selection.head) return 0;
  const { content, openStart, openEnd, size } = step.slice;
  if (openStart !== 0 || openEnd !== 0 || content.childCount !== 1 || !content.firstChild!.isText || size > SHORT) return 0;
  return after.selection.head === step.from + size ? size : 0;
}

/** The widest a typed UTF-16 unit is taken to be, in the text's font size. */
const UNIT_EM = 1.5;

/**
 * Tells the editor's scrolling whether the caret is already in view without
 * measuring on every keystroke. A measure keeps the room below the caret and,
 * with the caret at the end of its paragraph, the room left on its line.
 * Characters typed at the caret take their widest width of the line's room
 * while it lasts (the caret stays on its line), else a line of the room
 * below. Any other transaction, a scroll anywhere in the page or a change of
 * size of the window or a box around the editor forgets both, and the next
 * scroll measures again.
 */
export class CaretRoom {
  // Pixels the caret may still move down and stay in view; negative when not known.
  private below = -1;
  // Pixels left on the caret's line after it, while it ends its paragraph; negative when not known.
  private across = -1;
  private line = 0;
  private unit = 0;
  // Found at the first scroll and again after the window changes size, when the layout may have changed.
  private clipping: HTMLElement[] | null = null;
  private readonly resized: ResizeObserver | null;
  private watched: readonly HTMLElement[] = [];

  constructor(private readonly host: () => HTMLElement | null) {
    this.resized = typeof ResizeObserver === "function" ? new ResizeObserver(this.forget) : null;
  }

  readonly forget = (): void => {
    this.below = -1;
    this.across = -1;
  };

  private readonly resize = (): void => {
    this.clipping = null;
    this.forget();
  };

  /** `units` typed at the caret, which now ends its paragraph or not. */
  private typed(units: number, atEnd: boolean): void {
    const width = units * this.unit;
    if (atEnd && this.across >= width) this.across -= width;
    else {
      this.below -= this.line;
      this.across = -1;
    }
  }

  /** True when the caret stands in view, so nothing needs to scroll. */
  inView(view: EditorView): boolean {
    if (this.below >= 0) return true;
    const host = this.host();
    const boxes = (this.clipping ??= host ? clippingBoxes(host) : []);
    const place = caretPlace(view, boxes);
    if (!place) return false;
    if (this.resized && this.watched !== boxes) {
      this.resized.disconnect();
      for (const box of boxes) this.resized.observe(box);
      this.watched = boxes;
    }
    if (place.textInView) this.measured(view, place);
    return true;
  }

  private measured(view: EditorView, place: CaretPlace): void {
    const win = view.dom.ownerDocument.defaultView;
    const style = win?.getComputedStyle(view.dom);
    const size = parseFloat(style?.fontSize ?? "") || place.height;
    // A line down at most per insertion; the caret's own height twice where the line height is not a length.
    this.line = Math.max(parseFloat(style?.lineHeight ?? "") || 0, place.height * 2);
    this.unit = size * UNIT_EM + Math.max(0, parseFloat(style?.letterSpacing ?? "") || 0);
    this.below = place.below;
    this.across = -1;
    const $head = view.state.selection.$head;
    if ($head.parentOffset !== $head.parent.content.size || $head.depth === 0) return;
    const paragraph = view.nodeDOM($head.before());
    if (!(paragraph instanceof HTMLElement) || !win) return;
    const right = paragraph.getBoundingClientRect().right - (parseFloat(win.getComputedStyle(paragraph).paddingRight) || 0);
    this.across = right - place.right;
  }

  /** Follows every transaction; a scroll anywhere in the page forgets the room. */
  plugin(): Plugin {
    return new Plugin({
      state: {
        init: () => null,
        apply: (tr, value, before, after) => {
          const units = typedAtCaret(tr, before, after);
          if (units === 0) this.forget();
          else this.typed(units, after.selection.$head.parentOffset === after.selection.$head.parent.content.size);
          return value;
        },
      },
      view: (view) => {
        const doc = view.dom.ownerDocument;
        const win = doc.defaultView;
        doc.addEventListener("scroll", this.forget, { capture: true, passive: true });
        win?.addEventListener("resize", this.resize);
        return {
          destroy: () => {
            doc.removeEventListener("scroll", this.forget, { capture: true });
            win?.removeEventListener("resize", this.resize);
            this.resized?.disconnect();
            this.watched = [];
          },
        };
      },
    });
  }
}
