export type SaveState = "pending" | "saving" | "saved" | "error";

export interface SaveQueueOptions<K, V, R> {
  save: (key: K, value: V) => Promise<R>;
  /** Quiet time after the last change before writing. */
  delay?: number;
  /** Longest a change waits while typing goes on. */
  maxWait?: number;
  retryDelay?: number;
  maxAutoRetries?: number;
  onSaved?: (key: K, result: R, value: V) => void;
  onStateChange?: (state: SaveState) => void;
  /** True when the thing being saved no longer exists; its value is dropped. */
  isGone?: (failure: unknown) => boolean;
}

export interface SaveQueue<K, V> {
  change: (key: K, value: V) => void;
  flush: () => Promise<void>;
  hasUnsaved: () => boolean;
  /** Settles once the writes under way have ended, sending nothing that waits for its time. */
  settled: () => Promise<void>;
  /**
   * While held, a write that falls due waits (explicit flushes still run);
   * releasing writes what fell due meanwhile.
   */
  hold: (held: boolean) => void;
  dispose: () => void;
}

type Timer = ReturnType<typeof setTimeout>;

export interface SaveTimers {
  /** Moves the end of the quiet time to `wait` from now; starts the longest wait unless it runs. */
  arm: (wait: number) => void;
  clear: () => void;
}

/**
 * The two timers of a debounced save: `fire` runs once the quiet time after
 * the last change has passed, or at the latest `maxWait` after the first
 * change since the timers were last cleared.
 */
export function createSaveTimers(fire: () => void, maxWait: number): SaveTimers {
  let quietTimer: Timer | null = null;
  let quietTimerAt = 0; // when the quiet timer set goes off
  let quietEnd = 0; // when the quiet time after the last change ends
  let longTimer: Timer | null = null;

  const clear = () => {
    if (quietTimer !== null) clearTimeout(quietTimer);
    if (longTimer !== null) clearTimeout(longTimer);
    quietTimer = longTimer = null;
  };

  const setQuietTimer = (wait: number) => {
    quietTimerAt = quietEnd;
    quietTimer = setTimeout(quiet, wait);
  };

  // The quiet timer went off: a change since it was set moved the end of the quiet time on.
  function quiet() {
    quietTimer = null;
    const left = quietEnd - Date.now();
    if (left > 0) setQuietTimer(left);
    else fire();
  }

  // Re-armed lazily: while typing goes on, the timer already set stays and looks again when it goes
  // off, so a keystroke only moves a deadline instead of clearing and setting a timer.
  const arm = (wait: number) => {
    quietEnd = Date.now() + wait;
    if (quietTimer !== null && quietTimerAt > quietEnd) {
      clearTimeout(quietTimer);
      quietTimer = null;
    }
    if (quietTimer === null) setQuietTimer(wait);
    if (longTimer === null)
      longTimer = setTimeout(
        () => {
          longTimer = null;
          fire();
        },
        Math.max(wait, maxWait),
      );
  };

  return { arm, clear };
}

/**
 * Debounced autosave for several keys. Writes run one at a time in the order
 * they were handed over, and a failed write comes back for another try unless
 * a newer value for its key has arrived since.
 */
export function createSaveQueue<K, V, R = unknown>({
  save,
  delay = 1000,
  maxWait = 2000,
  retryDelay = 3000,
  maxAutoRetries = 5,
  onSaved,
  onStateChange,
  isGone,
}: SaveQueueOptions<K, V, R>): SaveQueue<K, V> {
  const pending = new Map<K, V>();
  // Which change each key's latest value came from, so a failed older write
  // can tell whether it was overtaken.
  const latest = new Map<K, number>();
  let changes = 0;

  let disposed = false;
  let held = false;
  let dueWhileHeld = false;

  let chain: Promise<void> = Promise.resolve();
  let outstanding = 0; // saves chained and not yet ended
  let failedThisRound = false;
  let failureCount = 0;
  let state: SaveState = "saved";

  const setState = (next: SaveState) => {
    if (next === state) return;
    state = next;
    onStateChange?.(next);
  };

  const fire = () => {
    if (held) {
      clearTimers();
      dueWhileHeld = true;
      return;
    }
    void flush();
  };

  const timers = createSaveTimers(fire, maxWait);
  const clearTimers = timers.clear;
  const arm = (wait: number) => {
    if (!disposed) timers.arm(wait);
  };

  const settle = () => {
    const failed = failedThisRound;
    failedThisRound = false;
    if (failed && pending.size > 0) {
      failureCount += 1;
      setState("error");
      if (failureCount < maxAutoRetries) arm(retryDelay);
    } else if (pending.size > 0) {
      setState("pending");
    } else {
      failureCount = 0;
      setState("saved");
    }
  };

  const write = async (key: K, value: V, version: number) => {
    try {
      let result: R;
      try {
        result = await save(key, value);
      } catch (failure) {
        if (!isGone?.(failure)) {
          failedThisRound = true;
          if (latest.get(key) === version && !pending.has(key)) pending.set(key, value);
        }
        return;
      }
      try {
        onSaved?.(key, result, value);
      } catch (problem) {
        // The write itself succeeded; a listener's fault must not stall the queue.
        console.error(problem);
      }
    } finally {
      outstanding -= 1;
      if (outstanding === 0) settle();
    }
  };

  const flush = (): Promise<void> => {
    clearTimers();
    if (pending.size > 0) {
      setState("saving");
      const entries = [...pending];
      pending.clear();
      for (const [key, value] of entries) {
        const version = latest.get(key) ?? 0;
        outstanding += 1;
        chain = chain.then(() => write(key, value, version));
      }
    }
    return chain;
  };

  const change = (key: K, value: V) => {
    latest.set(key, ++changes);
    if (pending.size > 1 || (pending.size === 1 && !pending.has(key))) {
      // Moving to another key: write the others now, and let this key's
      // value wait for its own quiet time.
      pending.delete(key);
      void flush();
    }
    pending.set(key, value);
    setState("pending");
    arm(delay);
  };

  return {
    change,
    flush,
    hasUnsaved: () => pending.size > 0 || outstanding > 0,
    settled: () => chain,
    hold: (hold) => {
      held = hold;
      if (hold || !dueWhileHeld) return;
      dueWhileHeld = false;
      if (!disposed) void flush();
    },
    dispose: () => {
      disposed = true;
      clearTimers();
    },
  };
}
