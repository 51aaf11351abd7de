import { isModuleBuilt, isModuleOn, type ModuleKey, type ModuleSwitches } from "../../modules";

/** One keyboard action: its defaults in order of preference, its label, the module that hides its row. */
export interface ShortcutAction {
  id: string;
  defaults: readonly string[];
  label: string;
  module?: ModuleKey;
  /** Never listed on the shortcut page. */
  hidden?: boolean;
}

const tabSelect = (n: number): ShortcutAction => ({
  id: `tabSelect${n}`,
  defaults: [`Alt+${n}`, `Ctrl+Alt+${n}`],
  label: `切到第 ${n} 个标签`,
});

const script = (id: string, n: number, label: string, alt = `Alt+F${n}`): ShortcutAction => ({
  id,
  defaults: [`Ctrl+${n}`, `Ctrl+Shift+F${n}`, alt],
  label,
});

/** The actions in the order of the shortcut page; no accelerator is in two default lists. */
export const SHORTCUT_ACTIONS: readonly ShortcutAction[] = [
  { id: "worldPreviousEra", defaults: ["ArrowLeft", "Ctrl+Alt+PageUp"], label: "世界观 · 上一个时代" },
  { id: "worldNextEra", defaults: ["ArrowRight", "Ctrl+Alt+PageDown"], label: "世界观 · 下一个时代" },
  { id: "undo", defaults: ["Ctrl+Z"], label: "撤回操作" },
  { id: "redo", defaults: ["Ctrl+Y", "Ctrl+Shift+Z"], label: "重做操作" },
  { id: "deleteStorySegment", defaults: ["Delete"], label: "删除选中的篇章、情节或设定变化" },
  { id: "editPlanDirection", defaults: ["Enter", "F2"], label: "编辑选中的 AI 方向", module: "storyWeave", hidden: true },
  {
    id: "toggleStorySelection",
    defaults: ["Shift+Space", "Ctrl+Shift+Space", "Alt+Shift+Space"],
    label: "选中或取消选中故事脉络里的卡片",
    module: "storyWeave",
  },
  { id: "registerForeshadow", defaults: ["Ctrl+Shift+F", "Alt+Shift+F", "Ctrl+Alt+F", "Ctrl+Alt+Shift+F"], label: "登记伏笔", module: "foreshadow" },
  { id: "lookupMeme", defaults: ["Ctrl+Alt+M", "Ctrl+Alt+Shift+M", "Alt+Shift+M"], label: "查梗", module: "memes" },
  { id: "toggleVidozod", defaults: ["Ctrl+J", "Ctrl+Shift+J", "Ctrl+Alt+J", "Alt+Shift+J"], label: "打开或收起 AI vu" },
  script("scriptHeading", 1, "剧本 · 场景标题"),
  script("scriptAction", 2, "剧本 · 动作"),
  script("scriptDialogue", 3, "剧本 · 对白"),
  script("scriptOs", 4, "剧本 · VO（内心独白）", "Alt+Shift+F4"),
  script("scriptOv", 5, "剧本 · OS（画外音）"),
  script("scriptTransition", 6, "剧本 · 转场"),
  script("scriptFlashback", 7, "剧本 · 闪回"),
  script("scriptFlashout", 8, "剧本 · 闪出"),
  script("scriptPlain", 9, "剧本 · 普通"),
  { id: "scriptNewScene", defaults: ["Ctrl+Enter", "Ctrl+Shift+Enter", "Alt+Enter"], label: "剧本 · 新起一场" },
  {
    id: "navigateBack",
    defaults: ["Ctrl+ArrowLeft", "Ctrl+Shift+ArrowLeft", "Alt+ArrowLeft", "Ctrl+Alt+ArrowLeft", "Ctrl+Alt+Shift+ArrowLeft"],
    label: "转至上一页面",
  },
  {
    id: "navigateForward",
    defaults: ["Ctrl+ArrowRight", "Ctrl+Shift+ArrowRight", "Alt+ArrowRight", "Ctrl+Alt+ArrowRight", "Ctrl+Alt+Shift+ArrowRight"],
    label: "转至下一页面",
  },
  { id: "inspirationClipboard", defaults: ["Ctrl+Alt+C", "Ctrl+Alt+Shift+C"], label: "收录剪贴板", module: "inspiration" },
  { id: "inspirationScreen", defaults: ["Ctrl+Alt+X", "Ctrl+Alt+Shift+X"], label: "区域截图收录", module: "inspiration" },
  { id: "inspirationNote", defaults: ["Ctrl+Alt+N", "Ctrl+Alt+Shift+N"], label: "随手记", module: "inspiration" },
  { id: "tabNext", defaults: ["Ctrl+Tab", "Ctrl+PageDown"], label: "下一个标签" },
  { id: "tabPrevious", defaults: ["Ctrl+Shift+Tab", "Ctrl+PageUp"], label: "上一个标签" },
  { id: "tabClose", defaults: ["Ctrl+W", "Ctrl+Alt+W"], label: "关闭当前标签" },
  { id: "tabReopen", defaults: ["Ctrl+Shift+T", "Ctrl+Alt+T"], label: "重新打开关闭的标签" },
  ...[1, 2, 3, 4, 5, 6, 7, 8, 9].map(tabSelect),
];

/** The rows of the shortcut page: not hidden, and their module built and on. */
export function listedShortcuts(prefs: ModuleSwitches | null): ShortcutAction[] {
  return SHORTCUT_ACTIONS.filter((a) => !a.hidden && (!a.module || (isModuleBuilt(a.module) && isModuleOn(prefs, a.module))));
}

const BY_ID = new Map(SHORTCUT_ACTIONS.map((a) => [a.id, a]));
// Resolution walks the actions by id so the result matches the back end's.
const SORTED_IDS = [...BY_ID.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));

export function actionLabel(id: string): string {
  return BY_ID.get(id)?.label ?? id;
}

export type Overrides = Record<string, string | null | undefined>;

/** No overrides, as one record: a handler asked on every key finds its table by the object, with nothing written out. */
export const NO_OVERRIDES: Overrides = Object.freeze({});
export type Bindings = Record<string, string>;

// The editor's key handlers resolve the table on every keystroke; it changes only with the overrides.
const resolved = new Map<string, Bindings>();
// The same overrides object, its entries unchanged, answers its table without being written out again.
const byObject = new WeakMap<Overrides, { entries: [string, unknown][]; bindings: Bindings }>();

/** True when `record` holds `entries` (as `Object.entries` gave them) and nothing else, in their order. */
export function sameEntries(record: Readonly<Record<string, unknown>>, entries: readonly (readonly [string, unknown])[]): boolean {
  let count = 0;
  for (const id in record) {
    if (count >= entries.length || entries[count][0] !== id || entries[count][1] !== record[id]) return false;
    count++;
  }
  return count === entries.length;
}

/**
 * Overrides first, then each unbound action's first unused default (else its
 * first). The same overrides answer the same frozen table.
 */
export function resolveShortcuts(overrides: Overrides = NO_OVERRIDES): Bindings {
  const same = byObject.get(overrides);
  if (same && sameEntries(overrides, same.entries)) return same.bindings;
  const key = JSON.stringify(overrides);
  let bindings = resolved.get(key);
  if (!bindings) {
    bindings = Object.freeze(resolveFresh(overrides));
    // A handful of tables are ever current; the settings page tries many while it checks a change.
    if (resolved.size >= 32) resolved.clear();
    resolved.set(key, bindings);
  }
  byObject.set(overrides, { entries: Object.entries(overrides), bindings });
  return bindings;
}

function resolveFresh(overrides: Overrides): Bindings {
  const bindings: Bindings = {};
  const used = new Set<string>();
  for (const id of SORTED_IDS) {
    const text = overrides[id];
    if (typeof text === "string" && text !== "") {
      bindings[id] = text;
      used.add(text);
    }
  }
  for (const id of SORTED_IDS) {
    if (id in bindings) continue;
    const defaults = BY_ID.get(id)!.defaults;
    const text = defaults.find((d) => !used.has(d)) ?? defaults[0];
    bindings[id] = text;
    used.add(text);
  }
  return bindings;
}

/**
 * The id of the action that keeps a one-entry change from being saved: one
 * already bound to the text, or one that would end up sharing it after the
 * merge. Null when the change is free.
 */
export function shortcutConflict(overrides: Overrides, id: string, text: string): string | null {
  const current = resolveShortcuts(overrides);
  for (const other of SORTED_IDS) {
    if (other !== id && current[other] === text) return other;
  }
  return mergedConflict(overrides, { [id]: text });
}

/** The first action that shares its binding with another after applying a patch, or null. */
export function mergedConflict(overrides: Overrides, patch: Overrides): string | null {
  if (!Object.keys(patch).some((id) => BY_ID.has(id))) return null;
  const merged: Overrides = { ...overrides };
  for (const [id, text] of Object.entries(patch)) {
    if (text === null) delete merged[id];
    else merged[id] = text;
  }
  const resolved = resolveShortcuts(merged);
  const owner = new Map<string, string>();
  for (const id of SORTED_IDS) {
    const other = owner.get(resolved[id]);
    if (other) return patch[id] !== undefined ? other : id;
    owner.set(resolved[id], id);
  }
  return null;
}

/** Both conflict rules of the back end for a whole shortcut patch. */
export function patchConflicts(overrides: Overrides, patch: Overrides): boolean {
  const current = resolveShortcuts(overrides);
  for (const id of Object.keys(patch).sort()) {
    const text = patch[id];
    if (text === null || text === undefined || !BY_ID.has(id)) continue;
    for (const other of SORTED_IDS) {
      if (other !== id && current[other] === text && !(other in patch)) return true;
    }
  }
  return mergedConflict(overrides, patch) !== null;
}

const NAMED_KEYS = new Set([
  "Backspace",
  "Delete",
  "Insert",
  "Home",
  "End",
  "PageUp",
  "PageDown",
  "ArrowUp",
  "ArrowDown",
  "ArrowLeft",
  "ArrowRight",
  "Enter",
  "Tab",
]);
const FUNCTION_KEY = /^F([1-9]|1[0-9]|2[0-4])$/;

export interface KeyLike {
  key: string;
  keyCode?: number;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
  isComposing?: boolean;
  getModifierState?: (key: string) => boolean;
}

function keyName(key: string): string | null {
  if (key === " ") return "Space";
  if (key === "+") return "Plus";
  if (FUNCTION_KEY.test(key) || NAMED_KEYS.has(key)) return key;
  if (key.length === 1 && key >= "!" && key <= "~") return key.toUpperCase();
  return null;
}

/** The accelerator text of a key event for an action (or none), or null when it gives none. */
export function acceleratorOf(event: KeyLike, action?: string): string | null {
  if (event.isComposing || event.keyCode === 229 || event.key === "Process" || event.key === "Dead") return null;
  if (event.getModifierState?.("AltGraph")) return null;
  const name = keyName(event.key);
  if (!name) return null;
  if (!event.ctrlKey && !event.altKey && !event.metaKey && !FUNCTION_KEY.test(name)) {
    const plain =
      (action === "deleteStorySegment" && name === "Delete" && !event.shiftKey) ||
      (action === "editPlanDirection" && name === "Enter" && !event.shiftKey) ||
      (action === "toggleStorySelection" && name === "Space" && event.shiftKey) ||
      ((action === "worldPreviousEra" || action === "worldNextEra") && (name === "ArrowLeft" || name === "ArrowRight") && !event.shiftKey);
    if (!plain) return null;
  }
  const parts: string[] = [];
  if (event.ctrlKey) parts.push("Ctrl");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  if (event.metaKey) parts.push("Meta");
  parts.push(name);
  return parts.join("+");
}

const ARROWS: Record<string, string> = { ArrowLeft: "←", ArrowRight: "→", ArrowUp: "↑", ArrowDown: "↓" };

/** How an accelerator is shown: the arrow names as arrows. */
export function shownAccelerator(text: string): string {
  return text
    .split("+")
    .map((part) => ARROWS[part] ?? part)
    .join("+");
}

/** The hint after "请按" when a key gives no text. */
export function recordingHint(action: string): string {
  if (action === "worldPreviousEra" || action === "worldNextEra") return "左右方向键或功能键";
  if (action === "deleteStorySegment") return "Delete 或功能键";
  return "功能键";
}

/** The message shown for a recorded key that another action already holds. */
export function conflictMessage(text: string, other: string): string {
  return shownAccelerator(text) + " 已用于“" + actionLabel(other) + "”，请换一个组合键。";
}

/** The spare default that also redoes while redo has no override, or null. */
export function spareRedo(overrides: Overrides): string | null {
  if (overrides.redo) return null;
  const bindings = resolveShortcuts(overrides);
  const bound = new Set(Object.values(bindings));
  return BY_ID.get("redo")!.defaults.find((d) => !bound.has(d)) ?? null;
}
