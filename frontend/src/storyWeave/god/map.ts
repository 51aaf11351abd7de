// The route as a map: beat 1 in the middle, each group of candidates placed
// once around the beat it continues and kept there, the chosen road through
// them. Only the group that newly appears is placed.
import { column, place, type Box, type Line, type PlacedNode, type Point, shortName, textWidth, type World } from "./radial";
import { type Ghost, settle, withGhosts } from "./ghosts";
import { groupMemo, type MapMemory, mapMemory, recall, remember } from "./memory";
import { type Note, noteWorld, type Notes, placeNote } from "./notes";
import { bypassed, fixedBeats, nodeKey, type Route } from "./route";

export interface MapNode extends Point {
  key: string;
  n: number;
  /** -1 for a fixed beat. */
  slot: number;
  parent: string | null;
  label: Box;
  text: string;
  kind: "fixed" | "chosen" | "next" | "other";
}

export interface RouteMap {
  nodes: MapNode[];
  lines: { from: string; to: string; kind: "travelled" | "available" | "old" }[];
  ghosts: Ghost[];
  /** Notes of missing groundwork, by chosen beat. */
  notes: { key: string; note: Note; kept: boolean }[];
  /** Forced causes drawn as arcs between their two route nodes. */
  causes: { id: number; from: string; to: string; gaps: number }[];
}

/** Positions kept across redraws: a node is placed once. */
export type Placed = Map<string, { x: number; y: number; label: Box }>;

/** The obstacles: every node (fixed 20, chosen 17, other candidates 10), its line, the labels of the road's nodes and the notes. */
function worldOf(placed: Placed, parents: Map<string, string>, road: ReadonlySet<string>, notes: Notes): World {
  const nodes: PlacedNode[] = [];
  const boxes: Box[] = [];
  const lines: Line[] = [];
  for (const [key, p] of placed) {
    const onRoad = road.has(key) || key === "1-pin";
    nodes.push({ key, x: p.x, y: p.y, r: key.endsWith("-pin") ? 20 : onRoad ? 17 : 10 });
    if (onRoad) boxes.push(p.label);
    const parent = parents.get(key);
    const from = parent ? placed.get(parent) : undefined;
    if (from) lines.push({ a: from, b: p });
  }
  const marks = noteWorld(notes);
  return { nodes, lines: [...lines, ...marks.lines], boxes: [...boxes, ...marks.boxes] };
}

interface Group {
  centre: string;
  keys: string[];
  texts: string[];
  radius?: number;
  /** The memory key: the beat and the titles of the route before it. */
  memo: string;
}

interface Layers {
  parents: Map<string, string>;
  road: ReadonlySet<string>;
  memory: MapMemory;
  notes: Notes;
}

function placeGroup(placed: Placed, at: Layers, g: Group): void {
  const centre = placed.get(g.centre) ?? { x: 0, y: 0 };
  const { memory } = at;
  const world = () => withGhosts(worldOf(placed, at.parents, at.road, at.notes), memory.ghosts, placed);
  const fresh = g.keys.map((k, i) => [k, g.texts[i]] as const).filter(([k]) => !placed.has(k));
  if (fresh.length === 0) return;
  const radius = g.radius ?? 19;
  if (fresh.length < g.keys.length) {
    // A candidate written into a placed group finds room beside it; the rest stays where it is.
    const w = world();
    const found =
      place(
        centre,
        fresh.map(([, t]) => textWidth(shortName(t))),
        w,
        true,
        radius,
      ) ?? column(w, fresh.length, centre);
    fresh.forEach(([k], i) => placed.set(k, { ...found.points[i], label: found.labels[i] }));
    return;
  }
  const widths = g.texts.map((t) => textWidth(shortName(t)));
  const found =
    recall(memory, g.memo, g.keys.length, world(), radius) ??
    settle(memory.ghosts, (far) => place(centre, widths, world(), far, radius)) ??
    column(world(), g.keys.length, centre);
  remember(memory, g.memo, found);
  g.keys.forEach((k, i) => placed.set(k, { ...found.points[i], label: found.labels[i] }));
}

/** Lays the route out, placing what is new; answers the nodes to draw. */
export function layoutRoute(route: Route, placed: Placed, memory: MapMemory = mapMemory(), notes: Notes = new Map()): RouteMap {
  const { config, frames, chosen } = route;
  const fixed = fixedBeats(config);
  const skip = bypassed(config);
  const parents = new Map<string, string>();
  const road = new Set<string>();
  const shown: RouteMap["notes"] = [];
  const nodes: MapNode[] = [];
  const lines: RouteMap["lines"] = [];
  // A beat that ends a cause is reached by its arc, not by a line.
  const causeEnds = new Set((config.links ?? []).map((l) => l.hi));
  const first = nodeKey(1, "pin");
  if (config.loose) {
    placed.set(first, placed.get(first) ?? { x: -150, y: 0, label: { x: -150 - textWidth(config.start) / 2, y: 30, w: textWidth(config.start), h: 20 } });
    placed.set(
      nodeKey(2, "pin"),
      placed.get(nodeKey(2, "pin")) ?? { x: 150, y: 0, label: { x: 150 - textWidth(config.end) / 2, y: 30, w: textWidth(config.end), h: 20 } },
    );
  } else placed.set(first, placed.get(first) ?? { x: 0, y: 0, label: { x: 25, y: -10, w: textWidth(shortName(config.start)), h: 20 } });
  let previous = first;
  const titles = [config.start];
  const layers: Layers = { parents, road, memory, notes };
  const add = (key: string, n: number, slot: number, text: string, kind: MapNode["kind"], parent: string | null) => {
    const p = placed.get(key)!;
    nodes.push({ key, n, slot, x: p.x, y: p.y, parent, label: p.label, text, kind });
    if (kind === "fixed" || kind === "chosen") road.add(key);
    if (parent) {
      parents.set(key, parent);
      if (!causeEnds.has(n))
        lines.push({ from: parent, to: key, kind: kind === "fixed" || kind === "chosen" ? "travelled" : kind === "next" ? "available" : "old" });
    }
  };
  add(first, 1, -1, config.start, "fixed", null);
  for (let n = 2; n <= config.total; n++) {
    if (skip.has(n)) continue;
    // Past a forced cause's bypassed beats, the previous route node is its lower end.
    const parent = previous;
    if (fixed.has(n)) {
      const key = nodeKey(n, "pin");
      if (!config.loose) placeGroup(placed, layers, { centre: previous, keys: [key], texts: [fixed.get(n)!], radius: 20, memo: groupMemo(n, titles) });
      add(key, n, -1, fixed.get(n)!, "fixed", config.loose ? null : parent);
      previous = key;
      titles.push(fixed.get(n)!);
      continue;
    }
    const items = frames[n]?.items ?? [];
    if (items.length === 0) break;
    const keys = items.map((_, i) => nodeKey(n, i));
    placeGroup(placed, layers, { centre: previous, keys, texts: items.map((it) => it.short ?? it.title), memo: groupMemo(n, titles) });
    const choice = chosen[n];
    items.forEach((it, i) => {
      // At a cause's end only the chosen candidate is shown.
      if (causeEnds.has(n) && choice && choice.slot !== i) return;
      add(keys[i], n, i, it.short ?? it.title, choice?.slot === i ? "chosen" : choice ? "other" : "next", previous);
    });
    if (!choice) break;
    previous = keys[choice.slot!];
    titles.push(choice.title);
    if (choice.need) shown.push({ key: previous, note: noteOf(notes, previous, placed, layers), kept: choice.kept === true });
    else notes.delete(previous);
  }
  const drawn = new Set(nodes.map((x) => x.key));
  const causes = (config.links ?? []).filter((l) => drawn.has(l.a) && drawn.has(l.b)).map((l) => ({ id: l.id, from: l.a, to: l.b, gaps: l.gaps.length }));
  return { nodes, lines, ghosts: memory.ghosts, notes: shown, causes };
}

/** The note of a chosen beat, placed the first time it is needed and kept. */
function noteOf(notes: Notes, key: string, placed: Placed, at: Layers): Note {
  const found = notes.get(key);
  if (found) return found;
  const p = placed.get(key)!;
  const note = placeNote({ key, x: p.x, y: p.y, r: 17 }, worldOf(placed, at.parents, at.road, notes));
  notes.set(key, note);
  return note;
}

/** Forgets the positions of every beat after `n` (a changed choice re-grows them). */
export function forgetAfter(placed: Placed, n: number): void {
  for (const key of [...placed.keys()]) if (Number(key.split("-")[0]) > n) placed.delete(key);
}
