// The world view's own keys: stepping between eras and the history's undo and
// redo, never while a field, a menu or a dialog has the focus.
import { canon, keyText } from "../../shell/keys";
import { useAppStore } from "../../store/appStore";
import { resolveShortcuts, spareRedo, type Overrides } from "../settings/shortcuts";

const EDITABLE = "textarea, select, [contenteditable=true], input:not([type=checkbox]):not([type=radio]), [role=menu], [role=dialog]";

export type WorldKey = "previousEra" | "nextEra" | "undo" | "redo";

/** Which world action a key runs, by the author's bindings over the defaults. */
export function worldKeyAction(e: KeyboardEvent, overrides = (useAppStore.getState().prefs?.shortcuts ?? {}) as Overrides): WorldKey | null {
  if (e.defaultPrevented || e.isComposing) return null;
  const target = e.target as HTMLElement | null;
  if (target?.isContentEditable || target?.closest?.(EDITABLE)) return null;
  if (document.querySelector('[role="dialog"][aria-modal="true"]')) return null;
  const bindings = resolveShortcuts(overrides);
  const spare = spareRedo(overrides);
  const key = keyText(e);
  if (key === canon(bindings.worldPreviousEra)) return "previousEra";
  if (key === canon(bindings.worldNextEra)) return "nextEra";
  if (key === canon(bindings.undo)) return "undo";
  if (key === canon(bindings.redo) || (spare !== null && key === canon(spare))) return "redo";
  return null;
}

/** The era one step back or forward of the shown one, or null at either end. */
export function steppedEra(eras: readonly { id: string }[], shown: string, step: -1 | 1): string | null {
  const at = eras.findIndex((e) => e.id === shown);
  if (at < 0) return null;
  return eras[at + step]?.id ?? null;
}
