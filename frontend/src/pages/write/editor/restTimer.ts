/**
 * Runs a step once pokes have rested `restMs`, or `maxMs` after the first
 * poke of a run at the latest, so steady typing still sees it now and then.
 * A poke only reads the clock: the one timer, when it fires early, moves on
 * by itself to the time the latest poke asks for (setting a timer with every
 * keystroke costs more than the step it waits for).
 */
export class RestTimer {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private first = 0;
  private last = 0;

  constructor(
    private readonly restMs: number,
    private readonly maxMs: number,
    private readonly step: () => void,
  ) {}

  /** Whether a step waits to run. */
  get pending(): boolean {
    return this.timer !== null;
  }

  poke(): void {
    const now = Date.now();
    this.last = now;
    if (this.timer !== null) return;
    this.first = now;
    this.arm(this.restMs);
  }

  /** Runs a waiting step now. */
  flush(): void {
    if (this.timer === null) return;
    this.cancel();
    this.step();
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private arm(wait: number): void {
    this.timer = setTimeout(() => {
      const left = Math.min(this.last + this.restMs, this.first + this.maxMs) - Date.now();
      if (left > 0) return this.arm(left);
      this.timer = null;
      this.step();
    }, wait);
  }
}
