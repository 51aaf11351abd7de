// The view text the history keeps beside the document, and its restoring.
import type { Shell } from "./shell";
import { fromView, prune, viewSelection } from "./selection";
import type { ReadMode } from "./context";

interface ViewAxes {
  factZoom: 0 | 1 | 2;
  worldView: { start: number; span: number } | null;
  readMode?: ReadMode;
  readScale: number;
  readZoom: number;
  readPartSizing: unknown;
  worldTop: number;
  readLeft: number;
  readTop: number;
}

export interface ViewRecord {
  axes: ViewAxes;
  selection: unknown;
  editor: { type: string; id: string } | null;
  /** The internal timeline's focus and picked child, a child field, a plot slot field: see the view keepers. */
  chapterFocus?: unknown;
  chapterChild?: unknown;
  childField?: unknown;
  plotFocus?: unknown;
  plotField?: unknown;
  pageTop?: number;
}

export function viewRecord(shell: Shell, pageTop: number): ViewRecord {
  const v = shell.model.view;
  const world = shell.zones.get("world")?.scrollPosition?.() ?? { left: 0, top: 0 };
  const reading = shell.zones.get("reading")?.scrollPosition?.() ?? { left: 0, top: 0 };
  const record: ViewRecord = {
    axes: {
      factZoom: v.factZoom,
      worldView: v.worldView && { start: v.worldView.start, span: v.worldView.span },
      readMode: v.readMode,
      readScale: v.readScale,
      readZoom: v.readZoom,
      readPartSizing: v.readPartSizing,
      worldTop: world.top,
      readLeft: reading.left,
      readTop: reading.top,
    },
    selection: viewSelection(v.selection),
    editor: v.editor && { ...v.editor },
  };
  for (const keeper of shell.viewKeepers) Object.assign(record, keeper.read());
  record.pageTop = pageTop;
  return record;
}

export const axesText = (text: string) => JSON.stringify((JSON.parse(text) as ViewRecord).axes);

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The view of a history text, or null when it is unusable. */
export function parseView(text: string): ViewRecord | null {
  let v: ViewRecord;
  try {
    v = JSON.parse(text) as ViewRecord;
  } catch {
    return null;
  }
  const a = v?.axes;
  if (!a || ![0, 1, 2].includes(a.factZoom) || !finite(a.readScale)) return null;
  if (a.worldView !== null && !(a.worldView && finite(a.worldView.start) && finite(a.worldView.span) && a.worldView.span > 0)) return null;
  return v;
}

/** The reading mode and scale, reading old units views that had no mode. */
export function readingOf(a: ViewAxes): { mode: ReadMode; scale: number } {
  let mode: ReadMode = a.readMode === "units" ? "units" : "chapters";
  let scale = a.readScale;
  if (a.readMode === undefined) {
    if (scale >= 1.45 && scale <= 2.35) {
      mode = "units";
      scale /= 1.45;
    } else scale = 1;
  }
  return { mode, scale: Math.min(5, Math.max(1, scale)) };
}

function recordExists(shell: Shell, type: string, id: string): boolean {
  const m = shell.model;
  if (type === "fact") return m.events.has(id);
  if (type === "track") return m.tracks.some((t) => t.id === id);
  if (type === "part") return m.parts.some((p) => p.id === id);
  if (type === "unit") return m.parts.some((p) => p.units.some((u) => u.id === id));
  if (type === "occurrence") return m.parts.some((p) => p.occurrences.some((o) => o.id === id));
  return false;
}

/** Sets the model's view from a record and draws both zones. */
export function restoreView(shell: Shell, v: ViewRecord, scrollPage: (top: number) => void): void {
  const view = shell.model.view;
  const a = v.axes;
  const reading = readingOf(a);
  view.factZoom = a.factZoom;
  view.worldView = a.worldView && { start: a.worldView.start, span: a.worldView.span };
  view.readMode = reading.mode;
  view.readScale = reading.scale;
  view.readZoom = Number.isSafeInteger(a.readZoom) && a.readZoom > 0 ? a.readZoom : 0;
  const sizing = a.readPartSizing as { tier?: unknown } | null;
  view.readPartSizing = sizing && typeof sizing === "object" && sizing.tier === 1 ? (sizing as Record<string, number>) : {};
  view.editor = v.editor && recordExists(shell, v.editor.type, v.editor.id) ? { ...v.editor } : null;
  view.selection = prune(fromView(v.selection), (type, id) => recordExists(shell, type, id));
  shell.redraw();
  for (const zone of shell.zones.values()) zone.selectionChanged?.(view.selection, { announce: false });
  for (const listener of shell.selectListeners) listener(view.selection, { announce: false });
  const kept = v as unknown as Record<string, unknown>;
  for (const late of [false, true]) for (const keeper of shell.viewKeepers) if (!!keeper.late === late) keeper.restore(kept);
  shell.zones.get("world")?.setScrollPosition?.({ left: 0, top: a.worldTop || 0 });
  shell.zones.get("reading")?.setScrollPosition?.({ left: a.readLeft || 0, top: a.readTop || 0 });
  if (finite(v.pageTop)) scrollPage(v.pageTop);
}
