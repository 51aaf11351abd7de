// Two scenes of one event must not collide: in whole seconds, sorted by start,
// end and id, neighbours clash when both are instants at the same second or
// when their half-open spans overlap.

export interface TimedScene {
  id: string;
  parent: string;
  title: string;
  /** Whole seconds. */
  start: number;
  end: number;
}

export interface SceneClash {
  earlier: TimedScene;
  later: TimedScene;
}

const byId = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function collide(a: TimedScene, b: TimedScene): boolean {
  if (a.start === a.end && b.start === b.end && a.start === b.start) return true;
  return b.start < a.end && a.start < b.end;
}

/** The first clash in parent-id order, or null. */
export function findSceneClash(scenes: Iterable<TimedScene>): SceneClash | null {
  const groups = new Map<string, TimedScene[]>();
  for (const scene of scenes) {
    const group = groups.get(scene.parent);
    if (group) group.push(scene);
    else groups.set(scene.parent, [scene]);
  }
  for (const parent of [...groups.keys()].sort(byId)) {
    const group = groups.get(parent)!;
    group.sort((a, b) => a.start - b.start || a.end - b.end || byId(a.id, b.id));
    for (let i = 1; i < group.length; i++) if (collide(group[i - 1], group[i])) return { earlier: group[i - 1], later: group[i] };
  }
  return null;
}

/** Scenes of stored facts (minutes plus second fields). */
export function storedScenes(facts: readonly Record<string, unknown>[]): TimedScene[] {
  const out: TimedScene[] = [];
  for (const f of facts) {
    if (typeof f.parentId !== "string") continue;
    const start = (f.start as number) * 60 + ((f.startSecond as number | undefined) ?? 0);
    const end = (f.end as number) * 60 + ((f.endSecond as number | undefined) ?? 0);
    out.push({ id: String(f.id), parent: f.parentId, title: String(f.title ?? ""), start, end });
  }
  return out;
}

/** Scenes of the page's working facts (fractional minutes). */
export function workingScenes(events: ReadonlyMap<string, { parentId?: string | null; title: string; start: number; end: number }>): TimedScene[] {
  const out: TimedScene[] = [];
  for (const [id, f] of events) {
    if (typeof f.parentId !== "string") continue;
    out.push({ id, parent: f.parentId, title: f.title, start: Math.round(f.start * 60), end: Math.round(f.end * 60) });
  }
  return out;
}
