import { api } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import type { Prefs } from "../../bridge/wire";
import { useAppStore } from "../../store/appStore";
import { patchConflicts, type Overrides } from "./shortcuts";

/** A settings change: absent members stay as they are; `shortcuts` entries may be null. */
export type PrefsPatch = Record<string, unknown>;

export const SHORTCUT_CONFLICT_TEXT = "各项快捷键需要使用不同的组合键。";

const INSPIRATION_DEFAULTS = {
  showOrb: true,
  trayOnly: false,
  autostart: false,
  doubleCopy: false,
  copyScreenshot: false,
  blockedApps: [] as string[],
};

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** Lays a patch over settings the way the back end will, so the page shows it before the answer. */
export function mergePatch(prefs: Prefs, patch: PrefsPatch): Prefs {
  const next: Prefs = { ...prefs };
  for (const [key, value] of Object.entries(patch)) {
    if (value === undefined || value === null) continue;
    if (key === "modules" && isRecord(value)) {
      const modules: Record<string, boolean> = { ...(prefs.modules ?? {}), ...(value as Record<string, boolean>) };
      // Only switched-off modules are kept; on is the default.
      next.modules = Object.fromEntries(Object.entries(modules).filter(([, on]) => on === false));
    } else if (key === "shortcuts" && isRecord(value)) {
      const shortcuts: Record<string, string> = { ...(prefs.shortcuts ?? {}) };
      for (const [id, text] of Object.entries(value)) {
        if (text === null) delete shortcuts[id];
        else if (typeof text === "string") shortcuts[id] = text;
      }
      next.shortcuts = shortcuts;
    } else if (key === "inspiration" && isRecord(value)) {
      next.inspiration = { ...INSPIRATION_DEFAULTS, ...(prefs.inspiration ?? {}), ...value };
    } else {
      next[key] = value;
    }
  }
  return next;
}

export interface SaveOptions {
  /** Guards against a stale picture; a failure then goes to the caller. */
  expected?: Record<string, unknown>;
  quiet?: boolean;
  /** Runs just before sending; false cancels the save. */
  check?: () => boolean | Promise<boolean>;
}

let confirmed: Prefs | null = null;
let queue: PrefsPatch[] = [];
let tail: Promise<unknown> = Promise.resolve();
let generation = 0;

/** Raised whenever a save is queued; a load that began before it must not land. */
export function saveGeneration(): number {
  return generation;
}

function showQueued(): void {
  const base = confirmed ?? useAppStore.getState().prefs ?? {};
  useAppStore.getState().setPrefs(queue.reduce(mergePatch, base));
}

/** For tests: forget the queue and the confirmed copy. */
export function resetPrefsSaves(): void {
  confirmed = null;
  queue = [];
  tail = Promise.resolve();
  generation = 0;
}

/**
 * Saves one settings patch. Patches are sent one after another in the order
 * made, and the store shows every queued patch at once, on top of what the
 * back end last confirmed.
 */
export function savePrefsPatch(patch: PrefsPatch, options: SaveOptions = {}): Promise<boolean> {
  if (queue.length === 0) confirmed = useAppStore.getState().prefs ?? {};
  generation += 1;
  queue.push(patch);
  showQueued();
  const run = async (): Promise<boolean> => {
    try {
      if (options.check && !(await options.check())) return false;
      if (isRecord(patch.shortcuts) && patchConflicts((confirmed?.shortcuts ?? {}) as Overrides, patch.shortcuts as Overrides)) {
        throw SHORTCUT_CONFLICT_TEXT;
      }
      confirmed = await api.updatePrefs(patch as Partial<Prefs>, options.expected);
      return true;
    } catch (failure) {
      if (options.expected) throw failure;
      if (!options.quiet) useAppStore.getState().showToast("设置没存上：" + errorText(failure));
      return false;
    } finally {
      queue.splice(queue.indexOf(patch), 1);
      showQueued();
    }
  };
  const step = tail.then(run, run);
  tail = step.catch(() => undefined);
  return step;
}
