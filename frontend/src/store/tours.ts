import { create } from "zustand";
import type { ModuleKey } from "../modules";
import { tourById, type TourContext, type TourStep, type Tour } from "./tourCatalog";

export const TOUR_KEY = "quillstead:tour";
const READY_DELAY = 600;
const AFTER_FINISH = 400;

export interface QueuedTour {
  id: string;
  readyAt: number;
}

export interface ActiveTour {
  id: string;
  session: number;
  steps: TourStep[];
  returnFocus: Element | null;
}

export interface TourState {
  auto: boolean;
  seen: Record<string, number>;
  active: ActiveTour | null;
  queue: QueuedTour[];
  afterFinish: number;
}

/** What the window is doing, as far as starting a tour is concerned. */
export interface TourEnvironment extends TourContext {
  now: number;
  blocked: boolean;
  visible: (target: string) => boolean;
  focused: Element | null;
}

export function readTourRecord(): { auto: boolean; seen: Record<string, number> } {
  try {
    const raw = JSON.parse(localStorage.getItem(TOUR_KEY) ?? "null") as { auto?: unknown; seen?: unknown } | null;
    const seen: Record<string, number> = {};
    if (raw?.seen && typeof raw.seen === "object") {
      for (const [id, version] of Object.entries(raw.seen as Record<string, unknown>)) {
        if (tourById(id) && Number.isInteger(version) && (version as number) > 0) seen[id] = version as number;
      }
    }
    return { auto: raw?.auto !== false, seen };
  } catch {
    return { auto: true, seen: {} };
  }
}

function writeTourRecord(auto: boolean, seen: Record<string, number>) {
  try {
    localStorage.setItem(TOUR_KEY, JSON.stringify({ auto, seen }));
  } catch {
    // Tours just show again next time.
  }
}

/** The steps a tour shows now; screenplay copies replace the others. */
export function filterSteps(tour: Tour, env: TourContext & { visible: (target: string) => boolean }): TourStep[] {
  return tour.steps
    .filter((step) => !step.module || env.moduleOn(step.module))
    .filter((step) => !step.when || step.when(env))
    .filter((step) => !(step.optional || step.when) || env.visible(step.target))
    .map((step) => (env.script && step.scriptCopy ? { ...step, ...step.scriptCopy } : step));
}

let sessions = 0;

interface TourActions {
  request: (id: string, moduleOn: (m: ModuleKey) => boolean, now?: number) => void;
  cancelRequest: (id: string) => void;
  /** Starts the first queued tour when the window allows it. */
  tick: (env: TourEnvironment) => void;
  /** Starts a tour by hand, whatever its record says. */
  open: (id: string, env: TourEnvironment) => void;
  /**
   * The running tour's steps again, with optional targets that came or went
   * since it started (parts of a page load after its first frame); the step
   * shown keeps its place. Returns that step's index in the steps now held.
   */
  restep: (env: TourContext & { visible: (target: string) => boolean }, shown: number) => number;
  finish: (now?: number) => void;
  setAuto: (auto: boolean) => void;
  resetSeen: () => () => void;
}

export const useTourStore = create<TourState & TourActions>()((set, get) => ({
  ...readTourRecord(),
  active: null,
  queue: [],
  afterFinish: 0,

  request: (id, moduleOn, now = Date.now()) => {
    const tour = tourById(id);
    const s = get();
    if (!tour || (tour.module && !moduleOn(tour.module)) || !s.auto) return;
    if ((s.seen[id] ?? 0) >= tour.version) return;
    if (s.active?.id === id || s.queue.some((q) => q.id === id)) return;
    set({ queue: [...s.queue, { id, readyAt: now + READY_DELAY }] });
  },
  cancelRequest: (id) => set((s) => ({ queue: s.queue.filter((q) => q.id !== id) })),

  tick: (env) => {
    const s = get();
    if (s.active || env.blocked || s.queue.length === 0) return;
    const first = s.queue[0];
    if (env.now < first.readyAt || env.now < s.afterFinish) return;
    const tour = tourById(first.id);
    const steps = tour ? filterSteps(tour, env) : [];
    if (steps.length === 0) {
      set({ queue: s.queue.slice(1) });
      return;
    }
    sessions += 1;
    set({ queue: s.queue.slice(1), active: { id: first.id, session: sessions, steps, returnFocus: env.focused } });
  },

  open: (id, env) => {
    const tour = tourById(id);
    if (!tour) return;
    const steps = filterSteps(tour, env);
    if (steps.length === 0) return;
    sessions += 1;
    set((s) => ({
      queue: s.queue.filter((q) => q.id !== id),
      active: { id, session: sessions, steps, returnFocus: env.focused },
    }));
  },

  restep: (env, shown) => {
    const active = get().active;
    const tour = active && tourById(active.id);
    const current = active?.steps[shown];
    if (!active || !tour || !current) return shown;
    const steps = filterSteps(tour, env);
    // A tour may show one target twice: the step is the n-th of its target and title.
    const same = (step: TourStep) => step.target === current.target && step.title === current.title;
    const nth = active.steps.slice(0, shown).filter(same).length;
    let seen = 0;
    const at = steps.findIndex((step) => same(step) && seen++ === nth);
    // A step whose target went stays on screen: the list it came from is kept.
    if (at < 0) return shown;
    const unchanged = steps.length === active.steps.length && steps.every((step, i) => step.target === active.steps[i].target);
    if (!unchanged) set({ active: { ...active, steps } });
    return at;
  },

  finish: (now = Date.now()) => {
    const s = get();
    if (!s.active) return;
    const tour = tourById(s.active.id);
    const seen = { ...s.seen, [s.active.id]: Math.max(s.seen[s.active.id] ?? 0, tour?.version ?? 0) };
    writeTourRecord(s.auto, seen);
    set({ active: null, seen, afterFinish: now + AFTER_FINISH });
  },

  setAuto: (auto) => {
    writeTourRecord(auto, get().seen);
    set((s) => ({ auto, queue: auto ? s.queue : [] }));
  },

  resetSeen: () => {
    const old = get().seen;
    writeTourRecord(get().auto, {});
    set({ seen: {} });
    return () => {
      const now = get().seen;
      const merged: Record<string, number> = { ...now };
      for (const [id, v] of Object.entries(old)) merged[id] = Math.max(v, now[id] ?? 0);
      writeTourRecord(get().auto, merged);
      set((s) => ({
        seen: merged,
        queue: s.queue.filter((q) => (merged[q.id] ?? 0) < (tourById(q.id)?.version ?? 0)),
      }));
    };
  },
}));

export const initialTourState = useTourStore.getState();
