/**
 * The hint beside the ball: what a click, a right click and a drag do and how
 * many captures wait in the inbox, or how to drop what is dragged over it.
 * The page reports its state; the controller decides when `orb_hint` shows
 * the text (after 380 ms of hovering, at once for the keyboard focus or a
 * drag) and removes it whenever anything it depends on changes.
 */
import { invoke } from "../bridge/transport";

export const HINT_DELAY = 380;
export const DROP_HINT = "松手收录 · Shift 补一句";

export function hintText(dragOver: boolean, inboxCount: number): string {
  if (dragOver) return DROP_HINT;
  return `单击随手记 · 右键菜单\n拖动贴边 · 收件箱 ${inboxCount} 条`;
}

/** The ball's accessible name; its description is the hint text. */
export function ballLabel(inboxCount: number): string {
  return inboxCount > 0 ? `灵感球，随手记，收件箱 ${inboxCount} 条` : "灵感球，随手记";
}

export interface HintState {
  /** The orb's layout mode ("compact", "hover", "menu", …). */
  mode: string;
  /** Files or text are dragged over the page. */
  dragOver: boolean;
  /** The ball has the keyboard focus, shown by its focus ring. */
  focusRing: boolean;
  /** The primary button holds the ball, or the ball is being dragged. */
  pressed: boolean;
  inboxCount: number;
}

export interface HintController {
  update(state: HintState): void;
  /** The primary button went down on the ball. */
  press(): void;
  /** The page goes away. */
  dispose(): void;
}

type Send = (text: string | null) => Promise<unknown>;

const sendHint: Send = (text) => invoke("orb_hint", text === null ? {} : { text });

export function createHintController(send: Send = sendHint): HintController {
  let current: HintState | null = null;
  let shownKey: string | null = null;
  let wait: ReturnType<typeof setTimeout> | null = null;

  const quietly = (text: string | null) => {
    // A hint that cannot be shown is no reason to bother the author.
    send(text).catch(() => undefined);
  };
  const cancel = () => {
    if (wait !== null) clearTimeout(wait);
    wait = null;
  };
  const wanted = (s: HintState) => (s.mode === "compact" || s.mode === "hover") && (s.dragOver || s.mode === "hover" || s.focusRing);
  // Everything the hint depends on; a change of it takes the hint down first.
  const keyOf = (s: HintState) => (wanted(s) ? hintText(s.dragOver, s.inboxCount) + (s.focusRing || s.dragOver ? "|now" : "|wait") : null);

  return {
    update(state) {
      current = state;
      const key = keyOf(state);
      if (key === shownKey) return;
      shownKey = key;
      cancel();
      quietly(null);
      if (key === null) return;
      const text = hintText(state.dragOver, state.inboxCount);
      const show = () => {
        wait = null;
        if (current && !current.pressed && keyOf(current) === key) quietly(text);
      };
      if (state.focusRing || state.dragOver) show();
      else wait = setTimeout(show, HINT_DELAY);
    },
    press() {
      cancel();
      shownKey = null;
      quietly(null);
    },
    dispose() {
      cancel();
      shownKey = null;
      current = null;
      quietly(null);
    },
  };
}
