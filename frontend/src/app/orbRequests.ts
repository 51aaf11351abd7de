import { subscribe } from "../bridge";
import { orbMainApi, type MainRequest } from "../bridge/wireOrb";
import type { Subscription } from "../bridge/events";
import type { Page } from "../store/pages";
import { isModuleOn, useAppStore } from "../store/appStore";
import { openPage } from "../store/navigation";

export const INSPIRATION_OPEN_EVENT = "inspiration-open";
export const RECEIPT_SHOWN_EVENT = "orb-receipt-shown";
export const RETURN_FOCUS_EVENT = "orb-return-focus";

/** Where the caret stood when the window lost the focus, to put it back when the orb returns it. */
export type KeptCaret =
  { field: HTMLInputElement | HTMLTextAreaElement; value: string; start: number | null; end: number | null } | { rich: HTMLElement; range: Range };

export function keepCaret(doc: Document = document): KeptCaret | null {
  const focused = doc.activeElement as HTMLElement | null;
  if (focused instanceof HTMLTextAreaElement || focused instanceof HTMLInputElement)
    return { field: focused, value: focused.value, start: focused.selectionStart, end: focused.selectionEnd };
  if (!focused?.isContentEditable) return null;
  const selection = doc.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  return focused.contains(range.commonAncestorContainer) ? { rich: focused, range: range.cloneRange() } : null;
}

/** Puts a kept caret back, only where its element still holds what it held. */
export function restoreCaret(kept: KeptCaret, doc: Document = document): void {
  if ("field" in kept) {
    if (!kept.field.isConnected || kept.field.value !== kept.value) return;
    kept.field.focus({ preventScroll: true });
    if (kept.start !== null && kept.end !== null) kept.field.setSelectionRange(kept.start, kept.end);
    return;
  }
  if (!kept.rich.isConnected || !kept.rich.contains(kept.range.commonAncestorContainer)) return;
  kept.rich.focus({ preventScroll: true });
  const selection = doc.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(kept.range);
}

function libraryPage(request: MainRequest): Page {
  const page: Page = { view: "inspiration" };
  if (request.id !== null) page.itemId = request.id;
  if (request.route === "settings") page.settings = true;
  if (request.shortcut !== null) page.shortcut = request.shortcut;
  return page;
}

/**
 * Follows what the orb asked the main window to show: the library at an
 * item, or its settings at a shortcut; then acknowledges it by its number,
 * so that a request made meanwhile waits for its own event.
 */
export async function followMainRequest(prefsReady: () => Promise<void>): Promise<void> {
  try {
    const request = await orbMainApi.mainRequest();
    if (!request) return;
    await prefsReady();
    const s = useAppStore.getState();
    if (isModuleOn(s.prefs, "inspiration")) {
      const page = libraryPage(request);
      if (s.book) {
        if (!(await openPage(page))) return;
      } else {
        await s.flushPending();
        useAppStore.setState({ welcomeView: "inspiration", libraryPage: page });
      }
    }
    await orbMainApi.mainRequest(request.sequence);
  } catch {
    // The orb asks again with its next request.
  }
}

/** The caret line's box in the page, or none when nothing editable has the focus. */
export function caretLineBox(doc: Document = document): DOMRect | null {
  const focused = doc.activeElement as HTMLElement | null;
  if (!focused) return null;
  if (focused instanceof HTMLTextAreaElement || focused instanceof HTMLInputElement) return focused.getBoundingClientRect();
  if (!focused.isContentEditable) return null;
  const selection = doc.getSelection();
  if (!selection || selection.rangeCount === 0 || !focused.contains(selection.focusNode)) return null;
  const end = selection.getRangeAt(0).cloneRange();
  end.collapse(false);
  const box = end.getBoundingClientRect();
  if (box.height > 0) return box;
  const holder = selection.focusNode instanceof Element ? selection.focusNode : selection.focusNode?.parentElement;
  return holder?.getBoundingClientRect() ?? null;
}

/** Moves the orb's notice off the line being written, when the window has the focus. */
export function avoidCaretLine(doc: Document = document, ratio: number = window.devicePixelRatio || 1, needsFocus = true): void {
  if (needsFocus && !doc.hasFocus()) return;
  const box = caretLineBox(doc);
  if (!box || box.height <= 0) return;
  orbMainApi.avoidLine(Math.floor(box.top * ratio), Math.ceil(box.bottom * ratio)).catch(() => {});
}

/** How long after a notice appears the window's losing the focus still moves it. */
const RECEIPT_MS = 3800;

/** The main window's listeners for the orb: its requests and its notices. */
export function listenToOrb(prefsReady: () => Promise<void>, now: () => number = Date.now): (() => void)[] {
  void followMainRequest(prefsReady);
  let receiptAt = -Infinity;
  let kept: KeptCaret | null = null;
  // Leaving the window (often for the orb itself) while the notice shows: the
  // caret stays where it was, so its line is measured once more.
  const left = () => {
    kept = keepCaret();
    if (now() - receiptAt < RECEIPT_MS) avoidCaretLine(document, window.devicePixelRatio || 1, false);
  };
  window.addEventListener("blur", left);
  const subs: Subscription[] = [
    subscribe(INSPIRATION_OPEN_EVENT, () => void followMainRequest(prefsReady)),
    subscribe(RECEIPT_SHOWN_EVENT, () => {
      receiptAt = now();
      avoidCaretLine();
    }),
    subscribe(RETURN_FOCUS_EVENT, () => {
      if (!kept || !document.hasFocus()) return;
      restoreCaret(kept);
      kept = null;
    }),
  ];
  return [...subs, () => window.removeEventListener("blur", left)];
}
