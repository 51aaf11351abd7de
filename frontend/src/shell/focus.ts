import { useLayoutEffect, type RefObject } from "react";

const CANDIDATES = "a[href], button, input, select, textarea, summary, [tabindex], [contenteditable='true']";

/** The elements inside `root` that Tab can reach, in document order. */
export function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(CANDIDATES)].filter((el) => {
    if ((el as HTMLButtonElement).disabled) return false;
    if (el instanceof HTMLInputElement && el.type === "hidden") return false;
    if (el.hasAttribute("tabindex") && el.tabIndex < 0) return false;
    if (el.closest("[hidden], [inert]")) return false;
    // Inside a closed <details> only its own summary shows.
    const folded = el.parentElement?.closest("details:not([open])");
    if (folded && !(el.tagName === "SUMMARY" && el.parentElement === folded)) return false;
    // Left out by styles (display: none and the like); engines without the check count it in.
    return el.checkVisibility?.() !== false;
  });
}

/** Whether the focus, now, is somewhere a closing popup may take it back from. */
function focusLeftWith(node: HTMLElement | null): boolean {
  const now = document.activeElement;
  return !now || now === document.body || (node !== null && node.contains(now));
}

/**
 * Notes what has the focus as the popup `node` opens; the answer gives it back
 * when the popup closes, unless the focus has meanwhile gone somewhere on purpose.
 */
export function noteFocus(node: HTMLElement | null): () => void {
  const before = document.activeElement;
  return () => {
    if (before instanceof HTMLElement && before.isConnected && focusLeftWith(node)) before.focus();
  };
}

/**
 * noteFocus for a popup's lifetime. A layout effect, so that the focus is back
 * before a dialog opened in the same update notes where it was.
 */
export function useFocusReturn(ref: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => noteFocus(ref.current), [ref]);
}
