// Which stretch of a long zone a draw writes cards for: what is visible and
// three quarters of a screen on either side. Everything else stays in the
// geometry only, and a scroll that leaves the written stretch draws again:
// a smaller stretch is drawn more often, each drawing a shorter task.

/** Screens written on either side of the view. */
const NEAR = 0.75;

/** Content pixels along the zone's long axis, [from, to). */
export interface Stretch {
  from: number;
  to: number;
}

/** The stretch to write around a view at `scroll` showing `size` pixels; null (write all) before the zone has a size. */
export function nearView(scroll: number, size: number): Stretch | null {
  return size > 0 ? { from: scroll - NEAR * size, to: scroll + (1 + NEAR) * size } : null;
}

/** Whether [from, to) is at least partly written; all of it is when nothing was measured. */
export function written(stretch: Stretch | null | undefined, from: number, to: number): boolean {
  return !stretch || (from < stretch.to && to > stretch.from);
}

/** Whether the view now shows pixels that were not written. */
export function leftWritten(stretch: Stretch, scroll: number, size: number): boolean {
  return scroll < stretch.from || scroll + size > stretch.to;
}
