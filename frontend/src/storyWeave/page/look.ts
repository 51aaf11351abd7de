// Theme, look and the shortcut texts of the page.
import type { PageFlags } from "./context";

export function applyTheme(root: HTMLElement, theme: unknown, look: unknown): void {
  root.dataset.theme = theme === "dark" ? "dark" : "light";
  root.dataset.look = look === "glass" || look === "cards" ? look : "pure";
}

/** A button title with its key: "撤销 · Ctrl+Z". */
export function keyedTitle(title: string, key: string): string {
  return key ? `${title} · ${key}` : title;
}

/** A keyboard hint spells the Control key out. */
export function keyHint(key: string): string {
  return key.replace(/Ctrl\+/g, "Control+");
}

const KEYS = ["undo", "redo", "deleteStorySegment", "editPlanDirection", "toggleStorySelection"] as const;

export function readShortcuts(v: unknown, previous: PageFlags["shortcuts"]): PageFlags["shortcuts"] {
  const out = { ...previous };
  if (!v || typeof v !== "object") return out;
  const r = v as Record<string, unknown>;
  for (const key of KEYS) if (typeof r[key] === "string") out[key] = r[key] as string;
  if (!out.toggleStorySelection) out.toggleStorySelection = "Shift+Space";
  return out;
}

export function showShortcuts(undo: HTMLElement, redo: HTMLElement, shortcuts: PageFlags["shortcuts"]): void {
  undo.title = keyedTitle("撤销", shortcuts.undo);
  redo.title = keyedTitle("重做", shortcuts.redo);
  if (shortcuts.undo) undo.setAttribute("aria-keyshortcuts", keyHint(shortcuts.undo));
  if (shortcuts.redo) redo.setAttribute("aria-keyshortcuts", keyHint(shortcuts.redo));
}
