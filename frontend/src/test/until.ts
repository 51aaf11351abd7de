// Waiting on a state rather than for a stretch of time: a check is retried
// until it passes, with a deadline that only a hung test reaches, however
// loaded the machine is (it stays below the test's own time-out).
import { act } from "react";
import { vi } from "vitest";

export const DEADLINE_MS = 30_000;

/** Retries `check` until it passes, for code outside React. */
export function until<T>(check: () => T | Promise<T>): Promise<T> {
  return vi.waitFor(check, { timeout: DEADLINE_MS, interval: 5 });
}

/** Retries `check` until it passes, letting React's work (timers, answers, renders) run inside act() between tries; on real timers. */
export async function renderedUntil(check: () => void): Promise<void> {
  const end = Date.now() + DEADLINE_MS;
  for (;;) {
    try {
      check();
      return;
    } catch (failure) {
      if (Date.now() > end) throw failure;
    }
    await act(() => new Promise((resolve) => setTimeout(resolve, 5)));
  }
}
