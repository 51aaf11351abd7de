/** The chapter axis of the relations page: arcs along it, its length and the range in view. */

export interface ArcRange {
  key: string;
  arcId: number;
  label: string;
  from: number;
  to: number;
}

/** Runs of consecutive chapters up to ordinal `end` that lie in the same arc. */
export function arcRanges(
  chapters: readonly { ordinal: number; arcId: number | null }[],
  arcs: readonly { id: number; title: string }[],
  end: number,
): ArcRange[] {
  const titles = new Map(arcs.map((a) => [a.id, a.title]));
  const out: ArcRange[] = [];
  let run: ArcRange | null = null;
  for (const c of [...chapters].filter((c) => c.ordinal <= end).sort((a, b) => a.ordinal - b.ordinal)) {
    if (run && c.arcId === run.arcId && c.ordinal === run.to + 1) {
      run.to = c.ordinal;
      continue;
    }
    run = c.arcId === null ? null : { key: `${c.arcId}:${c.ordinal}`, arcId: c.arcId, label: "", from: c.ordinal, to: c.ordinal };
    if (run) out.push(run);
  }
  for (const r of out) {
    const title = (titles.get(r.arcId) ?? "").trim();
    r.label = title || (r.from === r.to ? `第 ${r.from} 章` : `第 ${r.from}–${r.to} 章`);
  }
  return out;
}

const AXIS_MAX = 99999;

/** How many positions the axis holds for `n` written chapters, at least every position that must be shown. */
export function axisLength(n: number, shown: readonly number[] = []): number {
  const extra = n === 0 ? 12 : Math.max(6, Math.floor(n / 3));
  let length = Math.max(n, Math.min(AXIS_MAX, n + extra));
  for (const p of shown) if (Number.isInteger(p) && p <= AXIS_MAX && p > length) length = p;
  return length;
}

export interface ViewRange {
  from: number;
  to: number;
}

/** A view range kept within the axis and at least one position wide. */
export function clampView(view: ViewRange, length: number): ViewRange {
  const lo = 0.5;
  const hi = Math.max(1, length) + 0.5;
  const asked = view.to - view.from;
  const width = Math.min(hi - lo, Math.max(1, Number.isFinite(asked) ? asked : hi - lo));
  const from = Math.min(Math.max(Number.isFinite(view.from) ? view.from : lo, lo), hi - width);
  return { from, to: from + width };
}

/** The view range zoomed by a wheel delta around the position at `anchor` (0 = left edge, 1 = right edge). */
export function zoomView(view: ViewRange, delta: number, anchor: number, length: number): ViewRange {
  const a = Math.min(1, Math.max(0, Number.isFinite(anchor) ? anchor : 0.5));
  const width = view.to - view.from;
  const next = width * Math.exp(delta * 0.003);
  const pivot = view.from + width * a;
  return clampView({ from: pivot - next * a, to: pivot - next * a + next }, length);
}
