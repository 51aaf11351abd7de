/** How long a step waits for a frame that may never come (a hidden window draws none). */
export const FRAME_WAIT_MS = 150;

/**
 * Runs `step` once the next frame has been drawn (a task queued from a frame
 * callback runs after that frame is painted), or after FRAME_WAIT_MS when no
 * frame comes. Answers a cancel that stops it at any point before it runs.
 */
export function afterNextFrame(step: () => void): () => void {
  let done = false;
  const timers: ReturnType<typeof setTimeout>[] = [];
  const run = () => {
    if (done) return;
    done = true;
    step();
  };
  const frame = typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => timers.push(setTimeout(run, 0))) : null;
  timers.push(setTimeout(run, FRAME_WAIT_MS));
  return () => {
    done = true;
    if (frame !== null) cancelAnimationFrame(frame);
    for (const t of timers) clearTimeout(t);
  };
}
