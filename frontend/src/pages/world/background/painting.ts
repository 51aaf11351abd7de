// A painting of the drawn background in progress, painted a slice at a time
// so that a big terrain never holds the page for long.
import { paintScale, paintSteps, type PaintInput, type Pen } from "./paint";

export interface Slices {
  readonly done: boolean;
  /** Paints on for about `ms` milliseconds (at least one piece); true once the painting is whole. */
  run(ms: number): boolean;
}

/** The painting of `input` onto `pen`, not begun yet. */
export function paintInSlices(pen: Pen, input: PaintInput, now: () => number = () => performance.now()): Slices {
  const steps = paintSteps(pen, input);
  let done = false;
  return {
    get done() {
      return done;
    },
    run(ms) {
      if (done) return true;
      const until = now() + ms;
      do done = !!steps.next().done;
      while (!done && now() < until);
      return done;
    },
  };
}

export interface Painting extends Slices {
  readonly canvas: HTMLCanvasElement;
}

/** A painting of `input` onto a new canvas of the map's painting size, not begun yet. */
export function startPainting(input: PaintInput): Painting {
  const size = paintScale(input.width, input.height);
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  const ctx = canvas.getContext("2d");
  if (!ctx) return { canvas, done: true, run: () => true };
  ctx.scale(size.scale, size.scale);
  const slices = paintInSlices(ctx, input);
  return {
    canvas,
    get done() {
      return slices.done;
    },
    run: (ms) => slices.run(ms),
  };
}
