import { useEffect } from "react";
import { sameEntries } from "../pages/settings/shortcuts";
import { useAppStore } from "../store/appStore";
import { navigateHistory } from "../store/navigation";
import { closeTabs, reopenTabs, selectTab } from "../store/tabActions";

const DEFAULTS: Record<string, string[]> = {
  tabNext: ["Ctrl+Tab", "Ctrl+PageDown"],
  tabPrevious: ["Ctrl+Shift+Tab", "Ctrl+PageUp"],
  tabClose: ["Ctrl+W"],
  tabReopen: ["Ctrl+Shift+T"],
  navigateBack: ["Ctrl+ArrowLeft"],
  navigateForward: ["Ctrl+ArrowRight"],
  ...Object.fromEntries(Array.from({ length: 9 }, (_, i) => [`tabSelect${i + 1}`, [`Alt+${i + 1}`]])),
};

/** The key text of an event, in the form bindings are written in. */
export function keyText(e: KeyboardEvent): string {
  const parts: string[] = [];
  if (e.ctrlKey) parts.push("Ctrl");
  if (e.altKey) parts.push("Alt");
  if (e.shiftKey) parts.push("Shift");
  if (e.metaKey) parts.push("Meta");
  // Named as the shortcut settings write them: a "+" or a space would not survive the join.
  let key = e.key === " " ? "Space" : e.key === "+" ? "Plus" : e.key.length === 1 ? e.key.toUpperCase() : e.key;
  if (/^Digit[0-9]$/.test(e.code)) key = e.code.slice(5);
  parts.push(key);
  return parts.join("+");
}

/** A binding's text in the form `keyText` gives, letters upper case. */
export const canon = (text: string) =>
  text
    .split("+")
    .map((p) => (p.length === 1 ? p.toUpperCase() : p))
    .join("+");

/** A printable key pressed without Ctrl, Alt or Meta: typing, which only a binding without them can match. */
export const typedKey = (e: KeyboardEvent) => e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey;

/** Whether a typed key could give the binding `text` (one holding no Ctrl, Alt or Meta). */
export const typedBinding = (text: string) => !/(^|\+)(Ctrl|Alt|Meta)\+/i.test(text);

/** Whether the key gives the binding `text`; typing is told apart before any key text is built. */
export function keyMatches(e: KeyboardEvent, text: string): boolean {
  if (typedKey(e) && !typedBinding(text)) return false;
  return keyText(e) === canon(text);
}

// The tab shell hears every keystroke: the keys it acts on are found once per set of bindings.
const keyTables = new WeakMap<Record<string, string>, KeyTable>();
const NO_BINDINGS: Record<string, string> = {};

interface KeyTable {
  entries: [string, string][];
  table: Map<string, string>;
  // Whether a typed key can run any action.
  typed: boolean;
}

/** Which action a key runs: the author's own bindings over the defaults. */
export function resolveAction(key: string, own: Record<string, string> | undefined): string | null {
  return keyTable(own).table.get(key) ?? null;
}

function keyTable(own: Record<string, string> | undefined): KeyTable {
  const bound = own ?? NO_BINDINGS;
  let known = keyTables.get(bound);
  if (!known || !sameEntries(bound, known.entries)) {
    // Only a bound or a default key can run an action.
    const candidates = new Set([...Object.values(bound).filter(Boolean).map(canon), ...Object.values(DEFAULTS).flat()]);
    const table = new Map<string, string>();
    for (const candidate of candidates) {
      const action = actionOf(candidate, bound);
      if (action) table.set(candidate, action);
    }
    known = { entries: Object.entries(bound), table, typed: [...table.keys()].some(typedBinding) };
    keyTables.set(bound, known);
  }
  return known;
}

function actionOf(key: string, bound: Record<string, string>): string | null {
  for (const [action, text] of Object.entries(bound)) if (text && canon(text) === key && action in DEFAULTS) return action;
  for (const [action, keys] of Object.entries(DEFAULTS)) {
    if (bound[action]) {
      if (canon(bound[action]) === key) return action;
      continue;
    }
    // Every default of an unset action works while no other action claims the key.
    const claimed = Object.values(bound).some((t) => t && canon(t) === key);
    const all = action === "tabNext" || action === "tabPrevious" ? keys : keys.slice(0, 1);
    if (!claimed && all.includes(key)) return action;
  }
  return null;
}

function editable(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return !!el && (el.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName));
}

/**
 * Installs the tab and history shortcuts of the book shell on `target` (the
 * main window, or the document of a page in a frame of it); answers the removal.
 */
export function installTabShortcuts(target: Window | Document): () => void {
  const onKey = (e: KeyboardEvent) => {
    const s = useAppStore.getState();
    if (!s.book || s.manuscript || s.tabsRestoring || e.defaultPrevented) return;
    const known = keyTable(s.prefs?.shortcuts);
    if (typedKey(e) && !known.typed) return;
    const action = known.table.get(keyText(e)) ?? null;
    if (!action) return;
    const tab = s.tabs.find((t) => t.id === s.activeTabId);
    const history = action === "navigateBack" || action === "navigateForward";
    if (history) {
      const step = action === "navigateBack" ? -1 : 1;
      const at = tab ? tab.history.index + step : -1;
      if (!tab || at < 0 || at >= tab.history.entries.length) return;
      if (editable(e.target) && (e.key === "ArrowLeft" || e.key === "ArrowRight")) return;
    }
    const el = e.target as HTMLElement | null;
    if (el?.closest?.("[hidden], dialog, [role='dialog'], [data-recording-shortcut]")) return;
    if (document.querySelector("dialog[open], [aria-modal='true']")) return;
    if (target !== window && (target as Document).querySelector?.("dialog[open], [aria-modal='true']")) return;
    e.preventDefault();
    if (e.repeat) return;
    const index = s.tabs.findIndex((t) => t.id === s.activeTabId);
    if (action === "tabClose" && s.activeTabId) void closeTabs([s.activeTabId]);
    else if (action === "tabReopen") void reopenTabs();
    else if (action === "tabNext") void selectTab(s.tabs[(index + 1) % s.tabs.length].id);
    else if (action === "tabPrevious") void selectTab(s.tabs[(index - 1 + s.tabs.length) % s.tabs.length].id);
    else if (action.startsWith("tabSelect")) {
      const chosen = s.tabs[Number(action.slice(9)) - 1];
      if (chosen) void selectTab(chosen.id);
    } else if (history) void navigateHistory(action === "navigateBack" ? -1 : 1);
  };
  target.addEventListener("keydown", onKey as EventListener);
  return () => target.removeEventListener("keydown", onKey as EventListener);
}

/** Tab and history shortcuts of the book shell. */
export function useTabKeys(): void {
  useEffect(() => installTabShortcuts(window), []);
}
