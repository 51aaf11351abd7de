import { canon, keyText } from "../../shell/keys";
import { useAppStore } from "../../store/appStore";
import { resolveShortcuts, type Overrides } from "../settings/shortcuts";

const EDITABLE = "textarea, select, [contenteditable=true], input:not([type=checkbox]):not([type=radio])";

/** Which fact shortcut a key is, unless it belongs to a field, an open editor or a modal dialog. */
export function factKeyAction(e: KeyboardEvent, editorOpen: boolean): "undo" | "redo" | "deleteStorySegment" | null {
  if (e.defaultPrevented || editorOpen) return null;
  const target = e.target as HTMLElement | null;
  if (target?.isContentEditable || target?.closest?.(EDITABLE)) return null;
  if (document.querySelector('[role="dialog"][aria-modal="true"]')) return null;
  const bindings = resolveShortcuts((useAppStore.getState().prefs?.shortcuts ?? {}) as Overrides);
  const key = keyText(e);
  if (key === canon(bindings.undo)) return "undo";
  if (key === canon(bindings.redo)) return "redo";
  if (key === canon(bindings.deleteStorySegment)) return "deleteStorySegment";
  return null;
}
