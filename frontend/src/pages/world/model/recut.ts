// Moving an era: the list is reordered and every row is cut again so that
// each era keeps showing exactly what it showed before.
import {
  type Era,
  type Feature,
  type NewId,
  type Tie,
  type WorldDocument,
  WorldRefusal,
  copyDocument,
  eraPositions,
  isRouteLine,
  randomId,
  routeTieId,
  spanRange,
} from "./document";

export const MAX_FEATURES = 300;
export const MAX_TIES = 600;

export const ORDER_CHANGED = "时代顺序已变化，请重新拖动。";
export const ROUTE_SPAN_MISMATCH = "有路线与走线的起止时代不一致，顺序未改。请先检查路线。";
export const SPANS_OVERLAP = "历史区间存在重叠，顺序未改。";
export const SPAN_UNKNOWN = "有时间区间无法识别，顺序未改。";
export const TOO_MANY_ROWS = "保留各时代原有内容会超过 300 个形状或 600 条关系，顺序未改。";

type Row = Tie | Feature;

const sameEnd = (a?: string | null, b?: string | null) => (a ?? null) === (b ?? null);

// Keys sorted at every level, so equal rows give equal text.
function canonical(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonical).join(",")}]`;
  if (value !== null && typeof value === "object") {
    const entries = Object.entries(value as Record<string, unknown>)
      .filter(([, v]) => v !== undefined)
      .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    return `{${entries.map(([k, v]) => `${JSON.stringify(k)}:${canonical(v)}`).join(",")}}`;
  }
  return JSON.stringify(value ?? null);
}

/** A row's content apart from its identity and span. */
export function rowContent(row: Row): string {
  const { id: _id, origin: _origin, since: _since, until: _until, ...rest } = row;
  return canonical(rest);
}

interface Cut<T extends Row> {
  row: T;
  /** The row this one was copied from, when it is a copy. */
  copiedFrom: T | null;
}

function recutRows<T extends Row>(rows: readonly T[], extra: (row: T) => string, oldEras: readonly Era[], newEras: readonly Era[], newId: NewId): Cut<T>[] {
  const oldPositions = eraPositions(oldEras);
  const groups = new Map<string, T[]>();
  for (const row of rows) {
    const key = canonical([row.origin ?? row.id, rowContent(row), extra(row)]);
    const group = groups.get(key);
    if (group) group.push(row);
    else groups.set(key, [row]);
  }
  const out: Cut<T>[] = [];
  for (const group of groups.values()) {
    const coveredBy = new Map<string, T>();
    for (const row of group) {
      const range = spanRange(row, oldPositions, oldEras.length);
      if (!range || range[0] >= range[1]) throw new WorldRefusal(SPAN_UNKNOWN);
      for (let at = range[0]; at < range[1]; at++) {
        const era = oldEras[at].id;
        if (coveredBy.has(era)) throw new WorldRefusal(SPANS_OVERLAP);
        coveredBy.set(era, row);
      }
    }
    const taken = new Set<T>();
    let at = 0;
    while (at < newEras.length) {
      if (!coveredBy.has(newEras[at].id)) {
        at++;
        continue;
      }
      const start = at;
      while (at < newEras.length && coveredBy.has(newEras[at].id)) at++;
      const run = newEras.slice(start, at).map((era) => era.id);
      const begins = group.find((row) => !taken.has(row) && run.includes(row.since));
      const source = begins ?? coveredBy.get(run[0])!;
      const until = at < newEras.length ? newEras[at].id : undefined;
      if (!taken.has(source)) {
        taken.add(source);
        const row = { ...source, since: run[0] } as T;
        if (until) row.until = until;
        else delete row.until;
        out.push({ row, copiedFrom: null });
      } else {
        const row = { ...source, id: newId(), origin: source.origin ?? source.id, since: run[0] } as T;
        if (until) row.until = until;
        else delete row.until;
        out.push({ row, copiedFrom: source });
      }
    }
  }
  return out;
}

/**
 * The document with era `eraId` moved to position `target`, every era showing
 * what it showed before. Returns null when the era is already there.
 */
export function moveEra(doc: WorldDocument, eraId: string, target: number, newId: NewId = randomId): WorldDocument | null {
  const from = doc.eras.findIndex((era) => era.id === eraId);
  if (from < 0 || !Number.isInteger(target) || target < 0 || target >= doc.eras.length) {
    throw new WorldRefusal(ORDER_CHANGED);
  }
  if (from === target) return null;

  const tiesById = new Map(doc.ties.map((tie) => [tie.id, tie]));
  const lineOf = new Map<string, Feature>();
  for (const feature of doc.features) {
    if (!isRouteLine(feature)) continue;
    const tieId = routeTieId(feature);
    const tie = tieId === null ? undefined : tiesById.get(tieId);
    if (!tie || tie.kind !== "links" || lineOf.has(tie.id) || feature.since !== tie.since || !sameEnd(feature.until, tie.until)) {
      throw new WorldRefusal(ROUTE_SPAN_MISMATCH);
    }
    lineOf.set(tie.id, feature);
  }

  const eras = doc.eras.slice();
  const [moved] = eras.splice(from, 1);
  eras.splice(target, 0, moved);

  const ties = recutRows(doc.ties, (tie) => canonical(lineOf.get(tie.id)?.points ?? null), doc.eras, eras, newId);
  const shapes = recutRows(
    doc.features.filter((feature) => !isRouteLine(feature)),
    () => "",
    doc.eras,
    eras,
    newId,
  );
  const lines: Feature[] = [];
  for (const { row, copiedFrom } of ties) {
    if (row.kind !== "links") continue;
    const line = lineOf.get(copiedFrom?.id ?? row.id);
    if (!line) continue;
    const copy: Feature = copiedFrom ? { ...line, id: newId(), origin: line.origin ?? line.id, ref: { tie: row.id } } : { ...line };
    copy.since = row.since;
    if (row.until) copy.until = row.until;
    else delete copy.until;
    lines.push(copy);
  }
  const features = [...shapes.map((cut) => cut.row), ...lines];
  if (features.length > MAX_FEATURES || ties.length > MAX_TIES) throw new WorldRefusal(TOO_MANY_ROWS);

  return copyDocument({ ...doc, eras, ties: ties.map((cut) => cut.row), features });
}
