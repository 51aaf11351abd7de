// The hint of a fold marker on the ruler: shown 130 ms after the pointer
// rests on the marker, at once when the marker gets the keyboard focus, and
// after an action on the fold (hidden again after 1800 ms when the action
// came from the mouse). Every redraw of the axis closes it.
import type { TimeFold } from "../model/types";
import { foldHintText } from "./folds";
import type { WeavePage } from "../page/context";

/** What the hint needs of the world zone; the zone itself draws through it. */
export interface HintZone {
  readonly root: HTMLElement;
  readonly page: Pick<WeavePage, "model" | "busy">;
  part(name: string): HTMLElement;
}

export const HOVER_DELAY_MS = 130;
export const MOUSE_HINT_MS = 1800;

const HINT_ID = "sw-fold-hint";

interface HintState {
  timer: ReturnType<typeof setTimeout> | undefined;
  /** The timer is the one that hides a hint shown after an action. */
  hideTimer: boolean;
  /** The last input came from the keyboard, so a focus shows the hint. */
  keyboard: boolean;
}

const states = new WeakMap<HintZone, HintState>();

function stateOf(z: HintZone): HintState {
  let s = states.get(z);
  if (!s) states.set(z, (s = { timer: undefined, hideTimer: false, keyboard: false }));
  return s;
}

function hintElement(z: HintZone): HTMLElement {
  const row = z.part("ruler").parentElement!;
  let el = row.querySelector<HTMLElement>(`#${HINT_ID}`);
  if (!el) {
    el = document.createElement("div");
    el.id = HINT_ID;
    el.className = "sw-fold-hint";
    el.setAttribute("role", "tooltip");
    el.hidden = true;
    row.append(el);
  }
  return el;
}

function foldOf(z: HintZone, marker: HTMLElement): TimeFold | undefined {
  return z.page.model.timeFolds[Number(marker.dataset.fold)];
}

/** Shows the hint under a marker, hiding it after `hideAfter` ms when given. */
export function showFoldHint(z: HintZone, marker: HTMLElement, hideAfter?: number): void {
  const fold = foldOf(z, marker);
  const s = stateOf(z);
  clearTimeout(s.timer);
  s.hideTimer = false;
  if (!fold) return hideFoldHint(z);
  const el = hintElement(z);
  el.textContent = foldHintText(fold);
  const row = el.parentElement!.getBoundingClientRect();
  const box = marker.getBoundingClientRect();
  Object.assign(el.style, { left: `${box.left - row.left}px`, top: `${box.bottom - row.top + 4}px` });
  el.hidden = false;
  el.dataset.fold = marker.dataset.fold;
  marker.setAttribute("aria-describedby", HINT_ID);
  if (hideAfter !== undefined) {
    s.timer = setTimeout(() => hideFoldHint(z), hideAfter);
    s.hideTimer = true;
  }
}

/** Hides the hint; a redraw keeps a pending hover, which then finds its marker drawn anew. */
export function hideFoldHint(z: HintZone, redraw = false): void {
  const s = stateOf(z);
  if (!redraw || s.hideTimer) {
    clearTimeout(s.timer);
    s.timer = undefined;
    s.hideTimer = false;
  }
  const el = z.part("ruler").parentElement?.querySelector<HTMLElement>(`#${HINT_ID}`);
  if (el) el.hidden = true;
}

/**
 * After an action on a fold: focus its marker (the ruler when the fold is
 * gone or out of view) and show its hint, for a while when the mouse acted.
 */
export function afterFoldAction(z: HintZone, fold: { start: number; end: number }, byMouse: boolean): void {
  const i = z.page.model.timeFolds.findIndex((f) => f.start === fold.start && f.end === fold.end);
  const marker = i < 0 ? null : z.part("ruler").querySelector<HTMLElement>(`.sw-fold-marker[data-fold="${i}"]`);
  if (!marker) {
    z.part("ruler").focus();
    return;
  }
  marker.focus();
  showFoldHint(z, marker, byMouse ? MOUSE_HINT_MS : undefined);
}

export function wireFoldHint(z: HintZone): void {
  const ruler = z.part("ruler");
  const s = stateOf(z);
  const markerOf = (e: Event) => (e.target as HTMLElement).closest?.<HTMLElement>(".sw-fold-marker") ?? null;
  z.root.addEventListener("keydown", () => (s.keyboard = true), true);
  z.root.addEventListener("pointerdown", () => (s.keyboard = false), true);
  ruler.addEventListener("pointerover", (e) => {
    const marker = markerOf(e);
    if (!marker || e.pointerType === "touch" || z.page.busy()) return;
    clearTimeout(s.timer);
    const fold = marker.dataset.fold;
    s.hideTimer = false;
    s.timer = setTimeout(() => {
      const drawn = ruler.querySelector<HTMLElement>(`.sw-fold-marker[data-fold="${fold}"]`);
      if (drawn) showFoldHint(z, drawn);
    }, HOVER_DELAY_MS);
  });
  ruler.addEventListener("pointerout", (e) => {
    const marker = markerOf(e);
    if (!marker || marker.contains(e.relatedTarget as Node | null)) return;
    if (document.activeElement === marker && s.keyboard) return;
    hideFoldHint(z);
  });
  ruler.addEventListener("focusin", (e) => {
    const marker = markerOf(e);
    if (marker && s.keyboard) showFoldHint(z, marker);
  });
  ruler.addEventListener("focusout", (e) => {
    if (markerOf(e)) hideFoldHint(z);
  });
}
