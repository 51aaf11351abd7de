/**
 * Runs a step once pokes have rested `restMs`, or `maxMs` after the first
 * poke of a run at the latest, so steady typing still sees it now and then.
 * A poke moves one timer; nothing else runs per poke.
 */
export class RestTimer {
  private rest: ReturnType<typeof setTimeout> | null = null;
  private longest: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly restMs: number,
    private readonly maxMs: number,
    private readonly step: () => void,
  ) {}

  /** Whether a step waits to run. */
  get pending(): boolean {
    return this.rest !== null;
  }

  poke(): void {
    if (this.rest !== null) clearTimeout(this.rest);
    this.rest = setTimeout(this.run, this.restMs);
    this.longest ??= setTimeout(this.run, this.maxMs);
  }

  /** Runs a waiting step now. */
  flush(): void {
    if (this.rest !== null) this.run();
  }

  cancel(): void {
    if (this.rest !== null) clearTimeout(this.rest);
    if (this.longest !== null) clearTimeout(this.longest);
    this.rest = null;
    this.longest = null;
  }

  private readonly run = (): void => {
    this.cancel();
    this.step();
  };
}
