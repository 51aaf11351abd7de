// A painting of the drawn background in progress, painted a slice at a time
// so that a big terrain never holds the page for long.
import { paintScale, paintSteps, type PaintInput, type Pen } from "./paint";

const FIRST_SHARE = 0.25;
const MAX_GROWTH = 1.5;

export interface Slices {
  readonly done: boolean;
  /** Paints on for about `ms` milliseconds (at least one piece); true once the painting is whole. */
  run(ms: number): boolean;
}

/**
 * The painting of `input` onto `pen`, not begun yet. `flush` makes the pen
 * draw what it was told so far: a canvas may put the drawing off to a later
 * task, so each slice flushes, and the next slice's share of drawing calls
 * shrinks by what the flush took.
 */
export function paintInSlices(pen: Pen, input: PaintInput, now: () => number = () => performance.now(), flush: () => void = () => {}): Slices {
  const steps = paintSteps(pen, input);
  let done = false;
  // The part of a slice its drawing calls may take, the rest left to the flush.
  // What a flush costs is known only after the first: that one starts small.
  let share = FIRST_SHARE;
  return {
    get done() {
      return done;
    },
    run(ms) {
      if (done) return true;
      const start = now();
      const until = start + ms * share;
      do done = !!steps.next().done;
      while (!done && now() < until);
      const called = now();
      flush();
      const flushed = now() - called;
      const spent = called - start;
      // A cheap slice lets the next grow by half at most: drawing calls queued faster than they paint come due in one flush.
      if (spent + flushed > 0) share = Math.min(1, share * MAX_GROWTH, Math.max(0.05, share * (ms / (spent + flushed))));
      return done;
    },
  };
}

export interface Painting extends Slices {
  readonly canvas: HTMLCanvasElement;
  /** Whether a slice has run: before, the canvas holds nothing to show. */
  readonly begun: boolean;
}

/**
 * A painting of `input` onto a new canvas of the map's painting size, not begun yet.
 * The canvas gets its drawing context (and its pixels) at the first slice: a
 * painting put off past the map's first drawing costs that drawing nothing, and
 * a canvas never drawn into shows as clear as an empty one.
 */
export function startPainting(input: PaintInput): Painting {
  const size = paintScale(input.width, input.height);
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  let slices: Slices | null = null;
  const begun = (): Slices => {
    if (slices) return slices;
    const ctx = canvas.getContext("2d");
    if (!ctx) return (slices = { done: true, run: () => true });
    ctx.scale(size.scale, size.scale);
    // Reading a pixel back makes the canvas draw what it holds now.
    return (slices = paintInSlices(ctx, input, undefined, () => ctx.getImageData(0, 0, 1, 1)));
  };
  return {
    canvas,
    get done() {
      return slices?.done ?? false;
    },
    get begun() {
      return slices !== null;
    },
    run: (ms) => begun().run(ms),
  };
}
