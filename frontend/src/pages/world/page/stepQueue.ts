// The page's saves, one at a time. A step made while one is out waits its turn and is worked out on the
// board that save answers, so it never goes out over a stamp the back end already moved past.

/** A save that failed, held with the steps after it until it is retried or the board is read anew. */
export interface Failed {
  text: string;
  retry: () => void;
}

/**
 * A waiting step, prepared only at its turn: it answers the sending of its edit, or null when it has
 * nothing to send (refused, or not ready). A sending that rejects holds the queue with its failure;
 * one that handles its own failure resolves.
 */
export type QueuedStep = () => (() => Promise<void>) | null;

export interface QueueView {
  /** A save is out or a step waits for one; false while a failure holds them. */
  saving: boolean;
  waiting: number;
  failed: Failed | null;
}

export class StepQueue {
  private steps: QueuedStep[] = [];
  private sending = false;
  private failure: Failed | null = null;
  // Bumped by `clear`, so that a sending still out when the board was dropped cannot start the next step.
  private round = 0;

  constructor(
    private readonly textOf: (failure: unknown) => string,
    private readonly changed: (view: QueueView) => void = () => {},
  ) {}

  get view(): QueueView {
    return { saving: !this.failure && (this.sending || this.steps.length > 0), waiting: this.steps.length, failed: this.failure };
  }

  /** Adds a step after every one made before it. */
  push(step: QueuedStep) {
    this.steps.push(step);
    this.pump();
    this.changed(this.view);
  }

  /** Drops the waiting steps and a held failure: the author chose to read the board anew, or it is gone. */
  clear() {
    this.round++;
    this.steps = [];
    this.sending = false;
    this.failure = null;
    this.changed(this.view);
  }

  private pump() {
    while (!this.sending && !this.failure) {
      const step = this.steps.shift();
      if (!step) return;
      const send = step();
      if (send) this.start(send);
    }
  }

  private start(send: () => Promise<void>) {
    const round = this.round;
    this.sending = true;
    this.changed(this.view);
    send().then(
      () => {
        if (round !== this.round) return;
        this.sending = false;
        this.pump();
        this.changed(this.view);
      },
      (failure) => {
        if (round !== this.round) return;
        this.sending = false;
        this.failure = {
          text: this.textOf(failure),
          retry: () => {
            if (round !== this.round || this.sending) return;
            this.failure = null;
            this.start(send);
          },
        };
        this.changed(this.view);
      },
    );
  }
}
