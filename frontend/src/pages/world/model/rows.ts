// Changing a relation from an era on: the row in force there ends (or goes,
// when it began there) and a set adds the new row, never running into the
// next row of the same relation.
import {
  type Feature,
  type NewId,
  type Point,
  type Tie,
  type WorldDocument,
  WorldRefusal,
  copyDocument,
  eraPositions,
  featuresInForce,
  inForce,
  isRouteLine,
  randomId,
  routeTieId,
  tieKey,
} from "./document";
import { type Operation, operationKey } from "./steps";

export const END_BEFORE_START = "恢复时间应晚于开始时间。";

const placePoint = (doc: WorldDocument, era: string, place: number): Point | null => {
  const row = featuresInForce(doc, era).find((f) => f.shape === "point" && f.role === "place" && f.ref && "entity" in f.ref && f.ref.entity === place);
  return row?.points[0] ?? null;
};

const lineOf = (doc: WorldDocument, tieId: string) => doc.features.find((f) => isRouteLine(f) && routeTieId(f) === tieId);

function setUntil(row: Tie | Feature, until: string | null | undefined) {
  if (until) row.until = until;
  else delete row.until;
}

// Ends or drops the row with `key` in force at `era`; returns what it was.
function endRow(doc: WorldDocument, era: string, key: string): { row: Tie; line?: Feature } | null {
  const row = doc.ties.find((tie) => tieKey(tie) === key && inForce(tie, era, doc.eras));
  if (!row) return null;
  const was = { row: { ...row }, line: lineOf(doc, row.id) };
  if (was.line) was.line = { ...was.line };
  if (row.since === era) {
    doc.ties = doc.ties.filter((tie) => tie !== row);
    doc.features = doc.features.filter((f) => !(isRouteLine(f) && routeTieId(f) === row.id));
  } else {
    setUntil(row, era);
    const line = lineOf(doc, row.id);
    if (line) setUntil(line, era);
  }
  if (row.kind === "links") endRow(doc, era, tieKey({ ...row, kind: "cut" }));
  return was;
}

/** The document with one operation applied from `era` on. */
export function applyOperation(doc: WorldDocument, era: string, op: Operation, newId: NewId = randomId): WorldDocument {
  const next = copyDocument(doc);
  const positions = eraPositions(next.eras);
  const at = positions.get(era);
  if (at === undefined) throw new WorldRefusal("时代顺序已变化，请重新拖动。");
  const key = operationKey(op);
  if (op.op === "end") {
    endRow(next, era, key);
    return next;
  }

  const laterStart = next.ties
    .filter((tie) => tieKey(tie) === key)
    .map((tie) => positions.get(tie.since) ?? -1)
    .filter((start) => start > at)
    .sort((a, b) => a - b)[0];
  const replaced = endRow(next, era, key);
  const position = (id?: string | null) => (id ? (positions.get(id) ?? next.eras.length) : next.eras.length);
  let end = position(op.until ?? replaced?.row.until ?? (laterStart === undefined ? null : next.eras[laterStart].id));
  if (laterStart !== undefined) end = Math.min(end, laterStart);
  if (end <= at) throw new WorldRefusal(END_BEFORE_START);

  const keepId = replaced && replaced.row.since === era;
  const row: Tie = { ...structuredClone(op.tie), id: keepId ? replaced.row.id : newId(), since: era };
  if (keepId && replaced.row.origin) row.origin = replaced.row.origin;
  setUntil(row, end < next.eras.length ? next.eras[end].id : null);
  next.ties.push(row);

  if (row.kind === "links") {
    const from = placePoint(next, era, row.from);
    const to = placePoint(next, era, row.to);
    const points = replaced?.line?.points ?? (from && to ? [from, to] : null);
    if (points) {
      const line: Feature = {
        id: keepId && replaced.line ? replaced.line.id : newId(),
        shape: "line",
        role: "route",
        points: structuredClone(points),
        name: "",
        since: era,
        ref: { tie: row.id },
      };
      setUntil(line, row.until);
      next.features.push(line);
    }
  }
  return next;
}

/** Several operations in order, as a draft's outcome applies them. */
export const applyOperations = (doc: WorldDocument, era: string, ops: readonly Operation[], newId: NewId = randomId): WorldDocument =>
  ops.reduce((current, op) => applyOperation(current, era, op, newId), doc);
