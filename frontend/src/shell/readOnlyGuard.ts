// A page whose book was switched in another window takes no more typing: a
// field or editor of it gives the focus up as it gets it (so neither keys
// nor an input method reach it), and toggles and lists keep their values.
// Reading, scrolling, selecting read-only text and copying stay possible.
import { useEffect, type RefObject } from "react";

const TEXT_LIKE = new Set(["text", "search", "url", "tel", "email", "password", "number", "date", "time", "datetime-local", "month", "week"]);

/** Whether typing into `el` would change what the page holds. */
export function takesTyping(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  if (el instanceof HTMLInputElement) return TEXT_LIKE.has(el.type) && !el.readOnly && !el.disabled;
  if (el instanceof HTMLTextAreaElement) return !el.readOnly && !el.disabled;
  if (el instanceof HTMLSelectElement) return !el.disabled;
  return el.isContentEditable === true;
}

const isInput = (el: EventTarget | null, ...types: string[]) => el instanceof HTMLInputElement && types.includes(el.type);
const isSelect = (el: EventTarget | null) => el instanceof HTMLSelectElement;

/** What each event may not do on the page, by its target. */
const REFUSED: Record<string, (target: EventTarget | null) => boolean> = {
  click: (t) => isInput(t, "checkbox", "radio"),
  mousedown: (t) => isSelect(t) || isInput(t, "range"),
  keydown: (t) => isSelect(t) || isInput(t, "checkbox", "radio", "range"),
  beforeinput: () => true,
  paste: () => true,
  drop: () => true,
};

/** Keeps the page under `root` read-only; answers the removal. */
export function guardReadOnly(root: HTMLElement): () => void {
  const giveUp = (event: Event) => {
    if (takesTyping(event.target)) (event.target as HTMLElement).blur();
  };
  const refuse = (event: Event) => {
    if (!REFUSED[event.type]?.(event.target)) return;
    event.preventDefault();
    event.stopPropagation();
  };
  const held = document.activeElement;
  if (held && root.contains(held) && takesTyping(held)) (held as HTMLElement).blur();
  root.addEventListener("focusin", giveUp, true);
  for (const type of Object.keys(REFUSED)) root.addEventListener(type, refuse, true);
  return () => {
    root.removeEventListener("focusin", giveUp, true);
    for (const type of Object.keys(REFUSED)) root.removeEventListener(type, refuse, true);
  };
}

/** `guardReadOnly` on the element of `ref` while `on`; `element` changes when the element is made anew. */
export function useReadOnlyGuard(ref: RefObject<HTMLElement | null>, on: boolean, element: unknown): void {
  useEffect(() => {
    const root = ref.current;
    if (!on || !root) return;
    return guardReadOnly(root);
  }, [ref, on, element]);
}
