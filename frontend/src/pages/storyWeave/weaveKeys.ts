// The weave's keys, wherever the focus is: undo and redo, the delete and
// selection keys and the event page's way back reach the frame's history
// from its own document and from the main window's.
import { acceleratorOf, resolveShortcuts, type Overrides } from "../settings/shortcuts";
import { useAppStore } from "../../store/appStore";
import type { FrameHooks } from "./frameHooks";
import type { Identity } from "./protocol";

const WEAVE_ACTIONS = ["undo", "redo", "deleteStorySegment", "toggleStorySelection", "editPlanDirection"] as const;

function bindings() {
  return resolveShortcuts((useAppStore.getState().prefs?.shortcuts ?? {}) as Overrides);
}

/** The chords of the weave's actions as the frame shows and takes them. */
export function weaveShortcuts(): Record<(typeof WEAVE_ACTIONS)[number], string> {
  const all = bindings();
  return Object.fromEntries(WEAVE_ACTIONS.map((id) => [id, all[id] ?? ""])) as Record<(typeof WEAVE_ACTIONS)[number], string>;
}

/** What a key press asks of the frame's history, or null. Pure: the caller checks where the focus is. */
export function weaveKeyAction(
  event: Pick<KeyboardEvent, "key" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey" | "repeat" | "isComposing" | "keyCode" | "getModifierState">,
  fromFrame: boolean,
  chords: Record<string, string> = bindings(),
): { action: string | null; consume: boolean } | null {
  const is = (id: string) => chords[id] !== undefined && acceleratorOf(event, id) === chords[id];
  if (fromFrame && is("deleteStorySegment")) return event.repeat ? { action: null, consume: false } : { action: "delete-chapter-child", consume: false };
  if (fromFrame && is("toggleStorySelection")) return { action: event.repeat ? null : "toggle-selection", consume: event.repeat };
  if (fromFrame && event.key === " " && event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey) return { action: null, consume: true };
  if (is("undo")) return { action: event.repeat ? null : "undo", consume: true };
  if (is("redo")) return { action: event.repeat ? null : "redo", consume: true };
  const plain = event.ctrlKey && !event.altKey && !(event.ctrlKey && event.metaKey) && !event.shiftKey;
  if (plain && (event.key === "z" || event.key === "Z" || event.key === "y" || event.key === "Y")) return { action: null, consume: true };
  return null;
}

const EDITABLE = "input, textarea, select, [contenteditable=''], [contenteditable='true']";
const MODAL = "dialog[open], [aria-modal='true']";

function editable(el: Element | null): boolean {
  return !!el && (el.matches(EDITABLE) || (el as HTMLElement).isContentEditable === true);
}

interface KeyOptions {
  frameDocument: globalThis.Document;
  hooks: FrameHooks;
  identity: Identity;
  /** The frame is the live one and takes input. */
  isLive: () => boolean;
}

/** Installs the routing in both documents; answers the removal. */
export function installWeaveKeys({ frameDocument, hooks, identity, isLive }: KeyOptions): () => void {
  const act = (action: string) => {
    try {
      return hooks.storyWeaveHistoryAction?.(identity, action) === true;
    } catch {
      return false;
    }
  };

  const onKey = (fromFrame: boolean) => (event: KeyboardEvent) => {
    if (event.defaultPrevented || event.isComposing || !isLive() || !hooks.storyWeaveHistoryAction) return;
    const focus = (fromFrame ? frameDocument : document).activeElement;
    const root = frameDocument.documentElement;
    if (fromFrame && root.classList.contains("editing-event")) {
      const back = bindings().navigateBack;
      if (back && acceleratorOf(event, "navigateBack") === back) {
        const blocked =
          editable(focus) || !!focus?.closest("dialog, [role='dialog']") || !!document.querySelector(MODAL) || !!frameDocument.querySelector(MODAL);
        if (!blocked && act("event-back")) event.preventDefault();
        return;
      }
    }
    const wanted = weaveKeyAction(event, fromFrame);
    if (!wanted) return;
    if (document.querySelector(MODAL) || (!fromFrame && frameDocument.querySelector(MODAL))) return;
    if (focus?.closest("dialog, [role='dialog'], [data-recording-shortcut]")) return;
    // The frame's small forms keep their own undo; in the main window every field does.
    if (fromFrame ? !!focus?.closest("form") && editable(focus) : editable(focus)) return;
    if (wanted.action === "delete-chapter-child" && editable(focus)) return;
    const acted = wanted.action ? act(wanted.action) : false;
    if (wanted.consume || acted) event.preventDefault();
  };

  // The engine's own undo of a field in the frame, from its menu or an input method, goes to the history too.
  const onBeforeInput = (event: InputEvent) => {
    if (!isLive() || event.isComposing || !event.cancelable) return;
    const action = event.inputType === "historyUndo" ? "undo" : event.inputType === "historyRedo" ? "redo" : null;
    if (!action) return;
    const focus = frameDocument.activeElement;
    if (focus?.closest("form, dialog, [role='dialog']")) return;
    event.preventDefault();
    act(action);
  };

  const control = (pressed: boolean | null) => {
    try {
      hooks.storyWeaveSetWorldControl?.(identity, pressed);
    } catch {
      // A frame that went away has no hover to set.
    }
  };
  const onMainControl = (event: KeyboardEvent) => {
    if (event.key === "Control" && isLive()) control(event.type === "keydown" ? true : event.ctrlKey);
  };
  const onBlur = () => {
    if (isLive() && !frameDocument.hasFocus()) control(null);
  };

  const frameKey = onKey(true);
  const mainKey = onKey(false);
  frameDocument.addEventListener("keydown", frameKey, true);
  document.addEventListener("keydown", mainKey, true);
  frameDocument.addEventListener("beforeinput", onBeforeInput, true);
  document.addEventListener("keydown", onMainControl);
  document.addEventListener("keyup", onMainControl);
  window.addEventListener("blur", onBlur);
  return () => {
    frameDocument.removeEventListener("keydown", frameKey, true);
    document.removeEventListener("keydown", mainKey, true);
    frameDocument.removeEventListener("beforeinput", onBeforeInput, true);
    document.removeEventListener("keydown", onMainControl);
    document.removeEventListener("keyup", onMainControl);
    window.removeEventListener("blur", onBlur);
  };
}
