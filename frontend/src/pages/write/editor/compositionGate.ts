export interface CompositionGateHooks {
  /** Hands the editor's text on to the page. */
  report: () => void;
  /** A composition began (true) or ended (false). */
  onComposing: (composing: boolean) => void;
  /** A composition begins: the editor notes its document as it stands. */
  begin?: () => void;
  /** A composition is dropped: the editor puts back the document noted at its beginning. */
  discard?: () => void;
  /** Runs `task` after the current one; answers how to cancel it. */
  later?: (task: () => void) => () => void;
}

const nextTask = (task: () => void) => {
  const timer = setTimeout(task, 0);
  return () => clearTimeout(timer);
};

/**
 * Keeps the text of an input method's composition (pinyin before a candidate
 * is chosen) from the page: document changes made while composing are held,
 * and the text is handed on once the composition has ended.
 *
 * The end is taken one task after compositionend, not at it: Chromium has
 * put the chosen text into the document before compositionend, WebKit only
 * right after it in the same task, with an input event that no longer says
 * it is composing.
 */
export class CompositionGate {
  private composing = false;
  private held = false;
  private dropping = false;
  private cancelEnd: (() => void) | null = null;

  constructor(private readonly hooks: CompositionGateHooks) {}

  /** True from compositionstart until its end has been taken. */
  get active(): boolean {
    return this.composing;
  }

  start(): void {
    // A composition right after another: the first one's end is due now.
    if (this.cancelEnd) this.finish();
    if (this.composing) return;
    this.composing = true;
    this.hooks.begin?.();
    this.hooks.onComposing(true);
  }

  /** A change of the document: handed on at once, or held while composing. */
  changed(): void {
    if (this.composing) this.held = true;
    else this.hooks.report();
  }

  end(): void {
    if (!this.composing || this.cancelEnd) return;
    this.cancelEnd = (this.hooks.later ?? nextTask)(() => this.finish());
  }

  /**
   * The focus leaves while composing (the author clicks another chapter, a
   * field, the catalogue): the letters being composed are not text the author
   * chose, though the browser may commit them as it blurs, so they are taken
   * out again and never handed on.
   */
  leave(): void {
    if (!this.composing) return;
    this.dropping = true;
    this.end();
  }

  private finish(): void {
    this.cancelEnd?.();
    this.cancelEnd = null;
    if (this.dropping) {
      this.dropping = false;
      this.hooks.discard?.();
      // What changed while composing was the composition alone.
      this.held = false;
    }
    this.composing = false;
    if (this.held) {
      this.held = false;
      this.hooks.report();
    }
    this.hooks.onComposing(false);
  }

  /**
   * The editor goes away. What it held is not handed on: the page has
   * already moved to other text, which it would be taken for.
   */
  dispose(): void {
    this.cancelEnd?.();
    this.cancelEnd = null;
    this.held = false;
    this.dropping = false;
    if (this.composing) {
      this.composing = false;
      this.hooks.onComposing(false);
    }
  }
}
