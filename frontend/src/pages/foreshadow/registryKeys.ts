import { useEffect } from "react";
import { canon, keyText } from "../../shell/keys";
import { useAppStore } from "../../store/appStore";
import { resolveShortcuts, type Overrides } from "../settings/shortcuts";
import { offerForeshadowUndo, type UndoDirection } from "./undoStack";

const EDITABLE = "textarea, select, [contenteditable=true], input:not([type=checkbox]):not([type=radio])";

/**
 * The undo and redo keys on the foreshadow registry page: they step the
 * registry's undo stack, except inside a text field or under a modal dialog,
 * which keep their own. Answers whether the key was taken.
 */
export function registryPageKey(e: KeyboardEvent): boolean {
  const s = useAppStore.getState();
  if (!s.book || s.manuscript || e.defaultPrevented || s.view !== "tools") return false;
  const target = e.target as HTMLElement | null;
  if (target?.isContentEditable || target?.closest?.(EDITABLE)) return false;
  if (document.querySelector('[role="dialog"][aria-modal="true"]')) return false;
  const bindings = resolveShortcuts((s.prefs?.shortcuts ?? {}) as Overrides);
  const key = keyText(e);
  const direction: UndoDirection | null = key === canon(bindings.undo) ? "undo" : key === canon(bindings.redo) ? "redo" : null;
  if (!direction || !offerForeshadowUndo(s.book.path, direction)) return false;
  e.preventDefault();
  return true;
}

export function useForeshadowRegistryKeys(): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => void registryPageKey(e);
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);
}
